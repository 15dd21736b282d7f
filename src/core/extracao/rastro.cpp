/*
 * Builds each trace line in memory and hands it to the file in a single write. The open handle
 * doubles as the on/off switch: an inactive trace leaves it null, and so does fechar, after which
 * further lines are dropped silently. Failures to open, write or close in fechar surface as erro.
 */
#include "extracao/rastro.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/saida.h"
#include "base/texto.h"

namespace velmora::rastro {

arquivo_rastro::arquivo_rastro(bool ativo, std::string caminho) : m_caminho(std::move(caminho)) {
    if (!ativo) return;
    m_arquivo = caminhos::abrir(m_caminho, "wb");
    if (!m_arquivo)
        throw erro("Não foi possível criar o arquivo de depuração '" + texto::seguro(m_caminho) +
                   "': " + motivo_sistema(std::error_code(errno, std::generic_category())) + ".");
}

arquivo_rastro::~arquivo_rastro() {
    if (m_arquivo) std::fclose(m_arquivo);
}

void arquivo_rastro::linha(std::size_t indice, std::string_view tag,
                           std::initializer_list<parte> detalhes) {
    if (!m_arquivo) return;
    std::string n = std::to_string(indice);
    // Index 7 becomes "0007" and 12345 stays whole; without the size test, 4 - n.size() would wrap
    // around.
    if (n.size() < 4) n.insert(0, 4 - n.size(), '0');
    std::string l;
    l.reserve(128);
    l += '[';
    l += n;
    l += "] ";
    l += texto::alinhar_esquerda(tag, 9);
    l += " | ";
    for (const parte& p : detalhes) {
        if (p.corte == std::string_view::npos)
            l += p.texto;
        else
            l += texto::cortar(p.texto, p.corte);
    }
    l += '\n';
    if (std::fwrite(l.data(), 1, l.size(), m_arquivo) != l.size())
        throw erro("Falha ao gravar o arquivo de depuração '" + m_caminho + "'.");
}

void arquivo_rastro::fechar() {
    if (!m_arquivo) return;
    const bool ok = std::fclose(m_arquivo) == 0;
    // Cleared before the throw: fclose ends the handle even when it fails, and the destructor
    // would close it again.
    m_arquivo = nullptr;
    if (!ok) throw erro("Falha ao gravar o arquivo de depuração '" + m_caminho + "'.");
    saida::imprimir("  -> Debug gravado em: " + m_caminho);
}

}  // namespace velmora::rastro
