#pragma once

// Shared types: supplier records, extraction results, cells and column-named tables.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/texto_compartilhado.h"

namespace velmora {

namespace detalhe {
inline std::size_t misturar(std::size_t h, std::size_t v) {
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
template <class T>
std::size_t hash_de(const T& v);
template <class A, class B>
std::size_t hash_de(const std::pair<A, B>& p);
template <class... T>
std::size_t hash_de(const std::tuple<T...>& t);

template <class T>
std::size_t hash_de(const T& v) {
    return std::hash<T>{}(v);
}
template <class A, class B>
std::size_t hash_de(const std::pair<A, B>& p) {
    return misturar(hash_de(p.first), hash_de(p.second));
}
template <class... T>
std::size_t hash_de(const std::tuple<T...>& t) {
    std::size_t h = sizeof...(T);
    std::apply([&h](const auto&... e) { ((h = misturar(h, hash_de(e))), ...); }, t);
    return h;
}
}  // namespace detalhe

/// A map that keeps its keys in order of first insertion; iteration follows that order.
/// Each key is held once, in the items; the index holds only its hash and position.
template <class K, class V>
class mapa_ordenado {
public:
    using value_type = std::pair<K, V>;

    /// The value under `chave`, inserted as V{} (0 for sums) when absent.
    V& operator[](const K& chave) {
        const std::size_t h = detalhe::hash_de(chave);
        if (const auto i = achar(chave, h)) return m_itens[*i].second;
        m_itens.emplace_back(chave, V{});
        try {
            m_indice.emplace(h, m_itens.size() - 1);
        } catch (...) {
            m_itens.pop_back();
            throw;
        }
        return m_itens.back().second;
    }
    /// The value under `chave`, or nullptr.
    const V* procurar(const K& chave) const {
        const auto i = achar(chave, detalhe::hash_de(chave));
        return i ? &m_itens[*i].second : nullptr;
    }
    V* procurar(const K& chave) {
        const auto i = achar(chave, detalhe::hash_de(chave));
        return i ? &m_itens[*i].second : nullptr;
    }
    bool contem(const K& chave) const { return achar(chave, detalhe::hash_de(chave)).has_value(); }
    std::size_t size() const { return m_itens.size(); }
    bool empty() const { return m_itens.empty(); }
    auto begin() const { return m_itens.begin(); }
    auto end() const { return m_itens.end(); }
    bool operator==(const mapa_ordenado& o) const { return m_itens == o.m_itens; }
    /// The items in order of first insertion, taken out; the map is left empty.
    std::vector<value_type> tomar() && {
        m_indice.clear();
        return std::move(m_itens);
    }

private:
    std::optional<std::size_t> achar(const K& chave, std::size_t h) const {
        for (auto [it, fim] = m_indice.equal_range(h); it != fim; ++it)
            if (m_itens[it->second].first == chave) return it->second;
        return std::nullopt;
    }

