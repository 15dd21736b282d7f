/*
 * Turns the paying body's data, as texts or as an ITEM/VALOR workbook, into a checked orgao, and
 * writes an orgao back to such a workbook. Reading goes from ler to de_tabela, which finds the
 * text of each item, and on to de_textos, so workbook data and typed data pass the same checks.
 * The first item at fault ends the reading with an erro. tabela_de and gravar go the other way, in
 * forms the checks accept again, and inscricao derives from the result the number used in the
 * events.
 */
#include "reinf/contribuinte.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/texto.h"
#include "correspondencia/fuzzy.h"
#include "extracao/cnpj.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::contribuinte {

namespace {

// The federal direct administration (Union's bodies, the Presidency, the ministries, the
// judiciary and the legislature of the Union) is identified by its whole CNPJ.
constexpr std::array<std::string_view, 5> ADMINISTRACAO_DIRETA_FEDERAL{"1015", "1040", "1074",
                                                                       "1163", "1341"};

// Brings its own leading space, and is empty when there is no file, so the same messages read well
// for data that came from no workbook.
std::string no_arquivo(const std::string& arquivo) {
    return arquivo.empty() ? std::string() : " em '" + texto::seguro(arquivo) + "'";
}

// Returns the bare digits, whatever punctuation was typed. `item` only names the field in the
// messages, which lets the body and its establishment share these checks.
std::string cnpj_valido(const std::string& valor, const std::string& item,
                        const std::string& arquivo) {
    const std::string t = texto::aparar(valor);
    if (t.empty())
        throw erro("Falta o " + item + no_arquivo(arquivo) + ": informe os 14 dígitos do CNPJ.");
    // An empty result means the text is no CNPJ at all. It is tested before the check digits, so
    // the last message has digits to show.
    const std::string d = cnpj::digitos(t);
    if (d.empty())
        throw erro("O " + item + no_arquivo(arquivo) + " não é um CNPJ: \"" + texto::seguro(t) +
                   "\" (são 14 dígitos, com ou sem pontuação).");
    if (!cnpj::digitos_validos(d))
        throw erro("O " + item + no_arquivo(arquivo) +
                   " tem dígitos verificadores inválidos: " + cnpj::formatado(d) + ".");
    return d;
}

// "103-1" or "1031": four digits, the last one after an optional hyphen.
std::string natureza_valida(const std::string& valor, const std::string& arquivo) {
    const std::string t = texto::aparar(valor);
    std::string d;
    bool valido = !t.empty();
    for (std::size_t i = 0; i < t.size() && valido; ++i) {
        // Collects the digits and lets a hyphen through only as the fourth of five characters:
        // "103-1" gives "1031", while "10-31" and "103-" are refused.
        if (t[i] >= '0' && t[i] <= '9')
            d += t[i];
        else
            valido = t[i] == '-' && i == 3 && t.size() == 5;
    }
    // Tested ahead of the general case because valido is also false for blank text, which would
    // otherwise be reported as invalid instead of missing.
    if (t.empty())
        throw erro("Falta a " + ITEM_NATUREZA_JURIDICA + no_arquivo(arquivo) +
                   " (por exemplo 103-1 para um órgão do Poder Executivo municipal).");
    // The loop does not count digits, so "103" and "10315" get through it and are stopped here.
    // Only the shape is checked, not whether the code exists.
    if (!valido || d.size() != 4)
        throw erro("A " + ITEM_NATUREZA_JURIDICA + no_arquivo(arquivo) + " é inválida: \"" +
                   texto::seguro(t) + "\" (quatro dígitos, como 103-1).");
    return d;
}

// Both sides are normalised and compared whole, so "produção restrita" is never taken for
// "produção". A blank value is an error and does not fall back on the default of orgao.
ambiente ambiente_valido(const std::string& valor, const std::string& arquivo) {
    const std::string forma = fuzzy::normalizar(valor);
    if (forma == fuzzy::normalizar(PRODUCAO)) return ambiente::producao;
    if (forma == fuzzy::normalizar(PRODUCAO_RESTRITA)) return ambiente::producao_restrita;
    throw erro("O " + ITEM_AMBIENTE + no_arquivo(arquivo) + " deve ser \"" + PRODUCAO + "\" ou \"" +
               PRODUCAO_RESTRITA + "\"" +
               (texto::aparar(valor).empty() ? std::string(", e está vazio.")
                                             : ", não \"" + texto::seguro(valor) + "\"."));
}

// A CNPJ typed into a cell as a number loses its leading zeros: they are put back.
std::string texto_da_celula(const celula& c) {
    if (const auto* i = std::get_if<std::int64_t>(&c)) {
        std::string t = std::to_string(*i);
        if (t.size() < 14 && *i >= 0) t.insert(0, 14 - t.size(), '0');
        return t;
    }
    // An empty cell reads the same as an absent item, so a required one is reported as missing.
    return vazia(c) ? std::string() : texto_de(c);
}

}  // namespace

// Checks run in the order below and stop at the first failure, so a person sees one problem at a
// time. The name alone is taken without a check.
orgao de_textos(const std::string& cnpj, const std::string& natureza_juridica,
                const std::string& estabelecimento, const std::string& amb,
                const std::string& arquivo, const std::string& nome) {
    orgao o;
    o.nome = texto::colapsar(nome);
    o.cnpj = cnpj_valido(cnpj, ITEM_CNPJ, arquivo);
    o.natureza_juridica = natureza_valida(natureza_juridica, arquivo);
    // Validated by itself first, so that the comparison of roots works on two full CNPJs. Branches
    // 0001 and 0002 of the root 12345678 belong together; another root is refused.
    o.estabelecimento = cnpj_valido(estabelecimento, ITEM_ESTABELECIMENTO, arquivo);
    // An establishment of another root is another legal entity: the events would declare
    // its payments under this body.
    if (o.estabelecimento.compare(0, 8, o.cnpj, 0, 8) != 0)
        throw erro("O " + ITEM_ESTABELECIMENTO + " " + cnpj::formatado(o.estabelecimento) +
                   no_arquivo(arquivo) + " não é um estabelecimento do órgão " +
                   cnpj::formatado(o.cnpj) + " (os 8 primeiros dígitos diferem).");
    o.amb = ambiente_valido(amb, arquivo);
    return o;
}

