#include "hostis.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "digitalizado.h"

namespace velmora::sintetico {

namespace {

void gravar(const std::string& caminho, const std::string& bytes) {
    std::FILE* f = std::fopen(caminho.c_str(), "wb");
    if (!f) throw std::runtime_error("hostis: não foi possível criar '" + caminho + "'");
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok)
        throw std::runtime_error("hostis: não foi possível gravar '" + caminho + "'");
}

void u32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

/// A JBIG2 segment: header (number, type, no referred-to segments, page 1, data length)
/// and its data.
std::string segmento(std::uint32_t numero, int tipo, const std::string& dados) {
    std::string s;
    u32(s, numero);
    s += static_cast<char>(tipo);  // page association in one byte
    s += '\0';                     // no referred-to segments
    s += '\1';                     // page 1
    u32(s, static_cast<std::uint32_t>(dados.size()));
    return s + dados;
}

/// `v` with two decimals and a point, whatever the process's locale.
std::string numero(double v) {
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 2);
    return std::string(b, r.ptr);
}

/// A PDF of `paginas` pages each showing the JPEG `jpeg` of `imagem`'s size.
std::string pdf_de_jpeg(const std::vector<unsigned char>& jpeg, const ocr::imagem_cinza& imagem,
                        int paginas) {
    const std::string w = numero(imagem.largura * 72.0 / imagem.dpi);
    const std::string h = numero(imagem.altura * 72.0 / imagem.dpi);
    const std::string caixa = "[0 0 " + w + " " + h + "]";
    const std::string desenho = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
    // Objects: 1 catalogue, 2 page tree, 3 image, 4 content, then one per page.
    std::string filhos;
    for (int k = 0; k < paginas; ++k) filhos += std::to_string(5 + k) + " 0 R ";
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + filhos + "] /Count " + std::to_string(paginas) + " >>",
        fluxo("/Type /XObject /Subtype /Image /Width " + std::to_string(imagem.largura) +
                  " /Height " + std::to_string(imagem.altura) +
                  " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode",
              std::string(jpeg.begin(), jpeg.end())),
        fluxo("", desenho),
    };
    for (int k = 0; k < paginas; ++k)
        objetos.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + caixa +
                          " /Contents 4 0 R /Resources << /XObject << /Im0 3 0 R >> >> >>");
    return pdf_de_objetos(objetos);
}

}  // namespace

