#pragma once

// One synthetic report drawn the ways other PDF producers draw the same visual report: the
// same texts at the same places on the page (baseline and left edge), through other fonts,
// text objects, operators, page boxes and file options. What a reader takes from each must
// be what it takes from the plain drawing (gravar_pdf), except where a variant says not.

#include <span>
#include <string>
#include <vector>

#include "pdf_sintetico.h"

namespace velmora::sintetico {

enum class variante {
    simples,                 ///< as gravar_pdf draws it, one text object per text
    glifo_a_glifo,           ///< each glyph its own text object
    kerning_tj,              ///< texts shown by TJ with kerning between glyph pairs
    espacamento,             ///< character and word spacing (Tc, Tw)
    escala_horizontal,       ///< horizontal scaling (Tz 90)
    objetos_embaralhados,    ///< text objects in a shuffled order
    de_baixo_para_cima,      ///< text objects from the page's bottom to its top
    rotacao_90,              ///< page stored landscape with /Rotate 90
    rotacao_270,             ///< page stored landscape with /Rotate 270
    cropbox_deslocada,       ///< a larger MediaBox and a CropBox off the origin
    carta,                   ///< US Letter paper (612 × 792: the report's pages must fit it)
    a3,                      ///< A3 paper (842 × 1191)
    truetype_embutida,       ///< an embedded TrueType font (DejaVu Sans) scaled to the widths
    aes256_sem_senha,        ///< AES-256 encryption with an empty user password
    cabecalho_tres_fontes,   ///< "Credor" headers: label, CNPJ and name in three fonts/sizes
    valores_mono_7,          ///< amounts in Courier 7, other text in Helvetica-Bold 9
    digitos_7_texto_8,       ///< texts without letters at 7 points, the rest at 8
    bases_tremidas,          ///< each word on its own baseline, within ±0.45 of the plain one
    deslocamentos_subponto,  ///< each text object's baseline off by a fraction of a point
    palavra_a_palavra,       ///< each word its own text object, no blank glyphs
    palavras_tremidas_1,     ///< word by word, no blanks, each baseline within ±1 point (seed 1)
    palavras_tremidas_2,     ///< the same with another jitter (seed 2)
    cabecalho_desalinhado,   ///< headers' label, tax id and name on baselines up to 3 apart
    negrito_falso,           ///< every text drawn twice, the second 0.3 points to the right
    sem_mapeamento,          ///< accented letters in a font without a text mapping (U+FFFD)
    curvas,                  ///< every text replaced by outlines: no text at all
};

struct descricao_variante {
    variante v;
    const char* nome;
    /// False for the variants whose reading differs by design (sem_mapeamento, curvas).
    bool mesma_leitura;
};

/// Every variant, simples first.
std::span<const descricao_variante> variantes();

/// Writes `paginas` drawn as `v` at `caminho`, the same bytes for the same input. Throws
/// std::runtime_error as gravar_pdf does, and when a font the variant needs is missing
/// (truetype_embutida reads DejaVu Sans from the system's fonts).
void gravar_variante(const std::string& caminho, const std::vector<pagina>& paginas, variante v);

/// Where truetype_embutida takes its font from; empty when the system has none.
std::string fonte_truetype();

}  // namespace velmora::sintetico
