#pragma once

// The extraction trace that the PDF extractors write in diagnostic mode.

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velmora::rastro {

/// Widths, in code points, at which trace details cut the texts they show.
inline constexpr std::size_t CORTE_LINHA = 80;         ///< a line shown as it was read
inline constexpr std::size_t CORTE_LINHA_LONGA = 100;  ///< a dated line of the positional report
inline constexpr std::size_t CORTE_SERVICO = 50;       ///< the description an amount went to
inline constexpr std::size_t CORTE_CONTINUACAO = 60;   ///< the line that continued a transaction

/// A piece of a trace line's details: a text, cut to `corte` code points when written.
struct parte {
    parte(std::string_view t) : texto(t) {}
    parte(const std::string& t) : texto(t) {}
    parte(const char* t) : texto(t) {}
    parte(std::string_view t, std::size_t largura) : texto(t), corte(largura) {}
    std::string_view texto;
    std::size_t corte = std::string_view::npos;
};

/// `t` cut to `largura` code points, only when the trace line is written.
inline parte cortado(std::string_view t, std::size_t largura) {
    return {t, largura};
}

/// A trace file, or nothing when diagnostics are off. Lines read
/// "[0007] TAG       | details": index zero-padded to four digits, tag padded to nine.
class arquivo_rastro {
public:
    /// Creates (or empties) the file when `ativo`; throws erro when it cannot be created.
    arquivo_rastro(bool ativo, std::string caminho);
    ~arquivo_rastro();
    arquivo_rastro(const arquivo_rastro&) = delete;
    arquivo_rastro& operator=(const arquivo_rastro&) = delete;

    bool ativo() const { return m_arquivo != nullptr; }
    /// Writes one trace line whose details are the parts joined (nothing when inactive);
    /// throws erro when the file cannot be written.
    void linha(std::size_t indice, std::string_view tag, std::initializer_list<parte> detalhes);
    /// Closes the file and prints "  -> Debug gravado em: {caminho}" (nothing when inactive).
    void fechar();

private:
    std::FILE* m_arquivo = nullptr;
    std::string m_caminho;
};

}  // namespace velmora::rastro
