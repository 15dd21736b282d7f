#pragma once

// PDFs that a reader must survive: damaged copies that viewers still open, images whose
// decoding would take without bound, texts too large to hold. Each is small on disk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/ocr.h"

namespace velmora::sintetico {

/// A PDF made of `objetos`, numbered from 1 (object 1 is the catalogue), with a correct
/// cross-reference table: a file written byte by byte, to show one thing.
std::string pdf_de_objetos(const std::vector<std::string>& objetos);

/// A stream object's text: `dicionario`'s entries and the Length of `dados`, then the data.
std::string fluxo(const std::string& dicionario, const std::string& dados);

/// Ways a PDF arrives damaged, every object of it still whole.
enum class dano {
    lixo_no_inicio,    ///< bytes before "%PDF-" (a mail gateway's banner): every offset is off
    tabela_deslocada,  ///< "startxref" points into the middle of the file
    sem_tabela,        ///< cut just before the cross-reference table: no table, no trailer
    trailer_cortado,   ///< cut in the middle of the trailer's dictionary
};

/// The bytes of the PDF `pdf` (a file with a classic cross-reference table, as gravar_pdf
/// writes) damaged the way `d` says. Throws std::runtime_error when `pdf` has no table.
std::string danificar(const std::string& pdf, dano d);

/// JBIG2 data (embedded, without file header) of one page `largura` × `altura` pixels and
/// `regioes` generic regions covering it, each coded with two bytes: a decoder makes the
/// whole bitmap of each, pixel by pixel, from almost nothing.
std::string dados_jbig2(std::uint32_t largura, std::uint32_t altura, int regioes);

/// Writes a one-page PDF without text whose page shows one 8 × 8 image decoded from
/// `jbig2` (JBIG2Decode): a scan to the reader, which renders the page for OCR.
void gravar_pdf_jbig2(const std::string& caminho, const std::string& jbig2);

/// Writes a one-page PDF whose content holds an image of its own (inline) declared
/// `largura` × `altura` grey pixels, with four bytes of data: a reader that makes room for
/// the declared data first holds largura × altura bytes.
void gravar_pdf_imagem_embutida_gigante(const std::string& caminho, int largura, int altura);

/// Writes a one-page PDF whose content draws a single text of `letras` letters, compressed to
/// about a thousandth of that: reading it would hold the text, then every letter's place.
void gravar_pdf_texto_gigante(const std::string& caminho, std::size_t letras);

/// Writes a one-page PDF of the image as a JPEG whose coded data stops in its middle, as a
/// scanner's file cut short on its way: what a decoder cannot decode comes out grey.
void gravar_pdf_de_jpeg_danificado(const std::string& caminho, const ocr::imagem_cinza& imagem);

/// Writes a PDF of `paginas` pages that all show the image (one JPEG, stored once), each page
/// as large as the image at its resolution: a long scan, small on disk.
void gravar_pdf_de_imagem_repetida(const std::string& caminho, const ocr::imagem_cinza& imagem,
                                   int paginas);

}  // namespace velmora::sintetico
