/*
 * Works on UTF-8 text by code point: converting, validating, measuring, trimming, splitting,
 * padding and escaping it for messages. The walks over code points rest on decodificar, which
 * turns a malformed byte into U+FFFD and moves on by one, so they get through any input; anexar is
 * the encoding side. Where a bad byte must be told from a real U+FFFD, the bytes consumed decide.
 * Upper-casing goes through ICU in UTF-16, while contem_sem_caixa, substituir and the path
 * functions compare plain bytes. No state is kept between calls.
 */
#include "base/texto.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace velmora::texto {

namespace {

// Also a character that valid text may contain, as the bytes EF BF BD, so getting it from
// decodificar does not prove an error.
constexpr char32_t SUBSTITUTO = 0xFFFD;

// Decodes one code point at s[i]; advances i. Invalid or overlong sequences and
// surrogates give U+FFFD and consume one byte.
char32_t decodificar(std::string_view s, std::size_t& i) {
    // i must be below s.size(); this read is not checked.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int n = 0;
    char32_t c = 0;
    char32_t minimo = 0;
    // The top bits of the lead byte give n, the number of continuation bytes, and its low bits
    // start the value. minimo is the smallest value that needs this length. For C3 A9, c starts as
    // 3 and ends as (3 << 6) | 0x29 = 0xE9.
    if ((b0 & 0xE0) == 0xC0) {
        n = 1, c = b0 & 0x1F, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2, c = b0 & 0x0F, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3, c = b0 & 0x07, minimo = 0x10000;
    } else {
        // A continuation byte with no lead before it, or a byte from F8 up.
        ++i;
        return SUBSTITUTO;
    }
    // The last continuation byte would be s[i + n], so a sequence cut off by the end of the text
    // stops here before any read past it.
    if (i + static_cast<std::size_t>(n) >= s.size()) {
        ++i;
        return SUBSTITUTO;
    }
    for (int k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Consuming just the lead byte lets the byte that broke the sequence be decoded on its
            // own: C3 41 gives U+FFFD and then 'A'.
            ++i;
            return SUBSTITUTO;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // C0 80 would give 0, below its minimum of 0x80, so it is refused as overlong.
    if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return SUBSTITUTO;
    }
    i += n + 1;
    return c;
}

// Calls f(code point, start, end) for each step; the byte range lets a caller copy the original
// bytes instead of encoding again.
template <class F>
void por_ponto(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t inicio = i;
        const char32_t c = decodificar(s, i);
        f(c, inicio, i);
    }
}

}  // namespace

// Besides the usual blanks this takes the separators 0x1C to 0x1F and the no-break spaces U+00A0
// and U+202F. The zero-width U+200B and U+FEFF are not blanks here.
bool e_espaco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string para_u32(std::string_view s) {
    std::u32string r;
    // One slot per byte is enough, since every code point consumes at least one.
    r.reserve(s.size());
    por_ponto(s, [&](char32_t c, std::size_t, std::size_t) { r.push_back(c); });
    return r;
}

