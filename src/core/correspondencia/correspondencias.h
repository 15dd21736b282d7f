#pragma once

// Remembered decisions: the canonical service a user chose for a service text, kept in the
// workbook "correspondencias.xlsx" beside the rate table and applied by every later run to
// the records whose service text has the same comparison form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/modelo.h"

namespace velmora::correspondencias {

/// File name of the correspondences workbook, beside the rate table.
inline const std::string ARQUIVO = "correspondencias.xlsx";
/// Its one sheet and its columns: the text as found, the chosen service, the day chosen, the
/// supplier it holds for (its CNPJ, or "SEM-CNPJ-{name}" for one without; empty: every
/// supplier), that supplier's name as found, who decided, and "S" when the decider checked
/// what the rate table flags on the chosen service.
inline const std::string ABA = "Correspondências";
inline const std::string COL_SERVICO = "SERVIÇO";
inline const std::string COL_CANONICO = "SERVIÇO CANÔNICO";
inline const std::string COL_DATA = "DATA";
inline const std::string COL_CNPJ = "CNPJ";
inline const std::string COL_EMPRESA = "EMPRESA";
inline const std::string COL_DECIDIDO_POR = "DECIDIDO POR";
inline const std::string COL_REVISADO = "REVISADO";
/// What a damaged workbook becomes before a new one is written: "{radical}.danificado.xlsx".
inline const std::string SUFIXO_DANIFICADO = ".danificado";

/// The notes a decision leaves in OBSERVACAO: "Correspondência registrada em DD/MM/AAAA" for a
/// remembered one, "Revisado em DD/MM/AAAA" for one made in a review; then, on a service the
/// rate table flags, SEPARADOR_NOTA and the table's note, and SUFIXO_CONFERIDO when the
/// decider checked it; beside "Empresa sem CNPJ", after SEPARADOR_SEM_CNPJ.
inline const std::string NOTA_REGISTRADA = "Correspondência registrada";
inline const std::string NOTA_REVISADO = "Revisado";
inline const std::string SEPARADOR_NOTA = " — ";
inline const std::string SUFIXO_CONFERIDO = " (conferido)";
inline const std::string SEPARADOR_SEM_CNPJ = "; ";

/// One decision: the service text as found, the canonical service chosen, when, for which
/// supplier (empty: every supplier), by whom, and whether the flag of the chosen service was
/// checked.
struct decisao {
    std::string servico;
    std::string canonico;
    std::optional<data_hora> data;  ///< none when the workbook's cell holds no date
    std::string fornecedor{};       ///< chave_fornecedor of the supplier; empty: every one
    std::string empresa{};          ///< the supplier's name as found; for the reader only
    std::string decidido_por{};
    bool revisado = false;
    bool operator==(const decisao&) const = default;
};

/// Where a decision is kept: the comparison form of its service text and its supplier key.
using chave = std::pair<std::string, std::string>;

/// The decisions of a correspondences workbook by (comparison form, supplier); a later row
/// of one key replaces an earlier one.
struct registro {
    mapa_ordenado<chave, decisao> decisoes;
    /// Service texts of rows passed over as placeholders ("SEM DESCRIÇÃO"), each once.
    std::vector<std::string> marcadores_ignorados;
    bool vazio() const { return decisoes.empty(); }
    /// The decision for a record of comparison form `forma` and supplier `fornecedor`: the
    /// supplier's own, else the one for every supplier; nullptr when there is none.
    const decisao* para(const std::string& forma, const std::string& fornecedor) const;
};

/// The supplier a record belongs to, as decisions name it: its CNPJ, trimmed; for one without
/// (an empty cell, as the result workbook shows it, or a synthetic "SEM-CNPJ-…"),
/// "SEM-CNPJ-" followed by its name with white space collapsed and trimmed.
std::string chave_fornecedor(std::string_view cnpj, std::string_view empresa);

/// Whether a service text is a placeholder that the extraction gives a record without a
/// description ("SEM DESCRIÇÃO", in any case or accents) or has an empty comparison form: such
/// texts group unrelated services and are never remembered.
bool e_marcador(std::string_view servico);

/// "correspondencias.xlsx" in the folder of the rate table workbook `pct_path`.
std::string caminho_padrao(const std::string& pct_path);

/// The decisions of the workbook at `caminho`; an absent file gives none. Rows without a
/// service text or without a canonical service, and placeholders (e_marcador), are passed
/// over. A workbook without the column "CNPJ" (written before decisions had a supplier)
/// holds decisions for every supplier. Throws erro, naming the file, when it cannot be read
/// or lacks the column "SERVIÇO" or "SERVIÇO CANÔNICO".
registro ler(const std::string& caminho);

/// Removes the decisions whose canonical service the rate table does not hold, and returns
/// those services, each once, in the registry's order.
std::vector<std::string> descartar_ausentes(registro& r, const tabela& percentuais);

/// The rate table row of canonical service `canonico`: the first row with exactly that
/// "SERVIÇO" text, else the first whose comparison form equals its own; nullopt when none.
std::optional<std::size_t> linha_do_servico(const tabela& percentuais, std::string_view canonico);

/// Fills row `linha` of matched table `casada` with the canonical service at rate table row
/// `linha_taxa` as matching fills a match (SIMILARIDADE the score of the pair of comparison
/// forms, PERCENTUAL, CODIGO_DARF, IRRF rounded once to cents), then REVISAO and OBSERVACAO:
/// "N" and `observacao`; but on a service the rate table flags (REVISÃO "S"), `observacao`,
/// SEPARADOR_NOTA and the table's note, and REVISAO "S" unless `revisado` (then "N" and
/// SUFIXO_CONFERIDO after the note). Throws erro as matching does: the rate table lacks
/// "PERCENTUAL IR" or "CÓDIGO DARF", or the amount, or the fraction while there is an
/// amount, is not a number.
void atribuir(tabela& casada, std::size_t linha, const tabela& percentuais, std::size_t linha_taxa,
              const std::string& observacao, const std::string& col_servico = "SERVIÇO",
              bool revisado = false);

/// Applies to every row of `casada` the decision for its service text's comparison form and
/// its supplier (registro::para), with the note "Correspondência registrada em DD/MM/AAAA"
/// as atribuir writes it; returns the number of rows filled. A decision whose service the
/// rate table lacks is passed over. Throws erro as atribuir.
std::size_t aplicar(tabela& casada, const tabela& percentuais, const registro& r,
                    const std::string& col_servico = "SERVIÇO");

/// Saves `novas` into the workbook at `caminho`, created when missing, written atomically.
/// A decision replaces every row of the same comparison form and supplier; other rows and
/// columns stay as they were, and the columns a workbook lacks are added. Placeholders are
/// never written. A workbook that cannot be read is first renamed to
/// "{radical}.danificado.xlsx" (numbered when that exists) and its path returned; else
/// returns the empty text. Throws erro when the workbook cannot be written.
std::string registrar(const std::string& caminho, const std::vector<decisao>& novas);

/// Removes from the workbook at `caminho` every row of the keys `chaves`, written atomically;
/// returns the number of rows removed (nothing is written when none). Throws erro, naming
/// the file, when it cannot be read or written.
std::size_t remover(const std::string& caminho, const std::vector<chave>& chaves);

/// The note of a decision as atribuir begins it: `prefixo` ("Correspondência registrada",
/// "Revisado"), then " em DD/MM/AAAA" when `data` is a day.
std::string nota(std::string_view prefixo, const std::optional<data_hora>& data);

/// Whether OBSERVACAO `observacao` says its record was decided by hand (a review) or by a
/// remembered decision.
bool decidido(std::string_view observacao);

}  // namespace velmora::correspondencias
