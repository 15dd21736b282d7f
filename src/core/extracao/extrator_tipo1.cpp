#include "extracao/extrator_tipo1.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "base/datas.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/re.h"
#include "base/texto.h"
#include "extracao/acumulacao.h"
#include "extracao/extrator_tipo1_interno.h"
#include "extracao/rastro.h"
#include "extracao/total_geral.h"

namespace velmora::extrator_tipo1 {

namespace {

using rastro::cortado;
using rastro::CORTE_LINHA;
using rastro::CORTE_LINHA_LONGA;
using rastro::CORTE_SERVICO;
using re::correspondencia;
using re::opcao;
using re::padrao;

// --- Line patterns ----------------------------------------------------------------------

// "Cod: 4711 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90". Every run of digits after
// "Cod:" is the code, so "Cod: 123 2 IRMAOS LTDA ..." names "IRMAOS LTDA". The tax id
// column is read loosely (digits and punctuation): the report sometimes prints a CPF, a
// stray amount or a dash there, and the header tells those apart afterwards.
const padrao RE_BLOCO(R"(Cod:\s*(?:\d+\s+)*(.+?)\s+CNPJ/CPF\s+([\d.,/\-]+))", opcao::ignorar_caixa);

// "Cod: 4711 EMPRESA Y CNPJ/CPF" with nothing after the label: a supplier without tax id.
const padrao RE_BLOCO_SEM_CNPJ(R"(Cod:\s*(?:\d+\s+)*(.+?)\s+CNPJ/CPF\s*$)", opcao::ignorar_caixa);

// Where a header can end: the label, preceded by white space, and the tax id column.
const padrao RE_FIM_BLOCO(R"(\sCNPJ/CPF\s+[\d.,/\-]+)", opcao::ignorar_caixa);
// Where a header without tax id ends: the label closes the line.
const padrao RE_FIM_BLOCO_SEM_CNPJ(R"(\sCNPJ/CPF\s*$)", opcao::ignorar_caixa);

// "Cod: 4711 EMPRESA X LTDA CNPJ/CPF ' 12.345.678/0001-90": the code and the tax id labels
// both printed, but the line reads as neither header. Searched apart, in one pass each.
const padrao RE_ROTULO_COD(R"(Cod:)", opcao::ignorar_caixa);
const padrao RE_ROTULO_CNPJ(R"(CNPJ/CPF)", opcao::ignorar_caixa);

// Matched at the start of the tax id candidate only: "12.345.678/0001-90,00" is kept whole
// as the supplier's tax id text.
const padrao RE_CNPJ(R"(\d{2}\.\d{3}\.\d{3}/\d{4}-\d{2})");

// "01/02/2021 12345 OR 3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM 03932 1.234,56"
const padrao RE_DATA(R"(^\d{2}/\d{2}/\d{4})");

// Amounts in Brazilian notation, with or without thousands dots: "1.234,56", "-10,00",
// "12345,67". A number printed without dots is read whole; taking only the digits that
// fit one group of three ("345,67") would book a wrong amount. The trailing \b refuses a
// number that runs on ("1.234,567").
// NOTE: the repeats are possessive and bounded, so a long run of digits and dots costs a
// bounded amount of work at each start: giving digits back can never reach the ",", and
// 400 digits are more than any double holds (such an amount is out of range either way).
const padrao RE_VALOR(R"((-?(?:\d{1,3}+(?:\.\d{3}){1,133}+|\d{1,400}+),\d{2})\b)");

// "3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM": four dot-separated digit groups anywhere.
// NOTE: a dotted amount of a billion or more ("1.234.567.890,12") also holds four groups,
// so on a line without a date it is an allocation line, and turns into a pending
// description only if the line also holds a long enough capital candidate. The same
// amount printed without dots ("1234567890,12") is no allocation code.
const padrao RE_DOTACAO(R"(\d+\.\d+\.\d+\.\d+)");

// "TOTAL DO FORNECEDOR 1.234,56". The label and the amount are separate columns of the
// report, so "TOTAL DO FORNECEDOR1.234,56" (text glued to the label) is not a total.
const padrao RE_TOTAL(
    R"(TOTAL\s+DO\s+FORNECEDOR\s+(-?(?:\d{1,3}+(?:\.\d{3}){1,133}+|\d{1,400}+),\d{2})\b)",
    opcao::ignorar_caixa);

// --- Description heuristic patterns (case-sensitive) ------------------------------------

const padrao RE_DATA_INICIAL(R"(^\d{2}/\d{2}/\d{4}\s+)");

// Column markers printed as words of their own; "ORÇAMENTÁRIA" is left alone.
const padrao RE_OR_GL(R"(\b(OR|GL)\b)");

// Dates, codes, allocation numbers and the digit groups on both sides of an amount's
// comma. A lone digit ("5" of "5,00") is no token and stays.
const padrao RE_NUMERO(R"(\b\d[\d./\-]+\b)");

// "CAPATAZIA, ESTIVA E PESAGEM": a word of two capitals or more, then words of capitals
// joined by "-", white space, "," or "/". It starts and ends on a capital.
const padrao RE_CANDIDATO(
    R"([A-ZÁÉÍÓÚÀÃÕÂÊÔÇÜ][A-ZÁÉÍÓÚÀÃÕÂÊÔÇÜ]{1,}(?:[-\s,/]+[A-ZÁÉÍÓÚÀÃÕÂÊÔÇÜ][A-ZÁÉÍÓÚÀÃÕÂÊÔÇÜ]*)*)");

// Articles, prepositions and short codes that open a candidate ("NF SERVICOS DE LIMPEZA").
// Each needs white space after it, so the candidate's last word always remains.
const padrao RE_PALAVRAS_CURTAS(R"(^(?:[A-ZÁÉÍÓÚÀÃÕÂÊÔÇÜ]{1,2}\s+)+)");

// Shorter candidates are column codes and abbreviations, not descriptions.
constexpr std::size_t MIN_DESCRICAO = 5;

// A tax id candidate this long once "." and "-" are gone is a CPF (an individual).
constexpr std::size_t MIN_CPF = 11;

// --- Line classification ----------------------------------------------------------------

/// What a trimmed line is. The tests run in the order of the enumerators and the first
/// that applies decides: a header before anything else on its line, a dated line before
/// a total text or an allocation code on it.
enum class tipo_linha {
    vazia,               ///< nothing once trimmed: leaves no trace
    cabecalho,           ///< RE_BLOCO found
    cabecalho_sem_cnpj,  ///< RE_BLOCO_SEM_CNPJ found
    transacao,           ///< RE_DATA matches
    total,               ///< RE_TOTAL found
    total_geral,         ///< the document's grand total
    dotacao,             ///< RE_DOTACAO found while a supplier is active
    cabecalho_ilegivel,  ///< "Cod:" and, after it, "CNPJ/CPF", but no header read
    outra,
};

struct linha_classificada {
    tipo_linha tipo;
    std::optional<correspondencia> m;  ///< the header or total match
};

// Labels every pattern of a kind needs: a line without them is spared those patterns. Their
// letters have no case pair outside ASCII, so the caseless patterns find nothing more.
constexpr std::string_view ROTULO_CNPJ = "cnpj/cpf";
constexpr std::string_view ROTULO_TOTAL = "total";

// At least this many dots: an allocation code's four digit groups.
bool pode_ser_dotacao(std::string_view linha) {
    std::size_t pontos = 0;
    for (const char c : linha)
        if (c == '.' && ++pontos == 3) return true;
    return false;
}

linha_classificada classificar(std::string_view linha, bool credor_ativo) {
    if (linha.empty()) return {tipo_linha::vazia, std::nullopt};
    const bool tem_cnpj = texto::contem_sem_caixa(linha, ROTULO_CNPJ);
    // NOTE: a header's lazy name scans the rest of the line for its closing label from
    // every "Cod:", which on a long hostile line ("Cod: 1 1 Cod: 1 1 ...") is quadratic. A
    // header match ends where the last label's tax id column ends, so the search runs on the
    // line up to there (the same match), and not at all when no label closes the line.
    if (tem_cnpj) {
        if (const auto fins = RE_FIM_BLOCO.todos(linha); !fins.empty())
            if (auto m = RE_BLOCO.procurar(linha.substr(0, fins.back().fim)))
                return {tipo_linha::cabecalho, std::move(m)};
        if (RE_FIM_BLOCO_SEM_CNPJ.encontrado(linha))
            if (auto m = RE_BLOCO_SEM_CNPJ.procurar(linha))
                return {tipo_linha::cabecalho_sem_cnpj, std::move(m)};
    }
    if (RE_DATA.casar(linha)) return {tipo_linha::transacao, std::nullopt};
    if (texto::contem_sem_caixa(linha, ROTULO_TOTAL)) {
        if (auto m = RE_TOTAL.procurar(linha)) return {tipo_linha::total, std::move(m)};
        if (total_geral::ler(linha)) return {tipo_linha::total_geral, std::nullopt};
    }
    // Before the first header there is nobody to describe, so no heuristic runs there.
    if (credor_ativo && pode_ser_dotacao(linha) && RE_DOTACAO.encontrado(linha))
        return {tipo_linha::dotacao, std::nullopt};
    if (tem_cnpj)
        if (const auto cod = RE_ROTULO_COD.procurar(linha))
            if (RE_ROTULO_CNPJ.procurar(linha, cod->fim))
                return {tipo_linha::cabecalho_ilegivel, std::nullopt};
    return {tipo_linha::outra, std::nullopt};
}

/// "['10,00', '1.234,56']": every amount text of a line, as the trace lists them.
std::string lista_valores(const std::vector<correspondencia>& valores) {
    std::string r = "[";
    for (std::size_t i = 0; i < valores.size(); ++i) {
        if (i > 0) r += ", ";
        r += '\'';
        r += valores[i].grupo(1);
        r += '\'';
    }
    r += ']';
    return r;
}

/// The text of the line's last amount, if it has one.
std::optional<std::string_view> ultimo_valor(std::string_view linha) {
    std::optional<std::string_view> ultimo;
    RE_VALOR.cada(linha, [&](const correspondencia& m) { ultimo = m.grupo(1); });
    return ultimo;
}

/// Tax id candidate without "." and "-": 11 characters or more means a CPF.
bool e_cpf(std::string_view candidato) {
    std::size_t n = 0;
    for (char32_t c : texto::para_u32(candidato))
        if (c != U'.' && c != U'-') ++n;
    return n >= MIN_CPF;
}

/// One pass over the lines: the supplier state, the pending description, the sums and
/// the trace.
class extracao {
public:
    extracao(bool debug, const std::string& debug_path) : m_rastro(debug, debug_path) {}

