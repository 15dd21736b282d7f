#include "correspondencia/fuzzy.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/gerar_percentuais.h"
#include "correspondencia/pontuacao.h"

namespace velmora::fuzzy {

const std::array<abreviacao, 40> ABREVIACOES{{
    // Prepositions, mostly glued to the next word: "P/ALIMENTACAO", "C/INSTALACAO".
    {"P/", "PARA"},
    {"C/", "COM"},
    {"S/", "SEM"},
    // Cleaning, upkeep and equipment.
    {"LIMP.", "LIMPEZA"},
    {"CONS.", "CONSERVACAO"},
    {"MAQ.", "MAQUINAS"},
    {"EQUIP.", "EQUIPAMENTOS"},
    {"EQUI.", "EQUIPAMENTOS"},
    {"APAR.", "APARELHOS"},
    {"UTEN.", "UTENSILIOS"},
    // Health.
    {"MED.", "MEDICO"},
    {"HOSP.", "HOSPITALAR"},
    {"ODONT.", "ODONTOLOGICO"},
    {"LAB.", "LABORATORIAL"},
    {"FARM.", "FARMACEUTICO"},
    {"PROT.", "PROTESES"},
    {"ORT.", "ORTESES"},
    {"ESPEC.", "ESPECIAIS"},
    {"AMBUL.", "AMBULATORIAL"},
    {"MANUT.", "MANUTENCAO"},
    // Services and administration.
    {"TELECOM.", "TELECOMUNICACOES"},
    {"TRANSP.", "TRANSPORTE"},
    {"SERV.", "SERVICOS"},
    {"ADM.", "ADMINISTRATIVO"},
    {"ADMIN.", "ADMINISTRATIVO"},
    {"TEC.", "TECNICO"},
    {"PROF.", "PROFISSIONAL"},
    {"INST.", "INSTALACAO"},
    {"FORNEC.", "FORNECIMENTO"},
    {"LOC.", "LOCACAO"},
    {"VEIC.", "VEICULOS"},
    {"MAT.", "MATERIAL"},
    {"PROC.", "PROCESSAMENTO"},
    {"INFO.", "INFORMATICA"},
    {"GRAF.", "GRAFICO"},
    // Works and projects.
    {"ENG.", "ENGENHARIA"},
    {"CONSTR.", "CONSTRUCAO"},
    {"PROJ.", "PROJETO"},
    {"PAISAG.", "PAISAGISMO"},
    {"NAT.", "NATUREZA"},
}};

const std::array<std::string_view, 11> ARTIGOS{"A",  "E",  "O",  "AS", "DA", "DE",
                                               "DO", "EM", "NA", "NO", "OS"};

namespace {

// NOTE: the comparison form follows one Unicode version, that of the ICU it is built with
// (Unicode 15.0 with ICU 72, Debian 12): ICU decomposes, drops the marks, upper-cases and
// also tells the letters and numbers that make up a word below. PCRE2 carries its own
// tables (Unicode 14 in 10.42), so a pattern's \p{L} or \w would disagree on the letters
// new in 15, and the abbreviation rule is therefore a scan over ICU's classes.

// A word character: a letter, a number or "_" (combining marks are not word characters).
// An invalid UTF-8 sequence, read as a negative code point, is none.
bool e_de_palavra(UChar32 c) {
    return c == '_' || (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0);
}

// A letter of an abbreviation's key: A to Z in either case, and the two letters that fold
// into them, "ſ" (U+017F) and the Kelvin sign (U+212A).
bool e_letra_de_chave(UChar32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x017F || c == 0x212A;
}

struct ponto_de_codigo {
    UChar32 c;           // negative for an invalid sequence or the end of the text
    std::size_t inicio;  // byte offset
};

// The code points of `s` with their byte offsets, then the end (U_SENTINEL at s.size()).
std::vector<ponto_de_codigo> pontos_de_codigo(std::string_view s) {
    std::vector<ponto_de_codigo> r;
    r.reserve(s.size() + 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int64_t>(s.size());
    for (std::int64_t i = 0; i < n;) {
        const auto inicio = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        r.push_back({c, inicio});
    }
    r.push_back({U_SENTINEL, s.size()});
    return r;
}

namespace pct = gerar_percentuais;

// The seven columns that matching adds, in this order.
enum nova : std::size_t {
    CANONICO,
    SIMILARIDADE,
    PERCENTUAL,
    CODIGO_DARF,
    IRRF,
    REVISAO,
    OBSERVACAO,
    N_NOVAS
};
const std::array<std::string, N_NOVAS> COLUNAS_NOVAS{
    COL_SERVICO_CANONICO, COL_SIMILARIDADE, COL_PERCENTUAL, COL_CODIGO_DARF, COL_IRRF,
    COL_REVISAO,          COL_OBSERVACAO};

const std::string SEM_CORRESPONDENCIA = "Sem correspondência — revisão manual necessária";
// Cells made once: every row without a match shows the same two texts, and copies of a cell
// share its text.
const celula CELULA_SEM_CORRESPONDENCIA{SEM_CORRESPONDENCIA};
const celula CELULA_REVISAR{REVISAR};
const celula CELULA_NAO_REVISAR{NAO_REVISAR};

// A row without a canonical service: its cell is missing (an empty text counts the same).
bool sem_canonico(const celula& c) {
    const auto* s = std::get_if<texto_compartilhado>(&c);
    return vazia(c) || (s && s->empty());
}

// Canonical decomposition, then every nonspacing mark dropped: "Ç" becomes "C", while
// "º" and "Ø", which do not decompose, stay.
std::string sem_acentos(std::string_view entrada) {
    UErrorCode estado = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(estado);
    if (U_FAILURE(estado)) throw std::logic_error("ICU: decomposição NFD indisponível");
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(entrada.data(), static_cast<int32_t>(entrada.size())));
    const icu::UnicodeString decomposto = nfd->normalize(u, estado);
    if (U_FAILURE(estado)) throw std::logic_error("ICU: a decomposição NFD falhou");
    std::string r;
    r.reserve(entrada.size());
    for (int32_t i = 0; i < decomposto.length();) {
        const UChar32 c = decomposto.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK) texto::anexar(r, static_cast<char32_t>(c));
    }
    return r;
}

bool e_artigo(std::string_view palavra) {
    return std::find(ARTIGOS.begin(), ARTIGOS.end(), palavra) != ARTIGOS.end();
}

const celula& celula_em(const std::vector<celula>& linha, std::optional<std::size_t> coluna) {
    static const celula FALTANTE;
    return coluna && *coluna < linha.size() ? linha[*coluna] : FALTANTE;
}

// Every text quoted in a message comes from a workbook: made safe and cut.
std::string entre_aspas(std::string_view s) {
    return "\"" + texto::seguro(s, 80) + "\"";
}

// ---- the rate table ------------------------------------------------------------------

struct taxas {
    std::size_t servico;
    std::optional<std::size_t> percentual, darf, revisao, observacao;
    std::vector<pontuacao::tokens> candidatos;  // comparison forms, in row order
};

taxas ler_taxas(const tabela& t) {
    const auto servico = t.coluna(pct::COL_SERVICO);
    if (!servico)
        throw erro("A tabela de percentuais não tem a coluna " + entre_aspas(pct::COL_SERVICO) +
                   ".");
    taxas r{*servico,
            t.coluna(pct::COL_PERCENTUAL),
            t.coluna(pct::COL_CODIGO_DARF),
            t.coluna(pct::COL_REVISAO),
            t.coluna(pct::COL_OBSERVACAO),
            {}};
    r.candidatos.reserve(t.n_linhas());
    for (std::size_t i = 0; i < t.n_linhas(); ++i) {
        const celula& c = celula_em(t.linhas[i], servico);
        if (!e_texto(c)) {
            // Row 1 of the workbook is the header, so data row i sits on row i + 2.
            const std::string onde = " na coluna " + entre_aspas(pct::COL_SERVICO) +
                                     " da tabela de percentuais (linha " + std::to_string(i + 2) +
                                     ")";
            if (vazia(c)) throw erro("Há um serviço vazio" + onde + ".");
            throw erro("O serviço " + entre_aspas(texto_de(c)) + onde + " não é um texto.");
        }
        r.candidatos.push_back(pontuacao::preparar(normalizar(std::get<texto_compartilhado>(c))));
    }
    return r;
}

// ---- the best candidate --------------------------------------------------------------

struct melhor_candidato {
    std::optional<std::size_t> linha;  // none only when the rate table has no rows
    double pontos = 0.0;
};

melhor_candidato procurar_melhor(const pontuacao::tokens& consulta,
                                 const std::vector<pontuacao::tokens>& candidatos) {
    melhor_candidato m;
    for (std::size_t i = 0; i < candidatos.size(); ++i) {
        // Ties keep the earlier candidate: a later one must score strictly more. The
        // first candidate is taken whatever it scores.
        const double piso = m.linha ? m.pontos : -std::numeric_limits<double>::infinity();
        const auto pontos = pontuacao::media_acima_de(consulta, candidatos[i], piso);
        if (!pontos) continue;
        m = {i, *pontos};
        if (*pontos >= 100.0) break;  // no later candidate can score more
    }
    return m;
}

struct hash_texto {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};
using memoria = std::unordered_map<std::string, melhor_candidato, hash_texto, std::equal_to<>>;

// Reports repeat a handful of service texts over thousands of records: each distinct
// text is normalised once, and each distinct comparison form scored once, per call.
class escolha {
public:
    explicit escolha(const std::vector<pontuacao::tokens>& candidatos) : m_candidatos(candidatos) {}

