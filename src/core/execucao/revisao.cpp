/*
 * Reads finished result workbooks back into memory, gathers the records whose service still needs
 * a person's decision, and writes the workbooks again once decisions are made. ler gives the
 * tables; agrupar and candidatos turn them into questions and suggested answers; aplicar_e_gravar
 * takes the answers, and the decisions to undo, through to disk. Records are referred to by
 * workbook position and row index, so the list and its rows must keep their order between grouping
 * and applying. Undoing relies on the row notes, which tell a remembered decision from a reviewed
 * one. Tables are changed as copies first, then the workbooks are written, and the correspondences
 * file is touched last.
 */
#include "execucao/revisao.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "base/texto.h"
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
// The item under which reescrever stores the review time among the workbook's information extras;
// revisada_em looks it up by this exact text, so a changed text would make workbooks already
// reviewed look unreviewed.
const std::string ITEM_REVISADO = "Revisado em";

// Columns of the records table that a matched table keeps.
const std::string& col_cnpj() {
    // Taken by position: a reordering of colunas_registros() would silently change which column is
    // read here and in col_servico.
    return colunas_registros()[1];
}
const std::string& col_servico() {
    return colunas_registros()[2];
}
const std::string NOTA_REVISADO = "Revisado em ";

// A missing column, or a row shorter than the header, reads as an empty cell; a row index out of
// range throws instead, through at(). The result refers into the table, so it must not be kept
// across a change to that row.
const celula& celula_em(const tabela& t, std::size_t linha, std::string_view coluna) {
    static const celula FALTANTE;
    const auto c = t.coluna(coluna);
    const auto& l = t.linhas.at(linha);
    return c && *c < l.size() ? l[*c] : FALTANTE;
}

// An empty cell and a cell holding a zero-length text count alike, so callers need not know which
// of the two a workbook gave back.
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

// The first two sheets are required, and an error reading them reaches the caller. The remaining
// three are optional. When `entrada` is empty, the workbook's own path stands in for the input.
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
    // Each optional sheet has a try of its own, so that one missing sheet does not keep the next
    // from being read; the field concerned then keeps its default value.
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

// Reads the records sheet alone, which makes it cheaper than ler when just the number is wanted.
// Each a_revisar result adds 0 or 1.
std::size_t contar(const std::string& caminho) {
    const tabela irrf = leitor_planilha::ler_aba(caminho, ABA_IRRF);
    std::size_t n = 0;
    for (std::size_t i = 0; i < irrf.n_linhas(); ++i) n += a_revisar(irrf, i);
    return n;
}

// A row without a canonical service is pending whatever its review column says; a row that has one
// is pending only when marked with fuzzy::REVISAR. Since a missing column reads as empty, a table
// lacking the canonical column has all its rows pending.
bool a_revisar(const tabela& irrf, std::size_t linha) {
    if (sem_texto(celula_em(irrf, linha, fuzzy::COL_SERVICO_CANONICO))) return true;
    const auto* r = std::get_if<texto_compartilhado>(&celula_em(irrf, linha, fuzzy::COL_REVISAO));
    return r && *r == fuzzy::REVISAR;
}

// The one place where a row's supplier key is made. Grouping, undoing and remembering all go
// through it, so a decision saved for a supplier can be found again from that supplier's rows.
std::string fornecedor_de(const tabela& irrf, std::size_t linha) {
    return correspondencias::chave_fornecedor(texto_de(celula_em(irrf, linha, col_cnpj())),
                                              texto_de(celula_em(irrf, linha, COL_EMPRESA)));
}

