#include "execucao/revisao.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/gerar_percentuais.h"
#include "correspondencia/marcas_ocr.h"
#include "extracao/origem.h"
#include "planilhas/leitor_planilha.h"
#include "resultado/resultado.h"

namespace velmora::revisao {

namespace {

namespace fs = std::filesystem;

// The sheets of a result workbook, as the processing run writes it.
const std::string& ABA_IRRF = resultado::ABA_IRRF;
const std::string& ABA_CONFERENCIA = resultado::ABA_CONFERENCIA;
const std::string ITEM_REVISADO = "Revisado em";

// Columns of the records table that a matched table keeps.
const std::string& col_cnpj() {
    return colunas_registros()[1];
}
const std::string& col_servico() {
    return colunas_registros()[2];
}
const std::string NOTA_REVISADO = "Revisado em ";

const celula& celula_em(const tabela& t, std::size_t linha, std::string_view coluna) {
    static const celula FALTANTE;
    const auto c = t.coluna(coluna);
    const auto& l = t.linhas.at(linha);
    return c && *c < l.size() ? l[*c] : FALTANTE;
}

bool sem_texto(const celula& c) {
    const auto* s = std::get_if<texto_compartilhado>(&c);
    return vazia(c) || (s && s->empty());
}

// The service text as matching reads it: text unchanged, anything else by its text form.
std::string servico_de(const tabela& irrf, std::size_t linha) {
    const celula& c = celula_em(irrf, linha, col_servico());
    if (const auto* s = std::get_if<texto_compartilhado>(&c)) return s->str();
    return texto_de(c);
}

}  // namespace

planilha ler(const std::string& caminho, const std::string& entrada) {
    planilha p;
    p.caminho = caminho;
    p.entrada = entrada.empty() ? caminho : entrada;
    p.irrf = leitor_planilha::ler_aba(caminho, ABA_IRRF);
    p.conferencia = leitor_planilha::ler_aba(caminho, ABA_CONFERENCIA);
    // Workbooks written before these sheets existed are reviewed all the same.
    try {
        p.origem = resultado::procedencia_de(
            leitor_planilha::ler_aba(caminho, resultado::ABA_INFORMACOES));
    } catch (const erro&) {
    }
    try {
        p.contribuicoes =
            origem::contribuicoes_de(leitor_planilha::ler_aba(caminho, origem::ABA_ORIGEM));
    } catch (const erro&) {
    }
    try {
        p.fora = origem::fora_de(leitor_planilha::ler_aba(caminho, origem::ABA_FORA));
    } catch (const erro&) {
    }
    return p;
}

std::size_t contar(const std::string& caminho) {
    const tabela irrf = leitor_planilha::ler_aba(caminho, ABA_IRRF);
    std::size_t n = 0;
    for (std::size_t i = 0; i < irrf.n_linhas(); ++i) n += a_revisar(irrf, i);
    return n;
}

bool a_revisar(const tabela& irrf, std::size_t linha) {
    if (sem_texto(celula_em(irrf, linha, fuzzy::COL_SERVICO_CANONICO))) return true;
    const auto* r = std::get_if<texto_compartilhado>(&celula_em(irrf, linha, fuzzy::COL_REVISAO));
    return r && *r == fuzzy::REVISAR;
}

std::vector<grupo> agrupar(const std::vector<planilha>& planilhas) {
    std::vector<grupo> grupos;
    std::map<std::string, std::size_t> indice;
    // Reports repeat a few service texts over many records: each text is normalised once.
    std::map<std::string, std::string> formas;
    for (std::size_t k = 0; k < planilhas.size(); ++k) {
        const tabela& t = planilhas[k].irrf;
        for (std::size_t i = 0; i < t.n_linhas(); ++i) {
            if (!a_revisar(t, i)) continue;
            std::string servico = servico_de(t, i);
            auto f = formas.find(servico);
            if (f == formas.end()) f = formas.emplace(servico, fuzzy::normalizar(servico)).first;
            const auto [it, novo] = indice.try_emplace(f->second, grupos.size());
            if (novo) grupos.push_back({f->second, std::move(servico), {}});
            grupos[it->second].registros.push_back({k, i});
        }
    }
    return grupos;
}

std::vector<candidato> candidatos(std::string_view servico, const tabela& percentuais,
                                  std::size_t n) {
    const auto col = percentuais.coluna(gerar_percentuais::COL_SERVICO);
    if (!col)
        throw erro("A tabela de percentuais não tem a coluna \"" + gerar_percentuais::COL_SERVICO +
                   "\".");
    const std::string forma = fuzzy::normalizar(servico);
    std::vector<candidato> todos;
    for (const auto& l : percentuais.linhas) {
        const auto* s = *col < l.size() ? std::get_if<texto_compartilhado>(&l[*col]) : nullptr;
        if (!s) continue;
        todos.push_back({s->str(), fuzzy::_scorer(forma, fuzzy::normalizar(s->str()))});
    }
    // Equal scores keep the rate table's order, as matching prefers the earlier row.
    std::stable_sort(todos.begin(), todos.end(), [](const candidato& a, const candidato& b) {
        return a.similaridade > b.similaridade;
    });
    if (todos.size() > n) todos.resize(n);
    return todos;
}

std::vector<std::string> servicos(const tabela& percentuais) {
    std::vector<std::string> r;
    const auto col = percentuais.coluna(gerar_percentuais::COL_SERVICO);
    if (!col) return r;
    for (const auto& l : percentuais.linhas)
        if (const auto* s = *col < l.size() ? std::get_if<texto_compartilhado>(&l[*col]) : nullptr)
            r.push_back(s->str());
    return r;
}

std::size_t aplicar(tabela& irrf, const tabela& percentuais, const escolhas& e, data_hora dia) {
    if (e.empty()) return 0;
    // Each chosen service's rate table row, found once; an unknown one stops everything
    // before any row changes.
    std::map<std::string, std::size_t> linha_taxa;
    for (const auto& [forma, canonico] : e) {
        const auto l = correspondencias::linha_do_servico(percentuais, canonico);
        if (!l)
            throw erro("O serviço canônico \"" + canonico +
                       "\" escolhido na revisão não está na tabela de percentuais.");
        linha_taxa.emplace(forma, *l);
    }
    const std::string nota = NOTA_REVISADO + correspondencias::data_br(dia);
    std::size_t alteradas = 0;
    for (std::size_t i = 0; i < irrf.n_linhas(); ++i) {
        if (!a_revisar(irrf, i)) continue;
        const auto it = linha_taxa.find(fuzzy::normalizar(servico_de(irrf, i)));
        if (it == linha_taxa.end()) continue;
        // NOTE: the result workbook shows a supplier printed without a tax id with an empty
        // CNPJ and the note "Empresa sem CNPJ", whatever its service; that note stays.
        const bool sem_cnpj = irrf.coluna(col_cnpj()) && sem_texto(celula_em(irrf, i, col_cnpj()));
        const celula nota_atual = celula_em(irrf, i, fuzzy::COL_OBSERVACAO);
        correspondencias::atribuir(irrf, i, percentuais, it->second, nota);
        // What OCR read stays marked after a review of the service.
        const std::string anterior = texto_de(nota_atual);
        auto& obs = irrf.linhas[i][*irrf.coluna(fuzzy::COL_OBSERVACAO)];
        if (sem_cnpj && !sem_texto(nota_atual))
            obs = nota_atual;
        else
            obs = marcas_ocr::manter_marca(nota, anterior);
        ++alteradas;
    }
    return alteradas;
}

std::string reescrever(const planilha& p) {
    const fs::path caminho = caminhos::de_utf8(p.caminho);
    const fs::path pasta = caminho.has_parent_path() ? caminho.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::equivalent(pasta, pastas::RESULTADOS, ec))
        throw erro("A planilha '" + p.caminho + "' não está na pasta \"" + pastas::RESULTADOS +
                   "\"; só as planilhas de resultado são regravadas.");
    // The very writer of the processing run: every sheet it writes, and the PDF summary, is
    // written again from the new table. Synthetic CNPJs were blanked when the workbook was
    // first written.
    resultado::procedencia origem = p.origem;
    std::erase_if(origem.extras, [](const auto& e) { return e.first == ITEM_REVISADO; });
    origem.extras.emplace_back(ITEM_REVISADO, resultado::data_hora_local());
    resultado::conteudo c;
    c.entrada = p.entrada;
    c.nome_arquivo = caminhos::utf8(caminho.filename());
    c.casada = p.irrf;
    c.conferencia = p.conferencia;
    c.origem = std::move(origem);
    c.contribuicoes = p.contribuicoes;
    c.fora = p.fora;
    return resultado::gravar_resultado(std::move(c)).planilha;
}

