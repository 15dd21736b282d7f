#pragma once

// An immutable text that every copy shares: the text of a cell.
//
// A large input repeats its texts on every row (the supplier's name and CNPJ on each of its
// services, the canonical service on every record it matched, the status on every line), and
// a table holds one cell per column and row. A text held by one pointer keeps a cell at 16
// bytes instead of 40, and its copies cost a counter, not a new allocation: a 300,000-row
// spreadsheet's tables fit in a third of the memory they took as std::string cells.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace velmora {

class texto_compartilhado {
public:
    /// The empty text (holds nothing).
    texto_compartilhado() noexcept = default;
    /// A copy of `t`; the empty text allocates nothing. Throws std::bad_alloc.
    texto_compartilhado(std::string_view t);  // NOLINT: implicit, as std::string's own
    texto_compartilhado(const std::string& t) : texto_compartilhado(std::string_view(t)) {}
    texto_compartilhado(const char* t) : texto_compartilhado(std::string_view(t)) {}

    texto_compartilhado(const texto_compartilhado& o) noexcept : m_bloco(o.m_bloco) { reter(); }
    texto_compartilhado(texto_compartilhado&& o) noexcept : m_bloco(o.m_bloco) {
        o.m_bloco = nullptr;
    }
    texto_compartilhado& operator=(const texto_compartilhado& o) noexcept {
        texto_compartilhado copia(o);
        std::swap(m_bloco, copia.m_bloco);
        return *this;
    }
    texto_compartilhado& operator=(texto_compartilhado&& o) noexcept {
        std::swap(m_bloco, o.m_bloco);
        return *this;
    }
    ~texto_compartilhado() { soltar(); }

    std::string_view vista() const noexcept {
        return m_bloco ? std::string_view(m_bloco->texto(), m_bloco->tamanho) : std::string_view();
    }
    operator std::string_view() const noexcept { return vista(); }  // NOLINT: implicit
    /// A std::string copy of the text.
    std::string str() const { return std::string(vista()); }
    const char* data() const noexcept { return m_bloco ? m_bloco->texto() : ""; }
    std::size_t size() const noexcept { return m_bloco ? m_bloco->tamanho : 0; }
    bool empty() const noexcept { return size() == 0; }

    friend bool operator==(const texto_compartilhado& a, const texto_compartilhado& b) noexcept {
        return a.m_bloco == b.m_bloco || a.vista() == b.vista();
    }
    friend bool operator==(const texto_compartilhado& a, std::string_view b) noexcept {
        return a.vista() == b;
    }
    friend bool operator==(const texto_compartilhado& a, const std::string& b) noexcept {
        return a.vista() == std::string_view(b);
    }
    friend bool operator==(const texto_compartilhado& a, const char* b) noexcept {
        return a.vista() == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const texto_compartilhado& a,
                                            const texto_compartilhado& b) noexcept {
        return a.vista() <=> b.vista();
    }
    friend std::string operator+(std::string a, const texto_compartilhado& b) {
        return a.append(b.vista());
    }
    friend std::string operator+(const texto_compartilhado& a, std::string_view b) {
        return a.str().append(b);
    }
    friend std::ostream& operator<<(std::ostream& o, const texto_compartilhado& t) {
        return o << t.vista();
    }

private:
    // One allocation: the counter, the size, then the bytes and a NUL. A report holds one for
    // every line an amount was read from: the header takes 8 bytes, not 16.
    struct bloco {
        std::atomic<std::uint32_t> copias;
        std::uint32_t tamanho;
        const char* texto() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    };

    void reter() const noexcept {
        if (m_bloco) m_bloco->copias.fetch_add(1, std::memory_order_relaxed);
    }
    void soltar() noexcept;

    bloco* m_bloco = nullptr;
};

}  // namespace velmora

template <>
struct std::hash<velmora::texto_compartilhado> {
    std::size_t operator()(const velmora::texto_compartilhado& t) const noexcept {
        return std::hash<std::string_view>{}(t.vista());
    }
};
