#pragma once

// Regular expressions over UTF-8 text on PCRE2 with Unicode semantics: \d, \s, \w and \b
// are the Unicode ones, and case-insensitive means Unicode case folding. Patterns are
// compiled once (JIT) and are safe to share between threads.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::re {

/// One match: the whole match and its capture groups, as views into the subject.
struct correspondencia {
    std::string_view sujeito;
    std::size_t inicio = 0;  ///< byte offset of the match
    std::size_t fim = 0;     ///< byte offset just after the match
    /// Group i as (start, end) byte offsets; start == npos when the group did not take part.
    std::vector<std::pair<std::size_t, std::size_t>> grupos;

    /// Text of group i (0 = whole match); empty when the group did not take part.
    std::string_view grupo(std::size_t i = 0) const;
    /// Whether group i took part in the match.
    bool participou(std::size_t i) const;
};

enum class opcao { nenhuma = 0, ignorar_caixa = 1 };

/// A compiled pattern.
class padrao {
public:
    /// Compiles `expressao`; a pattern that does not compile is a bug (std::logic_error).
    explicit padrao(std::string_view expressao, opcao o = opcao::nenhuma);
    ~padrao();
    padrao(padrao&&) noexcept;
    padrao& operator=(padrao&&) noexcept;

    /// The first match found anywhere in `s` at or after byte `desde`.
    std::optional<correspondencia> procurar(std::string_view s, std::size_t desde = 0) const;
    /// A match anchored at the start of `s`.
    std::optional<correspondencia> casar(std::string_view s) const;
    /// Whether the pattern is found anywhere in `s`.
    bool encontrado(std::string_view s) const { return procurar(s).has_value(); }
    /// All non-overlapping matches, left to right.
    std::vector<correspondencia> todos(std::string_view s) const;
    /// Calls `f` with each of them in turn, one match object reused (nothing kept).
    void cada(std::string_view s, const std::function<void(const correspondencia&)>& f) const;
    /// `s` with every non-overlapping match replaced by what `f` returns for it.
    std::string substituir(std::string_view s,
                           const std::function<std::string(const correspondencia&)>& f) const;
    /// `s` with every non-overlapping match replaced by the literal `por`.
    std::string substituir(std::string_view s, std::string_view por) const;

private:
    std::optional<correspondencia> executar(std::string_view s, std::size_t desde,
                                            bool ancorado) const;
    /// The same into `c`, whose storage is reused; false when there is no match.
    bool executar(correspondencia& c, std::string_view s, std::size_t desde, bool ancorado) const;
    /// Calls f(match) for every non-overlapping match, left to right.
    template <class F>
    void percorrer(std::string_view s, F&& f) const;
    struct impl;
    std::unique_ptr<impl> m;
};

}  // namespace velmora::re
