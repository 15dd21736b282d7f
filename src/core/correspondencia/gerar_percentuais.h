#pragma once

// The built-in rate table (IR groups and canonical services) and its generator.

#include <string>
#include <vector>

#include "base/modelo.h"
#include "base/pastas.h"

namespace velmora::gerar_percentuais {

/// Column names of the rate table. A table read from a workbook is matched by these.
inline const std::string COL_SERVICO = "SERVIÇO";
inline const std::string COL_PERCENTUAL = "PERCENTUAL IR";
inline const std::string COL_CODIGO_DARF = "CÓDIGO DARF";
inline const std::string COL_REVISAO = "REVISÃO";
inline const std::string COL_OBSERVACAO = "OBSERVAÇÃO";
/// The natureza do rendimento of the EFD-Reinf (five digits, as text); a table without this
/// column serves everything but the declaration.
inline const std::string COL_NATUREZA = "NATUREZA DO RENDIMENTO";

/// Where the generator writes the rate table: "entrada/percentuais.xlsx".
inline const std::string PERCENTUAIS_FILE = pastas::ENTRADA + "/percentuais.xlsx";

/// One IR group: DARF group code (four digits) and the fraction withheld (0.048 = 4.8 %).
struct grupo_ir {
    std::string codigo;
    double fracao;
};

/// One canonical service: text, DARF group code, review flag ("S"/"N"), note and the
/// natureza do rendimento declared for it (five digits; empty for group "0000").
struct servico {
    std::string texto;
    std::string grupo;
    std::string revisao;
    std::string observacao;
    std::string natureza;
};

/// The ten IR groups, in order.
const std::vector<grupo_ir>& IR();
/// The 165 canonical services, in order.
const std::vector<servico>& SERVICOS();

/// The rate table as the generator writes it: SERVIÇO, PERCENTUAL IR, CÓDIGO DARF (whole
/// number), REVISÃO, OBSERVAÇÃO, NATUREZA DO RENDIMENTO (text; an empty note or natureza is
/// a missing cell).
tabela tabela_percentuais();

/// The summary by DARF group, one text per printed line.
std::vector<std::string> resumo(const tabela& t, const std::string& caminho);

/// Writes the built-in rate table to `caminho` (its folder, one level, made when missing) as
/// the generator does and returns the summary's lines. Throws erro when the folder or the
/// workbook cannot be written.
std::vector<std::string> gravar(const std::string& caminho = PERCENTUAIS_FILE);

/// The generator: creates "entrada", writes "entrada/percentuais.xlsx", prints the summary.
/// Throws erro when the folder or the workbook cannot be written.
void main();

/// Checks that `t`, read from the workbook `caminho`, can serve as a rate table: the columns
/// "SERVIÇO", "PERCENTUAL IR" and "CÓDIGO DARF", at least one service, and text in every
/// "SERVIÇO" cell. Throws erro naming the file and what is wrong.
void verificar(const tabela& t, const std::string& caminho);

/// The rate table workbook at `caminho`, read and checked as verificar does. Throws erro,
/// naming the file, when it cannot be read or is no rate table.
tabela ler_verificada(const std::string& caminho);

}  // namespace velmora::gerar_percentuais
