#pragma once

// The paying body of the EFD-Reinf (the contribuinte): its CNPJ, its natureza jurídica, the
// paying establishment and the environment the events go to, kept in the workbook
// "entrada/contribuinte.xlsx" (columns "ITEM" and "VALOR").

#include <string>
#include <vector>

#include "base/modelo.h"
#include "base/pastas.h"

namespace velmora::contribuinte {

/// Where the paying body's workbook is by default.
inline const std::string ARQUIVO = pastas::ENTRADA + "/contribuinte.xlsx";
/// Its one sheet, its columns and its items.
inline const std::string ABA = "Contribuinte";
inline const std::string COL_ITEM = "ITEM";
inline const std::string COL_VALOR = "VALOR";
inline const std::string ITEM_CNPJ = "CNPJ do órgão";
inline const std::string ITEM_NATUREZA_JURIDICA = "Natureza jurídica";
inline const std::string ITEM_ESTABELECIMENTO = "CNPJ do estabelecimento";
inline const std::string ITEM_AMBIENTE = "Ambiente";
/// Optional: the body's name, for the suppliers' statements (the events carry none).
inline const std::string ITEM_NOME = "Nome do órgão";
/// The two environments, as the workbook writes them.
inline const std::string PRODUCAO = "produção";
inline const std::string PRODUCAO_RESTRITA = "produção restrita";

/// Where the events go: tpAmb 1 or 2.
enum class ambiente { producao = 1, producao_restrita = 2 };

/// The paying body.
struct orgao {
    std::string cnpj;               ///< 14 digits, check digits valid
    std::string natureza_juridica;  ///< 4 digits ("1031" for "103-1")
    std::string estabelecimento;    ///< 14 digits, the same root as `cnpj`
    ambiente amb = ambiente::producao_restrita;
    std::string nome;  ///< may be empty
    bool operator==(const orgao&) const = default;
};

/// The body from the texts as a person types them: CNPJs with or without punctuation, the
/// natureza jurídica as "103-1" or "1031", the environment "produção" or "produção restrita"
/// (case and accents aside), the name as it stands (trimmed; it may be empty). Throws erro
/// naming the item at fault, and `arquivo` when it is not empty.
orgao de_textos(const std::string& cnpj, const std::string& natureza_juridica,
                const std::string& estabelecimento, const std::string& ambiente,
                const std::string& arquivo = {}, const std::string& nome = {});

/// The body that the table of a workbook "ITEM"/"VALOR" holds (items in any order, other
/// items ignored). Throws erro as de_textos, and when an item or a column is missing.
orgao de_tabela(const tabela& t, const std::string& arquivo);

/// The body of the workbook at `caminho`. Throws erro, naming the file, when it does not
/// exist ("informe os dados do órgão…"), cannot be read, or holds no valid body.
orgao ler(const std::string& caminho = ARQUIVO);

/// The table the workbook holds: "ITEM", "VALOR", one row per item (the name last), CNPJs
/// punctuated.
tabela tabela_de(const orgao& o);

/// Writes the workbook at `caminho` (its folder made when missing), atomically. Throws erro
/// when it cannot.
void gravar(const orgao& o, const std::string& caminho = ARQUIVO);

/// The number the events identify the body by (nrInsc): the CNPJ's root of 8 digits, or all
/// 14 digits for the federal direct administration (naturezas 101-5, 104-0, 107-4, 116-3 and
/// 134-1).
std::string inscricao(const orgao& o);

/// "103-1" for "1031".
std::string natureza_formatada(const std::string& natureza_juridica);

/// PRODUCAO or PRODUCAO_RESTRITA.
const std::string& nome_do_ambiente(ambiente a);

}  // namespace velmora::contribuinte
