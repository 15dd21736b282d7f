#include "extracao/extrator_tipo2.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/datas.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/re.h"
#include "base/texto.h"
#include "extracao/acumulacao.h"
#include "extracao/rastro.h"
#include "extracao/total_geral.h"

namespace velmora::extrator_tipo2 {

namespace {

using rastro::cortado;
using rastro::CORTE_CONTINUACAO;
using rastro::CORTE_LINHA;
using rastro::CORTE_SERVICO;
using re::opcao;
using re::padrao;

// "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA"
// A blank or a dot must stand between the word and the colon: "Credor: ..." is prose.
const padrao RE_CREDOR("Credor[\\s.]+:\\s*([\\d./\\-]+)\\s+(.+)", opcao::ignorar_caixa);

// "Credor.........: JOSEFA DA SILVA ME" (no tax id printed). The name must begin with a
// letter, so "Credor....: 3M DO BRASIL" is not taken for a creditor.
const padrao RE_CREDOR_SEM_CNPJ("Credor[\\s.]+:\\s*([A-ZÁÉÍÓÚÀÃÕÂÊÔÇÜ].+)", opcao::ignorar_caixa);

// "3.3.90.39.99 OUTROS SERVICOS DE TERCEIROS - PJ": exactly five code groups.
const padrao RE_DOTACAO("^\\s*\\d+\\.\\d+\\.\\d+\\.\\d+\\.\\d+\\s+(.+)");

const padrao RE_CNPJ("^\\d{2}\\.\\d{3}\\.\\d{3}/\\d{4}-\\d{2}$");

// "15/03/2021 000123 OB 2021OB00456 ... 1.234,56". An amount is either written with
// thousands groups ("1.234,56") or without any ("12345,67"); a run of digits is always
// read whole, never from its last three digits on.
// NOTE: possessive, bounded repeats: a long run of digits and dots costs bounded work at
// each start (400 digits are more than any double holds).
const padrao RE_VALOR("(-?(?:\\d{1,3}+(?:\\.\\d{3}){1,133}+|\\d{1,400}+),\\d{2})\\b");

// "15/03/2021 ..."
const padrao RE_DATA("^\\d{2}/\\d{2}/\\d{4}");

// "TOTAL DO FORNECEDOR 3.500,00", also glued ("TOTAL DO FORNECEDOR3.500,00").
const padrao RE_TOTAL(
    "TOTAL\\s+DO\\s+FORNECEDOR\\s*(-?(?:\\d{1,3}+(?:\\.\\d{3}){1,133}+|\\d{1,400}+),\\d{2})",
    opcao::ignorar_caixa);

// "Credor.........: ' 12.345.678/0001-90 ACME": a creditor heading that neither header
// pattern reads; also one whose colon did not come through a scan's reading ("Credor.........
// 12.345.678/0001-90 ACME"): the dotted leader is the heading's.
const padrao RE_CREDOR_ILEGIVEL("Credor(?:[\\s.]+:|\\s*\\.{3,})", opcao::ignorar_caixa);

// Lines that hold an amount but never continue a transaction: subtotals, commitment
// lines ("Empenho 2021NE000123 ... 5.000,00"), references and process numbers.
const padrao RE_NAO_CONTINUA("(?:TOTAL|Empenho|Valor\\s+empenhado|Referente|^\\d{10})",
                             opcao::ignorar_caixa);

// Where the reader stands in the report. A header line moves it in every state, so it is
// handled before the state is consulted.
enum class estado {
    fora_de_bloco,  // before the first header, or after a header for an individual (CPF)
    sem_servico,    // a creditor is active, no allocation line has named the service yet
    com_servico,    // creditor and service known: transactions and continuations book
};

class leitor {
public:
    leitor(bool debug, const std::string& debug_path) : m_rastro(debug, debug_path) {}

