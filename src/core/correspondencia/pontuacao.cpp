#include "correspondencia/pontuacao.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "base/texto.h"

namespace velmora::pontuacao {

namespace {

using palavra = std::uint64_t;
constexpr std::size_t BITS = 64;

// Positions of each character of a pattern of at most 64 code points, one bit per
// position. ASCII, which comparison forms are made of almost entirely, goes through a
// direct table; the few other characters a pattern can hold sit in a short list.
class mascaras_curtas {
public:
    explicit mascaras_curtas(std::u32string_view padrao) {
        for (std::size_t i = 0; i < padrao.size(); ++i) {
            const char32_t c = padrao[i];
            const palavra bit = palavra{1} << i;
            if (c < m_ascii.size()) {
                m_ascii[c] |= bit;
                continue;
            }
            std::size_t k = 0;
            while (k < m_n_outros && m_outros[k] != c) ++k;
            if (k == m_n_outros) {
                m_outros[k] = c;
                m_bits_outros[k] = 0;
                ++m_n_outros;
            }
            m_bits_outros[k] |= bit;
        }
    }
    palavra operator[](char32_t c) const {
        if (c < m_ascii.size()) return m_ascii[c];
        for (std::size_t k = 0; k < m_n_outros; ++k)
            if (m_outros[k] == c) return m_bits_outros[k];
        return 0;
    }

private:
    std::array<palavra, 128> m_ascii{};
    // Only the first m_n_outros entries are ever read, so the rest is left unset.
    char32_t m_outros[BITS];
    palavra m_bits_outros[BITS];
    std::size_t m_n_outros = 0;
};

// Hyyrö's bit-parallel LCS: bit i of S is cleared once pattern position i has been
// used by the longest common subsequence so far.
std::size_t lcs_uma_palavra(std::u32string_view padrao, std::u32string_view texto) {
    const mascaras_curtas pm(padrao);
    palavra s = ~palavra{0};
    for (char32_t c : texto) {
        const palavra u = s & pm[c];
        s = (s + u) | (s - u);
    }
    const palavra usados = padrao.size() == BITS ? ~palavra{0} : (palavra{1} << padrao.size()) - 1;
    return static_cast<std::size_t>(std::popcount(~s & usados));
}

// The same recurrence over as many 64-bit words as the pattern needs, the carry of each
// addition running into the next word.
std::size_t lcs_blocos(std::u32string_view padrao, std::u32string_view texto) {
    const std::size_t n_palavras = (padrao.size() + BITS - 1) / BITS;
    std::vector<char32_t> alfabeto(padrao.begin(), padrao.end());
    std::sort(alfabeto.begin(), alfabeto.end());
    alfabeto.erase(std::unique(alfabeto.begin(), alfabeto.end()), alfabeto.end());
    auto indice = [&](char32_t c) -> std::ptrdiff_t {
        const auto it = std::lower_bound(alfabeto.begin(), alfabeto.end(), c);
        return it != alfabeto.end() && *it == c ? it - alfabeto.begin() : -1;
    };
    std::vector<palavra> pm(alfabeto.size() * n_palavras, 0);
    for (std::size_t i = 0; i < padrao.size(); ++i) {
        const auto linha = static_cast<std::size_t>(indice(padrao[i]));
        pm[linha * n_palavras + i / BITS] |= palavra{1} << (i % BITS);
    }

    std::vector<palavra> s(n_palavras, ~palavra{0});
    for (char32_t c : texto) {
        const std::ptrdiff_t k = indice(c);
        // A character absent from the pattern leaves S unchanged.
        if (k < 0) continue;
        const palavra* m = &pm[static_cast<std::size_t>(k) * n_palavras];
        palavra vai_um = 0;
        for (std::size_t w = 0; w < n_palavras; ++w) {
            const palavra u = s[w] & m[w];
            const palavra parcial = s[w] + vai_um;
            const palavra soma = parcial + u;
            vai_um = (parcial < vai_um) | (soma < parcial);
            s[w] = soma | (s[w] - u);
        }
    }
    std::size_t r = 0;
    for (std::size_t w = 0; w < n_palavras; ++w) {
        palavra usados = ~palavra{0};
        const std::size_t resto = padrao.size() - w * BITS;
        if (resto < BITS) usados = (palavra{1} << resto) - 1;
        r += static_cast<std::size_t>(std::popcount(~s[w] & usados));
    }
    return r;
}

std::size_t indel(std::u32string_view a, std::u32string_view b) {
    return a.size() + b.size() - 2 * lcs(a, b);
}

// The two normalisations differ in floating-point detail; each is used exactly where the
// library uses it, so that scores agree to the last bit.
double ratio_da_distancia(std::size_t dist, std::size_t soma) {
    const double norm = soma > 0 ? static_cast<double>(dist) / static_cast<double>(soma) : 0.0;
    return (1.0 - norm) * 100;
}

double norm_distance(std::size_t dist, std::size_t soma) {
    return soma > 0 ? 100.0 - 100.0 * static_cast<double>(dist) / static_cast<double>(soma) : 100.0;
}

std::size_t distancia_minima(std::size_t la, std::size_t lb) {
    return la > lb ? la - lb : lb - la;
}

// Walks the two sorted token sets at once, handing every token to `f` with the side it
// belongs to: only in a, only in b, or in both.
enum class lado { so_a, so_b, ambos };

template <class F>
void percorrer(const tokens& a, const tokens& b, F&& f) {
    auto ia = a.distintos.begin();
    auto ib = b.distintos.begin();
    while (ia != a.distintos.end() || ib != b.distintos.end()) {
        if (ib == b.distintos.end() || (ia != a.distintos.end() && *ia < *ib)) {
            f(lado::so_a, *ia++);
        } else if (ia == a.distintos.end() || *ib < *ia) {
            f(lado::so_b, *ib++);
        } else {
            f(lado::ambos, *ia++);
            ++ib;
        }
    }
}

// Length of tokens joined by single blanks, counted one token at a time.
struct comprimento {
    std::size_t n = 0;
    std::size_t total() const { return n == 0 ? 0 : n - 1; }
    void somar(const std::u32string& t) { n += t.size() + 1; }
};

void anexar_token(std::u32string& juntado, const std::u32string& t) {
    if (!juntado.empty()) juntado.push_back(U' ');
    juntado.append(t);
}

// The token set ratio in two halves: what the token sets alone decide, which costs no
// allocation, and the indel distance of the two differences, paid only when needed.
struct decomposicao {
    bool exato = false;          // `valor` is the ratio itself, no distance needed
    double valor = 0.0;          // the ratio when exato; else the best of the two section ratios
    std::size_t ab = 0, ba = 0;  // lengths of the joined differences
    std::size_t soma = 0;        // sect_ab_len + sect_ba_len