// One group per pair of normalised service and supplier, in order of first appearance. If rows 0
// and 2 share both and row 1 has another supplier, the result is two groups: the first with rows 0
// and 2, the second with row 1. The group shows the service text and company of its first record.
std::vector<grupo> agrupar(const std::vector<planilha>& planilhas) {
    std::vector<grupo> grupos;
    std::map<std::pair<std::string, std::string>, std::size_t> indice;
    // Reports repeat a few service texts over many records: each text is normalised once.
    std::map<std::string, std::string> formas;
    for (std::size_t k = 0; k < planilhas.size(); ++k) {
        const tabela& t = planilhas[k].irrf;
        for (std::size_t i = 0; i < t.n_linhas(); ++i) {
            if (!a_revisar(t, i)) continue;
            std::string servico = servico_de(t, i);
            auto f = formas.find(servico);
            if (f == formas.end()) f = formas.emplace(servico, fuzzy::normalizar(servico)).first;
            std::string fornecedor = fornecedor_de(t, i);
            // grupos.size() is the position that the push_back below will fill, so the index and
            // the vector agree only while each new key is followed by exactly one push. The key
            // copies `fornecedor`, which leaves the original free to be moved into the group.
            const auto [it, novo] = indice.try_emplace({f->second, fornecedor}, grupos.size());
            if (novo)
                grupos.push_back({f->second,
                                  std::move(fornecedor),
                                  texto_de(celula_em(t, i, COL_EMPRESA)),
                                  servico,
                                  correspondencias::e_marcador(servico),
                                  {}});
            grupos[it->second].registros.push_back({k, i});
        }
    }
    return grupos;
}

