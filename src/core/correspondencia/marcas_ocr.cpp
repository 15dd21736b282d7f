/*
 * Marks the rows of a matched table whose amounts came at least partly from a page image, and
 * warns where the CNPJ read has wrong check digits. marcar collects the keys of such
 * contributions, then writes the notes of the rows with the same key through anotar. marca finds
 * such a mark again at the end of a note and manter_marca moves it to a new one, so these two
 * depend on the exact endings that anotar produces.
 */
#include "correspondencia/marcas_ocr.h"

#include <tuple>

#include "correspondencia/fuzzy.h"
#include "extracao/cnpj.h"

namespace velmora::marcas_ocr {

namespace {

// The mark of a record whose note was empty: a cell never starts with a blank.
const std::string SO_OCR = "(OCR)";
// The review flag of REVISAO that asks a person to look at the row.

using chave = std::tuple<texto_compartilhado, texto_compartilhado,
                         texto_compartilhado>;  // cnpj, empresa, servico

std::string texto_em(const std::vector<celula>& linha, std::size_t coluna) {
    return coluna < linha.size() ? texto_de(linha[coluna]) : std::string();
}

}  // namespace

// The CNPJ warning takes the place of the plain OCR mark; a note never gets both from one call.
std::string anotar(std::string_view observacao, bool cnpj_invalido) {
    if (cnpj_invalido)
        return observacao.empty() ? CNPJ_INVALIDO
                                  : std::string(observacao) + SEPARADOR + CNPJ_INVALIDO;
    return observacao.empty() ? SO_OCR : std::string(observacao) + SUFIXO_OCR;
}

// The result is a view into observacao and lives no longer than that text; it is empty when there
// is no mark.
std::string_view marca(std::string_view observacao) {
    for (const std::string* m : {&CNPJ_INVALIDO, &SUFIXO_OCR}) {
        if (!observacao.ends_with(*m)) continue;
        const std::size_t inicio = observacao.size() - m->size();
        // The separator counts as part of the mark, so cutting the mark off leaves the note as it
        // was before anotar.
        if (m == &CNPJ_INVALIDO && observacao.substr(0, inicio).ends_with(SEPARADOR))
            return observacao.substr(inicio - SEPARADOR.size());
        return observacao.substr(inicio);
    }
    return observacao == SO_OCR ? observacao : std::string_view();
}

std::string manter_marca(std::string_view nova, std::string_view anterior) {
    const std::string_view m = marca(anterior);
    if (m.empty()) return std::string(nova);
    // The mark is rebuilt, not copied, because its form depends on whether the new note is empty.
    return anotar(nova, m.ends_with(CNPJ_INVALIDO));
}

marcados marcar(tabela& casada, const std::vector<contribuicao>& contribuicoes,
                const std::set<std::size_t>& paginas_ocr, const std::set<std::string>& sem_cnpj) {
    marcados r;
    if (paginas_ocr.empty()) return r;
    const auto c_empresa = casada.coluna(COL_EMPRESA);
    const auto c_cnpj = casada.coluna(COL_CNPJ);
    const auto c_servico = casada.coluna(COL_SERVICO);
    if (!c_empresa || !c_cnpj || !c_servico) return r;

    // NOTE: one amount read from a page image is enough: the record's sum holds it.
    std::set<chave> lidos_por_ocr;
    for (const contribuicao& c : contribuicoes)
        if (!c.total_impresso && c.pagina && paginas_ocr.count(*c.pagina))
            lidos_por_ocr.insert({c.cnpj, c.empresa, c.servico});
    if (lidos_por_ocr.empty()) return r;

    // The columns are added only once a row may need them; the early returns leave the table
    // untouched.
    const std::size_t c_obs = casada.garantir_coluna(fuzzy::COL_OBSERVACAO);
    const std::size_t c_revisao = casada.garantir_coluna(fuzzy::COL_REVISAO);
    for (auto& linha : casada.linhas) {
        // Adding columns can leave rows shorter than the header, and the writes below index
        // without a check.
        if (linha.size() < casada.colunas.size()) linha.resize(casada.colunas.size());
        const std::string cnpj = texto_em(linha, *c_cnpj);
        if (!lidos_por_ocr.count({cnpj, texto_em(linha, *c_empresa), texto_em(linha, *c_servico)}))
            continue;
        // Texts listed in sem_cnpj are exempt from the digit check.
        const bool invalido = !sem_cnpj.count(cnpj) && !cnpj::digitos_validos(cnpj);
        linha[c_obs] = anotar(texto_em(linha, c_obs), invalido);
        if (invalido) {
            linha[c_revisao] = fuzzy::REVISAR;
            ++r.cnpj_invalido;
        }
        ++r.registros;
    }
    return r;
}

}  // namespace velmora::marcas_ocr