    double teto() const {
        if (exato) return valor;
        return std::max(norm_distance(distancia_minima(ab, ba), soma), valor);
    }
    double calcular(const tokens& a, const tokens& b) const {
        if (exato) return valor;
        std::u32string so_a, so_b;
        so_a.reserve(ab);
        so_b.reserve(ba);
        percorrer(a, b, [&](lado l, const std::u32string& t) {
            if (l == lado::so_a) anexar_token(so_a, t);
            if (l == lado::so_b) anexar_token(so_b, t);
        });
        return std::max(norm_distance(indel(so_a, so_b), soma), valor);
    }
};

decomposicao decompor(const tokens& a, const tokens& b) {
    decomposicao d;
    // NOTE: two texts without tokens score 0 here, although their sort ratio is 100.
    if (a.distintos.empty() || b.distintos.empty()) {
        d.exato = true;
        return d;
    }
    comprimento sect, ab, ba;
    percorrer(a, b, [&](lado l, const std::u32string& t) {
        (l == lado::so_a ? ab : l == lado::so_b ? ba : sect).somar(t);
    });
    if (sect.n != 0 && (ab.n == 0 || ba.n == 0)) {
        d.exato = true;
        d.valor = 100.0;
        return d;
    }
    const std::size_t tem_sect = sect.n != 0 ? 1 : 0;
    const std::size_t sect_ab = sect.total() + tem_sect + ab.total();
    const std::size_t sect_ba = sect.total() + tem_sect + ba.total();
    d.ab = ab.total();
    d.ba = ba.total();
    d.soma = sect_ab + sect_ba;
    if (sect.n != 0) {
        // Against the intersection alone only the length difference counts.
        d.valor = std::max(norm_distance(tem_sect + d.ab, sect.total() + sect_ab),
                           norm_distance(tem_sect + d.ba, sect.total() + sect_ba));
    }
    return d;
}

double media(double tset, double tsort) {
    return 0.5 * tset + 0.5 * tsort;
}

}  // namespace

std::size_t lcs(std::u32string_view a, std::u32string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (a.empty()) return 0;
    return a.size() <= BITS ? lcs_uma_palavra(a, b) : lcs_blocos(a, b);
}

double ratio(std::u32string_view a, std::u32string_view b) {
    return ratio_da_distancia(indel(a, b), a.size() + b.size());
}

tokens preparar(std::u32string_view s) {
    std::vector<std::u32string> pecas;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && texto::e_espaco(s[i])) ++i;
        const std::size_t inicio = i;
        while (i < s.size() && !texto::e_espaco(s[i])) ++i;
        if (i > inicio) pecas.emplace_back(s.substr(inicio, i - inicio));
    }
    std::sort(pecas.begin(), pecas.end());
    tokens t;
    for (const auto& p : pecas) {
        if (!t.ordenado.empty()) t.ordenado.push_back(U' ');
        t.ordenado.append(p);
    }
    pecas.erase(std::unique(pecas.begin(), pecas.end()), pecas.end());
    t.distintos = std::move(pecas);
    return t;
}