    melhor_candidato para(std::string_view servico) {
        if (auto it = m_por_texto.find(servico); it != m_por_texto.end()) return it->second;
        std::string forma = normalizar(servico);
        auto it = m_por_forma.find(forma);
        if (it == m_por_forma.end()) {
            const melhor_candidato m = procurar_melhor(pontuacao::preparar(forma), m_candidatos);
            it = m_por_forma.emplace(std::move(forma), m).first;
        }
        m_por_texto.emplace(std::string(servico), it->second);
        return it->second;
    }

private:
    const std::vector<pontuacao::tokens>& m_candidatos;
    memoria m_por_texto;
    memoria m_por_forma;
};

// ---- the matched row -----------------------------------------------------------------

std::string descrever_registro(std::size_t i, std::string_view servico) {
    return "registro " + std::to_string(i + 1) + " (serviço " + entre_aspas(servico) + ")";
}

// The amount times the fraction, rounded once to cents on the exact product; missing
// when either is missing. Anything else in either cell stops the run: a tax amount
// must never be guessed.
celula calcular_irrf(const celula& valor, const celula& percentual, std::size_t registro,
                     std::string_view servico, std::string_view canonico) {
    if (vazia(valor)) return {};
    const auto montante = numero(valor);
    if (!montante || !std::isfinite(*montante))
        throw erro("O valor do " + descrever_registro(registro, servico) + " na coluna " +
                   entre_aspas(COL_VALOR) + " não é um número: " + entre_aspas(texto_de(valor)) +
                   ".");
    if (vazia(percentual)) return {};
    const auto fracao = numero(percentual);
    if (!fracao || !std::isfinite(*fracao))
        throw erro("A coluna " + entre_aspas(pct::COL_PERCENTUAL) +
                   " da tabela de percentuais traz " + entre_aspas(texto_de(percentual)) +
                   " para o serviço " + entre_aspas(canonico) +
                   ", que não é um número; sem ele não há IRRF para o " +
                   descrever_registro(registro, servico) + ".");
    return irrf_de(*montante, *fracao);
}

std::string coluna_exigida(std::string_view coluna, std::size_t registro,
                           std::string_view servico) {
    return "A tabela de percentuais não tem a coluna " + entre_aspas(coluna) +
           ", necessária para o " + descrever_registro(registro, servico) +
           ", que encontrou correspondência.";
}

using destinos = std::array<std::size_t, N_NOVAS>;

void preencher_sem_correspondencia(std::vector<celula>& linha, const destinos& d) {
    linha[d[CANONICO]] = celula{};
    linha[d[PERCENTUAL]] = celula{};
    linha[d[CODIGO_DARF]] = celula{};
    linha[d[IRRF]] = celula{};
    linha[d[REVISAO]] = CELULA_REVISAR;
    linha[d[OBSERVACAO]] = CELULA_SEM_CORRESPONDENCIA;
}

void preencher_casado(std::vector<celula>& linha, const destinos& d, const tabela& t,
                      const taxas& tx, std::size_t melhor, const celula& valor,
                      std::size_t registro, std::string_view servico) {
    if (!tx.percentual) throw erro(coluna_exigida(pct::COL_PERCENTUAL, registro, servico));
    if (!tx.darf) throw erro(coluna_exigida(pct::COL_CODIGO_DARF, registro, servico));
    // Several rows may share one service text; the first of them scores first and a
    // later one never beats an equal score, so the best row is that text's first row.
    const auto& taxa = t.linhas[melhor];
    const texto_compartilhado& canonico =
        std::get<texto_compartilhado>(celula_em(taxa, tx.servico));
    const celula& percentual = celula_em(taxa, tx.percentual);

    linha[d[CANONICO]] = canonico;
    linha[d[PERCENTUAL]] = percentual;
    if (const auto codigo = _to_int(celula_em(taxa, tx.darf)))
        linha[d[CODIGO_DARF]] = *codigo;
    else
        linha[d[CODIGO_DARF]] = celula{};
    linha[d[IRRF]] = calcular_irrf(valor, percentual, registro, servico, canonico);
    linha[d[REVISAO]] = tx.revisao ? celula_em(taxa, tx.revisao) : CELULA_NAO_REVISAR;
    linha[d[OBSERVACAO]] = tx.observacao ? celula_em(taxa, tx.observacao) : celula{std::string()};
}

}  // namespace

