#pragma once

// What the synthetic report generators share: a portable random sequence and the texts
// of tax ids and amounts.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::sintetico {

/// splitmix64: the same sequence on every platform, unlike the standard distributions.
class sorteio {
public:
    explicit sorteio(std::uint64_t semente) : m_estado(semente) {}
    std::uint64_t proximo() {
        std::uint64_t z = (m_estado += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// A whole number in [de, ate].
    long long entre(long long de, long long ate) {
        return de + static_cast<long long>(proximo() % static_cast<std::uint64_t>(ate - de + 1));
    }
    /// True once in `em` draws, on average.
    bool chance(int em) { return proximo() % static_cast<std::uint64_t>(em) == 0; }
    /// One element of a table.
    template <class T, std::size_t N>
    const T& um_de(const T (&tabela)[N]) {
        return tabela[static_cast<std::size_t>(entre(0, static_cast<long long>(N) - 1))];
    }

private:
    std::uint64_t m_estado;
};

/// `v` in decimal, zero-padded on the left to at least `largura` digits.
std::string zeros(long long v, int largura);
/// "1.234,56" from a whole number of cents, by integer arithmetic so the text is exact.
std::string valor_texto(long long centavos);
/// A valid CNPJ text ("12.345.678/0001-95") made from an eight-digit root.
std::string cnpj(long long raiz);
/// A valid CPF text ("123.456.789-09") made from a nine-digit root.
std::string cpf(long long raiz);

}  // namespace velmora::sintetico