    void ler(std::size_t i, std::string_view bruta) {
        const std::string linha = texto::aparar(bruta);
        if (linha.empty()) return;
        if (cabecalho(i, linha)) return;
        // An allocation line and a dated line come first, as before any total.
        if (!RE_DOTACAO.casar(linha) && !RE_DATA.casar(linha) && geral(i, linha)) return;
        switch (m_estado) {
            case estado::fora_de_bloco:
                return ler_fora_de_bloco(i, linha);
            case estado::sem_servico:
                return ler_sem_servico(i, linha);
            case estado::com_servico:
                return ler_com_servico(i, linha);
        }
        throw std::logic_error("extrator_tipo2: estado desconhecido");
    }

    resultado_extracao concluir() {
        m_rastro.fechar();
        resultado_extracao r;
        std::move(m_somas).concluir(r);
        r.empresas_sem_cnpj = std::move(m_sem_cnpj);
        return r;
    }

private:
    // Steps shared by every state: the creditor header, with or without a tax id.
    bool cabecalho(std::size_t i, const std::string& linha) {
        if (const auto m = RE_CREDOR.procurar(linha)) {
            const std::string candidato = texto::aparar(m->grupo(1));
            if (RE_CNPJ.casar(candidato)) {
                const bool mesmo = candidato == m_cnpj;  // empty while no creditor is active
                m_cnpj = candidato;
                m_nome = texto::colapsar(m->grupo(2));
                if (!mesmo) m_data.reset();
                if (mesmo) {
                    // NOTE: the header repeated at the top of a page keeps the service, so
                    // a transaction printed before the next allocation line still books.
                    anotar(i, "CREDOR-CT",
                           {m_cnpj, " | ", m_nome, " (continuação — serviço mantido)"});
                } else {
                    m_servico.clear();
                    m_estado = estado::sem_servico;
                    anotar(i, "CREDOR", {m_cnpj, " | ", m_nome});
                }
            } else {
                // Not a CNPJ (an individual's CPF, or a misprinted tax id): the block
                // belongs to no supplier, and nothing in it may land on the one before.
                // NOTE: the individual's header repeated at the top of a page keeps the
                // block as it was, as a supplier's does.
                const bool mesmo = m_estado == estado::fora_de_bloco && candidato == m_cpf;
                if (!mesmo) sair_do_bloco(motivo_fora::pessoa_fisica);
                m_cpf = candidato;
                anotar(i, "CPF-SKIP", {candidato, " (ignorado — credor zerado)"});
            }
            return true;
        }
        if (const auto m = RE_CREDOR_SEM_CNPJ.procurar(linha)) {
            m_nome = texto::colapsar(m->grupo(1));
            m_cnpj = PREFIXO_SEM_CNPJ + m_nome;
            m_servico.clear();
            m_data.reset();
            m_sem_cnpj.insert(m_cnpj);
            m_estado = estado::sem_servico;
            anotar(i, "CREDOR", {"SEM CNPJ | ", m_nome});
            return true;
        }
        // NOTE: a heading that neither pattern reads leaves the supplier as it is (a header
        // repeated at the top of a page may come without its name), but it is told: what
        // follows may be another supplier's.
        if (RE_CREDOR_ILEGIVEL.procurar(linha)) m_somas.cabecalho_ilegivel(i);
        return false;
    }

    // A block that belongs to no supplier (an individual's): what it pays is listed out of
    // the calculation, for `motivo`.
    void sair_do_bloco(motivo_fora motivo) {
        m_cpf.clear();
        m_cnpj.clear();
        m_nome.clear();
        m_servico.clear();
        m_data.reset();
        m_estado = estado::fora_de_bloco;
        m_motivo_fora = motivo;
        m_servico_fora = false;
    }

    // "TOTAL GERAL DE PAGAMENTOS ....... R$ 12.345,67": the document's, in every state.
    bool geral(std::size_t i, const std::string& linha) {
        const auto g = total_geral::ler(linha);
        if (!g) return false;
        m_somas.geral(converter(i, g->valor), g->com_simbolo, {i, linha});
        anotar(i, "TOTAL-GER", {g->valor, std::string_view(g->com_simbolo ? " (R$)" : "")});
        return true;
    }