    void ler(std::size_t indice, std::string_view linha_bruta) {
        m_indice = indice;
        // A view of the line: every text kept from it is copied where it is kept.
        const std::string_view linha = texto::aparada(linha_bruta);
        const auto c = classificar(linha, m_credor.has_value());
        switch (c.tipo) {
            case tipo_linha::vazia:
                return;
            case tipo_linha::cabecalho:
                return cabecalho(*c.m);
            case tipo_linha::cabecalho_sem_cnpj:
                return cabecalho_sem_cnpj(*c.m);
            case tipo_linha::cabecalho_ilegivel:
                return cabecalho_ilegivel(linha);
            case tipo_linha::transacao:
                return transacao(linha);
            case tipo_linha::total:
                return total(*c.m, linha);
            case tipo_linha::total_geral:
                return geral(linha);
            case tipo_linha::dotacao:
                return dotacao(linha);
            case tipo_linha::outra:
                return outra(linha);
        }
        throw std::logic_error("extrator_tipo1: tipo de linha desconhecido");
    }

    resultado_extracao concluir() && {
        m_rastro.fechar();
        std::move(m_somas).concluir(m_resultado);
        return std::move(m_resultado);
    }

private:
    struct credor {
        std::string cnpj;  ///< the printed candidate or "SEM-CNPJ-" + name
        std::string nome;  ///< white-space runs collapsed, trimmed
    };

