#include "relatorio_tipo1.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "base/numeros.h"
#include "base/texto.h"
#include "comum.h"

namespace velmora::sintetico {

namespace {

// Page geometry, in points from the top of an A4 page; body lines 14 points apart, far more
// than the 3 points within which either engine joins words into one line.
constexpr double TAMANHO = 8.0;
constexpr double TAMANHO_TITULO = 10.0;
// The page heading sets three sizes on one baseline.
constexpr double TAMANHO_ORGAO = 11.0;
constexpr double TAMANHO_SECRETARIA = 9.5;
// Helvetica's ascender as MuPDF places a glyph box's top: baseline − ascender × size.
constexpr double ASCENDENTE = 1.075;
constexpr double ESQUERDA = 30.0;
constexpr double DIREITA = 565.0;
constexpr double TOP_TITULO = 30.0;
constexpr double TOP_SUBTITULO = 44.0;
constexpr double TOP_COLUNAS = 62.0;
constexpr double TOP_REPETIDO = 80.0;
constexpr double TOP_CORPO = 98.0;
constexpr double PASSO = 14.0;
constexpr double X_SECRETARIA = 345.0;
constexpr double X_PAGINA = 500.0;

// Columns of a transaction line:
// "01/02/2021 12345 OR 3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM 03932 1.234,56".
constexpr double X_DATA = ESQUERDA;
constexpr double X_DOCUMENTO = 80.0;
constexpr double X_MARCADOR = 110.0;
constexpr double X_DOTACAO = 132.0;
constexpr double X_HISTORICO = 186.0;
// The code column leaves the description 159 points, room for about 28 capitals; a longer
// description runs under it.
constexpr double X_CODIGO = 345.0;

// Columns of a header line: "Cod: 4711 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90".
constexpr double X_NOME = X_DOCUMENTO;
constexpr double X_ROTULO = 300.0;
constexpr double X_DOC_FISCAL = 348.0;

// Texts of one line that do not overlap keep at least this gap: engine A's reader glues
// characters closer than 5 points into one word, and MuPDF glues them below about 2.
constexpr double FOLGA = 7.0;
// Texts that overlap do so by at least this much, so that the layout is never a near miss.
constexpr double SOBREPOSICAO = 2.0;
// A text drawn this far left of where the previous one ended opens a new MuPDF line; a
// shorter step back (5 points at size 10, for one) continues the previous word.
constexpr double RECUO = 20.0;

// Lines a supplier block needs at least: header, file line, allocation line, transaction
// without description, transaction with description, total.
constexpr int MIN_BLOCO = 6;

// The largest transaction amount the generator prints (250.000,00), for the layout check of
// the services.
constexpr long long MAIOR_VALOR = 25'000'000;

const std::string SEM_DESCRICAO = "SEM DESCRIÇÃO";
const std::string PREFIXO_SEM_CNPJ = "SEM-CNPJ-";
const std::string ANULACAO = "ANULAÇÃO DE PAGAMENTO";

/// An allocation code and the service description printed with it. Each description is
/// what a reader of the report takes as the service: capitals from its first word on, no
/// digits, no leading word of one or two letters.
struct servico {
    const char* dotacao;
    const char* descricao;
};

// Short ones fit their column; the long ones run under the code column.
constexpr servico SERVICOS[] = {
    // Port and cargo handling.
    {"3.3.90.39.99", "CAPATAZIA, ESTIVA E PESAGEM"},
    {"3.3.90.39.99", "OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA"},
    {"3.3.90.37.02", "LOCAÇÃO DE MÃO-DE-OBRA PARA LIMPEZA"},
    // Upkeep of buildings and equipment.
    {"3.3.90.39.78", "LIMPEZA E CONSERVAÇÃO"},
    {"3.3.90.39.16", "MANUTENÇÃO E CONSERVAÇÃO DE BENS IMÓVEIS"},
    {"3.3.90.30.39", "MATERIAL PARA MANUTENÇÃO DE VEÍCULOS"},
    // Utilities and communication.
    {"3.3.90.39.43", "SERVIÇOS DE ENERGIA ELÉTRICA"},
    {"3.3.90.39.44", "SERVIÇOS DE ÁGUA E ESGOTO"},
    {"3.3.90.39.58", "SERVIÇOS DE TELECOMUNICAÇÕES"},
    {"3.3.90.39.63", "SERVIÇOS GRÁFICOS E EDITORIAIS"},
    {"3.3.90.39.83", "SERVIÇOS DE CÓPIAS E REPRODUÇÃO DE DOCUMENTOS"},
    // Information technology.
    {"3.3.90.40.06", "LOCAÇÃO DE SOFTWARE"},
    {"3.3.90.39.57", "SERVIÇOS DE PROCESSAMENTO DE DADOS"},
    {"4.4.90.52.35", "EQUIPAMENTOS DE PROCESSAMENTO DE DADOS"},
    // Professional services, travel and supplies.
    {"3.3.90.39.05", "SERVIÇOS TÉCNICOS PROFISSIONAIS"},
    {"3.3.90.39.22", "EXPOSIÇÕES, CONGRESSOS E CONFERÊNCIAS"},
    {"3.3.90.33.01", "PASSAGENS PARA O PAÍS"},
    {"3.3.90.30.07", "GÊNEROS DE ALIMENTAÇÃO"},
    {"3.3.90.39.69", "SEGUROS EM GERAL"},
};

// Individuals are paid under their own element.
constexpr servico SERVICO_PESSOA_FISICA = {"3.3.90.36.06",
                                           "OUTROS SERVIÇOS DE TERCEIROS - PESSOA FÍSICA"};

const char* const PRIMEIROS[] = {
    "ATLÂNTICO", "BANDEIRANTE", "CABOTAGEM",    "DOURADO",     "ENSEADA",
    "FAROL",     "GRANITO",     "HÉLICE",       "ITAPUÃ",      "JEQUITIBÁ",
    "LAGOA",     "MARAJÓ",      "NAVEGANTES",   "OCEANO",      "PORTO NOVO",
    "QUERÊNCIA", "RIO VERDE",   "SOL NASCENTE", "TERRA FIRME", "VALE DO SOL",
};
const char* const SEGUNDOS[] = {"SERVIÇOS PORTUÁRIOS",
                                "LOGÍSTICA",
                                "ENGENHARIA",
                                "TRANSPORTES",
                                "TECNOLOGIA",
                                "LIMPEZA",
                                "EDITORA",
                                "ALIMENTOS",
                                "OBRAS",
                                "COMÉRCIO",
                                "CONSULTORIA",
                                "SEGURANÇA"};
const char* const SUFIXOS[] = {"LTDA", "ME", "EIRELI", "S/A", "EPP"};

const char* const PESSOAS[] = {"MARIA APARECIDA DE SOUZA", "JOSÉ CARLOS DA SILVA",
                               "ANA LÚCIA FERREIRA", "ANTÔNIO MARCOS PEREIRA"};
const char* const SEM_DOCUMENTO[] = {"ASSOCIAÇÃO DOS ESTIVADORES DO PORTO",
                                     "CAIXA ESCOLAR DA ESCOLA MUNICIPAL"};
const char* const RUIDOS[] = {"0,00", "-", "000000"};

constexpr int DIAS_DO_MES[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// ---------------------------------------------------------------------------------------
// Text widths.

// Helvetica's advance widths, per 1000 of the font size, for U+0020 to U+007E. MuPDF draws
// the base-14 Helvetica with a metric-compatible font, so its character boxes follow these.
constexpr short AVANCOS_ASCII[] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' – '/'
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // '0' – '?'
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // '@' – 'O'
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // 'P' – '_'
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // '`' – 'o'
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // 'p' – '~'
};

// Accented letters are as wide as their base letter; a few signs have their own width.
struct avanco_especial {
    char32_t c;
    short largura;
};
constexpr avanco_especial AVANCOS_LATINOS[] = {
    {U'Á', 667}, {U'À', 667}, {U'Â', 667}, {U'Ã', 667}, {U'É', 667}, {U'Ê', 667},  {U'Í', 278},
    {U'Ó', 778}, {U'Ô', 778}, {U'Õ', 778}, {U'Ú', 722}, {U'Ü', 722}, {U'Ç', 722},  {U'á', 556},
    {U'à', 556}, {U'â', 556}, {U'ã', 556}, {U'é', 556}, {U'ê', 556}, {U'í', 278},  {U'ó', 556},
    {U'ô', 556}, {U'õ', 556}, {U'ú', 556}, {U'ü', 556}, {U'ç', 500}, {U'—', 1000}, {U'º', 365},
};

int avanco(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return AVANCOS_ASCII[c - 0x20];
    for (const auto& a : AVANCOS_LATINOS)
        if (a.c == c) return a.largura;
    throw std::logic_error("relatorio_tipo1: sem largura para o caractere U+" +
                           std::to_string(static_cast<unsigned long>(c)));
}

double largura(const std::string& s, double tamanho) {
    long long milesimos = 0;
    for (char32_t c : velmora::texto::para_u32(s)) milesimos += avanco(c);
    return static_cast<double>(milesimos) * tamanho / 1000.0;
}

// ---------------------------------------------------------------------------------------
// Visual lines and what the engines make of them.

/// A text of a visual line: its left edge, content and size, and how far its top lies below
/// the line's top (a smaller text on the same baseline).
struct trecho {
    double x = 0.0;
    std::string conteudo;
    double tamanho = TAMANHO;
    double abaixo = 0.0;
    double direita() const { return x + largura(conteudo, tamanho); }
};

/// One visual line: its texts in drawing order, which is the order of the content stream.
using linha_visual = std::vector<trecho>;

/// A text at the right margin, as the amount columns print.
trecho a_direita(std::string conteudo) {
    trecho t{0.0, std::move(conteudo)};
    t.x = DIREITA - largura(t.conteudo, t.tamanho);
    return t;
}

struct leitura {
    std::string linha;  ///< engine B's line
    bool sobreposta;    ///< two texts overlap: engine A's line differs
};

[[noreturn]] void leiaute_ruim(const linha_visual& l, const std::string& porque) {
    std::string textos;
    for (const auto& t : l) textos += " [" + t.conteudo + "]";
    throw std::logic_error("relatorio_tipo1: " + porque + ":" + textos);
}

/// `v` rounded to a whole number, an exact half going to the even neighbour.
double inteiro_par(double v) {
    const double piso = std::floor(v);
    const double resto = v - piso;
    if (resto != 0.5) return resto < 0.5 ? piso : piso + 1.0;
    return std::fmod(piso, 2.0) == 0.0 ? piso : piso + 1.0;
}

/// What engine B makes of a visual line whose top is `top`: every text split at its blanks
/// into words, the words in order of their top rounded to a whole number, then of their left
/// edge (equal keys in drawing order), joined by blanks. Refuses a line on which either
/// reader's word breaks would depend on a fraction of a point.
leitura ler(const linha_visual& l, double top) {
    // Drawing order: each text must open a MuPDF word of its own.
    for (std::size_t k = 1; k < l.size(); ++k) {
        const double passo = l[k].x - l[k - 1].direita();
        if (passo < FOLGA && passo > -RECUO) leiaute_ruim(l, "textos que o MuPDF juntaria");
    }
    // Visual order: a clear gap, or a clear overlap that garbles engine A's words.
    std::vector<std::size_t> ordem(l.size());
    std::iota(ordem.begin(), ordem.end(), std::size_t{0});
    std::stable_sort(ordem.begin(), ordem.end(),
                     [&](std::size_t a, std::size_t b) { return l[a].x < l[b].x; });
    bool sobreposta = false;
    double direita = -std::numeric_limits<double>::infinity();
    for (std::size_t k : ordem) {
        const double folga = l[k].x - direita;
        if (folga < -SOBREPOSICAO)
            sobreposta = true;
        else if (folga < FOLGA)
            leiaute_ruim(l, "textos quase encostados");
        direita = std::max(direita, l[k].direita());
    }

    struct palavra {
        double y;  ///< the top as MuPDF reports it (a float), rounded
        double x0;
        std::string texto;
    };
    std::vector<palavra> palavras;
    for (const auto& t : l) {
        const double y = inteiro_par(static_cast<float>(top + t.abaixo));
        double x = t.x;
        std::string atual;
        double inicio = x;
        for (char32_t c : velmora::texto::para_u32(t.conteudo)) {
            if (c == U' ') {
                if (!atual.empty()) palavras.push_back({y, inicio, std::move(atual)});
                atual.clear();
            } else {
                if (atual.empty()) inicio = x;
                velmora::texto::anexar(atual, c);
            }
            x += avanco(c) * t.tamanho / 1000.0;
        }
        if (!atual.empty()) palavras.push_back({y, inicio, std::move(atual)});
    }
    std::stable_sort(palavras.begin(), palavras.end(), [](const palavra& a, const palavra& b) {
        return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
    });
    leitura r{{}, sobreposta};
    for (const auto& p : palavras) {
        if (!r.linha.empty()) r.linha += ' ';
        r.linha += p.texto;
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// Report content.

std::string nome_empresa(int i) {
    constexpr int a = std::size(PRIMEIROS), b = std::size(SEGUNDOS), c = std::size(SUFIXOS);
    // Distinct for every i below a * b * c, and neighbours differ in more than one word.
    const int r = i % a, q = i / a;
    std::string n =
        std::string(PRIMEIROS[r]) + " " + SEGUNDOS[(q + r) % b] + " " + SUFIXOS[(q / b + r) % c];
    // A number after the name, never before it: one that opens the name reads as the code.
    if (i >= a * b * c) n += " " + std::to_string(i / (a * b * c) + 1);
    return n;
}

/// "dd/mm/2021" for a day of the year, 1 to 365.
std::string data_do_dia(int dia) {
    int mes = 0;
    while (dia > DIAS_DO_MES[mes]) dia -= DIAS_DO_MES[mes++];
    return zeros(dia, 2) + "/" + zeros(mes + 1, 2) + "/2021";
}

long long sortear_valor(sorteio& s) {
    const long long faixa = s.entre(0, 99);
    if (faixa < 60) return s.entre(5'000, 500'000);
    if (faixa < 90) return s.entre(500'000, 5'000'000);
    return s.entre(5'000'000, MAIOR_VALOR);
}

enum class documento { cnpj, ruido, cpf, nenhum };

struct fornecedor_sintetico {
    documento doc;
    std::string codigo;  ///< the supplier's number after "Cod:"
    std::string nome;
    std::string id;  ///< what the tax id column prints; empty when nothing

    linha_visual cabecalho() const {
        linha_visual l{{X_DATA, "Cod: " + codigo}, {X_NOME, nome}, {X_ROTULO, "CNPJ/CPF"}};
        if (!id.empty()) l.push_back({X_DOC_FISCAL, id});
        return l;
    }
    /// The tax id text a reader takes for the supplier.
    std::string chave_cnpj() const { return doc == documento::cnpj ? id : PREFIXO_SEM_CNPJ + nome; }
};

/// One transaction as printed.
struct lancamento {
    int dia;
    std::string numero;                    ///< the payment document
    std::string fonte;                     ///< the code column
    const servico* sv;                     ///< its allocation code
    std::optional<std::string> descricao;  ///< printed on the line, or nothing
    std::string servico_de;                ///< what the payment was for
    long long centavos;
};

// Lays the body lines out on pages and keeps what the report means: the records by
// (cnpj, name, service) in cents, the printed totals and the synthetic CNPJs.
class montador {
public:
    explicit montador(const opcoes_tipo1& o) : m_opcoes(o) {}

    void abrir_bloco(const fornecedor_sintetico& f) {
        m_fornecedor = f;
        m_soma_bloco = 0;
        emitir(f.cabecalho(), true);
        if (f.doc == documento::ruido || f.doc == documento::nenhum)
            m_sem_cnpj.insert(f.chave_cnpj());
    }

    // "Ficha 0042 Fonte 1500 Programa 04.122.0002.2.005": an allocation code without any
    // description, which leaves a pending description alone.
    void ficha(int numero, const std::string& programa) {
        emitir({{X_DATA, "Ficha " + zeros(numero, 4)},
                {X_DOTACAO, "Fonte 1500"},
                {X_HISTORICO, "Programa " + programa}});
    }

    // "3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM", ahead of the transaction it describes.
    void dotacao(const servico& sv) {
        emitir({{X_DOTACAO, sv.dotacao}, {X_HISTORICO, sv.descricao}});
    }

    void transacao(const lancamento& t) {
        // NOTE: the code column is drawn last, after the amount: where a long description
        // runs under it, its characters and the description's share the same stretch of the
        // line but lie in separate text objects.
        linha_visual l{{X_DATA, data_do_dia(t.dia)},
                       {X_DOCUMENTO, t.numero},
                       {X_MARCADOR, t.centavos < 0 || t.dia % 5 == 0 ? "GL" : "OR"},
                       {X_DOTACAO, t.sv->dotacao}};
        if (t.descricao) l.push_back({X_HISTORICO, *t.descricao});
        l.push_back(a_direita(valor_texto(t.centavos)));
        const bool encobre = t.descricao && X_HISTORICO + largura(*t.descricao, TAMANHO) > X_CODIGO;
        if (m_opcoes.sobreposicoes || !encobre) l.push_back({X_CODIGO, t.fonte});
        emitir(std::move(l));
        m_soma_bloco += t.centavos;
        m_total_geral += t.centavos;
        if (m_fornecedor.doc == documento::cpf) return;  // individuals are skipped
        m_registros[{m_fornecedor.chave_cnpj(), m_fornecedor.nome, t.servico_de}] += t.centavos;
    }

    // Notes carry amounts and dates too, never at the start of the line, and count for nothing.
    void nota(const std::string& texto) { emitir({{X_HISTORICO, texto}}); }

    void total() {
        emitir({{X_HISTORICO, "TOTAL DO FORNECEDOR"}, a_direita(valor_texto(m_soma_bloco))});
        if (m_fornecedor.doc != documento::cpf)
            m_totais[{m_fornecedor.chave_cnpj(), m_fornecedor.nome}] +=
                static_cast<double>(m_soma_bloco) / 100.0;
    }

    void fechar_bloco() { m_fornecedor = {}; }

    relatorio_tipo1 concluir() {
        relatorio_tipo1 r;
        const int n = static_cast<int>(m_corpos.size());
        for (int p = 0; p < n; ++p) {
            std::vector<std::pair<double, linha_visual>> linhas;
            // NOTE: on one baseline the smaller texts' tops lie 1.6 and 3.2 points below the
            // largest one's. Engine B follows the line word by word and keeps one line; engine
            // A measures from the first word and puts the page number on a line of its own.
            linhas.push_back(
                {TOP_TITULO,
                 {{ESQUERDA, "PREFEITURA MUNICIPAL DE SANTA LUZIA DO NORTE", TAMANHO_ORGAO},
                  {X_SECRETARIA, "Secretaria Municipal de Fazenda", TAMANHO_SECRETARIA,
                   ASCENDENTE * (TAMANHO_ORGAO - TAMANHO_SECRETARIA)},
                  {X_PAGINA, "Página " + std::to_string(p + 1) + " de " + std::to_string(n),
                   TAMANHO, ASCENDENTE * (TAMANHO_ORGAO - TAMANHO)}}});
            linhas.push_back(
                {TOP_SUBTITULO,
                 {{ESQUERDA, "RELAÇÃO DE PAGAMENTOS POR FORNECEDOR — 01/01/2021 A 31/12/2021",
                   TAMANHO_TITULO}}});
            linhas.push_back({TOP_COLUNAS,
                              {{X_DATA, "Data"},
                               {X_DOCUMENTO, "Doc."},
                               {X_MARCADOR, "Tp"},
                               {X_DOTACAO, "Dotação"},
                               {X_HISTORICO, "Histórico"},
                               {X_CODIGO, "Fonte"},
                               a_direita("Valor (R$)")}});
            if (m_repetidos[p]) linhas.push_back({TOP_REPETIDO, *m_repetidos[p]});
            double top = TOP_CORPO;
            for (auto& l : m_corpos[p]) {
                linhas.push_back({top, std::move(l)});
                top += PASSO;
            }
            if (p == n - 1) {
                // Not a supplier's total: no "DO FORNECEDOR" in it.
                linhas.push_back({top,
                                  {{X_HISTORICO, "TOTAL GERAL DOS PAGAMENTOS"},
                                   a_direita(valor_texto(m_total_geral))}});
                top += PASSO;
            }
            linhas.push_back(
                {std::max(top + PASSO, m_opcoes.top_rodape),
                 {{ESQUERDA,
                   "Emitido em 05/01/2022 às 14:32 — Sistema de Contabilidade Pública"}}});

            pagina pg;
            pg.altura = std::max(842.0, linhas.back().first + 30.0);
            for (const auto& [t, l] : linhas) {
                for (const auto& x : l)
                    pg.textos.push_back({x.x, t + x.abaixo, x.conteudo, x.tamanho});
                leitura lida = ler(l, t);
                if (lida.sobreposta) r.sobrepostas.push_back(r.linhas.size());
                r.linhas.push_back(std::move(lida.linha));
            }
            r.paginas.push_back(std::move(pg));
        }
        for (const auto& [chave, centavos] : m_registros) {
            const auto& [cnpj_, nome, servico_] = chave;
            r.esperado.registros.push_back(
                {nome, cnpj_, servico_, static_cast<double>(centavos) / 100.0});
        }
        r.esperado.totais_pdf = m_totais;
        r.esperado.empresas_sem_cnpj = m_sem_cnpj;
        return r;
    }

    int usadas() const {
        return m_corpos.empty()
                   ? 0
                   : static_cast<int>(m_corpos.size() - 1) * m_opcoes.linhas_por_pagina +
                         static_cast<int>(m_corpos.back().size());
    }

    int livres_na_pagina() const {
        return m_opcoes.linhas_por_pagina - usadas() % m_opcoes.linhas_por_pagina;
    }

private:
    void emitir(linha_visual l, bool cabecalho = false) {
        if (m_corpos.empty() ||
            static_cast<int>(m_corpos.back().size()) == m_opcoes.linhas_por_pagina) {
            m_corpos.emplace_back();
            // The report prints the supplier again at the top of a page its block runs on to.
            const bool continua = !cabecalho && !m_fornecedor.nome.empty();
            m_repetidos.push_back(continua ? std::optional(m_fornecedor.cabecalho())
                                           : std::nullopt);
        }
        m_corpos.back().push_back(std::move(l));
    }

    opcoes_tipo1 m_opcoes;
    std::vector<std::vector<linha_visual>> m_corpos;
    std::vector<std::optional<linha_visual>> m_repetidos;
    fornecedor_sintetico m_fornecedor;
    long long m_soma_bloco = 0;
    long long m_total_geral = 0;
    mapa_ordenado<std::tuple<std::string, std::string, std::string>, long long> m_registros;
    totais_map m_totais;
    std::set<std::string> m_sem_cnpj;
};

/// What runs through the whole report, from block to block.
struct andamento {
    long long ultimo_documento = 10'000;
    bool dotacao_no_pe = false;  ///< an allocation line has closed a page
    std::string proximo_documento() { return zeros(++ultimo_documento % 100'000, 5); }
};

// Fills one supplier block of exactly `linhas` body lines (at least MIN_BLOCO).
void gerar_bloco(montador& m, sorteio& s, const fornecedor_sintetico& f, int linhas, andamento& c) {
    const bool pessoa = f.doc == documento::cpf;
    int dia = static_cast<int>(s.entre(1, 240));
    auto lancar = [&](const servico& sv, bool com_descricao, const std::string& fonte) {
        dia = std::min(365, dia + static_cast<int>(s.entre(0, 3)));
        lancamento t{dia,          c.proximo_documento(), fonte,           &sv,
                     std::nullopt, sv.descricao,          sortear_valor(s)};
        if (com_descricao) t.descricao = sv.descricao;
        m.transacao(t);
    };

    m.abrir_bloco(f);
    // One draw per statement: the order in which operands are evaluated is unspecified.
    const int ficha = static_cast<int>(s.entre(1, 400));
    const std::string programa = "04.122.00" + zeros(s.entre(1, 99), 2);
    m.ficha(ficha, programa + ".2." + zeros(s.entre(1, 999), 3));
    int restam = linhas - 3;  // header, file line and total
    bool primeiro = true;
    while (restam > 0) {
        const servico& sv = pessoa ? SERVICO_PESSOA_FISICA : s.um_de(SERVICOS);
        const std::string fonte = zeros(s.entre(1'000, 9'999), 5);
        // The first group of a block always opens with its allocation line, so every block
        // has a transaction that takes the pending description; so does a group that starts
        // on a page's last line, whose transaction then comes after the repeated header.
        if (restam >= 2 && (primeiro || m.livres_na_pagina() == 1 || s.chance(2))) {
            m.dotacao(sv);
            lancar(sv, false, fonte);
            restam -= 2;
        } else {
            lancar(sv, true, fonte);
            restam -= 1;
        }
        primeiro = false;
        int grupo = std::min(restam, static_cast<int>(s.entre(0, 8)));
        // Once per report, the next group of a supplier who counts opens on a page's last
        // line: its transaction takes the pending description across the page heading and
        // the repeated header.
        const int livres = m.livres_na_pagina();
        if (!pessoa && !c.dotacao_no_pe && grupo >= livres - 1 && restam - (livres - 1) >= 2) {
            grupo = livres - 1;
            c.dotacao_no_pe = true;
        }
        restam -= grupo;
        for (; grupo > 0; --grupo) {
            switch (s.entre(0, 39)) {
                case 0:
                    m.nota("Referente à NF " + std::to_string(s.entre(100, 9'999)) + " de " +
                           data_do_dia(dia));
                    break;
                case 1: {
                    const std::string iss = valor_texto(s.entre(100, 50'000));
                    m.nota("Retenções: ISS " + iss + " IRRF " + valor_texto(s.entre(100, 50'000)));
                    break;
                }
                case 2: {
                    // A complement with nothing to say what it pays: the service is unknown.
                    dia = std::min(365, dia + 1);
                    m.transacao({dia, c.proximo_documento(), fonte, &sv, std::nullopt,
                                 SEM_DESCRICAO, s.entre(1'000, 100'000)});
                    break;
                }
                case 3: {
                    dia = std::min(365, dia + 1);
                    m.transacao({dia, c.proximo_documento(), fonte, &sv, ANULACAO, ANULACAO,
                                 -s.entre(1'000, 200'000)});
                    break;
                }
                default:
                    lancar(sv, true, fonte);
            }
        }
    }
    m.total();
    m.fechar_bloco();
}

/// Every service fits its lines with the widest amount, whatever the seed or the number of
/// pages: a table that does not is a bug here, not a report to write.
void conferir_servicos() {
    const auto conferir = [](const servico& sv) {
        const std::string valor = valor_texto(MAIOR_VALOR);
        ler({{X_DOTACAO, sv.dotacao}, {X_HISTORICO, sv.descricao}}, TOP_CORPO);
        ler({{X_DATA, data_do_dia(1)},
             {X_DOCUMENTO, "00000"},
             {X_MARCADOR, "OR"},
             {X_DOTACAO, sv.dotacao},
             {X_HISTORICO, sv.descricao},
             a_direita(valor),
             {X_CODIGO, "00000"}},
            TOP_CORPO);
    };
    for (const auto& sv : SERVICOS) conferir(sv);
    conferir(SERVICO_PESSOA_FISICA);
}

fornecedor_sintetico sortear_fornecedor(sorteio& s, int i) {
    const std::string codigo = std::to_string(1'000 + i * 7 + s.entre(0, 6));
    switch (i) {
        case 1:
            return {documento::ruido, codigo, s.um_de(SEM_DOCUMENTO), s.um_de(RUIDOS)};
        case 2:
            return {documento::cpf, codigo, s.um_de(PESSOAS), cpf(123'456'000 + s.entre(0, 999))};
        case 3:
            return {documento::nenhum, codigo, "COOPERATIVA DOS CARREGADORES AUTÔNOMOS", ""};
        default:
            return {documento::cnpj, codigo, nome_empresa(i),
                    cnpj(20'000'000 + static_cast<long long>(i) * 41 + s.entre(0, 40))};
    }
}

}  // namespace

relatorio_tipo1 gerar_relatorio_tipo1(const opcoes_tipo1& o) {
    if (o.paginas < 1 || o.linhas_por_pagina < MIN_BLOCO)
        throw std::invalid_argument("relatorio_tipo1: pelo menos 1 página de " +
                                    std::to_string(MIN_BLOCO) + " linhas");
    const long long total = static_cast<long long>(o.paginas) * o.linhas_por_pagina;
    const long long n = o.fornecedores > 0 ? o.fornecedores : std::max(6, o.paginas * 3 / 2);
    if (total < n * MIN_BLOCO)
        throw std::invalid_argument("relatorio_tipo1: páginas de menos para tantos fornecedores");

    conferir_servicos();
    sorteio s(o.semente);
    montador m(o);
    andamento c;
    for (int i = 0; i < n; ++i) {
        const long long livres = total - m.usadas();
        const long long restantes = n - i;
        long long linhas = livres;
        if (restantes > 1) {
            const long long media = livres / restantes;
            linhas = std::clamp(media * s.entre(60, 140) / 100, static_cast<long long>(MIN_BLOCO),
                                livres - MIN_BLOCO * (restantes - 1));
        }
        gerar_bloco(m, s, sortear_fornecedor(s, i), static_cast<int>(linhas), c);
    }
    return m.concluir();
}

resultado_extracao gravar_relatorio_tipo1(const std::string& caminho, const opcoes_tipo1& o) {
    relatorio_tipo1 r = gerar_relatorio_tipo1(o);
    gravar_pdf(caminho, r.paginas);
    return std::move(r.esperado);
}

}  // namespace velmora::sintetico
