#pragma once

// What OCR read, marked where the user signs off: the OBSERVACAO of each record read from a
// page image, and a CNPJ read from one whose check digits do not add up.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/modelo.h"

namespace velmora::marcas_ocr {

/// Appended to the OBSERVACAO of a record read from a page image.
inline const std::string SUFIXO_OCR = " (OCR)";
/// The OBSERVACAO of a record read from a page image whose CNPJ fails its check digits.
inline const std::string CNPJ_INVALIDO = "CNPJ com dígitos verificadores inválidos (OCR)";
/// Between the note a record already has and CNPJ_INVALIDO.
inline const std::string SEPARADOR = "; ";

/// The note of a record read by OCR, given the note it has: empty, "(OCR)" alone (never a
/// note that starts with a blank); else `observacao` + SUFIXO_OCR. With `cnpj_invalido`,
/// CNPJ_INVALIDO alone when the note is empty, else `observacao` + SEPARADOR + CNPJ_INVALIDO
/// (which already says OCR, so SUFIXO_OCR is not added again).
std::string anotar(std::string_view observacao, bool cnpj_invalido);

/// The OCR part at the end of a note made by `anotar`: SEPARADOR + CNPJ_INVALIDO, or
/// CNPJ_INVALIDO alone, or SUFIXO_OCR, or "(OCR)" alone; empty when the note has none.
std::string_view marca(std::string_view observacao);

/// `nova`, the note that replaces `anterior` (a review, "Empresa sem CNPJ"), with the OCR
/// part of `anterior` carried over, so that what OCR read stays marked: the same as
/// anotar(nova, …) would give for that part.
std::string manter_marca(std::string_view nova, std::string_view anterior);

/// What marcar did.
struct marcados {
    std::size_t registros = 0;      ///< rows marked as read by OCR, CNPJ_INVALIDO included
    std::size_t cnpj_invalido = 0;  ///< of those, rows whose CNPJ fails its check digits
};

/// Marks, in the OBSERVACAO of `casada` (one row per record, in the records' order; the
/// column is added when missing), every record that has a contribution read on one of
/// `paginas_ocr` (from 1), as `anotar` does; a CNPJ fails when it is not one of `sem_cnpj`
/// (the synthetic ones) and cnpj::digitos_validos refuses it. A record whose CNPJ fails is
/// also flagged for review (REVISAO "S"), so that the IRRF of an unknown tax id is not
/// signed off unseen. A table without an EMPRESA, CNPJ or SERVIÇO column is left alone.
marcados marcar(tabela& casada, const std::vector<contribuicao>& contribuicoes,
                const std::set<std::size_t>& paginas_ocr, const std::set<std::string>& sem_cnpj);

}  // namespace velmora::marcas_ocr