std::string normalizar(std::string_view entrada) {
    const std::string maiusculo = texto::aparar(texto::maiusculas(sem_acentos(entrada)));
    std::vector<std::string> palavras = texto::palavras(_expandir_abreviacoes(maiusculo));
    // Reports cut long descriptions and leave one or two characters behind ("... 01",
    // "... X Y"); an article is a real word that may end a description.
    // NOTE: trimming stops at the first word kept, so short words inside the text stay.
    while (!palavras.empty() && texto::tamanho(palavras.back()) <= 2 && !e_artigo(palavras.back()))
        palavras.pop_back();
    std::string r;
    for (const auto& p : palavras) {
        if (!r.empty()) r.push_back(' ');
        r.append(p);
    }
    return r;
}

std::string _expandir_abreviacoes(std::string_view entrada) {
    // An abbreviation glued to the next word: "EQUIP.P/ESCRITORIO", "P/1"; never one
    // followed by a blank or ending the text ("LIMP. E CONS."). Its run of key letters
    // starts a word, and a word character follows its "." or "/".
    const std::vector<ponto_de_codigo> p = pontos_de_codigo(entrada);
    std::string r;
    std::size_t copiado = 0;
    for (std::size_t k = 0; k + 1 < p.size();) {
        if ((k > 0 && e_de_palavra(p[k - 1].c)) || !e_letra_de_chave(p[k].c)) {
            ++k;
            continue;
        }
        std::size_t fim = k;  // the first code point after the run; the end stops it
        while (e_letra_de_chave(p[fim].c)) ++fim;
        if ((p[fim].c != '.' && p[fim].c != '/') || !e_de_palavra(p[fim + 1].c)) {
            k = fim;  // no later start inside the run: each follows a word character
            continue;
        }
        const std::size_t inicio = p[k].inicio, depois = p[fim + 1].inicio;
        std::string chave = texto::maiusculas(entrada.substr(inicio, depois - inicio));
        r.append(entrada.substr(copiado, inicio - copiado));
        const auto a = std::find_if(ABREVIACOES.begin(), ABREVIACOES.end(),
                                    [&](const abreviacao& x) { return x.chave == chave; });
        r.append(a != ABREVIACOES.end() ? std::string(a->expansao) : chave);
        copiado = depois;
        k = fim + 1;
    }
    r.append(entrada.substr(copiado));
    return r;
}

