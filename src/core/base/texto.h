#pragma once

// UTF-8 text helpers. All lengths and cuts count code points; white space is the
// Unicode set that the reports and spreadsheets can carry (see e_espaco).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::texto {

/// True for the white-space code points: U+0009–U+000D, U+001C–U+001F, U+0020, U+0085,
/// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool e_espaco(char32_t c);

/// Decodes UTF-8; an invalid byte becomes U+FFFD, so any input gives a result.
std::u32string para_u32(std::string_view s);
/// Encodes code points as UTF-8.
std::string para_utf8(std::u32string_view s);
/// Appends one code point, UTF-8 encoded.
void anexar(std::string& destino, char32_t c);
/// The input with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_valido(std::string_view s);
/// Whether the input is valid UTF-8 as it stands (utf8_valido would change nothing).
bool e_utf8_valido(std::string_view s);

/// Number of code points.
std::size_t tamanho(std::string_view s);
/// The first `n` code points (the whole text when it is shorter).
std::string cortar(std::string_view s, std::size_t n);

/// The text without white space at either end.
std::string aparar(std::string_view s);
/// The same, as a view into `s`.
std::string_view aparada(std::string_view s);
/// Every run of white space replaced by one blank, then trimmed.
std::string colapsar(std::string_view s);
/// The words of the text, split at runs of white space; no empty pieces.
std::vector<std::string> palavras(std::string_view s);

/// Full, locale-independent Unicode upper case (ß becomes SS).
std::string maiusculas(std::string_view s);

/// `s` padded on the right with blanks to `largura` code points (never cut).
std::string alinhar_esquerda(std::string_view s, std::size_t largura);
/// `s` padded on the left with blanks to `largura` code points (never cut).
std::string alinhar_direita(std::string_view s, std::size_t largura);

/// Whether `s` holds `minusculas` (ASCII lower case) in any mix of ASCII cases. A pattern that
/// can match only where such a label stands needs not run on a text without it, as long as
/// no letter of the label has a case pair outside ASCII (k and s do: U+212A, U+017F).
bool contem_sem_caixa(std::string_view s, std::string_view minusculas);

/// Replaces every occurrence of `de` (not empty) by `para`.
std::string substituir(std::string_view s, std::string_view de, std::string_view para);

/// Code points after which `seguro` cuts a text by default.
inline constexpr std::size_t LIMITE_SEGURO = 200;

/// Outside text (a file name, a cell, a header) made fit for one line of a message: line
/// feeds, carriage returns, escape and the other C0 and C1 controls, DEL, U+2028, U+2029 and
/// the bidirectional overrides shown as visible escapes ("\n", "\x1b", "\u2028"), broken
/// UTF-8 as U+FFFD, and a text that would show more than `limite` code points (escapes
/// counted as shown) cut there with "…". Making the result safe again changes nothing.
std::string seguro(std::string_view s, std::size_t limite = LIMITE_SEGURO);

/// The last component of a path ("a/b/c.pdf" gives "c.pdf"; on Windows "a\\c.pdf" too).
std::string nome_arquivo(std::string_view caminho);
/// The file name without its last extension ("a/rel.maio.pdf" gives "rel.maio").
std::string radical(std::string_view caminho);

}  // namespace velmora::texto
