/*
 * Computes SHA-256 digests of text in memory and of files, returned as hexadecimal text. Two
 * classes named estado offer the same two calls, and VELMORA_SHA256_OPENSSL chooses which one is
 * built: a wrapper over an OpenSSL digest context or a portable implementation. Either way data
 * goes in through acrescentar, in order and in pieces of any size, and hexadecimal closes the
 * digest. Closing changes the state, so an object serves one digest and hexadecimal must be its
 * last call.
 */
#include "base/sha256.h"

#ifdef VELMORA_SHA256_OPENSSL
#include <openssl/evp.h>
#endif

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/caminhos.h"
#include "base/erro.h"

namespace velmora::sha256 {

namespace {

// 64 lower-case hexadecimal digits.
std::string hexadecimal(const unsigned char* p, std::size_t n) {
    static constexpr char DIGITOS[] = "0123456789abcdef";
    std::string r;
    r.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // High half first, so byte 0x0A gives "0a" with its leading zero kept.
        r += DIGITOS[p[i] >> 4];
        r += DIGITOS[p[i] & 0xF];
    }
    return r;
}

#ifdef VELMORA_SHA256_OPENSSL

// The running state of one digest, fed in pieces of any size: OpenSSL's, which uses the
// processor's SHA instructions where it has them (several times faster than portable code on
// an input of tens of megabytes).
class estado {
public:
    // m_ctx owns the context before initialisation is tried, so it is freed even when this
    // constructor throws.
    estado() : m_ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        if (!m_ctx) throw std::bad_alloc();
        if (EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 indisponível na biblioteca de criptografia");
    }

    void acrescentar(const unsigned char* p, std::size_t n) {
        if (EVP_DigestUpdate(m_ctx.get(), p, n) != 1) throw std::runtime_error("SHA-256");
    }

    // Finishes the context, so nothing may be added afterwards. OpenSSL stores the real length in
    // n (32 for SHA-256), and just that part of the larger buffer becomes digits.
    std::string hexadecimal() {
        unsigned char resumo[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(m_ctx.get(), resumo, &n) != 1) throw std::runtime_error("SHA-256");
        // The namespace is spelled out because this member hides the free function of the same
        // name.
        return sha256::hexadecimal(resumo, n);
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_ctx;
};

#else

// Where OpenSSL is not built (the Windows build), the digest is computed here.
constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// The running state of one digest, fed in pieces of any size.
class estado {
public:
    // Compresses the block whenever it fills, so m_usado is below 64 on return. With 60 bytes
    // waiting, a piece of 10 gives 4 to complete the block and leaves 6 in the next.
    void acrescentar(const unsigned char* p, std::size_t n) {
        m_total += n;
        while (n > 0) {
            const std::size_t k = std::min(n, m_bloco.size() - m_usado);
            std::copy(p, p + k, m_bloco.begin() + static_cast<std::ptrdiff_t>(m_usado));
            m_usado += k;
            p += k;
            n -= k;
            if (m_usado == m_bloco.size()) {
                comprimir();
                m_usado = 0;
            }
        }
    }

    // Pads with 0x80, zeros up to position 56 and the 8-byte length, which completes the last
    // block. "abc" takes 3 + 1 + 52 + 8 = 64 bytes; after 60 waiting bytes the zeros finish that
    // block and run on to position 56 of another.
    std::string hexadecimal() {
        // Taken before the padding, because acrescentar counts padding bytes in m_total too.
        const std::uint64_t bits = m_total * 8;
        const unsigned char um = 0x80;
        acrescentar(&um, 1);
        const unsigned char zero = 0;
        while (m_usado != 56) acrescentar(&zero, 1);
        unsigned char tamanho[8];
        // Most significant byte first: 24 bits become seven zero bytes and 0x18.
        for (int i = 0; i < 8; ++i) tamanho[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        acrescentar(tamanho, 8);
        unsigned char resumo[32];
        for (std::size_t i = 0; i < 32; ++i)
            resumo[i] = static_cast<unsigned char>(m_h[i / 4] >> (24 - 8 * (i % 4)));
        return sha256::hexadecimal(resumo, sizeof resumo);
    }

private:
    // Mixes the block into m_h; all 64 bytes of m_bloco must be filled. Sums wrap modulo 2^32, as
    // the algorithm requires.
    void comprimir() {
        std::array<std::uint32_t, 64> w{};
        // Words are read big-endian on every machine. Each byte is widened to 32 unsigned bits
        // first, since shifting a promoted int by 24 could reach its sign bit.
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t{m_bloco[4 * i]} << 24 | std::uint32_t{m_bloco[4 * i + 1]} << 16 |
                   std::uint32_t{m_bloco[4 * i + 2]} << 8 | std::uint32_t{m_bloco[4 * i + 3]};
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // These are copies: m_h must keep its old values for the addition after the rounds.
        auto [a, b, c, d, e, f, g, h] = m_h;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + ch + K[i] + w[i];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            // The order matters: each register is passed on before it is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        const std::array<std::uint32_t, 8> novo{a, b, c, d, e, f, g, h};
        for (int i = 0; i < 8; ++i) m_h[i] += novo[i];
    }

    std::array<std::uint32_t, 8> m_h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<unsigned char, 64> m_bloco{};
    // Bytes waiting in m_bloco, 0 to 63 between calls.
    std::size_t m_usado = 0;
    std::uint64_t m_total = 0;
};

#endif

}  // namespace

std::string de_texto(std::string_view dados) {
    estado s;
    s.acrescentar(reinterpret_cast<const unsigned char*>(dados.data()), dados.size());
    return s.hexadecimal();
}

std::string de_arquivo(const std::string& caminho) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(caminhos::abrir(caminho, "rb"),
                                                            &std::fclose);
    if (!f)
        throw erro("Não foi possível ler o arquivo '" + caminho + "' para calcular o SHA-256: " +
                   motivo_sistema(std::error_code(errno, std::generic_category())) + ".");
    estado s;
    std::vector<unsigned char> buffer(1 << 20);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0)
        s.acrescentar(buffer.data(), n);
    // fread returns 0 both at the end and on an error; without this check a file that failed
    // halfway would get the digest of its first part.
    if (std::ferror(f.get()))
        throw erro("Não foi possível ler o arquivo '" + caminho + "' para calcular o SHA-256.");
    return s.hexadecimal();
}

}  // namespace velmora::sha256