    // No supplier: what would have booked is listed out of the calculation instead, by the
    // same rules as a supplier's lines (a continuation only once a service is named).
    void ler_fora_de_bloco(std::size_t i, const std::string& linha) {
        if (RE_DOTACAO.casar(linha)) {
            m_servico_fora = true;
            return anotar(i, "SERVIÇO?",
                          {"sem credor ativo — ignorado | ", cortado(linha, CORTE_LINHA)});
        }
        if (RE_DATA.casar(linha)) {
            m_data = datas::no_inicio(linha);
            if (const auto valor = ultimo_valor(linha)) listar(i, linha, m_motivo_fora, *valor);
            return anotar(i, "TRANSAÇÃO",
                          {"sem credor ativo — ignorada | ", cortado(linha, CORTE_LINHA)});
        }
        if (const auto m = RE_TOTAL.procurar(linha)) {
            listar(i, linha, motivo_fora::total_sem_credor, m->grupo(1));
            return anotar(i, "TOTAL-PDF",
                          {"sem credor ativo — ignorado | ", cortado(linha, CORTE_LINHA)});
        }
        if (m_servico_fora && !RE_NAO_CONTINUA.procurar(linha)) {
            if (const auto valor = ultimo_valor(linha)) {
                listar(i, linha, m_motivo_fora, *valor);
                return anotar(i, "CONTINUA",
                              {"sem credor ativo — ignorada | ", cortado(linha, CORTE_LINHA)});
            }
        }
        outra(i, linha);
    }

    void listar(std::size_t i, const std::string& linha, motivo_fora motivo,
                std::string_view valor) {
        const bool total = motivo == motivo_fora::total_sem_credor;
        m_somas.fora(motivo, converter(i, valor), {i, linha, total ? std::nullopt : m_data});
    }

    void ler_sem_servico(std::size_t i, const std::string& linha) {
        if (dotacao(i, linha)) return;
        if (RE_DATA.casar(linha)) {
            m_data = datas::no_inicio(linha);
            if (const auto valor = ultimo_valor(linha)) {
                somar(i, linha, SEM_DESCRICAO, *valor);
                return anotar(i, "TRANSAÇÃO",
                              {"SEM DESCRIÇÃO | +", *valor, " | ", cortado(linha, CORTE_LINHA)});
            }
            return anotar(i, "TRANSAÇÃO",
                          {"sem serviço e sem valor — ignorada | ", cortado(linha, CORTE_LINHA)});
        }
        if (total(i, linha)) return;
        // NOTE: no continuation here: after a transaction booked under "SEM DESCRIÇÃO", a
        // line holding only an amount is not part of it.
        outra(i, linha);
    }

    void ler_com_servico(std::size_t i, const std::string& linha) {
        if (dotacao(i, linha)) return;
        if (RE_DATA.casar(linha)) {
            m_data = datas::no_inicio(linha);
            if (const auto valor = ultimo_valor(linha)) {
                somar(i, linha, m_servico, *valor);
                return anotar(i, "TRANSAÇÃO",
                              {"+", *valor, " → ", cortado(m_servico, CORTE_SERVICO)});
            }
            return anotar(i, "TRANSAÇÃO", {"sem valor na linha | ", cortado(linha, CORTE_LINHA)});
        }
        if (total(i, linha)) return;
        // A transaction whose amount wrapped onto the next line:
        // "15/03/2021 000123 OB 2021OB00456 PAGAMENTO REF. NF 991 COMPETENCIA"
        // "MARCO/2021 1.234,56"
        if (!RE_NAO_CONTINUA.procurar(linha)) {
            if (const auto valor = ultimo_valor(linha)) {
                somar(i, linha, m_servico, *valor);
                return anotar(i, "CONTINUA",
                              {"+", *valor, " → ", cortado(m_servico, CORTE_SERVICO), " | ",
                               cortado(linha, CORTE_CONTINUACAO)});
            }
        }
        outra(i, linha);
    }