tokens preparar(std::string_view s) {
    return preparar(texto::para_u32(s));
}

double token_sort_ratio(const tokens& a, const tokens& b) {
    return ratio(a.ordenado, b.ordenado);
}

double token_set_ratio(const tokens& a, const tokens& b) {
    return decompor(a, b).calcular(a, b);
}

double token_sort_ratio(std::u32string_view s1, std::u32string_view s2) {
    return token_sort_ratio(preparar(s1), preparar(s2));
}

double token_set_ratio(std::u32string_view s1, std::u32string_view s2) {
    return token_set_ratio(preparar(s1), preparar(s2));
}

double token_sort_ratio(std::string_view s1, std::string_view s2) {
    return token_sort_ratio(preparar(s1), preparar(s2));
}

double token_set_ratio(std::string_view s1, std::string_view s2) {
    return token_set_ratio(preparar(s1), preparar(s2));
}

std::optional<double> media_acima_de(const tokens& a, const tokens& b, double piso) {
    // Every bound below is the same formula evaluated at a distance no larger than the
    // true one. Each step of the formulas is monotonic under rounding, so a bound is
    // never below the double that the full computation would give.
    const std::size_t la = a.ordenado.size();
    const std::size_t lb = b.ordenado.size();
    const double tsort_teto = ratio_da_distancia(distancia_minima(la, lb), la + lb);
    if (media(100.0, tsort_teto) <= piso) return std::nullopt;

    const decomposicao d = decompor(a, b);
    const double tset_teto = d.teto();
    if (media(tset_teto, tsort_teto) <= piso) return std::nullopt;

    const double tsort = token_sort_ratio(a, b);
    if (media(tset_teto, tsort) <= piso) return std::nullopt;

    const double pontos = media(d.calcular(a, b), tsort);
    if (pontos <= piso) return std::nullopt;
    return pontos;
}

}  // namespace velmora::pontuacao