// Appends c as one to four bytes. Surrogates and values above 0x10FFFF become U+FFFD, so the
// output stays valid whatever comes in. U+20AC, for example, gives E2 82 AC.
void anexar(std::string& d, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = SUBSTITUTO;
    if (c < 0x80) {
        d.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        d.push_back(static_cast<char>(0xC0 | (c >> 6)));
        d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        d.push_back(static_cast<char>(0xE0 | (c >> 12)));
        d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        d.push_back(static_cast<char>(0xF0 | (c >> 18)));
        d.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string para_utf8(std::u32string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char32_t c : s) anexar(r, c);
    return r;
}

// Copies valid sequences as they are and puts U+FFFD in place of each bad byte, so the result can
// be longer than the input: a cut-off E2 82 (2 bytes) becomes two U+FFFD (6 bytes).
std::string utf8_valido(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    por_ponto(s, [&](char32_t c, std::size_t a, std::size_t b) {
        // A failed decode consumes one byte, while a genuine U+FFFD consumes three.
        if (c == SUBSTITUTO && !(b - a == 3 && s.substr(a, 3) == "\xEF\xBF\xBD"))
            anexar(r, SUBSTITUTO);
        else
            r.append(s.substr(a, b - a));
    });
    return r;
}

namespace {

// How many bytes from `i` on are ASCII, counted 8 at a time as far as whole words go.
std::size_t ascii_a_partir(std::string_view s, std::size_t i) {
    const std::size_t inicio = i;
    while (i + 8 <= s.size()) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        // The mask tests the top bit of all eight bytes at once, in any byte order. On a hit, the
        // byte loop below finds where the ASCII run ends.
        if (w & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i - inicio;
}

}  // namespace

// Skips ASCII runs and decodes the rest. A U+FFFD really written in the text is accepted; one
// produced by a failed decode is not.
bool e_utf8_valido(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = ascii_a_partir(s, i)) {
            i += n;
            continue;
        }
        const std::size_t a = i;
        if (decodificar(s, i) == SUBSTITUTO && s.substr(a, i - a) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

// Length in code points, not in bytes or screen columns; each malformed byte counts as one.
std::size_t tamanho(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        // NOTE: ASCII, most of every text here, needs no decoding.
        if (const std::size_t k = ascii_a_partir(s, i)) {
            i += k;
            n += k;
            continue;
        }
        decodificar(s, i);
        ++n;
    }
    return n;
}

// The first n code points, never splitting a valid sequence: "ação" cut to 2 gives "aç", 3 bytes.
// Text with n or fewer comes back whole.
std::string cortar(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    std::size_t contados = 0;
    while (i < s.size() && contados < n) {
        decodificar(s, i);
        ++contados;
    }
    return std::string(s.substr(0, i));
}

std::string aparar(std::string_view s) {
    return std::string(aparada(s));
}

// Returns a view into s, so it must not outlive the text behind s; aparar is the copying form.
std::string_view aparada(std::string_view s) {
    std::size_t inicio = 0;
    while (inicio < s.size()) {
        // Decodes with a copy of the position, so inicio stays on the first character that is not
        // a blank.
        std::size_t i = inicio;
        if (!e_espaco(decodificar(s, i))) break;
        inicio = i;
    }
    // Everything was blank. Past this point at least one character stays, so reading s[fim - 1] is
    // within bounds.
    if (inicio == s.size()) return s.substr(s.size());
    // NOTE: an ASCII byte is always a code point of its own (it is never a continuation
    // byte, and a lead byte stops at it), so trailing ASCII blanks come off from the end;
    // only a line that ends in another character is decoded from its start.
    std::size_t fim = s.size();
    while (fim > inicio && static_cast<unsigned char>(s[fim - 1]) < 0x80 &&
           e_espaco(static_cast<unsigned char>(s[fim - 1])))
        --fim;
    if (static_cast<unsigned char>(s[fim - 1]) >= 0x80) {
        // fim ends just after the last character that is not a blank. The scan also covers ASCII
        // blanks already taken off, but they do not move fim.
        fim = inicio;
        for (std::size_t i = inicio; i < s.size();)
            if (!e_espaco(decodificar(s, i))) fim = i;
    }
    return s.substr(inicio, fim - inicio);
}

// Runs of blanks become one space and the ends are trimmed: " a \t b " gives "a b". A space is
// written only when a later character arrives, so trailing blanks leave nothing behind.
std::string colapsar(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    bool espaco_pendente = false;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t a = i;
        const char32_t c = decodificar(s, i);
        if (e_espaco(c)) {
            espaco_pendente = true;
            continue;
        }
        if (espaco_pendente && !r.empty()) r.push_back(' ');
        espaco_pendente = false;
        if (i - a == 1)
            r.push_back(s[a]);
        else
            r.append(s.substr(a, i - a));
    }
    return r;
}

std::vector<std::string> palavras(std::string_view s) {
    std::vector<std::string> r;
    std::string atual;
    por_ponto(s, [&](char32_t c, std::size_t a, std::size_t b) {
        if (e_espaco(c)) {
            if (!atual.empty()) r.push_back(std::move(atual));
            // Puts the moved-from string back into a known empty state before the next word.
            atual.clear();
        } else {
            atual.append(s.substr(a, b - a));
        }
    });
    // The last word has no blank after it to close it.
    if (!atual.empty()) r.push_back(std::move(atual));
    return r;
}

// Repairs the text, converts it to UTF-16, upper-cases it and converts back. Conversions run
// twice: once without a buffer to learn the length, then into one of that size. The measuring call
// reports a buffer overflow in st, which must be reset because ICU functions do nothing when
// handed a failed status.
std::string maiusculas(std::string_view s) {
    const std::string valido = utf8_valido(s);
    if (valido.empty()) return {};
    UErrorCode st = U_ZERO_ERROR;
    int32_t n16 = 0;
    u_strFromUTF8(nullptr, 0, &n16, valido.data(), static_cast<int32_t>(valido.size()), &st);
    st = U_ZERO_ERROR;
    std::u16string u16(static_cast<std::size_t>(n16), u'\0');
    u_strFromUTF8(u16.data(), n16, nullptr, valido.data(), static_cast<int32_t>(valido.size()),
                  &st);
    if (U_FAILURE(st)) throw std::logic_error("u_strFromUTF8 falhou");
    // Full mappings can grow the text (ß -> SS, ŉ -> ʼN): at most three units per unit.
    std::u16string cima(u16.size() * 3 + 1, u'\0');
    st = U_ZERO_ERROR;
    // The empty locale name is ICU's root locale, so 'i' becomes 'I' whatever the system's
    // language.
    const int32_t n = u_strToUpper(cima.data(), static_cast<int32_t>(cima.size()), u16.data(),
                                   static_cast<int32_t>(u16.size()), "", &st);
    if (U_FAILURE(st)) throw std::logic_error("u_strToUpper falhou");
    cima.resize(static_cast<std::size_t>(n));
    int32_t n8 = 0;
    st = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &n8, cima.data(), n, &st);
    std::string r(static_cast<std::size_t>(n8), '\0');
    st = U_ZERO_ERROR;
    u_strToUTF8(r.data(), n8, nullptr, cima.data(), n, &st);
    if (U_FAILURE(st)) throw std::logic_error("u_strToUTF8 falhou");
    return r;
}

