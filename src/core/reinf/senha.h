#pragma once

// The certificate's password: held in one buffer of its own that is never copied, never
// grows (so no stale copy is left by a reallocation) and is wiped when it goes; read from the
// terminal without echo, or as one line of standard input. It is never taken from an argument
// or the environment, and never written anywhere.

#include <cstddef>
#include <memory>
#include <string_view>

namespace velmora::senha {

/// The longest password taken, in bytes.
inline constexpr std::size_t MAXIMO = 1024;

/// A password. Moving it leaves the source empty; destroying it wipes its bytes.
class segredo {
public:
    segredo();
    /// A copy of `texto`; the caller wipes its own copy. Throws erro when it is longer than
    /// MAXIMO.
    explicit segredo(std::string_view texto);
    ~segredo();
    segredo(segredo&&) noexcept;
    segredo& operator=(segredo&&) noexcept;
    segredo(const segredo&) = delete;
    segredo& operator=(const segredo&) = delete;

    /// Appends a byte; false (and nothing appended) once MAXIMO bytes are held.
    bool acrescentar(char c) noexcept;
    /// Wipes the last byte, if any.
    void remover_ultimo() noexcept;
    /// Wipes the bytes and leaves it empty.
    void limpar() noexcept;
    /// The bytes, NUL-terminated.
    const char* dados() const noexcept;
    std::size_t tamanho() const noexcept { return m_tamanho; }
    bool vazio() const noexcept { return m_tamanho == 0; }

private:
    std::unique_ptr<char[]> m_dados;  ///< MAXIMO + 1 bytes
    std::size_t m_tamanho = 0;
};

/// Overwrites `n` bytes at `p` with zeros in a way the compiler cannot leave out.
void apagar(void* p, std::size_t n) noexcept;

/// The password from standard input: on a terminal, after `convite` on standard error, typed
/// without echo (the terminal is restored on return, on error and on a signal); otherwise
/// one line, its line feed (and a carriage return before it) left out. Throws erro when
/// standard input ends before any line, or the line is longer than MAXIMO.
segredo ler(std::string_view convite);

}  // namespace velmora::senha
