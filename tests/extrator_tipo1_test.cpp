/*
 * Checks how the text lines of a payment report become supplier records and printed totals. The
 * extractor carries state from line to line: a header sets or clears the current supplier, an
 * allocation line leaves a description pending, a dated line adds an amount and a total line adds
 * to that supplier's printed total. The order of the lines in each test is therefore part of the
 * case. Many tests go through extrair_com_rastro, which also returns the diagnostic trace, so they
 * can check how a single line was classified.
 */
#include "extracao/extrator_tipo1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/datas.h"
#include "base/erro.h"
#include "base/re.h"
#include "base/texto.h"
#include "extracao/acumulacao.h"
#include "extracao/extrator_tipo1_interno.h"

namespace {

namespace tipo1 = velmora::extrator_tipo1;
using testing::HasSubstr;
using testing::ThrowsMessage;
using velmora::fornecedor;
using velmora::resultado_extracao;
using velmora::teste::ler_arquivo;
using velmora::teste::pasta_temporaria;

// The headers below are built from these two ids, so they must stay defined first: strings at this
// level are initialised in the order they are written.
const std::string CNPJ_A = "12.345.678/0001-90";
const std::string CNPJ_B = "98.765.432/0001-10";
const std::string CABECALHO_A = "Cod: 1 EMPRESA A CNPJ/CPF " + CNPJ_A;
const std::string CABECALHO_B = "Cod: 2 EMPRESA B CNPJ/CPF " + CNPJ_B;
// An 11-digit id, which marks an individual: after this header there is no current supplier.
const std::string CABECALHO_CPF = "Cod: 3 FULANO DE TAL CNPJ/CPF 123.456.789-01";

// What one diagnostic run leaves: the result, the content of the trace file and what was printed.
struct extracao_com_rastro {
    resultado_extracao resultado;
    std::string rastro;
    std::string saida;
};

/// Runs the extractor in diagnostic mode inside a scratch folder.
extracao_com_rastro extrair_com_rastro(const std::vector<std::string>& linhas) {
    // Must live until the return value is built, since rastro.txt is read in the return statement
    // and is gone with the folder.
    pasta_temporaria pasta;
    testing::internal::CaptureStdout();
    auto r = tipo1::extrair_fornecedores(linhas, true, "rastro.txt");
    std::string saida = testing::internal::GetCapturedStdout();
    // Whatever the lines, every record and printed total is what its origins sum to.
    EXPECT_EQ(velmora::acumulacao::divergencia_de_contribuicoes(r), "");
    return {std::move(r), ler_arquivo("rastro.txt"), std::move(saida)};
}

/// The trace line of input line `indice` (below 10000), or "" when it left none.
std::string linha_do_rastro(const std::string& rastro, std::size_t indice) {
    std::string n = std::to_string(indice);
    // Pads to four digits, so 7 becomes "0007". With five digits the unsigned subtraction would
    // wrap round, hence the limit on `indice`.
    n.insert(0, 4 - n.size(), '0');
    const std::string inicio = "[" + n + "] ";
    std::size_t pos = 0;
    while (pos < rastro.size()) {
        const std::size_t fim = rastro.find('\n', pos);
        std::string linha = rastro.substr(pos, fim - pos);
        // Only the start of the line counts, so the same characters quoted further along in
        // another trace line do not match.
        if (linha.rfind(inicio, 0) == 0) return linha;
        // The last line may have no line break. Going on would add 1 to npos, which gives 0, and
        // the search would start again without end.
        if (fim == std::string::npos) break;
        pos = fim + 1;
    }
    return {};
}

// Arguments in the order of the fields of `fornecedor`. Keys of totais_pdf take the id first and
// the name second.
fornecedor reg(const std::string& empresa, const std::string& cnpj, const std::string& servico,
               double valor) {
    return {empresa, cnpj, servico, valor};
}

// --- Amount texts -----------------------------------------------------------------------

TEST(extrator_tipo1, str_para_float_le_valores_brasileiros) {
    // Dots group thousands and the comma marks the decimals, so "1.234,56" is 1234.56.
    const struct {
        const char* texto;
        double esperado;
    } casos[] = {
        {"0,00", 0.0},
        {"10,00", 10.0},
        {"1.234,56", 1234.56},
        {"-1.234,56", -1234.56},
        {"12345,67", 12345.67},
        {"1.234.567.890,12", 1234567890.12},
        {"\u0661\u0662,\u0665\u0660", 12.5},  // Arabic-Indic digits count by their value
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // Exact comparison: the value read must be the very double that the literal gives.
        EXPECT_EQ(tipo1::_str_para_float(c.texto), c.esperado);
    }
}

TEST(extrator_tipo1, valor_fora_do_alcance_de_um_double_e_erro) {
    // Four hundred nines make a number near 1e400, while a double ends near 1.8e308.
    const std::string enorme = std::string(400, '9') + ",00";
    EXPECT_THAT([&] { tipo1::_str_para_float(enorme); },
                ThrowsMessage<velmora::erro>(HasSubstr("Valor fora do alcance")));
    const std::vector<std::string> linhas{CABECALHO_A, "01/02/2021 SERVICOS GERAIS " + enorme};
    // The same error has to come out of a whole extraction, not turn into a line without an
    // amount.
    EXPECT_THAT([&] { tipo1::extrair_fornecedores(linhas); },
                ThrowsMessage<velmora::erro>(HasSubstr("Valor fora do alcance")));
}

TEST(extrator_tipo1, soma_que_estoura_e_erro) {
    const std::string quase_maximo = "1" + std::string(307, '0') + ",00";  // 1e307
    std::vector<std::string> linhas{CABECALHO_A};
    // Each amount is readable alone. Seventeen of them make 1.7e308, which still fits; the
    // eighteenth passes the largest double, so twenty are enough. The message names the supplier
    // whose sum overflowed.
    for (int i = 0; i < 20; ++i) linhas.push_back("01/02/2021 SERVICOS GERAIS " + quase_maximo);
    EXPECT_THAT([&] { tipo1::extrair_fornecedores(linhas); },
                ThrowsMessage<velmora::erro>(HasSubstr("EMPRESA A")));
}

// --- Description heuristic --------------------------------------------------------------

TEST(extrator_tipo1, extrair_descricao) {
    // Dates, codes and amounts are left out, and the longest remaining run of capitals is the
    // description. In "ABCDE 1 FGHIJ" both runs have five letters and the first is kept; with
    // "FGHIJK" the second has six and wins. The minimum of five does not apply to the text
    // returned: "AB CD EF" comes back as "EF".
    const struct {
        const char* linha;
        // nullopt means that no run qualified. A dated line then falls back on the pending
        // description, or on "SEM DESCRIÇÃO" if there is none.
        std::optional<std::string> esperado;
    } casos[] = {
        {"01/02/2021 12345 OR 3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM 03932 1.234,56",
         "CAPATAZIA, ESTIVA E PESAGEM"},
        {"01/02/2021 123 NF SERVICOS DE LIMPEZA 10,00", "SERVICOS DE LIMPEZA"},
        {"01/02/2021 AB CD EF 10,00", "EF"},
        {"01/02/2021 PESAGEM03932 10,00", "PESAGEM"},
        {"01/02/2021 DE SERVICOS 1.234,56 TAXA EXTRA 5,00", "SERVICOS , TAXA EXTRA"},
        // An amount without thousands dots leaves its comma behind the same way.
        {"01/02/2021 LIMPEZA 12345,67 PREDIAL", "LIMPEZA , PREDIAL"},
        // A one-digit amount leaves its digit, which ends the candidate; the first of two
        // equally long candidates wins.
        {"01/02/2021 LIMPEZA 5,00 PREDIAL", "LIMPEZA"},
        {"01/02/2021 ABCDE 1 FGHIJ 10,00", "ABCDE"},
        {"01/02/2021 ABCDE 1 FGHIJK 10,00", "FGHIJK"},
        // OR and GL are dropped as whole words only.
        {"01/02/2021 SERVICO OR LIMPEZA GL 10,00", "SERVICO LIMPEZA"},
        {"3.3.90.39.99 DOTAÇÃO ORÇAMENTÁRIA", "DOTAÇÃO ORÇAMENTÁRIA"},
        {"01/02/2021 DE E NF SERVIÇOS GERAIS", "SERVIÇOS GERAIS"},
        {"01/02/2021 SERVICOS \u00a0  DE\tLIMPEZA 10,00", "SERVICOS DE LIMPEZA"},
        {"01/02/2021 LIMPEZA-PREDIAL/VIGIA 10,00", "LIMPEZA-PREDIAL/VIGIA"},
        {"01/02/2021 LIMPEZA / 10,00", "LIMPEZA"},           // separators without a capital after
        {"01/02/2021 Manutenção PREDIAL 10,00", "PREDIAL"},  // lower case ends a word
        {"01/02/2021 ABCD, 10,00", std::nullopt},            // shorter than 5
        {"01/02/2021 serviços de limpeza 10,00", std::nullopt},
        {"01/02/2021 12345 10,00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        EXPECT_EQ(tipo1::_extrair_descricao(c.linha), c.esperado);
    }
}

// --- Headers ----------------------------------------------------------------------------

TEST(extrator_tipo1, cabecalhos) {
    // Each header stands between a current supplier and one transaction, so the table
    // shows who gets the amount: the header's supplier, the previous one, or nobody.
    const std::string anterior = "Cod: 1 ANTERIOR LTDA CNPJ/CPF 11.111.111/0001-11";
    // Third of the three lines, so its trace has index 2 and the header under test has index 1.
    const std::string transacao = "01/02/2021 SERVICOS DE LIMPEZA 10,00";
    // In these cases an id of 11 characters or more that does not start as a CNPJ clears the
    // supplier, as an individual's does. A shorter one, such as the ten digits 1234567890, is
    // taken for noise, and the supplier is kept under an id made from its name.
    const struct {
        std::string cabecalho;
        // May point into CNPJ_A, which lives as long as the program.
        const char* cnpj;  ///< nullptr: the supplier is skipped
        const char* empresa;
        // Whether the id was made up from the name and so must appear in empresas_sem_cnpj.
        bool sintetico;
        // The expected trace line without its "[0001] " prefix.
        std::string rastro;
    } casos[] = {
        {CABECALHO_CPF, nullptr, nullptr, false,
         "CPF-SKIP  | 123.456.789-01 (ignorado — credor zerado)"},
        {"Cod: 3 FULANO CNPJ/CPF 12345678901", nullptr, nullptr, false,
         "CPF-SKIP  | 12345678901 (ignorado — credor zerado)"},
        {"Cod: 3 EMPRESA X CNPJ/CPF 12.345.678/0001-9", nullptr, nullptr, false,
         "CPF-SKIP  | 12.345.678/0001-9 (ignorado — credor zerado)"},
        {"Cod: 3 FULANO CNPJ/CPF 123,456/789", nullptr, nullptr, false,  // "," and "/" count
         "CPF-SKIP  | 123,456/789 (ignorado — credor zerado)"},
        {"Cod: 3 EMPRESA Z CNPJ/CPF 1234567890", "SEM-CNPJ-EMPRESA Z", "EMPRESA Z", true,
         "CREDOR    | SEM CNPJ (ruído: 1234567890) | EMPRESA Z"},
        {"Cod: 3 EMPRESA Z CNPJ/CPF 0,00", "SEM-CNPJ-EMPRESA Z", "EMPRESA Z", true,
         "CREDOR    | SEM CNPJ (ruído: 0,00) | EMPRESA Z"},
        {"Cod: 3 EMPRESA Z CNPJ/CPF -", "SEM-CNPJ-EMPRESA Z", "EMPRESA Z", true,
         "CREDOR    | SEM CNPJ (ruído: -) | EMPRESA Z"},
        {"Cod: 123 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90,00", "12.345.678/0001-90,00",
         "EMPRESA X LTDA", false, "CREDOR    | 12.345.678/0001-90,00 | EMPRESA X LTDA"},
        {"Cod: 123 EMPRESA Y CNPJ/CPF", "SEM-CNPJ-EMPRESA Y", "EMPRESA Y", true,
         "CREDOR    | SEM CNPJ | EMPRESA Y"},
        {"Cod: 9 EMPRESA\u00a0\u00a0SEM   ID CNPJ/CPF  ", "SEM-CNPJ-EMPRESA SEM ID",
         "EMPRESA SEM ID", true, "CREDOR    | SEM CNPJ | EMPRESA SEM ID"},
        // Not a header: the previous supplier stays current.
        {"Cod: 123 EMPRESA Y CNPJ/CPF ABC", "11.111.111/0001-11", "ANTERIOR LTDA", false,
         "-         | Cod: 123 EMPRESA Y CNPJ/CPF ABC"},
        {"Cod: 123 2 IRMAOS LTDA CNPJ/CPF " + CNPJ_A, CNPJ_A.c_str(), "IRMAOS LTDA", false,
         "CREDOR    | " + CNPJ_A + " | IRMAOS LTDA"},
        {"Cod: 55   EMPRESA   W   CNPJ/CPF   " + CNPJ_A, CNPJ_A.c_str(), "EMPRESA W", false,
         "CREDOR    | " + CNPJ_A + " | EMPRESA W"},
        {"cod: 7 empresa v cnpj/cpf " + CNPJ_A + " PÁG. 2", CNPJ_A.c_str(), "empresa v", false,
         "CREDOR    | " + CNPJ_A + " | empresa v"},
        // A header is recognised before the date rule on its line.
        {"01/02/2021 Cod: 8 EMPRESA U CNPJ/CPF " + CNPJ_A, CNPJ_A.c_str(), "EMPRESA U", false,
         "CREDOR    | " + CNPJ_A + " | EMPRESA U"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cabecalho);
        const auto e = extrair_com_rastro({anterior, c.cabecalho, transacao});
        EXPECT_EQ(linha_do_rastro(e.rastro, 1), "[0001] " + c.rastro);
        if (!c.cnpj) {
            EXPECT_TRUE(e.resultado.registros.empty());
            // The amount must not fall to ANTERIOR LTDA: a skipped header ends the previous
            // supplier.
            EXPECT_THAT(linha_do_rastro(e.rastro, 2), HasSubstr("sem credor ativo"));
            // `empresa` is null too in these cases, and building a std::string from it below would
            // be undefined.
            continue;
        }
        // The whole list is compared, so this also shows that no other supplier received part of
        // the amount.
        EXPECT_EQ(e.resultado.registros,
                  (std::vector<fornecedor>{reg(c.empresa, c.cnpj, "SERVICOS DE LIMPEZA", 10.0)}));
        const std::set<std::string> sinteticos =
            c.sintetico ? std::set<std::string>{c.cnpj} : std::set<std::string>{};
        EXPECT_EQ(e.resultado.empresas_sem_cnpj, sinteticos);
    }
}

// A printed total under an individual is dropped along with the transactions, and the next valid
// header starts afresh.
TEST(extrator_tipo1, credor_cpf_ignorado_ate_o_proximo_cabecalho) {
    const auto r = tipo1::extrair_fornecedores({
        CABECALHO_CPF,
        "01/02/2021 SERVICOS DE LIMPEZA 10,00",
        "TOTAL DO FORNECEDOR 10,00",
        CABECALHO_A,
        "01/02/2021 SERVICOS DE LIMPEZA 20,00",
    });
    EXPECT_EQ(r.registros,
              (std::vector<fornecedor>{reg("EMPRESA A", CNPJ_A, "SERVICOS DE LIMPEZA", 20.0)}));
    EXPECT_EQ(r.totais_pdf.size(), 0u);
}

TEST(extrator_tipo1, registros_por_chave_na_ordem_da_primeira_aparicao) {
    // The same supplier again on a new page adds to what it had; another CNPJ under the
    // same name is another record.
    const auto r = tipo1::extrair_fornecedores({
        CABECALHO_A,
        "01/02/2021 SERVICOS DE LIMPEZA 10,00",
        CABECALHO_A,
        "02/02/2021 SERVICOS DE LIMPEZA 5,00",
        "Cod: 2 EMPRESA A CNPJ/CPF " + CNPJ_B,
        "03/02/2021 SERVICOS DE LIMPEZA 1,00",
        CABECALHO_A,
        "04/02/2021 VIGILANCIA ARMADA 2,00",
    });
    // 10 + 5 = 15 for the first key, although a repeated header stands between the two amounts.
    // The CNPJ_B record comes second because its key was seen before VIGILANCIA ARMADA: records of
    // one supplier are not kept together.
    EXPECT_EQ(r.registros, (std::vector<fornecedor>{
                               reg("EMPRESA A", CNPJ_A, "SERVICOS DE LIMPEZA", 15.0),
                               reg("EMPRESA A", CNPJ_B, "SERVICOS DE LIMPEZA", 1.0),
                               reg("EMPRESA A", CNPJ_A, "VIGILANCIA ARMADA", 2.0),
                           }));
}

// --- Transactions -----------------------------------------------------------------------

TEST(extrator_tipo1, valor_e_descricao_da_transacao) {
    // When a line has several amounts, the last one counts: "1.000,00 12,50" adds 12.5. A line
    // that starts with a date is a transaction even if it also holds an allocation code or the
    // words of a total. An amount with too many or too few decimals is not cut to fit; the line
    // just has no amount.
    const struct {
        const char* linha;
        const char* servico;  ///< nullptr: nothing is added
        double valor;
    } casos[] = {
        {"01/02/2021 SERVICOS DE LIMPEZA 12345,67", "SERVICOS DE LIMPEZA", 12345.67},
        {"01/02/2021 SERVICOS DE LIMPEZA 1.000,00 12,50", "SERVICOS DE LIMPEZA", 12.5},
        {"01/02/2021 SERVICOS DE LIMPEZA -1.234,56", "SERVICOS DE LIMPEZA", -1234.56},
        {"01/02/2021 SERVICOS DE LIMPEZA 1.234.567.890,12", "SERVICOS DE LIMPEZA", 1234567890.12},
        {"01/02/2021 3.3.90.39.99 SERVICOS 10,00", "SERVICOS", 10.0},  // a date wins
        {"01/02/2021 LIMPEZA TOTAL DO FORNECEDOR 1.234,56", "LIMPEZA TOTAL DO FORNECEDOR", 1234.56},
        {"01/02/2021 SERVICOS DE LIMPEZA \u0661\u0662,\u0665\u0660", "SERVICOS DE LIMPEZA", 12.5},
        {"01/02/2021 ABCD, 10,00", "SEM DESCRIÇÃO", 10.0},
        {"01/02/2021 serviços de limpeza 10,00", "SEM DESCRIÇÃO", 10.0},
        {"01/02/2021 SERVICOS DE LIMPEZA 1.234,567", nullptr, 0},  // runs on: no amount
        {"01/02/2021 SERVICOS DE LIMPEZA 10,0", nullptr, 0},
        {"1/02/2021 SERVICOS DE LIMPEZA 10,00", nullptr, 0},  // no date: amounts never added
        {"PAGO EM 01/02/2021 SERVICOS DE LIMPEZA 10,00", nullptr, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        const auto r = tipo1::extrair_fornecedores({CABECALHO_A, c.linha});
        if (!c.servico) {
            EXPECT_TRUE(r.registros.empty());
        } else {
            EXPECT_EQ(r.registros,
                      (std::vector<fornecedor>{reg("EMPRESA A", CNPJ_A, c.servico, c.valor)}));
        }
        // Holds for the line containing "TOTAL DO FORNECEDOR" as well, since its date makes it a
        // transaction.
        EXPECT_EQ(r.totais_pdf.size(), 0u);
    }
}

TEST(extrator_tipo1, linhas_antes_do_primeiro_cabecalho_nada_somam) {
    const auto e = extrair_com_rastro({
        "01/02/2021 SERVICOS DE LIMPEZA 10,00",
        "TOTAL DO FORNECEDOR 10,00",
        "3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM",
        CABECALHO_A,
        "01/02/2021 0001 20,00",
    });
    // "SEM DESCRIÇÃO" shows that the allocation line read before any header left nothing pending.
    // Had it done so, this transaction would carry CAPATAZIA, ESTIVA E PESAGEM.
    EXPECT_EQ(e.resultado.registros,
              (std::vector<fornecedor>{reg("EMPRESA A", CNPJ_A, "SEM DESCRIÇÃO", 20.0)}));
    EXPECT_EQ(e.resultado.totais_pdf.size(), 0u);
    // A "-" in the trace marks a line that no rule took.
    EXPECT_EQ(linha_do_rastro(e.rastro, 2),
              "[0002] -         | 3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM");
}

// A pending description is used up by the next transaction of an active supplier, whether or not
// that line needs it or has an amount. A second allocation line read before then takes the place
// of the first.
TEST(extrator_tipo1, descricao_pendente_serve_uma_transacao) {
    const auto e = extrair_com_rastro({
        CABECALHO_A,
        "3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM",
        "01/02/2021 0001 100,00",  // takes the pending description
        "01/02/2021 0002 50,00",   // nothing pending any more
        "3.3.90.39.99 LIMPEZA PREDIAL",
        "3.3.90.39.98 VIGILANCIA ARMADA",        // replaces the one before
        "01/02/2021 0003 SERVICOS GERAIS 7,00",  // own description; the pending one is dropped
        "01/02/2021 0004 8,00",
        "3.3.90.39.99 MANUTENCAO",
        "01/02/2021 0005",  // no amount, still clears it
        "01/02/2021 0006 9,00",
        "3.3.90.39.99 OR 01 1.234,56",  // no description: not pending, amount not added
        "01/02/2021 0007 1,00",
    });
    // 68 is 50 + 8 + 9 + 1, the four transactions that found neither a description of their own
    // nor one pending.
    EXPECT_EQ(e.resultado.registros,
              (std::vector<fornecedor>{
                  reg("EMPRESA A", CNPJ_A, "CAPATAZIA, ESTIVA E PESAGEM", 100.0),
                  reg("EMPRESA A", CNPJ_A, "SEM DESCRIÇÃO", 68.0),
                  reg("EMPRESA A", CNPJ_A, "SERVICOS GERAIS", 7.0),
              }));
    EXPECT_EQ(linha_do_rastro(e.rastro, 5), "[0005] DESC-PEND | VIGILANCIA ARMADA");
    // Still traced as a transaction though it adds nothing, which explains why MANUTENCAO is
    // missing from the records.
    EXPECT_EQ(linha_do_rastro(e.rastro, 9),
              "[0009] TRANSAÇÃO | sem valor na linha | 01/02/2021 0005");
    EXPECT_EQ(linha_do_rastro(e.rastro, 11), "[0011] -         | 3.3.90.39.99 OR 01 1.234,56");
}

// Only a transaction with a current supplier uses up the pending description. It outlives a total,
// two headers and a transaction with nobody active, and ends up on the first transaction of
// EMPRESA B.
TEST(extrator_tipo1, descricao_pendente_atravessa_cabecalho_e_total) {
    const auto r = tipo1::extrair_fornecedores({
        CABECALHO_A,
        "01/02/2021 LIMPEZA PREDIAL 10,00",
        "3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM",  // read after A's last transaction
        "TOTAL DO FORNECEDOR 10,00",
        CABECALHO_CPF,
        "01/02/2021 0001 5,00",  // nobody active: ignored, the description stays pending
        CABECALHO_B,
        "01/02/2021 0002 30,00",
    });
    EXPECT_EQ(r.registros, (std::vector<fornecedor>{
                               reg("EMPRESA A", CNPJ_A, "LIMPEZA PREDIAL", 10.0),
                               reg("EMPRESA B", CNPJ_B, "CAPATAZIA, ESTIVA E PESAGEM", 30.0),
                           }));
}

TEST(extrator_tipo1, valor_de_um_bilhao_faz_linha_de_dotacao) {
    // An amount of a billion or more written with dots has enough dotted groups to make an undated
    // line count as an allocation line. Such a line can leave a description, but its amount is not
    // added anywhere. On a line that starts with a date the same amount is an ordinary value.
    const auto e = extrair_com_rastro({
        CABECALHO_A,
        "ABCD 1.234.567.890,12",                 // allocation line without a description
        "ESTIVA GERAL 1234567890,12",            // no dotted groups: not an allocation line
        "PAGAMENTO DE ESTIVA 1.234.567.890,12",  // allocation line with a description
        "01/02/2021 0001 10,00",
        "01/02/2021 0002 20,00",
    });
    EXPECT_EQ(linha_do_rastro(e.rastro, 1), "[0001] -         | ABCD 1.234.567.890,12");
    EXPECT_EQ(linha_do_rastro(e.rastro, 2), "[0002] -         | ESTIVA GERAL 1234567890,12");
    EXPECT_EQ(linha_do_rastro(e.rastro, 3), "[0003] DESC-PEND | PAGAMENTO DE ESTIVA");
    // The first transaction takes the description and the second finds none, which also shows that
    // the two lines before it left nothing pending.
    EXPECT_EQ(e.resultado.registros, (std::vector<fornecedor>{
                                         reg("EMPRESA A", CNPJ_A, "PAGAMENTO DE ESTIVA", 10.0),
                                         reg("EMPRESA A", CNPJ_A, "SEM DESCRIÇÃO", 20.0),
                                     }));
}

// --- Totals and rounding ----------------------------------------------------------------

TEST(extrator_tipo1, totais_impressos) {
    const auto e = extrair_com_rastro({
        CABECALHO_A,
        "TOTAL DO FORNECEDOR 0,10",
        "total do fornecedor 0,20",              // any letter case; summed
        "TOTAL DO FORNECEDOR1.234,56",           // glued to the label: not a total
        "TOTAL DO FORNECEDOR 1.234,567",         // runs on: not a total
        "TOTAL DO FORNECEDOR 1.234.567.890,12",  // a total, never a pending description
        "01/02/2021 0001 1,00",
        CABECALHO_B,
        "TOTAL DO FORNECEDOR 12345,67",
    });
    // One entry per supplier, not one per total line: three of EMPRESA A's lines count and go into
    // a single sum.
    ASSERT_EQ(e.resultado.totais_pdf.size(), 2u);
    const double* a = e.resultado.totais_pdf.procurar({CNPJ_A, "EMPRESA A"});
    const double* b = e.resultado.totais_pdf.procurar({CNPJ_B, "EMPRESA B"});
    // procurar returns a pointer, which is checked here because the lines below read through it.
    ASSERT_TRUE(a && b);
    // Added in the order of the lines. The comparison is exact, so another order of addition could
    // differ in the last bits.
    EXPECT_EQ(*a, 0.1 + 0.2 + 1234567890.12);
    EXPECT_EQ(*b, 12345.67);
    EXPECT_EQ(linha_do_rastro(e.rastro, 3), "[0003] -         | TOTAL DO FORNECEDOR1.234,56");
    EXPECT_EQ(linha_do_rastro(e.rastro, 4), "[0004] -         | TOTAL DO FORNECEDOR 1.234,567");
    // The total of over a billion is taken as a total before the allocation rule can see it;
    // otherwise this record would have a pending description instead of "SEM DESCRIÇÃO".
    EXPECT_EQ(e.resultado.registros,
              (std::vector<fornecedor>{reg("EMPRESA A", CNPJ_A, "SEM DESCRIÇÃO", 1.0)}));
}

TEST(extrator_tipo1, registros_arredondados_uma_vez_e_totais_sem_arredondar) {
    // In binary 0.1 + 0.2 gives 0.30000000000000004. The record is rounded after summing and
    // becomes 0.3, while the printed total keeps the raw sum.
    const auto r = tipo1::extrair_fornecedores({
        CABECALHO_A,
        "01/02/2021 SERVICOS GERAIS 0,10",
        "01/02/2021 SERVICOS GERAIS 0,20",
        "TOTAL DO FORNECEDOR 0,10",
        "TOTAL DO FORNECEDOR 0,20",
    });
    ASSERT_EQ(r.registros.size(), 1u);
    EXPECT_EQ(r.registros[0].valor, 0.3);
    // Makes sure that the two checks around it really tell a rounded sum from an unrounded one.
    ASSERT_NE(0.1 + 0.2, 0.3);
    EXPECT_EQ(*r.totais_pdf.procurar({CNPJ_A, "EMPRESA A"}), 0.1 + 0.2);
}

// --- Trace and output -------------------------------------------------------------------

TEST(extrator_tipo1, rastro_dourado) {
    // One report with each kind of line: text before the first header, blank lines, a header with
    // outer spaces, a pending description, transactions with two, one and no amounts, a total, an
    // individual, and suppliers with a noisy or absent id. The printed total matches the records:
    // 1.234,56 + 12.345,67 + 2.000,00 = 15.580,23.
    const std::vector<std::string> linhas{
        "RELATÓRIO DE PAGAMENTOS POR FORNECEDOR — EXERCÍCIO 2021",
        "01/01/2021 ANTES DO PRIMEIRO CREDOR 5,00",
        "TOTAL DO FORNECEDOR 5,00",
        "",
        "  Cod: 1001 CAPATAZIA BRASIL LTDA CNPJ/CPF 12.345.678/0001-90  ",
        "3.3.90.39.99 CAPATAZIA, ESTIVA E PESAGEM",
        "01/02/2021 0001 10,00 1.234,56",
        "01/02/2021 0002 12345,67",
        "01/02/2021 0003",
        "01/02/2021 0004 SERVIÇOS DE MANUTENÇÃO PREDIAL E CONSERVAÇÃO DE ÁREAS EXTERNAS E INTERNAS "
        "DO EDIFÍCIO SEDE",
        "01/02/2021 0005 SERVIÇOS DE MANUTENÇÃO PREDIAL E CONSERVAÇÃO DE ÁREAS EXTERNAS 2.000,00",
        "TOTAL DO FORNECEDOR 15.580,23",
        "Cod: 2002 FULANO DE TAL CNPJ/CPF 123.456.789-01",
        "Cod: 3003 ESTIVA   NORTE CNPJ/CPF 0,00",
        " \t\u00a0",
        "Cod: 4004 PESAGEM SUL CNPJ/CPF",
        "Observação: os valores desta página incluem retenções já recolhidas em exercícios "
        "anteriores ao corrente",
    };
    const auto e = extrair_com_rastro(linhas);
    // The trace is compared whole with a stored file, so any change to its wording, padding or
    // cutting of long lines needs that file changed as well.
    EXPECT_EQ(e.rastro, ler_arquivo(velmora::teste::fixture("tipo1/rastro.txt")));
    EXPECT_EQ(e.saida, "  -> Debug gravado em: rastro.txt\n");

    // Comes from transaction 0005. The longer text of 0004 has no amount on its line, so it makes
    // no record.
    const std::string servicos = "SERVIÇOS DE MANUTENÇÃO PREDIAL E CONSERVAÇÃO DE ÁREAS EXTERNAS";
    EXPECT_EQ(e.resultado.registros,
              (std::vector<fornecedor>{
                  reg("CAPATAZIA BRASIL LTDA", CNPJ_A, "CAPATAZIA, ESTIVA E PESAGEM", 1234.56),
                  reg("CAPATAZIA BRASIL LTDA", CNPJ_A, "SEM DESCRIÇÃO", 12345.67),
                  reg("CAPATAZIA BRASIL LTDA", CNPJ_A, servicos, 2000.0),
              }));
    EXPECT_EQ(*e.resultado.totais_pdf.procurar({CNPJ_A, "CAPATAZIA BRASIL LTDA"}), 15580.23);
    // Both are listed although neither has a transaction: the header alone is enough to register a
    // made-up id. The run of spaces in "ESTIVA   NORTE" is reduced to one in it.
    EXPECT_EQ(e.resultado.empresas_sem_cnpj,
              (std::set<std::string>{"SEM-CNPJ-ESTIVA NORTE", "SEM-CNPJ-PESAGEM SUL"}));

    // Outside diagnostic mode the same lines give the same result and write nothing.
    pasta_temporaria pasta;
    testing::internal::CaptureStdout();
    const auto sem_rastro = tipo1::extrair_fornecedores(linhas);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sem_rastro.registros, e.resultado.registros);
    // The folder was new before this call, so such a file could only have come from it.
    EXPECT_FALSE(std::filesystem::exists("debug_tipo1.txt"));
}

TEST(extrator_tipo1, entrada_vazia) {
    // With no lines the trace file is still created, empty, and its path is still announced.
    const auto e = extrair_com_rastro({});
    EXPECT_TRUE(e.resultado.registros.empty());
    EXPECT_TRUE(e.resultado.totais_pdf.empty());
    EXPECT_TRUE(e.resultado.empresas_sem_cnpj.empty());
    EXPECT_EQ(e.rastro, "");
    EXPECT_EQ(e.saida, "  -> Debug gravado em: rastro.txt\n");

    pasta_temporaria pasta;
    // Created beforehand because a trace path in a folder that does not exist is an error, as the
    // next test shows.
    std::filesystem::create_directory("saida");
    velmora::teste::gravar_arquivo("saida/debug_tipo1.txt", "conteúdo de uma execução anterior\n");
    testing::internal::CaptureStdout();
    tipo1::extrair_fornecedores({}, true, "saida/debug_tipo1.txt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  -> Debug gravado em: saida/debug_tipo1.txt\n");
    EXPECT_EQ(ler_arquivo("saida/debug_tipo1.txt"), "");  // an earlier trace is overwritten
}

TEST(extrator_tipo1, rastro_que_nao_pode_ser_criado_e_erro) {
    pasta_temporaria pasta;
    // The lambda captures nothing: CABECALHO_A is a constant at namespace level. The message has
    // to quote the path as it was given.
    EXPECT_THAT([] { tipo1::extrair_fornecedores({CABECALHO_A}, true, "nao/existe/rastro.txt"); },
                ThrowsMessage<velmora::erro>(HasSubstr("nao/existe/rastro.txt")));
}

TEST(extrator_tipo1, assinatura_do_layout) {
    // The pattern may match anywhere in a line and in any letter case, and the space after "Cod:"
    // is optional. It needs a number after "Cod:" and a name between that number and the label;
    // the two refused lines lack one each.
    const velmora::re::padrao assinatura(tipo1::ASSINATURA_TIPO1,
                                         velmora::re::opcao::ignorar_caixa);
    EXPECT_TRUE(
        assinatura.encontrado("PÁG 1 Cod: 4711 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90"));
    EXPECT_TRUE(assinatura.encontrado("cod:12 EMPRESA Y cnpj/cpf"));
    EXPECT_FALSE(assinatura.encontrado("Cod: EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90"));
    EXPECT_FALSE(assinatura.encontrado("Cod: 4711 CNPJ/CPF 12.345.678/0001-90"));
}

// The labels a line is searched for before the header and total patterns run on it: none of
// their letters matches a character outside ASCII when case is ignored, so a line without the
// label in ASCII can match none of those patterns.
TEST(extrator_tipo1, rotulos_procurados_antes_dos_padroes_nao_tem_par_de_caixa_fora_do_ascii) {
    // The letters and the slash of CNPJ/CPF and TOTAL. A label with other letters would need them
    // added here before a line could be ruled out by searching for it.
    const velmora::re::padrao letras("[cnpjftoal/]", velmora::re::opcao::ignorar_caixa);
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form, so they are passed over.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s;
        velmora::texto::anexar(s, c);
        // Stops at the first pair found and names its code point in hexadecimal.
        ASSERT_FALSE(letras.encontrado(s)) << "U+" << std::hex << static_cast<unsigned>(c);
    }
    // The search would see such a pair: K has one, the Kelvin sign.
    EXPECT_TRUE(velmora::re::padrao("k", velmora::re::opcao::ignorar_caixa).encontrado("\u212A"));
}

}  // namespace