    // An allocation line names the service of the transactions that follow it.
    bool dotacao(std::size_t i, const std::string& linha) {
        const auto m = RE_DOTACAO.casar(linha);
        if (!m) return false;
        m_servico = texto::colapsar(m->grupo(1));
        m_estado = m_servico.empty() ? estado::sem_servico : estado::com_servico;
        anotar(i, "SERVIÇO", {m_servico});
        return true;
    }

    // A printed total changes no state: the supplier and its service stay current.
    bool total(std::size_t i, const std::string& linha) {
        const auto m = RE_TOTAL.procurar(linha);
        if (!m) return false;
        if (!m_somas.somar_total({m_cnpj, m_nome}, converter(i, m->grupo(1)), {i, linha}))
            throw fora_de_alcance(i, m->grupo(1));
        anotar(i, "TOTAL-PDF", {m->grupo(1), " | ", m_cnpj});
        return true;
    }

    void outra(std::size_t i, const std::string& linha) {
        anotar(i, "-", {cortado(linha, CORTE_LINHA)});
    }

    void somar(std::size_t i, const std::string& linha, const std::string& servico,
               std::string_view valor) {
        // A continuation line is dated by the transaction it continues: the last one read.
        if (!m_somas.somar({m_cnpj, m_nome, servico}, converter(i, valor), {i, linha, m_data}))
            throw fora_de_alcance(i, valor);
    }

    // Only an absurd run of digits (hundreds of them) fails to convert; it is refused
    // rather than booked as infinity.
    static double converter(std::size_t i, std::string_view valor) {
        const auto v = numeros::ler_valor_br(valor);
        if (!v || !std::isfinite(*v)) throw fora_de_alcance(i, valor);
        return *v;
    }

    static erro fora_de_alcance(std::size_t i, std::string_view valor) {
        return erro("Valor fora do alcance na linha " + std::to_string(i + 1) + " do relatório: '" +
                    texto::seguro(valor, acumulacao::CORTE_VALOR_NA_MENSAGEM) + "'.");
    }

    // The last amount of the line: the amount paid closes a transaction line, after
    // document numbers and any partial amounts.
    static std::optional<std::string_view> ultimo_valor(std::string_view linha) {
        const auto todos = RE_VALOR.todos(linha);
        if (todos.empty()) return std::nullopt;
        return todos.back().grupo(1);
    }

    void anotar(std::size_t i, std::string_view tag,
                std::initializer_list<rastro::parte> detalhes) {
        m_rastro.linha(i, tag, detalhes);
    }

    rastro::arquivo_rastro m_rastro;
    estado m_estado = estado::fora_de_bloco;
    std::string m_cnpj;
    std::string m_nome;
    std::string m_servico;
    /// The date of the creditor's last transaction line, which a continuation line takes.
    std::optional<data_hora> m_data;
    /// Why a block without a supplier is so: before any header, or an individual's.
    motivo_fora m_motivo_fora = motivo_fora::sem_credor;
    bool m_servico_fora = false;  ///< an allocation line was read in that block
    std::string m_cpf;            ///< the tax id of that block, an individual's
    acumulacao::acumulador m_somas;
    std::set<std::string> m_sem_cnpj;
};

}  // namespace

resultado_extracao extrair_fornecedores(const std::vector<std::string>& linhas, bool debug,
                                        const std::string& debug_path) {
    leitor l(debug, debug_path);
    for (std::size_t i = 0; i < linhas.size(); ++i) l.ler(i, linhas[i]);
    return l.concluir();
}

std::unique_ptr<extrator_linhas::extrator> novo_extrator(bool debug,
                                                         const std::string& debug_path) {
    struct incremental final : extrator_linhas::extrator {
        incremental(bool d, const std::string& caminho) : l(d, caminho) {}
        void ler(std::size_t indice, std::string_view linha) override { l.ler(indice, linha); }
        resultado_extracao concluir() override { return l.concluir(); }
        leitor l;
    };
    return std::make_unique<incremental>(debug, debug_path);
}

}  // namespace velmora::extrator_tipo2