double _scorer(std::string_view s1, std::string_view s2, const processador& processor,
               double score_cutoff) {
    std::string p1, p2;
    if (processor) {
        p1 = processor(s1);
        p2 = processor(s2);
        s1 = p1;
        s2 = p2;
    }
    const double tset = pontuacao::token_set_ratio(s1, s2);
    const double tsort = pontuacao::token_sort_ratio(s1, s2);
    const double pontos = 0.5 * tset + 0.5 * tsort;
    return pontos >= score_cutoff ? pontos : 0.0;
}

std::optional<std::int64_t> _to_int(const celula& valor) {
    // A whole number is its own code; reading it through a double would only lose the
    // digits beyond 2^53.
    if (const auto* inteiro = std::get_if<std::int64_t>(&valor)) return *inteiro;
    if (vazia(valor)) return std::nullopt;
    // A double goes through its shortest text (6190.0), which reads back as itself; NaN
    // and infinity give "nan" and "inf", which read as no number.
    const auto lido = numeros::ler_decimal(texto::substituir(texto_de(valor), ",", "."));
    if (!lido || !std::isfinite(*lido)) return std::nullopt;
    const double truncado = std::trunc(*lido);
    // 2^63 is exact as a double; the range of int64 is [-2^63, 2^63).
    constexpr double LIMITE = 9223372036854775808.0;
    if (truncado < -LIMITE || truncado >= LIMITE) return std::nullopt;
    return static_cast<std::int64_t>(truncado);
}

