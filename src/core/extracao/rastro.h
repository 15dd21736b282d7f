#pragma once

// The extraction trace that the PDF extractors write in diagnostic mode.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora::rastro {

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
    /// Writes one trace line (nothing when inactive).
    void linha(std::size_t indice, std::string_view tag, std::string_view detalhes);
    /// Closes the file and prints "  -> Debug gravado em: {caminho}" (nothing when inactive).
    void fechar();

private:
    std::FILE* m_arquivo = nullptr;
    std::string m_caminho;
};

}  // namespace velmora::rastro
