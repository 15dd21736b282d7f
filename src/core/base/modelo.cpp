/*
 * Converts cells to numbers and text and builds column-named tables. texto_de picks a conversion
 * by the type the cell holds; a date goes from serial to whole seconds, then to a day count and a
 * time of day, and civil turns the day count into year, month and day. garantir_coluna looks names
 * up through coluna, so both agree on which column a repeated name means.
 */
#include "base/modelo.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/numeros.h"

namespace velmora {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civil(long long dias, long long& a, unsigned& m, unsigned& d) {
    // Counts from 0000-03-01, so that a leap day falls at the end of its year. Day 0 becomes
    // 719468: era 4, day 135080 of it, year 369, day 306 of that year, month 10 from March, hence
    // 1970-01-01.
    dias += 719468;
    const long long era = (dias >= 0 ? dias : dias - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(dias - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year.
    a = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

std::string dois(unsigned long long v, int largura) {
    std::string t = std::to_string(v);
    while (static_cast<int>(t.size()) < largura) t.insert(t.begin(), '0');
    return t;
}

std::string data_texto(double serial) {
    // The bound also keeps the count of seconds well inside long long.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6) return numeros::curto(serial);
    // Serial days count from 1899-12-30, which is 25569 days before 1970-01-01.
    const long long segundos_totais = std::llround(serial * 86400.0);
    long long dias = segundos_totais / 86400;
    long long resto = segundos_totais % 86400;
    // Division truncates toward zero, so a negative remainder is moved to the previous day: serial
    // -0.25 gives -21600 s, then day -1 and 64800 s, which is 1899-12-29 18:00:00.
    if (resto < 0) resto += 86400, --dias;
    long long a;
    unsigned m, d;
    civil(dias - 25569, a, m, d);
    std::string t = a < 0 ? "-" + dois(static_cast<unsigned long long>(-a), 4)
                          : dois(static_cast<unsigned long long>(a), 4);
    return t + "-" + dois(m, 2) + "-" + dois(d, 2) + " " + dois(resto / 3600, 2) + ":" +
           dois(resto / 60 % 60, 2) + ":" + dois(resto % 60, 2);
}

}  // namespace

std::optional<double> numero(const celula& c) {
    if (auto d = std::get_if<double>(&c)) return *d;
    // Whole numbers beyond 2^53 may be rounded here.
    if (auto i = std::get_if<std::int64_t>(&c)) return static_cast<double>(*i);
    return std::nullopt;
}

std::string texto_de(const celula& c) {
    struct visitante {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const texto_compartilhado& s) const { return s.str(); }
        std::string operator()(double d) const { return numeros::curto(d); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(data_hora d) const { return data_texto(d.serial); }
    };
    return std::visit(visitante{}, c);
}

std::optional<std::size_t> tabela::coluna(std::string_view nome) const {
    for (std::size_t i = 0; i < colunas.size(); ++i)
        if (colunas[i] == nome) return i;
    return std::nullopt;
}

std::size_t tabela::garantir_coluna(const std::string& nome) {
    if (auto i = coluna(nome)) return *i;
    colunas.push_back(nome);
    // Brings each row to the new column count; the added cells are monostate, that is, missing.
    for (auto& l : linhas) l.resize(colunas.size());
    return colunas.size() - 1;
}

tabela tabela_de_registros(const std::vector<fornecedor>& registros) {
    tabela t;
    // The cells of each row below must follow the order of these names.
    t.colunas = colunas_registros();
    t.linhas.reserve(registros.size());
    // The cells share the records' texts, which the sums already hold once each.
    for (const auto& r : registros)
        t.linhas.push_back({celula{r.empresa}, celula{r.cnpj}, celula{r.servico}, celula{r.valor}});
    return t;
}

}  // namespace velmora