    // A header only sets the supplier; the pending description survives it, so a
    // description read at the end of one block serves the next block's first transaction.
    void cabecalho(const correspondencia& m) {
        const std::string nome = texto::colapsar(m.grupo(1));
        const std::string candidato = texto::aparar(m.grupo(2));
        if (RE_CNPJ.casar(candidato)) {
            m_credor = credor{candidato, nome};
            rastrear("CREDOR", {candidato, " | ", nome});
        } else if (e_cpf(candidato)) {
            m_credor.reset();
            m_motivo_fora = motivo_fora::pessoa_fisica;
            rastrear("CPF-SKIP", {candidato, " (ignorado — credor zerado)"});
        } else {
            // "Cod: 4711 EMPRESA Z CNPJ/CPF 0,00": a stray amount, a dash or a short number.
            ativar_sem_cnpj(nome);
            rastrear("CREDOR", {"SEM CNPJ (ruído: ", candidato, ") | ", nome});
        }
    }

    // NOTE: a header that could not be read leaves the supplier as it is, but it is told:
    // what follows may be another supplier's.
    void cabecalho_ilegivel(std::string_view linha) {
        m_somas.cabecalho_ilegivel(m_indice);
        outra(linha);
    }

    // "TOTAL GERAL DOS PAGAMENTOS 3.461.445,62": the document's, whoever is active.
    void geral(std::string_view linha) {
        const auto g = total_geral::ler(linha);
        m_somas.geral(_str_para_float(g->valor), g->com_simbolo, {m_indice, linha});
        rastrear("TOTAL-GER", {g->valor, std::string_view(g->com_simbolo ? " (R$)" : "")});
    }

