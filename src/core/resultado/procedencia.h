#pragma once

// Where a result came from: the input and the rate table (with their SHA-256 digests), the
// kind of input, when it was processed and by which version. The sheet "Informações" and
// the PDF summary both show it.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::resultado {

/// Names of the kinds of input, as "Informações" shows them.
inline const std::string TIPO_FORNECEDORES = "Relatório de fornecedores (tipo 1)";
inline const std::string TIPO_MOVIMENTOS = "Relatório de movimentos (tipo 2)";
inline const std::string TIPO_PLANILHA = "Planilha de despesas";

/// The provenance of one result. Empty texts are written as empty cells.
struct procedencia {
    std::string arquivo_entrada;         ///< file name, without folders
    std::string sha256_entrada;          ///< 64 hexadecimal digits
    std::string tipo;                    ///< one of the TIPO_ names
    std::optional<std::size_t> paginas;  ///< pages of a PDF report; none for a spreadsheet
    std::string tabela_percentuais;      ///< file name of the rate table
    std::string sha256_tabela;
    std::string correspondencias;  ///< file name of the remembered decisions; empty: none read
    std::string sha256_correspondencias;
    std::string processado_em;  ///< local date and time, "DD/MM/AAAA HH:MM:SS"
    /// Further (item, value) rows, shown after the fixed ones.
    std::vector<std::pair<std::string, std::string>> extras;
};

/// The kind of input: layout 1 or 2 of a PDF report, anything else a spreadsheet.
inline const std::string& nome_do_tipo(int tipo_pdf) {
    return tipo_pdf == 1 ? TIPO_FORNECEDORES : tipo_pdf == 2 ? TIPO_MOVIMENTOS : TIPO_PLANILHA;
}

}  // namespace velmora::resultado
