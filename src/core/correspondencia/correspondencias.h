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
/// Its one sheet and its columns: the text as found, the chosen service, the day chosen.
inline const std::string ABA = "Correspondências";
inline const std::string COL_SERVICO = "SERVIÇO";
inline const std::string COL_CANONICO = "SERVIÇO CANÔNICO";
inline const std::string COL_DATA = "DATA";
/// What a damaged workbook becomes before a new one is written: "{radical}.danificado.xlsx".
inline const std::string SUFIXO_DANIFICADO = ".danificado";

/// One decision: the service text as found, the canonical service chosen and when.
struct decisao {
    std::string servico;
    std::string canonico;
    std::optional<data_hora> data;  ///< none when the workbook's cell holds no date
    bool operator==(const decisao&) const = default;
};

/// The decisions of a correspondences workbook, keyed by the comparison form of their
/// service text; a later row of one form replaces an earlier one.
struct registro {
    mapa_ordenado<std::string, decisao> por_forma;
    bool vazio() const { return por_forma.empty(); }
};

/// "correspondencias.xlsx" in the folder of the rate table workbook `pct_path`.
std::string caminho_padrao(const std::string& pct_path);

/// The decisions of the workbook at `caminho`; an absent file gives none. Rows without a
/// service text, without a canonical service or whose text has an empty comparison form
/// are passed over. Throws erro, naming the file, when it cannot be read or lacks the
/// column "SERVIÇO" or "SERVIÇO CANÔNICO".
registro ler(const std::string& caminho);

/// Removes the decisions whose canonical service the rate table does not hold, and returns
/// those services, each once, in the registry's order.
std::vector<std::string> descartar_ausentes(registro& r, const tabela& percentuais);

/// The rate table row of canonical service `canonico`: the first row with exactly that
/// "SERVIÇO" text, else the first whose comparison form equals its own; nullopt when none.
std::optional<std::size_t> linha_do_servico(const tabela& percentuais, std::string_view canonico);

/// Fills row `linha` of matched table `casada` with the canonical service at rate table row
/// `linha_taxa` as matching fills a match (SIMILARIDADE the score of the pair of comparison
/// forms, PERCENTUAL, CODIGO_DARF, IRRF rounded once to cents), then REVISAO "N" and
/// OBSERVACAO `observacao`. Throws erro as matching does: the rate table lacks "PERCENTUAL
/// IR" or "CÓDIGO DARF", or the amount, or the fraction while there is an amount, is not a
/// number.
void atribuir(tabela& casada, std::size_t linha, const tabela& percentuais, std::size_t linha_taxa,
              const std::string& observacao, const std::string& col_servico = "SERVIÇO");

/// Applies the decisions to every row of `casada` whose service text has the comparison
/// form of one of them, with the note "Correspondência registrada em DD/MM/AAAA"; returns
/// the number of rows filled. A decision whose service the rate table lacks is passed over.
/// Throws erro as atribuir.
std::size_t aplicar(tabela& casada, const tabela& percentuais, const registro& r,
                    const std::string& col_servico = "SERVIÇO");

/// Saves `novas` into the workbook at `caminho`, created when missing, written atomically.
/// A decision replaces every row of the same comparison form; other rows and columns stay
/// as they were. A workbook that cannot be read is first renamed to
/// "{radical}.danificado.xlsx" (numbered when that exists) and its path returned; else
/// returns the empty text. Throws erro when the workbook cannot be written.
std::string registrar(const std::string& caminho, const std::vector<decisao>& novas);

/// Today's local date as a date cell (a whole day).
data_hora hoje();
/// The day of a date cell as "DD/MM/AAAA"; empty for a serial outside years 1900–9999.
std::string data_br(data_hora d);

}  // namespace velmora::correspondencias
