#pragma once

// Service matching: comparison forms, the score, the best canonical service and IRRF;
// and the standalone matching run.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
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

inline const std::string RESULTADOS_PATH = "resultados";
inline const std::string ENTRADA_PATH = "entrada";
inline const std::string VALORES_FILE = "resultados/fornecedores.xlsx";
inline const std::string PERCENTUAIS_FILE = "entrada/percentuais.xlsx";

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
/// fragments removed, single blanks.
std::string normalizar(std::string_view texto);
/// Glued abbreviations ("P/ALIMENTACAO") expanded; used by normalizar.
std::string _expandir_abreviacoes(std::string_view texto);

using processador = std::function<std::string(std::string_view)>;

/// Mean of the token set and token sort ratios of s1 and s2; 0 when below `score_cutoff`.
/// A `processor` is applied to both texts first.
double _scorer(std::string_view s1, std::string_view s2, const processador& processor = {},
               double score_cutoff = 0.0);

/// A DARF code cell as a whole number (truncated), or nullopt when it reads as no number.
std::optional<std::int64_t> _to_int(const celula& valor);

/// The matched table, one row per record in order: the records table's columns, then
/// SERVICO_CANONICO, SIMILARIDADE, PERCENTUAL, CODIGO_DARF, IRRF, REVISAO and OBSERVACAO
/// (a column of one of these names already present is filled in its place). Throws erro,
/// naming the column, when the rate table lacks "SERVIÇO" or has a service that is not
/// text; when it lacks "PERCENTUAL IR" or "CÓDIGO DARF" and a record matches; and when a
/// matched record's amount, or its fraction while it has an amount, is not a number.
tabela fuzzy_join(const tabela& df_valores, const tabela& df_percentuais,
                  const std::string& col_servico_pdf = "SERVIÇO");

/// The standalone matching run on `valores_path`; returns the exit status (0, or 1 when
/// the input or the rate table is missing). Other failures throw erro.
int main(const std::string& valores_path = VALORES_FILE);

}  // namespace velmora::fuzzy
