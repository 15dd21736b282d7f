// The marks of what OCR read: the notes, and which records they go on.

#include "correspondencia/marcas_ocr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
using marcas_ocr::CNPJ_INVALIDO;

namespace {

// Fixed here so that the marking test can put it both in the starting table and in the expected
// notes, where the mark must follow it unchanged.
const std::string SEM_PAR = "Sem correspondência — revisão manual necessária";

// Goes both ways through the notes: `anotar` builds a marked note, then `marca` and `manter_marca`
// take the mark back out of it. A mark that could be written but not recognised later would be
// lost as soon as the note was replaced.
TEST(marcas_ocr, notas_anotadas_e_mantidas) {
    const struct {
        const char* observacao;
        bool cnpj_invalido;
        std::string esperado;
    } anotacoes[] = {
        {"", false, "(OCR)"},
        {"Sem correspondência — revisão manual necessária", false, SEM_PAR + " (OCR)"},
        {"", true, CNPJ_INVALIDO},
        {"Sem correspondência — revisão manual necessária", true, SEM_PAR + "; " + CNPJ_INVALIDO},
    };
    // An empty note becomes the bare mark. Otherwise "(OCR)" is joined by one space, while the
    // CNPJ text is joined by "; ".
    for (const auto& a : anotacoes) {
        SCOPED_TRACE(std::string(a.observacao) + (a.cnpj_invalido ? " / inválido" : ""));
        const std::string nota = marcas_ocr::anotar(a.observacao, a.cnpj_invalido);
        EXPECT_EQ(nota, a.esperado);
        // The mark is found again whatever note precedes it, and carried onto a new note.
        EXPECT_EQ(marcas_ocr::manter_marca("Empresa sem CNPJ", nota),
                  marcas_ocr::anotar("Empresa sem CNPJ", a.cnpj_invalido));
        // The separator belongs to the old note and must be dropped when the new note is empty: "
        // (OCR)" carried onto "" has to come out as "(OCR)".
        EXPECT_EQ(marcas_ocr::manter_marca("", nota), marcas_ocr::anotar("", a.cnpj_invalido));
    }

    const struct {
        const char* anterior;
        const char* marca;
    } marcas[] = {
        {"", ""},
        {"Empresa sem CNPJ", ""},
        {"Revisado em 01/02/2026", ""},
        {"OCR", ""},
        {"Serviço de OCR", ""},  // a rate table's note may name OCR without being a mark
        {"(OCR)", "(OCR)"},
        {"Revisado em 01/02/2026 (OCR)", " (OCR)"},
        {"CNPJ com dígitos verificadores inválidos (OCR)",
         "CNPJ com dígitos verificadores inválidos (OCR)"},
        {"Revisado em 01/02/2026; CNPJ com dígitos verificadores inválidos (OCR)",
         "; CNPJ com dígitos verificadores inválidos (OCR)"},
    };
    for (const auto& m : marcas) {
        SCOPED_TRACE(m.anterior);
        // The separator is returned as part of the mark, so "Revisado em 01/02/2026 (OCR)" gives "
        // (OCR)" with its leading space.
        EXPECT_EQ(marcas_ocr::marca(m.anterior), m.marca);
        // With no mark to carry, the new note must come through unaltered.
        if (*m.marca == '\0') {
            EXPECT_EQ(marcas_ocr::manter_marca("Revisado em 03/04/2026", m.anterior),
                      "Revisado em 03/04/2026");
        }
    }
}

// Sets the fields that tie a contribution to a table row, plus its page and whether it is a
// printed total. `linha`, `texto` and `valor` are left alone because the marking is checked
// without them.
contribuicao de(std::string cnpj, std::string empresa, std::string servico, std::size_t pagina,
                bool total = false) {
    contribuicao c;
    c.total_impresso = total;
    c.cnpj = std::move(cnpj);
    c.empresa = std::move(empresa);
    c.servico = std::move(servico);
    c.pagina = pagina;
    return c;
}

TEST(marcas_ocr, marca_os_registros_com_algum_valor_de_pagina_lida_por_ocr) {
    // The two ids differ in the last check digit only, so nothing but the digit check can tell
    // their rows apart.
    const std::string BOM = "11.222.333/0001-81", RUIM = "11.222.333/0001-82";
    const std::string SINTETICO = "SEM-CNPJ-JOSEFA";
    tabela t;
    t.colunas = {"EMPRESA", "CNPJ", "SERVIÇO", "VALOR", "REVISAO", "OBSERVACAO"};
    const auto linha = [](std::string e, std::string c, std::string s, std::string rev,
                          celula obs) { return std::vector<celula>{e, c, s, 10.0, rev, obs}; };
    t.linhas = {
        linha("A LTDA", BOM, "LIMPEZA", "N", std::string()),  // page 1 only: text
        linha("A LTDA", BOM, "VIGILANCIA", "N", celula{}),    // pages 1 and 2
        linha("B SA", RUIM, "LIMPEZA", "N", std::string()),   // page 2, wrong check digit
        linha("B SA", RUIM, "XYZ", "S", SEM_PAR),             // page 2, unmatched
        linha("JOSEFA", SINTETICO, "LIMPEZA", "N", SEM_PAR),  // page 2, no tax id printed
        linha("C ME", RUIM, "LIMPEZA", "N", std::string()),   // only its total on page 2
    };
    const std::vector<contribuicao> cs = {
        de(BOM, "A LTDA", "LIMPEZA", 1),    de(BOM, "A LTDA", "VIGILANCIA", 1),
        de(BOM, "A LTDA", "VIGILANCIA", 2), de(RUIM, "B SA", "LIMPEZA", 2),
        de(RUIM, "B SA", "XYZ", 2),         de(SINTETICO, "JOSEFA", "LIMPEZA", 2),
        de(RUIM, "C ME", "LIMPEZA", 1),     de(RUIM, "C ME", "", 2, true),
    };

    tabela sem_ocr = t;
    // With no OCR pages the table must stay identical, even the rows with a wrong CNPJ: the check
    // digits count only for records read by OCR.
    EXPECT_EQ(marcas_ocr::marcar(sem_ocr, cs, {}, {SINTETICO}).registros, 0u);
    EXPECT_EQ(sem_ocr, t);

    // Rows 1 to 4 have an amount on page 2, hence 4 records; rows 2 and 3 of those carry the wrong
    // CNPJ, hence 2. Row 4 is not counted as invalid because its id is listed as synthetic, and
    // row 5 is left out because only a printed total ties it to page 2.
    const marcas_ocr::marcados m = marcas_ocr::marcar(t, cs, {2}, {SINTETICO});
    EXPECT_EQ(m.registros, 4u);
    EXPECT_EQ(m.cnpj_invalido, 2u);
    const struct {
        std::string revisao;
        celula observacao;
    } esperado[] = {
        {"N", std::string()},      {"N", std::string("(OCR)")},
        {"S", CNPJ_INVALIDO},      {"S", SEM_PAR + "; " + CNPJ_INVALIDO},
        {"N", SEM_PAR + " (OCR)"}, {"N", std::string()},
    };
    ASSERT_EQ(t.n_linhas(), std::size(esperado));
    for (std::size_t i = 0; i < t.n_linhas(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.linhas[i][1], celula{i < 2 ? BOM : i == 4 ? SINTETICO : RUIM});  // kept
        // A wrong CNPJ raises the review flag from "N" to "S". Being read by OCR does not raise it
        // by itself, as rows 1 and 4 show.
        EXPECT_EQ(t.linhas[i][4], celula{esperado[i].revisao});
        EXPECT_EQ(t.linhas[i][5], esperado[i].observacao);
    }
}

}  // namespace