// Pads with spaces on the right up to largura code points; longer text is returned uncut.
std::string alinhar_esquerda(std::string_view s, std::size_t largura) {
    std::string r(s);
    const std::size_t n = tamanho(s);
    if (n < largura) r.append(largura - n, ' ');
    return r;
}

std::string alinhar_direita(std::string_view s, std::size_t largura) {
    const std::size_t n = tamanho(s);
    std::string r;
    if (n < largura) r.append(largura - n, ' ');
    r.append(s);
    return r;
}

// Byte search that ignores case for ASCII letters alone; other bytes must be identical. minusculas
// must already be in lower case, since only letters of s are folded: "PDF" there would not find
// "pdf".
bool contem_sem_caixa(std::string_view s, std::string_view minusculas) {
    if (minusculas.empty()) return true;
    if (s.size() < minusculas.size()) return false;
    const char primeira = minusculas.front();
    const char maiuscula =
        primeira >= 'a' && primeira <= 'z' ? static_cast<char>(primeira - 32) : primeira;
    const auto igual = [](char a, char b) {
        return a == b || (a >= 'A' && a <= 'Z' && static_cast<char>(a + 32) == b);
    };
    for (std::size_t i = 0; i + minusculas.size() <= s.size(); ++i) {
        // A cheap test of the first byte in both cases, which is why k starts at 1 below.
        if (s[i] != primeira && s[i] != maiuscula) continue;
        std::size_t k = 1;
        while (k < minusculas.size() && igual(s[i + k], minusculas[k])) ++k;
        if (k == minusculas.size()) return true;
    }
    return false;
}

std::string substituir(std::string_view s, std::string_view de, std::string_view para) {
    // An empty search text would be found at i each time without moving it, and the loop would
    // never end.
    if (de.empty()) throw std::logic_error("substituir: padrão vazio");
    std::string r;
    std::size_t i = 0;
    while (true) {
        const std::size_t j = s.find(de, i);
        if (j == std::string_view::npos) break;
        r.append(s.substr(i, j - i));
        r.append(para);
        // Continues after the match, so inserted text is not searched again: "aaa" with "aa"
        // replaced by "a" gives "aa".
        i = j + de.size();
    }
    r.append(s.substr(i));
    return r;
}

namespace {

/// Whether a code point must not reach a message as it stands: it would break the line,
/// move the cursor or reorder what the terminal shows.
bool e_controle(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void anexar_escape(std::string& d, char32_t c) {
    switch (c) {
        case '\n':
            d += "\\n";
            return;
        case '\r':
            d += "\\r";
            return;
        case '\t':
            d += "\\t";
            return;
        default:
            break;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    const int digitos = c < 0x100 ? 2 : 4;
    d += c < 0x100 ? "\\x" : "\\u";
    for (int k = digitos - 1; k >= 0; --k) d.push_back(HEX[(c >> (4 * k)) & 0xF]);
}

}  // namespace

// Shows control characters as escapes and bad bytes as U+FFFD, up to limite characters. The
// ellipsis marking a cut comes on top of the limit.
std::string seguro(std::string_view s, std::size_t limite) {
    std::string r;
    r.reserve(std::min(s.size(), limite * 4) + 8);
    // NOTE: the limit counts what is shown, escapes included, and an escape is never cut in
    // two; so making a safe text safe again changes nothing.
    std::size_t contados = 0;
    std::string escape;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t a = i;
        const char32_t c = decodificar(s, i);
        std::size_t largura = 1;
        if (e_controle(c)) {
            escape.clear();
            anexar_escape(escape, c);
            largura = escape.size();
        }
        // Checked before writing, so an escape that does not fit whole is left out: with limit 5,
        // "abc" and a byte 0x1B give "abc…", as 3 + 4 is over 5.
        if (contados + largura > limite) {
            r += "…";
            break;
        }
        contados += largura;
        if (e_controle(c))
            r += escape;
        else if (c == SUBSTITUTO)
            anexar(r, SUBSTITUTO);
        else
            r.append(s.substr(a, i - a));
    }
    return r;
}

// The part after the last separator; a path ending in one gives an empty name.
std::string nome_arquivo(std::string_view caminho) {
#ifdef _WIN32
    // Windows separates folders with either slash, and "C:nome.pdf" is a file on drive C.
    const std::size_t barra = caminho.find_last_of("/\\:");
#else
    const std::size_t barra = caminho.find_last_of('/');
#endif
    return std::string(barra == std::string_view::npos ? caminho : caminho.substr(barra + 1));
}

// Drops just the last extension: "a.tar.gz" gives "a.tar". Folders are removed first, so a dot in
// a folder name is not taken for one.
std::string radical(std::string_view caminho) {
    std::string nome = nome_arquivo(caminho);
    const std::size_t ponto = nome.find_last_of('.');
    // A leading dot (".bashrc") is part of the name, not an extension.
    if (ponto != std::string::npos && ponto > 0) nome.resize(ponto);
    return nome;
}

}  // namespace velmora::texto