// Every amount a payment line carries that no record takes is listed out of the calculation,
// with why; the grand total is the document's.
TEST(extrator_tipo1, fora_do_calculo_e_total_geral) {
    using velmora::motivo_fora;
    const std::string cnpj = "11.111.111/0001-11";
    // The numbers beside the lines are their zero-based indices, which is how the result refers to
    // them.
    const std::vector<std::string> linhas = {
        "01/01/2021 ANTES DO PRIMEIRO CREDOR 5,00",         // 0
        "TOTAL DO FORNECEDOR 5,00",                         // 1
        "Cod: 1 ANTERIOR LTDA CNPJ/CPF " + cnpj,            // 2
        "02/01/2021 123 SERVICOS DE LIMPEZA 10,00",         // 3
        "Cod: 2 FULANO DE TAL CNPJ/CPF 123.456.789-01",     // 4: an individual
        "03/01/2021 456 SERVICOS DE LIMPEZA 20,00",         // 5
        "TOTAL DO FORNECEDOR 20,00",                        // 6
        "Cod: 1 ANTERIOR LTDA CNPJ/CPF " + cnpj,            // 7
        "Cod: 3 OUTRA LTDA CNPJ/CPF ' 22.222.222/0001-22",  // 8: no header read
        "04/01/2021 789 SERVICOS DE LIMPEZA 30,00",         // 9: ANTERIOR's still
        "TOTAL GERAL DOS PAGAMENTOS 65,00",                 // 10
    };
    const auto r = velmora::extrator_tipo1::extrair_fornecedores(linhas);
    // 10 from index 3 plus 30 from index 9: the header that could not be read left ANTERIOR LTDA
    // as the current supplier.
    EXPECT_EQ(r.registros,
              (std::vector<fornecedor>{{"ANTERIOR LTDA", cnpj, "SERVICOS DE LIMPEZA", 40.0}}));
    // In the order of the lines: indices 0, 1, 5 and 6.
    ASSERT_EQ(r.fora.size(), 4u);
    EXPECT_EQ(r.fora[0].motivo, motivo_fora::sem_credor);
    EXPECT_EQ(r.fora[0].valor, 5.0);
    EXPECT_EQ(r.fora[0].data, velmora::datas::ler_br("01/01/2021"));
    EXPECT_EQ(r.fora[1].motivo, motivo_fora::total_sem_credor);
    EXPECT_EQ(r.fora[1].linha, 1u);
    // The transaction gets the reason pessoa_fisica because an individual's header was the last
    // one read. The total that follows it is listed as total_sem_credor, the same reason as a
    // total before any header.
    EXPECT_EQ(r.fora[2].motivo, motivo_fora::pessoa_fisica);
    EXPECT_EQ(r.fora[2].linha, 5u);
    EXPECT_EQ(r.fora[2].valor, 20.0);
    EXPECT_EQ(r.fora[3].motivo, motivo_fora::total_sem_credor);
    EXPECT_EQ(r.fora[3].linha, 6u);
    // The quote mark before the id keeps the line from being read as a header. Its index is
    // reported, since the amounts after it go to the previous supplier.
    EXPECT_EQ(r.cabecalhos_ilegiveis, (std::vector<std::size_t>{8}));
    ASSERT_TRUE(r.geral);
    // 5 + 10 + 20 + 30 = 65: the grand total covers the amounts left out as well as those in the
    // records, and it is kept apart from the suppliers' totals.
    EXPECT_EQ(r.geral->valor, 65.0);
    EXPECT_EQ(r.geral->linha, 10u);
}