    std::vector<value_type> m_itens;
    std::unordered_multimap<std::size_t, std::size_t> m_indice;  ///< hash -> position
};

/// A date (and time) cell, kept as the spreadsheet serial number (days since 1899-12-30).
struct data_hora {
    double serial = 0.0;
    bool operator==(const data_hora&) const = default;
};

/// One supplier record: a distinct (cnpj, empresa, servico) with its summed amount.
struct fornecedor {
    texto_compartilhado empresa;
    texto_compartilhado cnpj;
    texto_compartilhado servico;
    double valor = 0.0;
    bool operator==(const fornecedor&) const = default;
};

/// Key of the printed totals: (cnpj, empresa), in this order.
using chave_total = std::pair<std::string, std::string>;
using totais_map = mapa_ordenado<chave_total, double>;

/// One amount as read and added into a record or into a printed total, with the place it
/// was read. A record's contributions, summed in order and rounded to cents, give its valor;
/// a supplier's printed-total contributions, summed in order, give its entry of totais_pdf.
// NOTE: a report holds one of these for every amount it prints (200,000 in 5,000 pages):
// the page and the line are held in 32 bits and the fields in the order that packs them.
struct contribuicao {
    // The texts are shared with the record's key: a record of many amounts holds its
    // supplier's name once.
    texto_compartilhado cnpj;
    texto_compartilhado empresa;
    texto_compartilhado servico;  ///< the record's service; empty for a printed total
    texto_compartilhado texto;    ///< the line, trimmed; for a spreadsheet, the row's cells
    double valor = 0.0;           ///< the amount as read, unrounded
    /// The payment date (a whole day): the date that begins the transaction line the amount
    /// was read from, or its spreadsheet row's date; absent when the input gives none.
    std::optional<data_hora> data;
    /// From 1; absent for a spreadsheet or a bare line list.
    std::optional<std::uint32_t> pagina;
    std::uint32_t linha = 0;      ///< index in the line list (from 0), or spreadsheet row (from 1)
    bool total_impresso = false;  ///< added into totais_pdf rather than into a record
    bool operator==(const contribuicao&) const = default;
};

/// Why an amount read is out of the calculation.
enum class motivo_fora {
    sem_credor,        ///< a payment line read while no supplier was identified
    pessoa_fisica,     ///< a payment of a supplier skipped as an individual (CPF)
    total_sem_credor,  ///< a printed total while no supplier was identified
    linha_sem_credor,  ///< a spreadsheet row without a supplier's name
    linha_sem_valor,   ///< a spreadsheet row without an amount
};

/// An amount that a payment line (or a spreadsheet row) carries and no record takes, or a
/// printed total that no supplier takes, with where it was read and why.
struct fora_do_calculo {
    motivo_fora motivo = motivo_fora::sem_credor;
    std::optional<std::size_t> pagina;  ///< from 1; absent for a spreadsheet or a bare line list
    std::optional<data_hora> data;      ///< the payment date, when the line or row gives one
    std::size_t linha = 0;        ///< index in the line list (from 0), or spreadsheet row (from 1)
    texto_compartilhado texto;    ///< the line, trimmed; for a spreadsheet, the row's cells
    std::optional<double> valor;  ///< the amount as read; none for a row without one
    /// A payment, not a printed total: what the grand total counts beside the records.
    bool pagamento() const { return motivo != motivo_fora::total_sem_credor; }
    bool operator==(const fora_do_calculo&) const = default;
};

/// The grand total a report prints for the whole document ("TOTAL GERAL DE PAGAMENTOS").
struct total_do_documento {
    double valor = 0.0;
    std::optional<std::size_t> pagina;
    std::size_t linha = 0;
    texto_compartilhado texto;
    bool operator==(const total_do_documento&) const = default;
};

/// What every extractor returns. Totals are unrounded sums; the set holds the
/// synthetic CNPJs ("SEM-CNPJ-...") made for suppliers printed without a tax id;
/// the contributions are every amount added, in the order read; `fora` every amount read
/// that no record or supplier's total takes, in the order read; `geral` the document's
/// grand total, when it prints one.
struct resultado_extracao {
    std::vector<fornecedor> registros;
    totais_map totais_pdf;
    std::set<std::string> empresas_sem_cnpj;
    std::vector<contribuicao> contribuicoes;
    std::vector<fora_do_calculo> fora;
    std::optional<total_do_documento> geral;
    /// Lines (their indices) that look like a supplier header but could not be read: the
    /// supplier before stays current, and what follows may be another's.
    std::vector<std::size_t> cabecalhos_ilegiveis;
};

/// A cell: missing, text, double, whole number, logical value or date.
/// Missing is distinct from 0 and from the empty text. A text is shared by the cells it is
/// copied into, so that a cell takes 16 bytes whatever it holds.
using celula =
    std::variant<std::monostate, texto_compartilhado, double, std::int64_t, bool, data_hora>;

inline bool vazia(const celula& c) {
    return std::holds_alternative<std::monostate>(c);
}
/// The text of a text cell; nullptr for anything else.
inline const texto_compartilhado* texto_em(const celula& c) {
    return std::get_if<texto_compartilhado>(&c);
}
inline bool e_texto(const celula& c) {
    return std::holds_alternative<texto_compartilhado>(c);
}
/// True for double and whole-number cells (not for logical values or dates).
inline bool e_numero(const celula& c) {
    return std::holds_alternative<double>(c) || std::holds_alternative<std::int64_t>(c);
}
/// The numeric value of a double or whole-number cell; nullopt for anything else.
std::optional<double> numero(const celula& c);
/// The text form of a cell: text unchanged, whole numbers in decimal, doubles in their
/// shortest round-trip form with at least one decimal (6190.0), logical values as
/// "True"/"False", dates as "AAAA-MM-DD HH:MM:SS"; a missing cell gives the empty text.
std::string texto_de(const celula& c);

/// A table of named columns over rows of cells. Column names need not be unique;
/// lookups take the first column of a name.
struct tabela {
    std::vector<std::string> colunas;
    std::vector<std::vector<celula>> linhas;