// Scores every text service of the rate table against `servico`, both sides normalised, and keeps
// the best `n`. With scores 80, 95 and 80 in table order and n = 2, the result is the 95 and then
// the first 80. A table without the service column is an error.
std::vector<candidato> candidatos(std::string_view servico, const tabela& percentuais,
                                  std::size_t n) {
    const auto col = percentuais.coluna(gerar_percentuais::COL_SERVICO);
    if (!col)
        throw erro("A tabela de percentuais não tem a coluna \"" + gerar_percentuais::COL_SERVICO +
                   "\".");
    const std::string forma = fuzzy::normalizar(servico);
    std::vector<candidato> todos;
    for (const auto& l : percentuais.linhas) {
        // Rows too short to reach the column, and cells that hold no text, are passed over rather
        // than scored.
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

// The names come in table order with repeats kept. Unlike candidatos, a missing service column
// gives an empty list, not an error.
std::vector<std::string> servicos(const tabela& percentuais) {
    std::vector<std::string> r;
    const auto col = percentuais.coluna(gerar_percentuais::COL_SERVICO);
    if (!col) return r;
    for (const auto& l : percentuais.linhas)
        if (const auto* s = *col < l.size() ? std::get_if<texto_compartilhado>(&l[*col]) : nullptr)
            r.push_back(s->str());
    return r;
}

namespace {

// The note that replaces `anterior` on a decided row: `nova`, after "Empresa sem CNPJ" for a
// supplier without one, with what OCR read still marked.
std::string nota_decidida(const std::string& nova, const std::string& anterior, bool sem_cnpj) {
    const std::string base =
        sem_cnpj ? resultado::OBS_SEM_CNPJ + correspondencias::SEPARADOR_SEM_CNPJ + nova : nova;
    return marcas_ocr::manter_marca(base, anterior);
}

// The column itself must exist: without that test a table lacking it would read as empty in every
// row, and all its suppliers would be noted as having no CNPJ.
bool sem_cnpj_em(const tabela& irrf, std::size_t i) {
    return irrf.coluna(col_cnpj()) && sem_texto(celula_em(irrf, i, col_cnpj()));
}

// Row `i` matched again as the run would have matched it without any decision: the
// matching's seven columns, then the notes the writer and OCR give it.
void casar_de_novo(tabela& irrf, std::size_t i, const tabela& percentuais) {
    // The join works on tables, so the record is put into a table of one row with the standard
    // columns in their standard order; a column that `irrf` lacks becomes an empty cell.
    tabela um{colunas_registros(), {}};
    std::vector<celula> registro;
    for (const std::string& c : colunas_registros()) registro.push_back(celula_em(irrf, i, c));
    um.linhas.push_back(std::move(registro));
    const tabela casado = fuzzy::fuzzy_join(um, percentuais, col_servico());
    // Read before the loop, which overwrites the observation column; the old note is still needed
    // for its OCR mark.
    const std::string anterior = texto_de(celula_em(irrf, i, fuzzy::COL_OBSERVACAO));
    for (const std::string* c :
         {&fuzzy::COL_SERVICO_CANONICO, &fuzzy::COL_SIMILARIDADE, &fuzzy::COL_PERCENTUAL,
          &fuzzy::COL_CODIGO_DARF, &fuzzy::COL_IRRF, &fuzzy::COL_REVISAO, &fuzzy::COL_OBSERVACAO}) {
        const std::size_t col = irrf.garantir_coluna(*c);
        auto& l = irrf.linhas[i];
        // The column may just have been added, and a row can be shorter than the header, so it is
        // widened before being indexed.
        if (l.size() < irrf.colunas.size()) l.resize(irrf.colunas.size());
        l[col] = casado.linhas[0][*casado.coluna(*c)];
    }
    auto& obs = irrf.linhas[i][*irrf.coluna(fuzzy::COL_OBSERVACAO)];
    const bool sem_cnpj = sem_cnpj_em(irrf, i);
    // For a supplier without a CNPJ the join's own note gives way to the fixed one; otherwise the
    // join's note stays. Either way the OCR mark of the old note is carried over.
    obs = marcas_ocr::manter_marca(sem_cnpj ? resultado::OBS_SEM_CNPJ : texto_de(obs), anterior);
    // A CNPJ that OCR read with wrong check digits stays flagged whatever the service.
    if (marcas_ocr::marca(anterior).find(marcas_ocr::CNPJ_INVALIDO) != std::string_view::npos)
        irrf.linhas[i][*irrf.coluna(fuzzy::COL_REVISAO)] = fuzzy::REVISAR;
}

// Whether row `i` took a remembered decision: its note says so (a review says "Revisado").
bool decidido_por_registro(const tabela& irrf, std::size_t i) {
    const std::string obs = texto_de(celula_em(irrf, i, fuzzy::COL_OBSERVACAO));
    return correspondencias::decidido(obs) &&
           obs.find(correspondencias::NOTA_REGISTRADA) != std::string::npos;
}

}  // namespace

// Works in two passes: the first checks every row index and service, the second changes the rows,
// so an exception from the checks leaves `irrf` as it was. A bad row index is a caller's mistake
// (logic_error), an unknown service an `erro` with a message. The count returned is of rows
// decided, even where the choice equals what the row already had.
std::size_t aplicar(tabela& irrf, const tabela& percentuais,
                    const std::map<std::size_t, escolha>& por_linha, data_hora dia) {
    if (por_linha.empty()) return 0;
    // Each chosen service's rate table row, found once; an unknown one stops everything
    // before any row changes.
    std::map<std::string, std::size_t> linha_taxa;
    for (const auto& [linha, e] : por_linha) {
        if (linha >= irrf.n_linhas()) throw std::logic_error("revisao::aplicar: linha fora");
        if (linha_taxa.count(e.canonico)) continue;
        const auto l = correspondencias::linha_do_servico(percentuais, e.canonico);
        if (!l)
            throw erro("O serviço canônico \"" + e.canonico +
                       "\" escolhido na revisão não está na tabela de percentuais.");
        linha_taxa.emplace(e.canonico, *l);
    }
    const std::string nota = correspondencias::nota(correspondencias::NOTA_REVISADO, dia);
    std::size_t alteradas = 0;
    for (const auto& [i, e] : por_linha) {
        // NOTE: the result workbook shows a supplier printed without a tax id with an empty
        // CNPJ and the note "Empresa sem CNPJ", whatever its service; that note stays first.
        const bool sem_cnpj = sem_cnpj_em(irrf, i);
        // Kept before atribuir is given the new note, because nota_decidida needs the old one to
        // preserve what OCR marked.
        const std::string anterior = texto_de(celula_em(irrf, i, fuzzy::COL_OBSERVACAO));
        correspondencias::atribuir(irrf, i, percentuais, linha_taxa.at(e.canonico), nota,
                                   col_servico(), e.revisado);
        auto& obs = irrf.linhas[i][*irrf.coluna(fuzzy::COL_OBSERVACAO)];
        obs = nota_decidida(texto_de(obs), anterior, sem_cnpj);
        ++alteradas;
    }
    return alteradas;
}

// Empty means no review was found: no such file, an information sheet that cannot be read, or no
// review item in it. An item with an empty value gives "?", so that a reviewed workbook is never
// mistaken for an unreviewed one.
std::string revisada_em(const std::string& caminho) {
    std::error_code ec;
    if (!fs::is_regular_file(caminhos::de_utf8(caminho), ec)) return {};
    try {
        const resultado::procedencia o = resultado::procedencia_de(
            leitor_planilha::ler_aba(caminho, resultado::ABA_INFORMACOES));
        for (const auto& [item, valor] : o.extras)
            if (item == ITEM_REVISADO) return valor.empty() ? std::string("?") : valor;
    } catch (const erro&) {
    }
    return {};
}

// Renames the workbook within its folder and returns the new path: "a_irrf.xlsx" with the stamp
// "X" becomes "a_irrf_revisado_X.xlsx".
std::string guardar_revisada(const std::string& caminho, const std::string& carimbo) {
    const fs::path origem = caminhos::de_utf8(caminho);
    const std::string nome = caminhos::utf8(origem.filename());
    const std::string extensao = caminhos::utf8(origem.extension());
    const std::string novo_nome = caminhos::utf8(origem.stem()) + "_revisado_" + carimbo + extensao;
    const fs::path destino = origem.parent_path() / caminhos::de_utf8(novo_nome);
    std::error_code ec;
    // Checked beforehand because a rename can replace an existing file without an error on some
    // systems.
    if (fs::exists(destino, ec))
        throw erro("Não foi possível guardar a planilha revisada '" + texto::seguro(caminho) +
                   "': já existe '" + texto::seguro(novo_nome) + "'.");
    fs::rename(origem, destino, ec);
    if (ec)
        throw erro("Não foi possível guardar a planilha revisada '" + texto::seguro(caminho) +
                   "' como '" + texto::seguro(novo_nome) + "': " + motivo_sistema(ec) + ".");
    // The summary signed from the reviewed workbook goes with it.
    const fs::path resumo =
        origem.parent_path() / caminhos::de_utf8(resultado::nome_do_resumo(nome));
    // A workbook without a summary is accepted, and a failure to move the summary is not reported:
    // the workbook has already moved, and its new path is what the caller needs.
    if (fs::is_regular_file(resumo, ec))
        fs::rename(resumo,
                   origem.parent_path() / caminhos::de_utf8(resultado::nome_do_resumo(novo_nome)),
                   ec);
    return caminhos::utf8(destino);
}

// Finds the rows that owe their service to decision `k`. The note says that some remembered
// decision was used; which one is worked out by asking `r` again. A row for which `r` answers with
// a supplier's own decision is therefore not listed under the general one, whose supplier is
// empty. `r` must still contain `k`, or nothing is found.
std::vector<pendencia> decididos_por(const std::vector<planilha>& planilhas,
                                     const correspondencias::registro& r,
                                     const correspondencias::chave& k) {
    std::vector<pendencia> achados;
    for (std::size_t p = 0; p < planilhas.size(); ++p) {
        const tabela& t = planilhas[p].irrf;
        for (std::size_t i = 0; i < t.n_linhas(); ++i) {
            if (!decidido_por_registro(t, i)) continue;
            const std::string forma = fuzzy::normalizar(servico_de(t, i));
            if (forma != k.first) continue;
            const correspondencias::decisao* d = r.para(forma, fornecedor_de(t, i));
            if (d && d->fornecedor == k.second) achados.push_back({p, i});
        }
    }
    return achados;
}

std::string reescrever(const planilha& p) {
    const fs::path caminho = caminhos::de_utf8(p.caminho);
    // A bare file name has no parent path; the current directory is then named explicitly.
    const fs::path pasta = caminho.has_parent_path() ? caminho.parent_path() : fs::path(".");
    // NOTE: only a workbook the run wrote is written again, in the folder it lies in: its
    // name says so, and ler found its sheets "IRRF" and "Conferência".
    if (!resultado::e_nome_de_resultado(caminhos::utf8(caminho.filename())))
        throw erro("A planilha '" + p.caminho +
                   "' não tem nome de planilha de resultado (…_irrf.xlsx); só as planilhas de "
                   "resultado são regravadas.");
    // The very writer of the processing run: every sheet it writes, and the PDF summary, is
    // written again from the new table. Synthetic CNPJs were blanked when the workbook was
    // first written.
    resultado::procedencia origem = p.origem;
    // The earlier review time is dropped before the new one is added, so a workbook reviewed twice
    // carries one item, the latest, and revisada_em cannot return a stale one.
    std::erase_if(origem.extras, [](const auto& e) { return e.first == ITEM_REVISADO; });
    origem.extras.emplace_back(ITEM_REVISADO, resultado::data_hora_local());
    resultado::conteudo c;
    c.entrada = p.entrada;
    c.nome_arquivo = caminhos::utf8(caminho.filename());
    c.pasta = caminhos::utf8(pasta);
    c.casada = p.irrf;
    c.conferencia = p.conferencia;
    c.origem = std::move(origem);
    c.contribuicoes = p.contribuicoes;
    c.fora = p.fora;
    return resultado::gravar_resultado(std::move(c)).planilha;
}

// The order is tables in memory, then workbooks, then the correspondences file. If writing the
// second of three workbooks throws, the first is already rewritten and updated in `planilhas`, and
// no decision has been removed or remembered.
aplicacao aplicar_e_gravar(std::vector<planilha>& planilhas, const tabela& percentuais,
                           const pedido& p, const std::string& caminho_correspondencias) {
    aplicacao r;
    // What undoing takes away, and what holds once it is gone.
    correspondencias::registro antes, depois;
    if (!p.desfeitas.empty()) {
        antes = correspondencias::ler(caminho_correspondencias);
        depois = antes;
        correspondencias::registro restantes;
        // Everything but the undone keys is copied. `antes` is kept whole, since decididos_por
        // must still see the undone decisions to tell which rows they settled.
        for (const auto& [k, d] : antes.decisoes)
            if (std::find(p.desfeitas.begin(), p.desfeitas.end(), k) == p.desfeitas.end())
                restantes.decisoes[k] = d;
        depois.decisoes = std::move(restantes.decisoes);
    }

    // Every table is changed in memory first, so that a refused choice writes nothing.
    std::vector<tabela> novas;
    std::vector<std::size_t> alteradas;
    for (std::size_t k = 0; k < planilhas.size(); ++k) {
        novas.push_back(planilhas[k].irrf);
        tabela& t = novas.back();
        std::size_t n = 0;
        for (const auto& chave : p.desfeitas) {
            // Searches the untouched `planilhas`, not the copy `t`, so notes rewritten for one
            // undone key cannot hide or add rows for the next. It covers all workbooks, hence the
            // filter on `k` below.
            for (const pendencia& pd : decididos_por(planilhas, antes, chave)) {
                if (pd.planilha != k) continue;
                const std::string forma = fuzzy::normalizar(servico_de(t, pd.linha));
                // Another decision may still cover the row: when a supplier's own decision is
                // undone, a general one for the same service can take over, with its own date in
                // the note. If none is left, or its service is no longer in the rate table, the
                // row is matched afresh.
                const correspondencias::decisao* outra =
                    depois.para(forma, fornecedor_de(t, pd.linha));
                const auto linha_taxa =
                    outra ? correspondencias::linha_do_servico(percentuais, outra->canonico)
                          : std::nullopt;
                if (linha_taxa) {
                    const bool sem_cnpj = sem_cnpj_em(t, pd.linha);
                    const std::string anterior =
                        texto_de(celula_em(t, pd.linha, fuzzy::COL_OBSERVACAO));
                    correspondencias::atribuir(
                        t, pd.linha, percentuais, *linha_taxa,
                        correspondencias::nota(correspondencias::NOTA_REGISTRADA, outra->data),
                        col_servico(), outra->revisado);
                    auto& obs = t.linhas[pd.linha][*t.coluna(fuzzy::COL_OBSERVACAO)];
                    obs = nota_decidida(texto_de(obs), anterior, sem_cnpj);
                } else {
                    casar_de_novo(t, pd.linha, percentuais);
                }
                ++n;
            }
        }
        // Choices come after the undoing, so a row affected by both ends with the choice. emplace
        // keeps the first choice given for a row.
        std::map<std::size_t, escolha> por_linha;
        for (const auto& [pd, e] : p.e)
            if (pd.planilha == k) por_linha.emplace(pd.linha, e);
        n += aplicar(t, percentuais, por_linha, p.dia);
        alteradas.push_back(n);
    }
    for (std::size_t k = 0; k < planilhas.size(); ++k) {
        // A workbook with no changed row is left alone on disk, and so keeps its review time.
        if (alteradas[k] == 0) continue;
        // Written from a copy, so that planilhas[k] still holds the old table if reescrever
        // throws.
        planilha nova = planilhas[k];
        nova.irrf = std::move(novas[k]);
        r.reescritas.push_back(reescrever(nova));
        planilhas[k] = std::move(nova);
        r.registros += alteradas[k];
    }

    // One remembered decision per key, with the service text of the first record chosen.
    std::vector<correspondencias::decisao> decisoes;
    std::set<correspondencias::chave> vistas;
    for (const auto& [pd, e] : p.e) {
        // A choice meant for a single record is applied to its row but not remembered. A workbook
        // index out of range was matched by no pass above and is ignored here too.
        if (e.a == alcance::registro || pd.planilha >= planilhas.size()) continue;
        const tabela& t = planilhas[pd.planilha].irrf;
        const std::string servico = servico_de(t, pd.linha);
        if (correspondencias::e_marcador(servico)) continue;
        // An empty supplier makes the decision hold for every supplier; the company name is then
        // left empty as well.
        const std::string fornecedor =
            e.a == alcance::todos ? std::string() : fornecedor_de(t, pd.linha);
        // Texts that normalise alike for the same supplier share a key. Five records of one group
        // chosen together give one decision, and if their choices differ, the first is the one
        // remembered.
        if (!vistas.insert({fuzzy::normalizar(servico), fornecedor}).second) continue;
        decisoes.push_back(
            {servico, e.canonico, p.dia, fornecedor,
             e.a == alcance::todos ? std::string() : texto_de(celula_em(t, pd.linha, COL_EMPRESA)),
             p.decidido_por, e.revisado});
    }
    // Removal comes before registering, so a key that is undone and decided anew in the same
    // request ends up remembered; the other way round, the new decision would be deleted.
    if (!p.desfeitas.empty())
        r.desfeitas = correspondencias::remover(caminho_correspondencias, p.desfeitas);
    if (!decisoes.empty()) {
        r.danificado = correspondencias::registrar(caminho_correspondencias, decisoes);
        // Counts distinct decisions sent to the file, not records: the five records above add 1
        // here.
        r.registradas = decisoes.size();
    }
    return r;
}

}  // namespace velmora::revisao