std::string pdf_de_objetos(const std::vector<std::string>& objetos) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> posicoes;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        posicoes.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t p : posicoes) {
        const std::string n = std::to_string(p);
        pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string fluxo(const std::string& dicionario, const std::string& dados) {
    return "<< " + dicionario + " /Length " + std::to_string(dados.size()) + " >>\nstream\n" +
           dados + "\nendstream";
}

std::string danificar(const std::string& pdf, dano d) {
    const std::size_t tabela = pdf.rfind("\nxref\n");
    const std::size_t trailer = pdf.rfind("trailer");
    const std::size_t inicio = pdf.rfind("startxref\n");
    if (tabela == std::string::npos || trailer == std::string::npos || inicio == std::string::npos)
        throw std::runtime_error("danificar: PDF sem tabela de referências clássica");
    switch (d) {
        case dano::lixo_no_inicio:
            return "Mensagem verificada pelo antivírus do servidor de correio.\r\n" + pdf;
        case dano::tabela_deslocada: {
            std::string r = pdf;
            r.replace(inicio + 10, 1, r[inicio + 10] == '9' ? "1" : "9");
            return r;
        }
        case dano::sem_tabela:
            return pdf.substr(0, tabela + 1);
        case dano::trailer_cortado:
            return pdf.substr(0, trailer + 12);
    }
    throw std::logic_error("danificar: dano desconhecido");
}

std::string dados_jbig2(std::uint32_t largura, std::uint32_t altura, int regioes) {
    // Page information: width, height, no resolution, flags, no striping.
    std::string pagina;
    u32(pagina, largura);
    u32(pagina, altura);
    u32(pagina, 0);
    u32(pagina, 0);
    pagina += std::string(3, '\0');
    std::string s = segmento(0, 48, pagina);
    // Immediate generic region: region information (width, height, x, y, combination
    // operator), arithmetic coding with template 0 and no typical prediction, the nominal
    // adaptive pixels, then the coded data: a marker at once, which the decoder reads as an
    // endless run of ones.
    std::string regiao;
    u32(regiao, largura);
    u32(regiao, altura);
    u32(regiao, 0);
    u32(regiao, 0);
    regiao += '\0';
    regiao += '\0';
    regiao += std::string("\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE", 8);
    regiao += "\xFF\xAC";
    for (int k = 0; k < regioes; ++k) s += segmento(static_cast<std::uint32_t>(k + 1), 38, regiao);
    return s;
}

void gravar_pdf_jbig2(const std::string& caminho, const std::string& jbig2) {
    const std::string conteudo = "q 595 0 0 842 0 0 cm /Im0 Do Q";
    gravar(caminho,
           pdf_de_objetos({
               "<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
               "/Resources << /XObject << /Im0 5 0 R >> >> >>",
               fluxo("", conteudo),
               fluxo("/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 1 "
                     "/ColorSpace /DeviceGray /Filter /JBIG2Decode",
                     jbig2),
           }));
}

void gravar_pdf_imagem_embutida_gigante(const std::string& caminho, int largura, int altura) {
    const std::string conteudo = "q 100 0 0 100 50 50 cm BI /W " + std::to_string(largura) +
                                 " /H " + std::to_string(altura) + " /BPC 8 /CS /G ID " +
                                 std::string(4, '\0') + " EI Q";
    gravar(caminho, pdf_de_objetos({
                        "<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                        "/Resources << >> >>",
                        fluxo("", conteudo),
                    }));
}

void gravar_pdf_texto_gigante(const std::string& caminho, std::size_t letras) {
    // Compressed a block at a time: the text itself is never held.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("gravar_pdf_texto_gigante: falha ao comprimir");
    std::string comprimido;
    std::vector<unsigned char> saida(1 << 16);
    const auto comprimir = [&](const std::string& pedaco, int fim) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pedaco.data()));
        z.avail_in = static_cast<uInt>(pedaco.size());
        do {
            z.next_out = saida.data();
            z.avail_out = static_cast<uInt>(saida.size());
            deflate(&z, fim);
            comprimido.append(reinterpret_cast<const char*>(saida.data()),
                              saida.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    comprimir("BT /F1 1 Tf 10 400 Td (", Z_NO_FLUSH);
    const std::string bloco(std::size_t{1} << 20, 'a');
    for (std::size_t resta = letras; resta > 0;) {
        const std::size_t n = std::min(resta, bloco.size());
        comprimir(n == bloco.size() ? bloco : bloco.substr(0, n), Z_NO_FLUSH);
        resta -= n;
    }
    comprimir(") Tj ET", Z_FINISH);
    deflateEnd(&z);
    gravar(caminho, pdf_de_objetos({
                        "<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        fluxo("/Filter /FlateDecode", comprimido),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                    }));
}

void gravar_pdf_de_jpeg_danificado(const std::string& caminho, const ocr::imagem_cinza& imagem) {
    std::vector<unsigned char> jpeg = codificar_jpeg(imagem);
    // The coded data begins after the start-of-scan segment (FF DA, then its length).
    std::size_t inicio = 0;
    for (std::size_t k = 0; k + 3 < jpeg.size(); ++k)
        if (jpeg[k] == 0xFF && jpeg[k + 1] == 0xDA) {
            inicio = k + 2 + (static_cast<std::size_t>(jpeg[k + 2]) << 8 | jpeg[k + 3]);
            break;
        }
    if (inicio == 0 || inicio >= jpeg.size())
        throw std::runtime_error("gravar_pdf_de_jpeg_danificado: JPEG sem dados");
    // NOTE: cut, not garbled: libjpeg-turbo's fast decoding path reads a code that no table
    // holds as a zero, silently, so a garbled stretch is noticed only by chance. Data that
    // ends early is always noticed ("premature end of data segment").
    jpeg.resize(inicio + (jpeg.size() - inicio) / 2);
    gravar(caminho, pdf_de_jpeg(jpeg, imagem, 1));
}

void gravar_pdf_de_imagem_repetida(const std::string& caminho, const ocr::imagem_cinza& imagem,
                                   int paginas) {
    gravar(caminho, pdf_de_jpeg(codificar_jpeg(imagem), imagem, paginas));
}

}  // namespace velmora::sintetico