    /// Index of the first column named `nome`, or nullopt.
    std::optional<std::size_t> coluna(std::string_view nome) const;
    /// Index of the first column named `nome`; appends an empty (missing) column when absent.
    std::size_t garantir_coluna(const std::string& nome);
    std::size_t n_linhas() const { return linhas.size(); }
    bool operator==(const tabela&) const = default;
};

/// The service of a record whose line or row carries no description: a placeholder, not a
/// text of the report.
inline const std::string SEM_DESCRICAO = "SEM DESCRIÇÃO";
/// What the CNPJ of a supplier listed without a usable tax id begins with: "SEM-CNPJ-"
/// followed by its name (a synthetic CNPJ, shown as an empty cell in the result).
inline const std::string PREFIXO_SEM_CNPJ = "SEM-CNPJ-";

/// Column names of the records table.
inline const std::string COL_EMPRESA = "EMPRESA";
inline const std::string COL_CNPJ = "CNPJ";
inline const std::string COL_SERVICO = "SERVIÇO";
inline const std::string COL_VALOR = "VALOR";

/// Column names of the records table, in order.
inline const std::vector<std::string>& colunas_registros() {
    static const std::vector<std::string> c{COL_EMPRESA, COL_CNPJ, COL_SERVICO, COL_VALOR};
    return c;
}

/// The records table: EMPRESA, CNPJ, SERVIÇO (text) and VALOR (double), one row per record.
tabela tabela_de_registros(const std::vector<fornecedor>& registros);

/// An extraction result whose records are held as a records table.
struct resultado_tabela {
    tabela registros;
    totais_map totais_pdf;
    std::set<std::string> empresas_sem_cnpj;
    int tipo_pdf = 0;                    ///< layout of a PDF report (1 or 2); 0 otherwise
    std::optional<std::size_t> paginas;  ///< pages of a PDF report
    /// Characters of a PDF's text that carry no text value (U+FFFD): names and services
    /// read from such a PDF may have lost letters. Always 0 for spreadsheets.
    std::size_t caracteres_sem_texto = 0;
    std::vector<contribuicao> contribuicoes;
    std::size_t paginas_ocr = 0;  ///< of a PDF's pages, those read from their image by OCR
    std::set<std::size_t> paginas_lidas_por_ocr;  ///< those pages (from 1, as contribuicao)
    bool pdf_reparado = false;                    ///< a PDF read only after MuPDF repaired it
    std::vector<fora_do_calculo> fora;            ///< what no record takes
    std::optional<total_do_documento> geral;      ///< the document's grand total
    /// Pages and lines (from 1) of headers that could not be read.
    std::vector<std::pair<std::size_t, std::size_t>> cabecalhos_ilegiveis;
};

}  // namespace velmora
