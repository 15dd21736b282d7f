#pragma once

// Scanned-looking copies of PDFs: pages rendered to grey images, optionally turned a little,
// blurred and speckled as a scanner does, written back as a PDF of page images only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdf/ocr.h"

namespace velmora::sintetico {

/// What a scanner does to a page: a slight turn, blur and noise.
struct degradacao {
    double graus = 0.5;     ///< rotation, degrees, counter-clockwise
    double desfoque = 0.7;  ///< Gaussian blur, standard deviation in pixels
    double ruido = 10.0;    ///< Gaussian noise, standard deviation in grey levels
    std::uint64_t semente = 1;
};

/// Page `pagina` (from 0) of the PDF rendered in grey at `dpi`. Throws std::runtime_error
/// when the PDF or the page cannot be read.
ocr::imagem_cinza renderizar_pagina(const std::string& pdf, int pagina, double dpi);

/// A copy of the image with the scanner's faults applied, the same size, the same for the
/// same `d`.
ocr::imagem_cinza degradar(const ocr::imagem_cinza& imagem, const degradacao& d);

/// The image as a JPEG file (quality `qualidade`, its resolution recorded).
std::vector<unsigned char> codificar_jpeg(const ocr::imagem_cinza& imagem, int qualidade = 80);

/// Writes a PDF whose pages hold only the images (JPEG, quality `qualidade`), each page as
/// large as its image at the image's resolution.
void gravar_pdf_de_imagens(const std::string& caminho,
                           const std::vector<ocr::imagem_cinza>& paginas, int qualidade = 80);

/// A scanned-looking copy of `origem` at `dpi` written to `destino`: the pages in `paginas`
/// (from 0; empty: every page) become page images, degraded when `d` is given (each page
/// with its own noise); the others are kept as they are, text and all.
void digitalizar(const std::string& origem, const std::string& destino, double dpi,
                 const std::optional<degradacao>& d = std::nullopt,
                 const std::set<int>& paginas = {});

/// A one-page PDF whose page shows an image declared `largura` × `altura` pixels whose data
/// is a small compressed run of zeros: decoding it would take largura × altura bytes.
void gravar_bomba_de_pixels(const std::string& caminho, int largura, int altura);

}  // namespace velmora::sintetico
