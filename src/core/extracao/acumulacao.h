#pragma once

// The sums every extractor makes: amounts per record and printed totals per supplier,
// summed unrounded in the order read and rounded once when the records are made, with the
// place each amount was read kept beside it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/modelo.h"

namespace velmora::acumulacao {

/// Key of a record: (cnpj, empresa, servico), in this order.
using chave_registro = std::tuple<texto_compartilhado, texto_compartilhado, texto_compartilhado>;
/// A record's key as read: views of the extractor's own texts, copied only when new.
using chave_lida = std::tuple<std::string_view, std::string_view, std::string_view>;

/// Code points of an amount text quoted in an error message.
inline constexpr std::size_t CORTE_VALOR_NA_MENSAGEM = 40;

/// Where an amount was read: its line's index in the line list (or its spreadsheet row),
/// that line's text and the payment date it gives.
struct origem {
    origem(std::size_t l, std::string_view t, std::optional<data_hora> d = std::nullopt)
        : linha(l), texto(t), data(d) {}
    std::size_t linha = 0;
    std::string_view texto;
    std::optional<data_hora> data;  ///< the payment date, when the line or row gives one
};

/// The sums of one extraction and the contribution of every amount added to them.
class acumulador {
public:
    /// Adds `valor` to the record `chave`. Returns false, having added nothing, when the sum
    /// would no longer be finite: no such sum is ever booked, the caller refuses the input.
    [[nodiscard]] bool somar(const chave_lida& chave, double valor, const origem& o);
    /// Adds a printed total of the supplier (cnpj, empresa); false as somar.
    [[nodiscard]] bool somar_total(const chave_total& chave, double valor, const origem& o);

    /// Notes that the line `linha` looks like a supplier header that could not be read.
    void cabecalho_ilegivel(std::size_t linha) { m_cabecalhos_ilegiveis.push_back(linha); }

    /// Lists an amount (or a row without one) that no record takes, and why.
    void fora(motivo_fora motivo, std::optional<double> valor, const origem& o);
    /// The document's grand total, read at `o`; a later one replaces an earlier, except
    /// that one printed without "R$" (a page's summary) never replaces one printed with it.
    void geral(double valor, bool com_simbolo, const origem& o);

    /// Room for `n` contributions up front: a spreadsheet knows its rows, and a vector that
    /// grows by doubling would hold up to twice the room its contributions need.
    void reservar(std::size_t n) { m_contribuicoes.reserve(n); }

    /// Number of distinct records so far.
    std::size_t n_registros() const { return m_registros.size(); }

    /// Moves into `r` one record per key in order of first addition, its sum rounded once to
    /// cents, the printed totals unrounded, the contributions in the order added, what is out
    /// of the calculation and the grand total.
    void concluir(resultado_extracao& r) &&;

private:
    /// `chave`'s texts as the ones already held for equal texts, each new one copied once.
    chave_registro internar(const chave_lida& chave);

    mapa_ordenado<chave_registro, double> m_registros;
    /// Every text of the record keys, once: a supplier's name and CNPJ come back on each of
    /// its services and a service on each of its suppliers.
    std::unordered_map<std::string_view, texto_compartilhado> m_textos;
    totais_map m_totais;
    std::vector<contribuicao> m_contribuicoes;
    std::vector<fora_do_calculo> m_fora;
    std::optional<total_do_documento> m_geral;
    bool m_geral_com_simbolo = false;
    std::vector<std::size_t> m_cabecalhos_ilegiveis;
};

/// The first record or printed total of `r` that its contributions do not give (a record
/// whose contributions, summed in order and rounded to cents, differ from its valor or that
/// has none; a printed total that differs from the sum of its contributions; a contribution
/// that belongs to no record or total), described in a sentence; empty when all agree.
std::string divergencia_de_contribuicoes(const resultado_extracao& r);

}  // namespace velmora::acumulacao
