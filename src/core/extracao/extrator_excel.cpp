#include "extracao/extrator_excel.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/datas.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/re.h"
#include "base/saida.h"
#include "base/texto.h"
#include "extracao/acumulacao.h"
#include "extracao/extrator_excel_interno.h"
#include "planilhas/leitor_planilha.h"

namespace velmora::extrator_excel {

namespace {

// "3.3.90.39 - Outros Serviços de Terceiros - PJ", "339039 – Material de consumo"
const re::padrao RE_PREFIXO_NATUREZA("^\\d[\\d.]*\\s*[-–]\\s*");

struct coluna_procurada {
    std::vector<std::string> candidatos;
    const char* nome_na_mensagem;
};

const coluna_procurada CREDOR{{"CREDOR"}, "Credor"};
const coluna_procurada DOCUMENTO{{"CPF/CNPJ", "CNPJ", "CPF"}, "CPF/CNPJ"};
const coluna_procurada NATUREZA{{"NATUREZA DA DESPESA", "NATUREZA"}, "Natureza da despesa"};
const coluna_procurada VALOR{{"VALOR (R$)", "VALOR(R$)", "VALOR"}, "Valor (R$)"};
// The payment date, when the sheet has a column for it.
const coluna_procurada DATA{
    {"DATA", "DATA PAGAMENTO", "DATA DO PAGAMENTO", "DT PAGAMENTO", "DATA PGTO"}, "Data"};

std::string chave_coluna(const std::string& cabecalho) {
    return texto::maiusculas(texto::aparar(cabecalho));
}

// The header texts come from the file: each is made safe and cut, and a sheet with
// thousands of columns lists the first ones only.
constexpr std::size_t MAX_COLUNAS_LISTADAS = 20;
constexpr std::size_t MAX_TITULO = 40;
constexpr std::size_t MAX_LISTA = 200;  // code points of the list before it stops

std::string lista_colunas(const std::vector<std::string>& colunas) {
    std::string r = "[";
    std::size_t tamanho = 0;
    for (std::size_t i = 0; i < colunas.size(); ++i) {
        if (i) r += ", ";
        if (i == MAX_COLUNAS_LISTADAS || tamanho > MAX_LISTA) {
            r += "… (" + std::to_string(colunas.size()) + " colunas ao todo)";
            break;
        }
        const std::string titulo = "'" + texto::seguro(colunas[i], MAX_TITULO) + "'";
        tamanho += texto::tamanho(titulo) + 2;
        r += titulo;
    }
    return r + "]";
}

// Longer than any header looked for, even after upper case shrinks it ("ſ" to "S" halves
// a text at most): such a header needs no key, which on thousands of long headers would
// cost seconds of case mapping.
constexpr std::size_t MAX_BYTES_CABECALHO = 64;

std::string texto_da_celula(const celula& c) {
    return texto::aparar(texto_de(c));
}

// The text a row is shown by where its amount is traced: its cells up to the last one that
// holds anything, joined by " | ".
std::string texto_da_linha(const std::vector<celula>& linha) {
    std::size_t n = linha.size();
    while (n > 0 && texto_da_celula(linha[n - 1]).empty()) --n;
    std::string r;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) r += " | ";
        r += texto_da_celula(linha[i]);
    }
    return r;
}

double valor_da_celula(const celula& c, std::size_t linha_planilha, const std::string& caminho) {
    const std::string onde = " na linha " + std::to_string(linha_planilha) + " da planilha '" +
                             texto::seguro(caminho) + "'";
    if (const auto* s = std::get_if<texto_compartilhado>(&c)) {
        // Text amounts are Brazilian notation: "1.234,56". A point is always a thousands
        // separator here, so "1234.56" reads as 123456, as the accounting system means it.
        if (auto v = numeros::ler_valor_br(*s)) return *v;
        throw erro("Valor inválido" + onde + ": '" + texto::seguro(*s, 60) + "' não é um número.");
    }
    if (auto v = numero(c)) return *v;
    if (const auto* b = std::get_if<bool>(&c)) return *b ? 1.0 : 0.0;
    throw erro("Valor inválido" + onde + ": a célula contém uma data (" + texto_de(c) +
               "), não um valor.");
}

// The amount of a row that is not summed, when its cell reads as one: such a row is only
// listed, so a cell that is no amount is no error there.
std::optional<double> valor_se_houver(const celula& c) {
    if (const auto* s = texto_em(c)) return numeros::ler_valor_br(*s);
    if (const auto v = numero(c); v && std::isfinite(*v)) return v;
    return std::nullopt;
}