    void cabecalho_sem_cnpj(const correspondencia& m) {
        const std::string nome = texto::colapsar(m.grupo(1));
        ativar_sem_cnpj(nome);
        rastrear("CREDOR", {"SEM CNPJ | ", nome});
    }

    void transacao(std::string_view linha) {
        if (!m_credor) {
            // The pending description is kept: it belongs to whichever supplier comes next.
            // The line's amount is listed out of the calculation.
            if (const auto valor = ultimo_valor(linha))
                m_somas.fora(m_motivo_fora, _str_para_float(*valor),
                             {m_indice, linha, datas::no_inicio(linha)});
            rastrear("TRANSAÇÃO", {"sem credor ativo — ignorada | ", cortado(linha, CORTE_LINHA)});
            return;
        }
        std::optional<std::string> descricao = _extrair_descricao(linha);
        if (!descricao) descricao = std::move(m_descricao_pendente);
        m_descricao_pendente.reset();

        const auto ultimo = ultimo_valor(linha);
        if (!ultimo) {
            rastrear("TRANSAÇÃO",
                     {descricao ? "sem valor na linha | " : "sem descrição e sem valor | ",
                      cortado(linha, CORTE_LINHA_LONGA)});
            return;
        }
        // The line's own amount is its last column.
        const std::string_view escolhido = *ultimo;
        const double valor = _str_para_float(escolhido);
        if (!m_somas.somar({m_credor->cnpj, m_credor->nome,
                            descricao ? std::string_view(*descricao) : SEM_DESCRICAO},
                           valor, {m_indice, linha, datas::no_inicio(linha)}))
            throw soma_fora_do_alcance();
        // Most lines are transactions: their trace text is built only when it is written.
        if (!m_rastro.ativo()) return;
        if (descricao)
            rastrear("TRANSAÇÃO",
                     {"escolhido=", escolhido, " | todos=", lista_valores(RE_VALOR.todos(linha)),
                      " → ", cortado(*descricao, CORTE_SERVICO)});
        else
            rastrear("TRANSAÇÃO", {"SEM DESCRIÇÃO | escolhido=", escolhido, " | ",
                                   cortado(linha, CORTE_LINHA_LONGA)});
    }

    void total(const correspondencia& m, std::string_view linha) {
        const std::string_view valor = m.grupo(1);
        if (!m_credor) {
            m_somas.fora(motivo_fora::total_sem_credor, _str_para_float(valor), {m_indice, linha});
            rastrear("TOTAL-PDF", {"sem credor ativo — ignorado | ", cortado(linha, CORTE_LINHA)});
            return;
        }
        // Printed totals are summed unrounded (a supplier may have one per page).
        if (!m_somas.somar_total({m_credor->cnpj, m_credor->nome}, _str_para_float(valor),
                                 {m_indice, linha}))
            throw soma_fora_do_alcance();
        rastrear("TOTAL-PDF", {valor, " | ", m_credor->cnpj});
    }

    // "3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM": the description printed ahead of the
    // transaction that has none of its own.
    void dotacao(std::string_view linha) {
        auto descricao = _extrair_descricao(linha);
        if (!descricao) return outra(linha);
        m_descricao_pendente = std::move(descricao);
        rastrear("DESC-PEND", {*m_descricao_pendente});
    }