aplicacao aplicar_e_gravar(std::vector<planilha>& planilhas, const tabela& percentuais,
                           const escolhas& e, data_hora dia,
                           const std::string& caminho_correspondencias) {
    aplicacao r;
    const std::vector<grupo> grupos = agrupar(planilhas);
    // Every table is changed in memory first, so that a refused choice writes nothing.
    std::vector<tabela> novas;
    std::vector<std::size_t> alteradas;
    for (const auto& p : planilhas) {
        novas.push_back(p.irrf);
        alteradas.push_back(aplicar(novas.back(), percentuais, e, dia));
    }
    for (std::size_t k = 0; k < planilhas.size(); ++k) {
        if (alteradas[k] == 0) continue;
        planilha nova = planilhas[k];
        nova.irrf = std::move(novas[k]);
        r.reescritas.push_back(reescrever(nova));
        planilhas[k] = std::move(nova);
        r.registros += alteradas[k];
    }
    std::vector<correspondencias::decisao> decisoes;
    for (const auto& g : grupos)
        if (const auto it = e.find(g.forma); it != e.end())
            decisoes.push_back({g.servico, it->second, dia});
    if (!decisoes.empty())
        r.danificado = correspondencias::registrar(caminho_correspondencias, decisoes);
    return r;
}

}  // namespace velmora::revisao
