#include "resultado/memoria_pdf.h"

#include <optional>
#include <string>
#include <vector>

#include "base/datas.h"
#include "base/numeros.h"
#include "base/versao.h"
#include "extracao/origem.h"
#include "pdf/escrita_pdf.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/conferencia.h"

namespace velmora::memoria_pdf {

namespace {

const std::string O_QUE = "o resumo em PDF";
constexpr float CORPO_PDF = escrita_pdf::CORPO;

std::string valor_br(std::optional<double> v) {
    return v ? numeros::formatar_br(*v) : std::string();
}

// 0.015 gives "1,50%".
std::string percentual_br(double fracao) {
    return numeros::formatar_br(fracao * 100.0) + "%";
}

// One row per month and DARF code (a DARF is paid per code, whatever the rates under it),
// with its due date; the month's total under its codes.
void escrever_por_competencia(escrita_pdf::diagramador& d, const mensal::resumo& r) {
    d.secao("DARF por competência");
    if (r.meses.empty()) {
        d.paragrafo("Nenhum pagamento.");
        return;
    }
    std::vector<std::vector<std::string>> linhas;
    std::vector<bool> negrito;
    for (const mensal::mes& mes : r.meses) {
        const std::string vencimento = mes.vencimento ? datas::br(*mes.vencimento) : "";
        // Codes in the month's order (ascending, missing last), their rates summed together.
        std::vector<std::pair<std::optional<std::int64_t>, mensal::grupo>> por_codigo;
        for (const mensal::grupo& g : mes.grupos) {
            if (por_codigo.empty() || por_codigo.back().first != g.codigo ||
                por_codigo.back().second.sem_correspondencia != g.sem_correspondencia)
                por_codigo.push_back({g.codigo, {}});
            mensal::grupo& soma = por_codigo.back().second;
            soma.sem_correspondencia = g.sem_correspondencia;
            soma.pagamentos += g.pagamentos;
            soma.base += g.base;
            soma.irrf += g.irrf;
        }
        for (const auto& [codigo, g] : por_codigo) {
            const std::string rotulo = g.sem_correspondencia ? resumo_darf::SEM_CORRESPONDENCIA
                                       : codigo              ? resumo_darf::codigo_em_texto(*codigo)
                                                             : std::string("—");
            linhas.push_back(
                {mes.competencia, rotulo, std::to_string(g.pagamentos),
                 numeros::formatar_br(g.base),
                 g.sem_correspondencia ? "sem IR calculado" : numeros::formatar_br(g.irrf),
                 g.sem_correspondencia ? std::string() : vencimento});
            negrito.push_back(false);
        }
        linhas.push_back({"Total " + mes.competencia, "", std::to_string(mes.pagamentos),
                          numeros::formatar_br(mes.base), numeros::formatar_br(mes.irrf), ""});
        negrito.push_back(true);
    }
    linhas.push_back({mensal::TOTAL, "", std::to_string(r.pagamentos), numeros::formatar_br(r.base),
                      numeros::formatar_br(r.irrf), ""});
    negrito.push_back(true);
    d.tabela({{"COMPETÊNCIA", 76.0f},
              {"CÓDIGO DARF", 128.0f},
              {"PAGAMENTOS", 58.0f, escrita_pdf::alinhamento::direita},
              {"BASE (R$)", 84.0f, escrita_pdf::alinhamento::direita},
              {"IRRF (R$)", 81.0f, escrita_pdf::alinhamento::direita},
              {"VENCIMENTO", 68.0f, escrita_pdf::alinhamento::direita}},
             linhas, negrito);
    d.pular(4.0f);
    std::string nota =
        "IRRF de cada pagamento (valor × alíquota, arredondado ao centavo), somado por mês do "
        "pagamento. Vencimento: dia 20 do mês seguinte, antecipado para o dia útil anterior "
        "quando cai em sábado ou domingo; feriados não são considerados.";
    if (const double dif = r.diferenca(); dif != 0.0)
        nota += " Diferença de arredondamento em relação ao IRRF dos registros: R$ " +
                numeros::formatar_br(dif) + ".";
    if (r.sem_data > 0)
        nota += " " + std::to_string(r.sem_data) + " valor(es) sem data de pagamento ficam em \"" +
                mensal::SEM_DATA + "\".";
    d.paragrafo(nota, 8.0f);
}

// Every amount that no record takes, so that the signer sees what the totals leave out.
void escrever_fora(escrita_pdf::diagramador& d, const std::vector<fora_do_calculo>& fora) {
    d.secao("Fora do cálculo (" + std::to_string(fora.size()) + ")");
    if (fora.empty()) {
        d.paragrafo("Nenhum valor lido ficou fora do cálculo.");
        return;
    }
    double soma = 0.0;
    std::vector<std::vector<std::string>> linhas;
    for (const fora_do_calculo& f : fora) {
        if (f.pagamento() && f.valor) soma += *f.valor;
        linhas.push_back({f.pagina ? std::to_string(*f.pagina) : std::string(),
                          std::to_string(f.linha), f.data ? datas::br(*f.data) : std::string(),
                          f.texto.str(), valor_br(f.valor), origem::texto_do_motivo(f.motivo)});
    }
    d.paragrafo(
        "Pagamentos lidos que nenhum registro inclui (pessoas físicas, linhas sem credor "
        "identificado) e totais impressos sem credor: R$ " +
            numeros::formatar_br(soma) + " em pagamentos.",
        8.0f);
    d.pular(2.0f);
    d.tabela({{"PÁG.", 30.0f, escrita_pdf::alinhamento::direita},
              {"LINHA", 36.0f, escrita_pdf::alinhamento::direita},
              {"DATA", 56.0f},
              {"TEXTO",
               escrita_pdf::diagramador::largura_util() - 30.0f - 36.0f - 56.0f - 72.0f - 88.0f},
              {"VALOR (R$)", 72.0f, escrita_pdf::alinhamento::direita},
              {"MOTIVO", 88.0f}},
             linhas);
}

void escrever_conteudo(escrita_pdf::diagramador& d, const memoria_calculo& m) {
    const auto& o = m.origem;
    d.texto(TITULO, 16.0f, true);
    d.pular(22.0f);
    d.texto("Velmora " + std::string(VERSAO), 8.0f, false, 0.35f);
    d.pular(12.0f);

    d.secao("Origem");
    std::vector<std::pair<std::string, std::string>> itens = {
        {"Arquivo de entrada", o.arquivo_entrada},
        {"SHA-256 da entrada", o.sha256_entrada},
        {"Tipo", o.tipo},
    };
    if (o.paginas) itens.emplace_back("Páginas", std::to_string(*o.paginas));
    itens.insert(itens.end(), {{"Tabela de percentuais", o.tabela_percentuais},
                               {"SHA-256 da tabela", o.sha256_tabela}});
    if (!o.correspondencias.empty())
        itens.insert(itens.end(), {{"Correspondências registradas", o.correspondencias},
                                   {"SHA-256 das correspondências", o.sha256_correspondencias}});
    itens.emplace_back("Processado em", o.processado_em);
    for (const auto& e : o.extras) itens.push_back(e);
    d.pares(itens);

    d.secao("Resumo por código DARF");
    const std::vector<escrita_pdf::coluna> colunas_darf = {
        {"CÓDIGO DARF", 135.0f},
        {"PERCENTUAL", 75.0f, escrita_pdf::alinhamento::direita},
        {"REGISTROS", 60.0f, escrita_pdf::alinhamento::direita},
        {"BASE (R$)", 112.0f, escrita_pdf::alinhamento::direita},
        {"IRRF (R$)", 112.0f, escrita_pdf::alinhamento::direita},
    };
    std::vector<std::vector<std::string>> linhas;
    std::vector<bool> negrito;
    for (const auto& g : m.resumo.grupos) {
        linhas.push_back({g.codigo ? resumo_darf::codigo_em_texto(*g.codigo) : std::string("—"),
                          g.percentual ? percentual_br(*g.percentual) : std::string(),
                          std::to_string(g.registros), numeros::formatar_br(g.base),
                          numeros::formatar_br(g.irrf)});
        negrito.push_back(false);
    }
    if (m.resumo.sem_par > 0) {
        linhas.push_back({resumo_darf::SEM_CORRESPONDENCIA, "", std::to_string(m.resumo.sem_par),
                          numeros::formatar_br(m.resumo.base_sem_par), "sem IR calculado"});
        negrito.push_back(false);
    }
    linhas.push_back({resumo_darf::TOTAL, "", std::to_string(m.resumo.registros),
                      numeros::formatar_br(m.resumo.base), numeros::formatar_br(m.resumo.irrf)});
    negrito.push_back(true);
    d.tabela(colunas_darf, linhas, negrito);

    escrever_por_competencia(d, m.mensal);

    d.secao("Conferência com os totais do relatório");
    d.paragrafo(std::to_string(m.ok) + " OK | " + std::to_string(m.divergentes) +
                " divergente(s) | " + std::to_string(m.sem_total) + " sem total no relatório");
    if (m.total_geral) {
        const conferencia_geral& g = *m.total_geral;
        d.paragrafo("Total geral do relatório: R$ " + numeros::formatar_br(g.impresso) +
                        " impresso, R$ " + numeros::formatar_br(g.extraido) +
                        " lido (registros e fora do cálculo); diferença R$ " +
                        numeros::formatar_br(g.diferenca) + " — " + g.status,
                    CORPO_PDF, g.status != conferencia::STATUS_OK);
    }
    if (m.divergencias.empty()) {
        d.paragrafo("Nenhum fornecedor divergente.");
    } else {
        d.pular(4.0f);
        linhas.clear();
        for (const auto& v : m.divergencias)
            linhas.push_back({v.empresa, v.cnpj, valor_br(v.total_extraido), valor_br(v.total_pdf),
                              valor_br(v.diferenca)});
        d.tabela({{"FORNECEDOR", 140.0f},
                  {"CNPJ", 100.0f},
                  {"EXTRAÍDO (R$)", 78.0f, escrita_pdf::alinhamento::direita},
                  {"NO RELATÓRIO (R$)", 98.0f, escrita_pdf::alinhamento::direita},
                  {"DIFERENÇA (R$)", 78.0f, escrita_pdf::alinhamento::direita}},
                 linhas);
    }

    d.secao("Registros para revisão (" + std::to_string(m.revisoes.size()) + ")");
    if (m.revisoes.empty()) {
        d.paragrafo("Nenhum registro para revisão.");
    } else {
        linhas.clear();
        for (const auto& r : m.revisoes)
            linhas.push_back(
                {r.empresa.str(), r.servico.str(), valor_br(r.valor), r.observacao.str()});
        d.tabela({{"FORNECEDOR", 135.0f},
                  {"SERVIÇO", 135.0f},
                  {"VALOR (R$)", 70.0f, escrita_pdf::alinhamento::direita},
                  {"OBSERVAÇÃO", escrita_pdf::diagramador::largura_util() - 340.0f}},
                 linhas);
    }

    escrever_fora(d, m.fora);
    // What a person decided is what the signer vouches for: every such record, by name
    // (a summary without any keeps its page for the signatures).
    if (!m.decididos.empty()) {
        d.secao("Correspondências decididas (" + std::to_string(m.decididos.size()) + ")");
        linhas.clear();
        for (const auto& r : m.decididos)
            linhas.push_back({r.empresa.str(), r.servico.str(), r.canonico.str(), valor_br(r.valor),
                              r.observacao.str()});
        d.tabela({{"FORNECEDOR", 110.0f},
                  {"SERVIÇO", 110.0f},
                  {"SERVIÇO CANÔNICO", 110.0f},
                  {"VALOR (R$)", 65.0f, escrita_pdf::alinhamento::direita},
                  {"OBSERVAÇÃO", escrita_pdf::diagramador::largura_util() - 395.0f}},
                 linhas);
    }

    // The signatures keep their heading on their own page.
    d.garantir(170.0f);
    d.secao("Assinaturas");
    d.assinaturas({"Elaborado por", "Conferido por"});
}

}  // namespace

std::string gerar(const memoria_calculo& m) {
    return escrita_pdf::gerar(
        TITULO + " — " + m.origem.arquivo_entrada,
        [&m](escrita_pdf::diagramador& d) { escrever_conteudo(d, m); }, O_QUE);
}

void gravar(const std::string& caminho, const std::string& bytes) {
    xlsx::gravar_atomico(caminho, bytes, O_QUE);
}

}  // namespace velmora::memoria_pdf