    // Amounts on unrecognised lines are never added.
    void outra(std::string_view linha) { rastrear("-", {cortado(linha, CORTE_LINHA)}); }

    void ativar_sem_cnpj(const std::string& nome) {
        m_credor = credor{PREFIXO_SEM_CNPJ + nome, nome};
        m_resultado.empresas_sem_cnpj.insert(m_credor->cnpj);
    }

    void rastrear(std::string_view tag, std::initializer_list<rastro::parte> detalhes) {
        m_rastro.linha(m_indice, tag, detalhes);
    }

    // Amounts near a double's limit can add up to infinity; no such sum is booked.
    erro soma_fora_do_alcance() const {
        return erro("Soma de valores fora do alcance para o fornecedor '" +
                    texto::seguro(m_credor->nome, 80) + "'.");
    }

    rastro::arquivo_rastro m_rastro;
    std::size_t m_indice = 0;
    std::optional<credor> m_credor;
    /// Why no supplier is active: none yet, or an individual's block.
    motivo_fora m_motivo_fora = motivo_fora::sem_credor;
    std::optional<std::string> m_descricao_pendente;
    acumulacao::acumulador m_somas;
    resultado_extracao m_resultado;  ///< the synthetic CNPJs grow here as lines are read
};

}  // namespace

resultado_extracao extrair_fornecedores(const std::vector<std::string>& linhas, bool debug,
                                        const std::string& debug_path) {
    // The trace file is created before the first line is read, so an unwritable path
    // fails at once and an empty document still leaves an empty trace.
    extracao e(debug, debug_path);
    for (std::size_t i = 0; i < linhas.size(); ++i) e.ler(i, linhas[i]);
    return std::move(e).concluir();
}

std::unique_ptr<extrator_linhas::extrator> novo_extrator(bool debug,
                                                         const std::string& debug_path) {
    struct incremental final : extrator_linhas::extrator {
        incremental(bool d, const std::string& caminho) : e(d, caminho) {}
        void ler(std::size_t indice, std::string_view linha) override { e.ler(indice, linha); }
        resultado_extracao concluir() override { return std::move(e).concluir(); }
        extracao e;
    };
    return std::make_unique<incremental>(debug, debug_path);
}

std::optional<std::string> _extrair_descricao(std::string_view linha) {
    if (const auto m = RE_DATA_INICIAL.casar(linha)) linha.remove_prefix(m->fim);
    std::string s = RE_OR_GL.substituir(linha, " ");
    // NOTE: the comma of an amount survives this step ("10,00" leaves ","), so an amount
    // of two or more integer digits between two capital words joins them into one
    // candidate: "DE SERVICOS 1.234,56 TAXA EXTRA" gives "SERVICOS , TAXA EXTRA". An amount
    // printed without thousands dots ("12345,67") behaves the same.
    s = RE_NUMERO.substituir(s, " ");

    std::string_view descricao;
    std::size_t maior = 0;
    RE_CANDIDATO.cada(s, [&](const correspondencia& c) {
        const std::size_t n = texto::tamanho(c.grupo());
        // Strictly longer: among equally long candidates the first in the line wins.
        if (n >= MIN_DESCRICAO && n > maior) {
            maior = n;
            descricao = c.grupo();
        }
    });
    if (maior == 0) return std::nullopt;

    if (auto m = RE_PALAVRAS_CURTAS.casar(descricao)) descricao.remove_prefix(m->fim);
    return texto::colapsar(descricao);
}

double _str_para_float(std::string_view valor_str) {
    const auto v = numeros::ler_valor_br(valor_str);
    // A run of some three hundred digits reads as no number: refuse it rather than book
    // infinity or a silently dropped amount.
    if (!v || !std::isfinite(*v))
        throw erro(
            "Valor fora do alcance no relatório: '" +
            texto::seguro(valor_str, acumulacao::CORTE_VALOR_NA_MENSAGEM) +
            (texto::tamanho(valor_str) > acumulacao::CORTE_VALOR_NA_MENSAGEM ? "…'." : "'."));
    return *v;
}

}  // namespace velmora::extrator_tipo1