// A date cell's day, or a text "DD/MM/AAAA"; anything else (a number, an empty cell, a text
// that is no day) gives no date.
std::optional<data_hora> data_da_celula(const celula& c) {
    if (const auto* d = std::get_if<data_hora>(&c)) return datas::dia(d->serial);
    if (const auto* s = texto_em(c)) return datas::ler_br(texto::aparar(*s));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> _encontrar_coluna(const std::map<std::string, std::string>& colunas,
                                             const std::vector<std::string>& nomes) {
    for (const auto& nome : nomes) {
        auto it = colunas.find(nome);
        if (it != colunas.end()) return it->second;
    }
    return std::nullopt;
}

std::string _limpar_natureza(const celula& texto) {
    if (vazia(texto)) return SEM_DESCRICAO;
    std::string t = texto::aparar(texto_de(texto));
    if (auto m = RE_PREFIXO_NATUREZA.casar(t))
        t = texto::aparar(std::string_view(t).substr(m->fim));
    t = texto::colapsar(t);
    return t.empty() ? SEM_DESCRICAO : t;
}

bool _is_cnpj(std::string_view valor) {
    return valor.find('/') != std::string_view::npos;
}

resultado_extracao extrair_fornecedores(const std::string& excel_path) {
    tabela t = leitor_planilha::ler_tabela(excel_path, /*cabecalho_texto=*/true);

    // Trimmed, upper-cased header -> header as read. When two headers meet under one key,
    // the later column is the one kept.
    std::map<std::string, std::string> mapa;
    for (const auto& c : t.colunas)
        if (texto::aparar(c).size() <= MAX_BYTES_CABECALHO) mapa[chave_coluna(c)] = c;

    std::vector<std::string> faltando;
    auto localizar = [&](const coluna_procurada& c) -> std::size_t {
        const auto cabecalho = _encontrar_coluna(mapa, c.candidatos);
        if (!cabecalho) {
            faltando.push_back(c.nome_na_mensagem);
            return 0;
        }
        for (std::size_t i = t.colunas.size(); i-- > 0;)
            if (t.colunas[i] == *cabecalho) return i;
        throw std::logic_error("cabeçalho do mapa ausente da tabela");
    };
    const std::size_t c_credor = localizar(CREDOR);
    const std::size_t c_documento = localizar(DOCUMENTO);
    const std::size_t c_natureza = localizar(NATUREZA);
    const std::size_t c_valor = localizar(VALOR);
    const auto cab_data = _encontrar_coluna(mapa, DATA.candidatos);
    std::optional<std::size_t> c_data;
    if (cab_data)
        for (std::size_t i = t.colunas.size(); i-- > 0 && !c_data;)
            if (t.colunas[i] == *cab_data) c_data = i;
    if (!faltando.empty()) {
        std::string nomes;
        for (std::size_t i = 0; i < faltando.size(); ++i) nomes += (i ? ", " : "") + faltando[i];
        throw erro("Colunas não encontradas no Excel: " + nomes +
                   ". Colunas disponíveis: " + lista_colunas(t.colunas));
    }

    acumulacao::acumulador somas;
    somas.reservar(t.linhas.size());
    std::size_t cpf_ignorados = 0;
    for (std::size_t i = 0; i < t.linhas.size(); ++i) {
        // A row's cells are let go once it is summed, so that the sheet and its sums are
        // never held whole side by side.
        const std::vector<celula> linha = std::move(t.linhas[i]);
        const std::string nome = texto_da_celula(linha[c_credor]);
        const std::string documento = texto_da_celula(linha[c_documento]);
        const std::string servico = _limpar_natureza(linha[c_natureza]);
        // The header is row 1, so data row i is row i + 2 of the sheet.
        const std::size_t linha_planilha = i + 2;
        const std::optional<data_hora> data =
            c_data ? data_da_celula(linha[*c_data]) : std::nullopt;
        // A row skipped is listed out of the calculation, with its amount when it reads as
        // one; a row with nothing in it is no row of the sheet at all.
        const auto pular = [&](motivo_fora motivo) {
            const std::string texto = texto_da_linha(linha);
            if (texto.empty()) return;
            somas.fora(motivo, valor_se_houver(linha[c_valor]), {linha_planilha, texto, data});
        };
        if (nome.empty()) {
            pular(motivo_fora::linha_sem_credor);
            continue;
        }
        if (vazia(linha[c_valor])) {
            pular(motivo_fora::linha_sem_valor);
            continue;
        }
        if (documento.empty() || !_is_cnpj(documento)) {
            ++cpf_ignorados;
            pular(motivo_fora::pessoa_fisica);
            continue;
        }
        const double valor = valor_da_celula(linha[c_valor], linha_planilha, excel_path);
        // Two amounts near a double's limit add up to infinity, which no workbook can hold.
        if (!somas.somar({documento, nome, servico}, valor,
                         {linha_planilha, texto_da_linha(linha), data}))
            throw erro("Valor fora do alcance na linha " + std::to_string(linha_planilha) +
                       " da planilha '" + texto::seguro(excel_path) + "': a soma do credor '" +
                       texto::seguro(nome, 80) + "' passa do maior valor representável.");
    }

    t = tabela{};
    resultado_extracao r;
    std::move(somas).concluir(r);
    saida::imprimir("  -> " + std::to_string(r.registros.size()) + " registros extraídos do Excel");
    if (cpf_ignorados)
        saida::imprimir("  -> " + std::to_string(cpf_ignorados) +
                        " linha(s) ignorada(s) por CPF (pessoa física)");
    return r;
}

}  // namespace velmora::extrator_excel
