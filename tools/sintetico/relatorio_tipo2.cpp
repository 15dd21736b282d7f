/*
 * Draws a made-up payments report from a seeded generator and, in the same calls, works out what a
 * reader should extract. gerar_relatorio_tipo2 shares the body lines out among creditors,
 * gerar_bloco fills one block, and montador stores each printed line and books its cents under the
 * open creditor and service. A block runs from abrir_bloco to total and fechar_bloco, as the calls
 * between read the creditor the first one set. concluir comes last and moves the stored lines out
 * into pages. One generator serves the whole run, so an extra draw changes what is printed after
 * it.
 */
#include "relatorio_tipo2.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "comum.h"

namespace velmora::sintetico {

namespace {

// Page geometry, in points from the top of an A4 page; body lines 14 points apart, far
// more than the 3 points within which engine A joins words into one line.
constexpr double ESQUERDA = 40.0;
// Amounts are set flush right against this edge: their left edge is this minus the width
// largura_valor gives.
constexpr double DIREITA = 555.0;
constexpr double TOP_TITULO = 30.0;
constexpr double TOP_SUBTITULO = 44.0;
constexpr double TOP_COLUNAS = 62.0;
// Lies between the column titles at 62 and the body at 98, so a repeated creditor header uses up
// no body line and the line counts need not allow for it.
constexpr double TOP_CREDOR_REPETIDO = 80.0;
constexpr double TOP_CORPO = 98.0;
constexpr double PASSO = 14.0;

// Columns of a transaction line.
// Helvetica 10 sets "2021NE000123" about 70 points wide; engine A glues texts closer
// than 5 points into one word, so every column keeps a clear gap after the widest text.
constexpr double X_EMPENHO = 100.0;
constexpr double X_ORDEM = 185.0;
constexpr double X_HISTORICO = 270.0;

// Lines a creditor block needs at least: header, allocation, transaction, total.
constexpr int MIN_BLOCO = 6;

const char* const PRIMEIROS[] = {
    "ALFA",      "BRAVO",       "CENTRAL",   "DELTA",   "ESTRELA",   "FÊNIX", "GAIVOTA",
    "HORIZONTE", "IPÊ",         "JACARANDÁ", "LITORAL", "MERIDIANO", "NORTE", "ORQUÍDEA",
    "PIONEIRA",  "QUATRO RIOS", "RECANTO",   "SERRANA", "TROPICAL",  "UNIÃO",
};
const char* const SEGUNDOS[] = {
    "SERVIÇOS", "COMÉRCIO",  "ENGENHARIA",  "TRANSPORTES",   "INFORMÁTICA", "LIMPEZA",
    "GRÁFICA",  "ALIMENTOS", "CONSTRUÇÕES", "DISTRIBUIDORA", "CONSULTORIA", "SAÚDE",
};
const char* const SUFIXOS[] = {"LTDA", "ME", "EIRELI", "S.A.", "EPP"};

// Each entry needs a code without blanks, one blank, then the service: montador::dotacao takes
// what follows the first blank as the service. Entries are picked by a drawn index, so adding or
// moving one changes the report a seed gives.
const char* const DOTACOES[] = {
    "3.3.90.39.78 LIMPEZA E CONSERVAÇÃO",
    "3.3.90.39.83 SERVIÇOS DE CÓPIAS E REPRODUÇÃO DE DOCUMENTOS",
    "3.3.90.30.07 GÊNEROS DE ALIMENTAÇÃO",
    "3.3.90.39.05 SERVIÇOS TÉCNICOS PROFISSIONAIS",
    "3.3.90.39.16 MANUTENÇÃO E CONSERVAÇÃO DE BENS IMÓVEIS",
    "3.3.90.33.01 PASSAGENS PARA O PAÍS",
    "3.3.90.40.06 LOCAÇÃO DE SOFTWARE",
    "3.3.90.39.17 MANUTENÇÃO E CONSERVAÇÃO DE MÁQUINAS E EQUIPAMENTOS",
    "3.3.90.30.39 MATERIAL PARA MANUTENÇÃO DE VEÍCULOS",
    "4.4.90.52.35 EQUIPAMENTOS DE PROCESSAMENTO DE DADOS",
    "3.3.90.39.99 OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA",
};

const char* const MESES[] = {"JANEIRO", "FEVEREIRO", "MARÇO",    "ABRIL",   "MAIO",     "JUNHO",
                             "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};

// Service under which a transaction is expected when its block has printed no allocation line yet.
const std::string SEM_DESCRICAO = "SEM DESCRIÇÃO";

// Helvetica advance widths (per 1000 of the font size) of the characters an amount uses.
double largura_valor(const std::string& s, double tamanho) {
    // Goes byte by byte, which fits the ASCII digits and marks of an amount. "-1.234,56" has six
    // digits, two marks and a sign: 3336 + 556 + 333 = 4225, at size 10 42.25 points, so its left
    // edge is 555 - 42.25 = 512.75.
    double w = 0.0;
    for (char c : s) w += (c == '.' || c == ',') ? 278.0 : c == '-' ? 333.0 : 556.0;
    return w * tamanho / 1000.0;
}

std::string nome_empresa(int i) {
    constexpr int a = std::size(PRIMEIROS), b = std::size(SEGUNDOS), c = std::size(SUFIXOS);
    // Distinct for every i below a * b * c, and neighbours differ in more than one word.
    const int r = i % a, q = i / a;
    // Index 0 gives ALFA SERVIÇOS LTDA, 1 gives BRAVO COMÉRCIO ME, and 20 comes back to ALFA, now
    // with COMÉRCIO LTDA.
    std::string n = PRIMEIROS[r];
    n.append(" ").append(SEGUNDOS[(q + r) % b]).append(" ").append(SUFIXOS[(q / b + r) % c]);
    // 20, 12 and 5 parts make 1200 names; from there on a number keeps them apart, so 1200 gives
    // ALFA SERVIÇOS LTDA 2.
    if (i >= a * b * c) n.append(" ").append(std::to_string(i / (a * b * c) + 1));
    return n;
}

enum class documento { cnpj, sem_cnpj, cpf };

struct credor {
    documento doc;
    std::string id;  // CNPJ or CPF as printed; empty without one
    std::string nome;
    std::string cabecalho() const {
        return "Credor.........: " + (id.empty() ? nome : id + " " + nome);
    }
};

// One visual line: its texts, each at its left edge.
using linha_visual = std::vector<std::pair<double, std::string>>;

// Lays the body lines out on pages and keeps what the report means: the records by
// (cnpj, name, service) in cents, the printed totals and the synthetic CNPJs.
class montador {
public:
    explicit montador(const opcoes_tipo2& o) : m_opcoes(o) {}

    void abrir_bloco(const credor& c) {
        m_credor = c;
        // Otherwise a transaction printed ahead of this block's first allocation line would be
        // booked under the last service of the block before.
        m_servico.reset();
        emitir({{ESQUERDA, c.cabecalho()}}, true);
        if (c.doc == documento::sem_cnpj) m_sem_cnpj.insert(chave_cnpj());
    }

    void dotacao(const std::string& linha) {
        emitir({{ESQUERDA, linha}});
        // "3.3.90.39.78 LIMPEZA E CONSERVAÇÃO" leaves "LIMPEZA E CONSERVAÇÃO", which holds for the
        // transactions that follow until the next allocation line or block.
        m_servico = linha.substr(linha.find(' ') + 1);
    }

    void transacao(const std::string& data, const std::string& empenho, const std::string& ordem,
                   const std::string& historico, long long centavos) {
        const std::string v = valor_texto(centavos);
        emitir({{ESQUERDA, data},
                {X_EMPENHO, empenho},
                {X_ORDEM, ordem},
                {X_HISTORICO, historico},
                {DIREITA - largura_valor(v, 10.0), v}});
        somar(centavos);
    }

    // A history too long for its column: the amount goes down to a second line.
    void transacao_quebrada(const std::string& data, const std::string& empenho,
                            const std::string& ordem, const std::string& historico,
                            const std::string& resto, long long centavos) {
        const std::string v = valor_texto(centavos);
        emitir(
            {{ESQUERDA, data}, {X_EMPENHO, empenho}, {X_ORDEM, ordem}, {X_HISTORICO, historico}});
        // emitir looks for room line by line, so this half may open a new page, under the repeated
        // creditor header, while the first half closes the page before.
        emitir({{X_HISTORICO, resto}, {DIREITA - largura_valor(v, 10.0), v}});
        somar(centavos);
    }

    void nota(const std::string& texto) { emitir({{X_HISTORICO, texto}}); }

    void total(long long centavos) {
        const std::string v = valor_texto(centavos);
        emitir({{X_HISTORICO, "TOTAL DO FORNECEDOR"}, {DIREITA - largura_valor(v, 10.0), v}});
        // An individual's total is printed like the others but not expected from the reader, in
        // step with somar, which books none of its transactions.
        if (m_credor.doc != documento::cpf)
            m_totais[{chave_cnpj(), m_credor.nome}] += static_cast<double>(centavos) / 100.0;
    }

    // An empty name marks that no block is open; emitir then repeats no header on a new page.
    void fechar_bloco() { m_credor = {}; }

    // Call it once, after the last block: it moves the lines out of m_corpos, and only then is the
    // page count for "Página 1 de 3" known.
    relatorio_tipo2 concluir(long long total_geral) {
        relatorio_tipo2 r;
        const int n = static_cast<int>(m_corpos.size());
        for (int p = 0; p < n; ++p) {
            std::vector<linha_visual> linhas;
            std::vector<double> tops;
            // Each visual line goes in through here, so that tops[k] stays the top of linhas[k] in
            // the loop that builds the page.
            auto por = [&](double top, linha_visual l) {
                tops.push_back(top);
                linhas.push_back(std::move(l));
            };
            por(TOP_TITULO,
                {{ESQUERDA, "PREFEITURA MUNICIPAL DE SÃO BENEDITO DO SUL"},
                 {480.0, "Página " + std::to_string(p + 1) + " de " + std::to_string(n)}});
            por(TOP_SUBTITULO,
                {{ESQUERDA,
                  "RELATÓRIO DE MOVIMENTAÇÃO DE PAGAMENTOS POR CREDOR — EXERCÍCIO 2021"}});
            por(TOP_COLUNAS, {{ESQUERDA, "Data"},
                              {X_EMPENHO, "Empenho"},
                              {X_ORDEM, "Ordem Banc."},
                              {X_HISTORICO, "Histórico"},
                              {505.0, "Valor (R$)"}});
            if (m_repetidos[p]) por(TOP_CREDOR_REPETIDO, {{ESQUERDA, *m_repetidos[p]}});
            // Fifty lines take the tops 98 to 784 and leave this at 798.
            double top = TOP_CORPO;
            for (auto& l : m_corpos[p]) {
                por(top, std::move(l));
                top += PASSO;
            }
            if (p == n - 1) {
                // Without "R$" this is the page summary, not a creditor's total.
                const std::string v = valor_texto(total_geral);
                por(top, {{X_HISTORICO, "TOTAL GERAL DE PAGAMENTOS"},
                          {DIREITA - largura_valor(v, 10.0), v}});
                top += PASSO;
            }
            // With 50 body lines the footer stands at 812. On the last page the grand total takes
            // 798, so the footer moves down to 826 instead of touching it.
            por(std::max(top + PASSO, m_opcoes.top_rodape),
                {{ESQUERDA, "Emitido em 05/01/2022 às 14:32 — Sistema de Contabilidade Pública"}});

            pagina pg;
            // The footer was added last, so tops.back() is its top. A footer at 812 keeps the A4
            // height of 842; one at 826 makes the page 856 high.
            pg.altura = std::max(842.0, tops.back() + 30.0);
            for (std::size_t k = 0; k < linhas.size(); ++k) {
                std::string junta;
                // Texts are joined in the order they were given, not sorted, so each line must be
                // built from left to right for r.linhas to match what is read by x.
                for (const auto& [x, t] : linhas[k]) {
                    pg.textos.push_back({x, tops[k], t, 10.0});
                    if (!junta.empty()) junta += ' ';
                    junta += t;
                }
                r.linhas.push_back(std::move(junta));
            }
            r.paginas.push_back(std::move(pg));
        }
        // Cents are summed as integers and turned into a double once, so a record's sum gathers no
        // rounding error on the way.
        for (const auto& [chave, centavos] : m_registros) {
            const auto& [cnpj_, nome, servico] = chave;
            r.esperado.registros.push_back(
                {nome, cnpj_, servico, static_cast<double>(centavos) / 100.0});
        }
        r.esperado.totais_pdf = m_totais;
        r.esperado.empresas_sem_cnpj = m_sem_cnpj;
        return r;
    }

    // Body lines laid so far. A page is opened only when the one before is full, so all but the
    // last count in full: three pages of 50 with 12 lines on the third give 112. Repeated headers
    // are not counted.
    int usadas() const {
        return static_cast<int>(m_corpos.empty()
                                    ? 0
                                    : (m_corpos.size() - 1) * m_opcoes.linhas_por_pagina +
                                          m_corpos.back().size());
    }
    // Never 0: after 112 lines of 50 a page it gives 38, after exactly 100 it gives 50, the room
    // on the page the next line will open.
    int livres_na_pagina() const {
        const int u = usadas() % m_opcoes.linhas_por_pagina;
        return m_opcoes.linhas_por_pagina - u;
    }

private:
    // The same key serves the records, the totals and the set of creditors without CNPJ, so the
    // three can be matched with each other.
    std::string chave_cnpj() const {
        return m_credor.doc == documento::sem_cnpj ? "SEM-CNPJ-" + m_credor.nome : m_credor.id;
    }

    void somar(long long centavos) {
        if (m_credor.doc == documento::cpf) return;  // individuals are skipped
        m_registros[{chave_cnpj(), m_credor.nome, m_servico.value_or(SEM_DESCRICAO)}] += centavos;
    }

    // The one way a body line gets in. Pages are opened only when a line needs one, so no empty
    // page is left after the last line.
    void emitir(linha_visual l, bool cabecalho = false) {
        if (m_corpos.empty() ||
            static_cast<int>(m_corpos.back().size()) == m_opcoes.linhas_por_pagina) {
            m_corpos.emplace_back();
            // The report prints the creditor again at the top of a page its block runs on to.
            const bool continua = !cabecalho && !m_credor.nome.empty();
            // Pushed together with the page, so m_repetidos[p] belongs to m_corpos[p]. A block
            // whose own header opens the page gets no second copy of it.
            m_repetidos.push_back(continua ? std::optional(m_credor.cabecalho()) : std::nullopt);
        }
        m_corpos.back().push_back(std::move(l));
    }

    opcoes_tipo2 m_opcoes;
    std::vector<std::vector<linha_visual>> m_corpos;
    std::vector<std::optional<std::string>> m_repetidos;
    credor m_credor;
    std::optional<std::string> m_servico;
    mapa_ordenado<std::tuple<std::string, std::string, std::string>, long long> m_registros;
    totais_map m_totais;
    std::set<std::string> m_sem_cnpj;
};

long long sortear_valor(sorteio& s) {
    // Out of 100 values, 60 give 50,00 to 5.000,00, the next 30 up to 50.000,00 and the last 10 up
    // to 250.000,00.
    const long long faixa = s.entre(0, 99);
    if (faixa < 60) return s.entre(5'000, 500'000);
    if (faixa < 90) return s.entre(500'000, 5'000'000);
    return s.entre(5'000'000, 25'000'000);
}

// NOTE: every draw is a statement of its own. Two draws in one expression (the operands
// of one +, the arguments of one call) run in an order C++ leaves open, and the report
// would then differ between compilers.
std::string sortear_data(sorteio& s) {
    // Stopping at 28 makes the day valid in each month, February too.
    const long long dia = s.entre(1, 28);
    const long long mes = s.entre(1, 12);
    return zeros(dia, 2) + "/" + zeros(mes, 2) + "/2021";
}

std::string sortear_nota(sorteio& s) {
    const long long nf = s.entre(100, 9999);
    return "Referente à NF " + std::to_string(nf) + " de " + sortear_data(s);
}

std::string sortear_historico(sorteio& s) {
    // The branches draw different numbers of values, so a change to one of them alters the rest of
    // the report, not just this text.
    switch (s.entre(0, 4)) {
        case 0:
            return "PAGTO NF " + std::to_string(s.entre(100, 9999));
        case 1:
            return "PAGAMENTO NF-E " + std::to_string(s.entre(1000, 99999));
        case 2: {
            const long long parcela = s.entre(1, 12);
            const long long contrato = s.entre(1, 99);
            return "PARCELA " + std::to_string(parcela) + "/12 CONTRATO " +
                   std::to_string(contrato) + "/2020";
        }
        case 3: {
            const long long medicao = s.entre(1, 20);
            const long long contrato = s.entre(1, 99);
            return "MEDIÇÃO " + std::to_string(medicao) + " CONTRATO " + std::to_string(contrato) +
                   "/2021";
        }
        default:
            return "FORNECIMENTO CONFORME NF " + std::to_string(s.entre(100, 9999));
    }
}

// Fills one creditor block of exactly `linhas` body lines (at least MIN_BLOCO).
void gerar_bloco(montador& m, sorteio& s, const credor& c, int linhas, long long& total_geral,
                 long long& sequencia) {
    long long soma = 0;
    // Prints one transaction and takes the lines it used, one or two, off the counter it is given:
    // the block's own or that of a group.
    auto lancar = [&](bool pode_quebrar, int& restam) {
        ++sequencia;
        const std::string data = sortear_data(s);
        // The remainder keeps the number at six digits, and so the column at its width; the
        // numbers repeat after a million transactions.
        const std::string empenho = "2021NE" + zeros(sequencia % 1'000'000, 6);
        const std::string ordem = "2021OB" + zeros(sequencia % 1'000'000, 6);
        long long v = sortear_valor(s);
        // The draw comes last, so none is spent where a second line would not fit or is not
        // allowed.
        if (restam >= 2 && pode_quebrar && s.chance(9)) {
            const long long nf = s.entre(100, 9999);
            const long long mes = s.entre(0, 11);
            m.transacao_quebrada(data, empenho, ordem,
                                 "PAGAMENTO NF " + std::to_string(nf) + " COMPETÊNCIA",
                                 std::string(MESES[mes]) + "/2021", v);
            restam -= 2;
        } else {
            if (s.chance(40)) {
                // Integer division drops the fraction: 123456 becomes -12345, printed as -123,45.
                // The smallest amount, 5000, gives -500, so it never ends up as zero.
                v = -v / 10;  // an annulled payment, smaller than what it reverses
                m.transacao(data, empenho, ordem, "ANULAÇÃO DE PAGAMENTO", v);
            } else {
                m.transacao(data, empenho, ordem, sortear_historico(s), v);
            }
            restam -= 1;
        }
        soma += v;
        // Counts individuals too: the grand total covers all that is printed, not just the
        // expected records.
        total_geral += v;
    };

    m.abrir_bloco(c);
    int restam = linhas - 2;                                  // header and total
    if (c.doc == documento::sem_cnpj) lancar(false, restam);  // before any allocation line
    bool primeiro = true;
    while (restam > 0) {
        // An allocation line here would leave no room for a transaction under it, so a note fills
        // the last line.
        if (restam == 1 && !primeiro) {
            m.nota(sortear_nota(s));
            --restam;
            break;
        }
        m.dotacao(c.doc == documento::cpf ? "3.3.90.36.06 SERVIÇOS TÉCNICOS PROFISSIONAIS - PF"
                                          : DOTACOES[s.entre(0, std::size(DOTACOES) - 1)]);
        --restam;
        primeiro = false;
        int grupo = std::min<int>(restam, static_cast<int>(s.entre(3, 30)));
        // Taken off at once because the loop below uses up the group exactly: a transaction takes
        // two lines only when the group still has two.
        restam -= grupo;
        while (grupo > 0) {
            // The transaction may not wrap here, which leaves the group's second line for the
            // note.
            if (grupo >= 2 && s.chance(12)) {
                lancar(false, grupo);
                m.nota(sortear_nota(s));
                --grupo;
            } else {
                lancar(true, grupo);
            }
        }
    }
    m.total(soma);
    m.fechar_bloco();
}

}  // namespace

relatorio_tipo2 gerar_relatorio_tipo2(const opcoes_tipo2& o) {
    if (o.paginas < 1 || o.linhas_por_pagina < 8)
        throw std::invalid_argument("relatorio_tipo2: pelo menos 1 página de 8 linhas");
    const int total = o.paginas * o.linhas_por_pagina;
    // 30 pages give (90 + 5) / 10 = 9 creditors; 3 pages would give 1 and are raised to 6.
    const int n = o.credores > 0 ? o.credores : std::max(6, (o.paginas * 3 + 5) / 10);
    if (total < n * MIN_BLOCO)
        throw std::invalid_argument("relatorio_tipo2: páginas de menos para tantos credores");

    sorteio s(o.semente);
    montador m(o);
    long long total_geral = 0, sequencia = 0;
    bool sem_cnpj_feito = false, cpf_feito = false;
    for (int c = 0; c < n; ++c) {
        const int livres = total - m.usadas();
        const int restantes = n - c;
        // The last creditor takes all that is left, so the body fills the requested pages to the
        // last line.
        int linhas = livres;
        if (restantes > 1) {
            const int media = livres / restantes;
            // Between 60 and 140 percent of an even share: 150 free lines for 6 creditors make 25
            // each, and a draw of 120 gives 30.
            linhas = static_cast<int>(media * s.entre(60, 140) / 100);
            // Keeps MIN_BLOCO lines for each creditor still to come, here 150 - 6 * 5 = 120 at
            // most. The check above and this limit on earlier blocks keep the upper bound from
            // falling below the lower one, which std::clamp requires.
            linhas = std::clamp(linhas, MIN_BLOCO, livres - MIN_BLOCO * (restantes - 1));
        }
        // Each creditor draws from 37 numbers of its own, so no two share a base number. The draw
        // is made even when the creditor is replaced below.
        credor cr{documento::cnpj, cnpj(11'000'000 + c * 37 + s.entre(0, 36)), nome_empresa(c)};
        // The creditor without CNPJ is kept within one page: a header repeated on the next
        // page would start it afresh, without its service.
        if (!sem_cnpj_feito && c >= 1 && restantes > 1 && m.livres_na_pagina() >= 8) {
            cr = {documento::sem_cnpj, "", "ASSOCIAÇÃO DE MORADORES DO BAIRRO ALTO"};
            // At least 8 lines are free here, so the cut cannot go below MIN_BLOCO. The last
            // creditor is ruled out above because it must take all the lines left.
            linhas = std::min(linhas, m.livres_na_pagina());
            sem_cnpj_feito = true;
        } else if (sem_cnpj_feito && !cpf_feito && c >= 3) {
            cr = {documento::cpf, cpf(123'456'000 + s.entre(0, 999)), "MARIA APARECIDA DE SOUZA"};
            cpf_feito = true;
        }
        gerar_bloco(m, s, cr, linhas, total_geral, sequencia);
    }
    return m.concluir(total_geral);
}

resultado_extracao gravar_relatorio_tipo2(const std::string& caminho, const opcoes_tipo2& o) {
    relatorio_tipo2 r = gerar_relatorio_tipo2(o);
    gravar_pdf(caminho, r.paginas);
    return std::move(r.esperado);
}

}  // namespace velmora::sintetico