namespace {

// Both forms of the join. With `tomar` (the records table itself, writable), each record's
// cells are moved into its matched row and the record's row is let go.
tabela juntar(const tabela& df_valores, tabela* tomar, const tabela& df_percentuais,
              const std::string& col_servico_pdf) {
    const bool consumir = tomar != nullptr;
    const taxas tx = ler_taxas(df_percentuais);
    const auto col_servico = df_valores.coluna(col_servico_pdf);
    const auto col_valor = df_valores.coluna(COL_VALOR);
    const std::size_t n_entrada = df_valores.colunas.size();

    tabela casada;
    casada.colunas = df_valores.colunas;
    destinos d{};
    for (std::size_t k = 0; k < N_NOVAS; ++k) d[k] = casada.garantir_coluna(COLUNAS_NOVAS[k]);

    escolha melhor(tx.candidatos);
    casada.linhas.reserve(df_valores.n_linhas());
    for (std::size_t i = 0; i < df_valores.n_linhas(); ++i) {
        const auto& registro = df_valores.linhas[i];
        const std::size_t n = std::min(registro.size(), n_entrada);
        std::vector<celula> linha;
        linha.reserve(casada.colunas.size());
        if (consumir) {
            auto& tomado = tomar->linhas[i];
            linha.assign(std::make_move_iterator(tomado.begin()),
                         std::make_move_iterator(tomado.begin() + static_cast<std::ptrdiff_t>(n)));
            std::vector<celula>().swap(tomado);
        } else {
            linha.assign(registro.begin(), registro.begin() + static_cast<std::ptrdiff_t>(n));
        }
        linha.resize(casada.colunas.size());
        // From here on the record's cells are read in the matched row, where they now are.
        const std::vector<celula>& lido = consumir ? linha : registro;

        // A cell that is not text is compared as its text form; a missing cell, or a
        // missing service column, as the empty text.
        const celula& celula_servico = celula_em(lido, col_servico);
        std::string convertido;
        std::string_view servico;
        if (const auto* s = std::get_if<texto_compartilhado>(&celula_servico)) {
            servico = *s;
        } else {
            convertido = texto_de(celula_servico);
            servico = convertido;
        }

        const melhor_candidato m = melhor.para(servico);
        linha[d[SIMILARIDADE]] = m.pontos;
        if (m.linha && m.pontos >= THRESHOLD)
            preencher_casado(linha, d, df_percentuais, tx, *m.linha,
                             celula{celula_em(lido, col_valor)}, i, servico);
        else
            preencher_sem_correspondencia(linha, d);
        casada.linhas.push_back(std::move(linha));
    }
    // NOTE: assigning {} to a vector keeps its room; the records table gives it back.
    if (consumir) std::vector<std::vector<celula>>().swap(tomar->linhas);
    return casada;
}

}  // namespace

tabela fuzzy_join(const tabela& df_valores, const tabela& df_percentuais,
                  const std::string& col_servico_pdf) {
    return juntar(df_valores, nullptr, df_percentuais, col_servico_pdf);
}

tabela fuzzy_join(tabela&& df_valores, const tabela& df_percentuais,
                  const std::string& col_servico_pdf) {
    return juntar(df_valores, &df_valores, df_percentuais, col_servico_pdf);
}

double irrf_de(double valor, double fracao) {
    return numeros::arredondar2(valor * fracao);
}

contagens contar(const tabela& casada) {
    contagens c;
    c.linhas = casada.n_linhas();
    const auto canonico = casada.coluna(COL_SERVICO_CANONICO);
    const auto revisao = casada.coluna(COL_REVISAO);
    const auto irrf = casada.coluna(COL_IRRF);
    for (const auto& l : casada.linhas) {
        const bool sem = canonico && sem_canonico(l[*canonico]);
        c.sem_correspondencia += sem;
        bool revisar = false;
        if (revisao)
            if (const auto* s = std::get_if<texto_compartilhado>(&l[*revisao]); s && *s == REVISAR)
                revisar = true;
        c.revisao += revisar;
        c.a_revisar += sem || revisar;
        if (irrf)
            if (auto v = numero(l[*irrf])) c.irrf += *v;
    }
    return c;
}

std::set<std::string> servicos_sem_correspondencia(const tabela& casada,
                                                   std::string_view col_servico) {
    std::set<std::string> r;  // byte order of UTF-8 is code point order
    const auto canonico = casada.coluna(COL_SERVICO_CANONICO);
    const auto servico = casada.coluna(col_servico);
    if (!canonico || !servico) return r;
    for (const auto& l : casada.linhas)
        if (sem_canonico(l[*canonico]) && !vazia(l[*servico])) r.insert(texto_de(l[*servico]));
    return r;
}

}  // namespace velmora::fuzzy
