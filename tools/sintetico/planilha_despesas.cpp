/*
 * Builds a table of made-up 2021 expenses and saves it as a workbook. Each row draws a creditor,
 * nature, amount, date and invoice number from one generator seeded by the options, so the same
 * seed and row count repeat the same table. The sign of the creditor's root then decides both the
 * tax id format and the nature. Saving generates the table, turns it into a sheet, fits the column
 * widths and only then writes the file.
 */
#include "planilha_despesas.h"

#include <iterator>

#include "comum.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::sintetico {

namespace {

struct credor_despesa {
    const char* nome;
    long long raiz;  ///< root of the tax id; negative for an individual (CPF)
};

// The eight companies come first, in the order of NATUREZAS, because a row pairs them by index;
// the individuals go last and don't use that pairing.
const credor_despesa CREDORES[] = {
    {"LIMPEZA PRIMAVERA SERVIÇOS LTDA", 12345678},
    {"DISTRIBUIDORA DE ALIMENTOS VALE VERDE LTDA", 23456789},
    {"TECNOLOGIA ANDORINHA SISTEMAS LTDA", 34567890},
    {"POSTO DE COMBUSTÍVEIS RIO CLARO LTDA", 45678901},
    {"LOCADORA DE MÁQUINAS SERRA AZUL LTDA", 56789012},
    {"TELEFONIA REGIONAL NORTE S.A.", 67890123},
    {"PAPELARIA E LIVRARIA CENTRAL LTDA", 78901234},
    {"CONSULTORIA PEREIRA & ASSOCIADOS LTDA", 89012345},
    {"MARIA DAS DORES PEREIRA", -123456789},
    {"JOSÉ CARLOS DA SILVA", -234567890},
};

const char* const NATUREZAS[] = {
    "3.3.90.39.78 - Limpeza e conservação",
    "3.3.90.30.07 - Gêneros de alimentação",
    "3.3.90.40.06 - Locação de softwares",
    "3.3.90.30.01 - Combustíveis e lubrificantes automotivos",
    "3.3.90.39.12 - Locação de máquinas e equipamentos",
    "3.3.90.40.13 – Serviços de telecomunicações",
    "3.3.90.30.16 - Material de expediente",
    "3.3.90.35.01 - Consultoria técnica",
};

const char* const NATUREZA_PF = "3.3.90.36.06 - Serviços técnicos profissionais";

}  // namespace

tabela gerar_despesas(const opcoes_despesas& opcoes) {
    // Every draw advances this one sequence, so adding, removing or reordering draws changes the
    // rows produced for a given seed.
    sorteio s(opcoes.semente);
    tabela t;
    // The cells below are appended in this same order; a new column needs its cell at the matching
    // position.
    t.colunas = {"Data",      "Empenho",   "Credor", "CPF/CNPJ", "Natureza da despesa",
                 "Histórico", "Valor (R$)"};
    // With zero or negative `linhas` the table keeps its headings and has no rows.
    for (int i = 0; i < opcoes.linhas; ++i) {
        const auto k = static_cast<std::size_t>(s.entre(0, std::size(CREDORES) - 1));
        const credor_despesa& c = CREDORES[k];
        const bool pessoa_fisica = c.raiz < 0;
        // Each company sells one thing, mostly, and now and then something else.
        const std::size_t n = s.chance(5)
                                  ? static_cast<std::size_t>(s.entre(0, std::size(NATUREZAS) - 1))
                                  : k % std::size(NATUREZAS);
        // Whole cents, from 10,00 to 25.000,00, feed both the text and the numeric form of the
        // amount.
        const long long centavos = s.entre(1'000, 2'500'000);
        // Stopping at 28 keeps the date valid in every month, February included.
        const long long dia = s.entre(1, 28);
        const long long mes = s.entre(1, 12);
        const long long nf = s.entre(100, 99999);
        std::vector<celula> linha;
        linha.emplace_back(zeros(dia, 2) + "/" + zeros(mes, 2) + "/2021");
        // Numbered by row, not drawn, so commitments don't repeat: the first is 2021NE000001.
        linha.emplace_back("2021NE" + zeros(i + 1, 6));
        linha.emplace_back(std::string(c.nome));
        // The minus sign is only a marker and is removed first: -123456789 reaches `cpf` as
        // 123456789.
        linha.emplace_back(pessoa_fisica ? cpf(-c.raiz) : cnpj(c.raiz));
        linha.emplace_back(std::string(pessoa_fisica ? NATUREZA_PF : NATUREZAS[n]));
        linha.emplace_back("PAGAMENTO NF " + std::to_string(nf));
        // Some exports carry the amount as text in Brazilian notation.
        if (i % 7 == 3)
            linha.emplace_back(valor_texto(centavos));
        else
            linha.emplace_back(static_cast<double>(centavos) / 100.0);
        t.linhas.push_back(std::move(linha));
    }
    return t;
}

void gravar_despesas(const std::string& caminho, const opcoes_despesas& opcoes) {
    xlsx::aba a = xlsx::aba_de_tabela("Despesas", gerar_despesas(opcoes));
    xlsx::ajustar_larguras(a);
    xlsx::salvar(caminho, {a});
}

}  // namespace velmora::sintetico
