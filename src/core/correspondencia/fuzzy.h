#pragma once

// Service matching: comparison forms, the score, the best canonical service and IRRF,
// and the counts of a matched table.

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "base/modelo.h"

namespace velmora::fuzzy {

/// Lowest best score that counts as a match.
inline constexpr double THRESHOLD = 75.0;

/// The columns that matching adds to the records table, in this order.
inline const std::string COL_SERVICO_CANONICO = "SERVICO_CANONICO";
inline const std::string COL_SIMILARIDADE = "SIMILARIDADE";
inline const std::string COL_PERCENTUAL = "PERCENTUAL";
inline const std::string COL_CODIGO_DARF = "CODIGO_DARF";
inline const std::string COL_IRRF = "IRRF";
inline const std::string COL_REVISAO = "REVISAO";
inline const std::string COL_OBSERVACAO = "OBSERVACAO";

/// The values of REVISAO: to be reviewed by a person, or not.
inline const std::string REVISAR = "S";
inline const std::string NAO_REVISAR = "N";

/// One abbreviation of the service texts and its expansion.
struct abreviacao {
    std::string_view chave;     ///< upper case, ends in "." or "/"
    std::string_view expansao;  ///< upper case, no accents
};
/// The abbreviations expanded where they are glued to the next word ("P/ALIMENTACAO").
extern const std::array<abreviacao, 40> ABREVIACOES;
/// The short words that may end a comparison form; other words of up to two characters
/// at its end are fragments of a cut description.
extern const std::array<std::string_view, 11> ARTIGOS;

/// The comparison form: no accents, upper case, glued abbreviations expanded, trailing
/// fragments removed, single blanks. Marks, case and word characters are those of the
/// Unicode version of the ICU library it is built with (15.0 with ICU 72).
std::string normalizar(std::string_view texto);

/// The matched table, one row per record in order: the records table's columns, then
/// SERVICO_CANONICO, SIMILARIDADE, PERCENTUAL, CODIGO_DARF, IRRF, REVISAO and OBSERVACAO
/// (a column of one of these names already present is filled in its place). Throws erro,
/// naming the column, when the rate table lacks "SERVIÇO" or has a service that is not
/// text; when it lacks "PERCENTUAL IR" or "CÓDIGO DARF" and a record matches; and when a
/// matched record's amount, or its fraction while it has an amount, is not a number.
tabela fuzzy_join(const tabela& df_valores, const tabela& df_percentuais,
                  const std::string& col_servico_pdf = COL_SERVICO);
/// The same, taking the records' cells over row by row: a large records table is not held
/// beside its matched copy. `df_valores` is left with its columns and no rows.
tabela fuzzy_join(tabela&& df_valores, const tabela& df_percentuais,
                  const std::string& col_servico_pdf = COL_SERVICO);

/// The IRRF on `valor` at the rate `fracao` (0.048 for 4.8 %), rounded once to cents: of a
/// record, and of each payment of it, as it is withheld.
double irrf_de(double valor, double fracao);

/// The counts that every report of a matched table gives.
struct contagens {
    std::size_t linhas = 0;
    std::size_t sem_correspondencia = 0;  ///< rows without a canonical service
    std::size_t revisao = 0;              ///< rows whose REVISAO is exactly "S"
    std::size_t a_revisar = 0;            ///< rows of either kind: left for a person to decide
    double irrf = 0.0;                    ///< sum of the IRRF values present, unrounded
    std::size_t casadas() const { return linhas - sem_correspondencia; }
};

/// The counts of a matched table; a column it lacks counts nothing.
contagens contar(const tabela& casada);

/// The distinct texts of column `col_servico` on the rows without a canonical service,
/// missing cells left out, in code point order.
std::set<std::string> servicos_sem_correspondencia(const tabela& casada,
                                                   std::string_view col_servico);

}  // namespace velmora::fuzzy
