/*
 * Condenses events into one line per beneficiary and natureza, lays those lines out as a sheet and
 * reads them back from a workbook. The headings of colunas serve both directions: aba prints them
 * and ler finds its columns by them. The enum links a position in that list to a field, so
 * headings, enum and the row built in aba have to change together.
 */
#include "reinf/resumo_reinf.h"

#include <algorithm>

#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"
#include "planilhas/leitor_planilha.h"

namespace velmora::resumo_reinf {

namespace {

enum coluna : std::size_t { COMPETENCIA, CNPJ, FORNECEDOR, NATUREZA, CODIGO, BRUTO, IR, N };
const char* const FORMATO_VALOR = "#,##0.00";
const std::string SEPARADOR_CODIGOS = ", ";

// A missing or empty cell gives an empty text, so short rows can be read.
std::string texto_da(const std::vector<celula>& l, std::size_t c) {
    return c < l.size() && !vazia(l[c]) ? texto_de(l[c]) : std::string();
}

}  // namespace

const std::vector<std::string>& colunas() {
    static const std::vector<std::string> c{
        "COMPETÊNCIA", "CNPJ",        "FORNECEDOR", "NATUREZA DO RENDIMENTO",
        "CÓDIGO DARF", "VALOR BRUTO", "IR RETIDO"};
    return c;
}

std::vector<linha> de_eventos(const std::vector<r4020::evento>& eventos) {
    std::vector<linha> r;
    for (const auto& e : eventos) {
        for (const auto& n : e.naturezas) {
            linha l{e.competencia, e.cnpj, e.fornecedor, n.codigo, {}, 0.0, 0.0};
            std::vector<std::string> codigos;
            for (const auto& d : n.dias) {
                l.bruto += d.bruto;
                l.ir += d.ir;
                // A code shared by several days is listed once, in the order first met; empty
                // codes are left out.
                for (const auto& c : d.codigos_darf)
                    if (!c.empty() && std::find(codigos.begin(), codigos.end(), c) == codigos.end())
                        codigos.push_back(c);
            }
            for (const auto& c : codigos)
                l.codigos_darf += (l.codigos_darf.empty() ? "" : SEPARADOR_CODIGOS) + c;
            // The days' amounts are already in cents; their sum is rounded once.
            l.bruto = numeros::arredondar2(l.bruto);
            l.ir = numeros::arredondar2(l.ir);
            r.push_back(std::move(l));
        }
    }
    return r;
}

xlsx::aba aba(const std::vector<linha>& linhas) {
    xlsx::aba a;
    a.nome = ABA;
    std::vector<celula> cabecalho;
    for (const auto& c : colunas()) cabecalho.emplace_back(c);
    a.celulas.push_back(std::move(cabecalho));
    for (const auto& l : linhas)
        a.celulas.push_back(
            {l.competencia, l.cnpj, l.fornecedor, l.natureza, l.codigos_darf, l.bruto, l.ir});
    // The key is the column's position in the sheet, which equals the enum value because the cells
    // above are written in that order.
    a.formato_coluna[BRUTO] = FORMATO_VALOR;
    a.formato_coluna[IR] = FORMATO_VALOR;
    xlsx::ajustar_larguras(a);
    xlsx::preparar_impressao(a);
    return a;
}

std::vector<linha> ler(const std::string& caminho) {
    const tabela t = leitor_planilha::ler_aba(caminho, ABA);
    std::vector<std::size_t> c;
    for (const auto& nome : colunas()) {
        const auto i = t.coluna(nome);
        if (!i)
            throw erro("O resumo '" + texto::seguro(caminho) + "' não tem a coluna \"" + nome +
                       "\".");
        // c maps enum positions to the file's own, so a summary whose columns were moved about
        // still reads correctly.
        c.push_back(*i);
    }
    std::vector<linha> r;
    for (const auto& l : t.linhas) {
        const auto bruto = c[BRUTO] < l.size() ? numero(l[c[BRUTO]]) : std::nullopt;
        const auto ir = c[IR] < l.size() ? numero(l[c[IR]]) : std::nullopt;
        // A row lacking either amount, such as a blank one, is skipped without an error.
        if (!bruto || !ir) continue;
        r.push_back({texto_da(l, c[COMPETENCIA]), texto_da(l, c[CNPJ]), texto_da(l, c[FORNECEDOR]),
                     texto_da(l, c[NATUREZA]), texto_da(l, c[CODIGO]), *bruto, *ir});
    }
    return r;
}

}  // namespace velmora::resumo_reinf