orgao de_tabela(const tabela& t, const std::string& arquivo) {
    const auto c_item = t.coluna(COL_ITEM);
    const auto c_valor = t.coluna(COL_VALOR);
    if (!c_item || !c_valor)
        throw erro("A planilha do contribuinte '" + texto::seguro(arquivo) +
                   "' não tem as colunas \"" + COL_ITEM + "\" e \"" + COL_VALOR + "\".");
    std::map<std::string, std::string> itens;
    for (const auto& l : t.linhas) {
        // A row may be shorter than the header, so the index is checked before the cell is read;
        // rows with no item are passed over.
        if (*c_item >= l.size() || vazia(l[*c_item])) continue;
        const std::string item = texto::aparar(texto_de(l[*c_item]));
        // The first row of a repeated item wins, even if its value is blank. Items are matched
        // exactly after trimming, so one spelt in another case counts as absent.
        itens.try_emplace(item, *c_valor < l.size() ? texto_da_celula(l[*c_valor]) : "");
    }
    // An absent item becomes empty text, which leaves it to de_textos to name what is missing and
    // to accept a missing name.
    const auto valor = [&](const std::string& item) {
        const auto it = itens.find(item);
        return it == itens.end() ? std::string() : it->second;
    };
    // Every argument is a string, so the compiler would not notice a swap; note that the file
    // comes before the name.
    return de_textos(valor(ITEM_CNPJ), valor(ITEM_NATUREZA_JURIDICA), valor(ITEM_ESTABELECIMENTO),
                     valor(ITEM_AMBIENTE), arquivo, valor(ITEM_NOME));
}

orgao ler(const std::string& caminho) {
    std::error_code ec;
    // With the error code, exists does not throw: a path that cannot be examined gives false and
    // gets the same message, which tells how to create the workbook.
    if (!std::filesystem::exists(caminhos::de_utf8(caminho), ec))
        throw erro("Não há dados do órgão pagador em '" + texto::seguro(caminho) +
                   "': informe-os na janela, em \"Gerar EFD-Reinf…\", ou crie essa planilha com as "
                   "colunas \"" +
                   COL_ITEM + "\" e \"" + COL_VALOR + "\" e os itens \"" + ITEM_CNPJ + "\", \"" +
                   ITEM_NATUREZA_JURIDICA + "\", \"" + ITEM_ESTABELECIMENTO + "\" e \"" +
                   ITEM_AMBIENTE + "\".");
    return de_tabela(leitor_planilha::ler_tabela(caminho), caminho);
}

// CNPJs are written as punctuated text, so a spreadsheet has no number whose leading zeros it
// could drop. The item constants must be those de_tabela looks up, or a saved workbook could not
// be read back.
tabela tabela_de(const orgao& o) {
    tabela t;
    t.colunas = {COL_ITEM, COL_VALOR};
    t.linhas = {
        {celula{ITEM_CNPJ}, celula{cnpj::formatado(o.cnpj)}},
        {celula{ITEM_NATUREZA_JURIDICA}, celula{natureza_formatada(o.natureza_juridica)}},
        {celula{ITEM_ESTABELECIMENTO}, celula{cnpj::formatado(o.estabelecimento)}},
        {celula{ITEM_AMBIENTE}, celula{nome_do_ambiente(o.amb)}},
        {celula{ITEM_NOME}, o.nome.empty() ? celula{} : celula{o.nome}},
    };
    return t;
}

// Writes the body as given, without checking it again. A bare file name has no parent path, so
// there is then no folder to make.
void gravar(const orgao& o, const std::string& caminho) {
    const std::filesystem::path p = caminhos::de_utf8(caminho);
    if (p.has_parent_path()) pastas::garantir(caminhos::utf8(p.parent_path()));
    xlsx::aba a = xlsx::aba_de_tabela(ABA, tabela_de(o));
    xlsx::ajustar_larguras(a);
    xlsx::salvar(caminho, std::vector<xlsx::aba>{std::move(a)});
}

// Compares with the unhyphenated form that orgao keeps: "1040" gives all 14 digits, "1031" the
// first 8. A code stored as "104-0" would match nothing and get the root.
std::string inscricao(const orgao& o) {
    for (const auto n : ADMINISTRACAO_DIRETA_FEDERAL)
        if (o.natureza_juridica == n) return o.cnpj;
    return o.cnpj.substr(0, 8);
}

// Undoes what natureza_valida does to the hyphen; text that is not four characters long is
// returned unchanged.
std::string natureza_formatada(const std::string& n) {
    return n.size() == 4 ? n.substr(0, 3) + "-" + n.substr(3) : n;
}

// Returns a reference to a constant, so nothing is copied. These texts are also what
// ambiente_valido accepts, so rewording them would make workbooks already saved unreadable.
const std::string& nome_do_ambiente(ambiente a) {
    return a == ambiente::producao ? PRODUCAO : PRODUCAO_RESTRITA;
}

}  // namespace velmora::contribuinte
