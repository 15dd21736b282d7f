/*
 * Feeds lists of report lines to extrair_fornecedores and compares what comes back with expected
 * records, printed totals, identifiers made up for creditors without a CNPJ, amounts left out and
 * the grand total. Small hand-written reports run through one parameterised test, while separate
 * tests cover the debug trace, numbers too large for a double and whole generated reports. The
 * generated reports carry their own expected result, so the generator is itself tested for
 * repeatability and for holding the situations that matter. Tests involving the trace file set up
 * a temporary folder first and capture standard output around the call.
 */
#include "extracao/extrator_tipo2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apoio.h"
#include "base/datas.h"
#include "base/erro.h"
#include "base/texto.h"
#include "extracao/acumulacao.h"
#include "relatorio_tipo2.h"

using testing::HasSubstr;
using testing::ThrowsMessage;
using velmora::fornecedor;
using velmora::resultado_extracao;
using velmora::extrator_tipo2::extrair_fornecedores;

namespace {

// These constants must stay above CASOS, because its rows copy them during static initialisation,
// which runs from top to bottom within a file. The CNPJ keeps its punctuation, since records and
// total keys are expected to hold it just as the header prints it.
const std::string ACME = "12.345.678/0001-90";
const std::string BETA = "98.765.432/0001-10";
// The name after the CNPJ has to stay equal to the one in acme(), because the expected records are
// built there and not from this line.
const std::string HEADER_ACME = "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA";
const std::string HEADER_BETA = "Credor.........: 98.765.432/0001-10 BETA COMERCIO ME";
const std::string LIMPEZA = "LIMPEZA E CONSERVACAO";
const std::string COPIAS = "SERVICOS DE COPIAS";
// A service line is a dotted code of five groups followed by a description. The expected service
// is the description alone, so the tail must match LIMPEZA.
const std::string DOT_LIMPEZA = "3.3.90.39.78 LIMPEZA E CONSERVACAO";
const std::string DOT_COPIAS = "3.3.90.39.83 SERVICOS DE COPIAS";

using totais = std::vector<std::pair<std::pair<std::string, std::string>, double>>;

// One row of the table. Rows are filled by position, so reordering or inserting a field shifts
// every initialiser in CASOS.
struct caso {
    std::string nome;
    std::vector<std::string> linhas;
    // Order counts: a record stands where its supplier and service first appeared, and later
    // amounts join it there. In the row where ACME returns after BETA, the final 30,00 goes back
    // to the first record, giving 10 + 30 = 40, and no fifth record is made.
    std::vector<fornecedor> registros;
    // Keyed by identifier and then name, the reverse of the order in fornecedor. The amounts are
    // compared as exact doubles, which is why one row expects 0.1 + 0.2 here but 0.30 in its
    // record: in binary floating point those are two different numbers.
    totais totais_pdf;
    // Holds the made-up identifiers, "SEM-CNPJ-" followed by the name with its inner spaces
    // collapsed, and not the bare names.
    std::set<std::string> sem_cnpj;
};

// Fixes name and CNPJ so that a row shows just what varies. A row about another name under the
// same CNPJ has to spell its record out in full.
fornecedor acme(const std::string& servico, double valor) {
    return {"ACME SERVICOS LTDA", ACME, servico, valor};
}
fornecedor beta(const std::string& servico, double valor) {
    return {"BETA COMERCIO ME", BETA, servico, valor};
}

// GoogleTest builds the test name from this text, so each nome must be unique and use only ASCII
// letters, digits and underscores. An accent or a space in it would be rejected.
std::string nome_do_caso(const testing::TestParamInfo<caso>& info) {
    return info.param.nome;
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of caso.
// Without it, a failing row would be printed as raw bytes.
void PrintTo(const caso& c, std::ostream* os) {
    *os << c.nome;
}

// Each row is one way a report can be read wrongly: the lines as engine A gives them, and
// everything the extractor must return for them.
const caso CASOS[] = {
    {"lista_vazia", {}, {}, {}, {}},
    {"bloco_completo",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 OB 2021OB00456 1.234,56",
      "16/03/2021 000124 OB 2021OB00457 765,44", "TOTAL DO FORNECEDOR 2.000,00"},
     {acme(LIMPEZA, 2000.00)},
     {{{ACME, "ACME SERVICOS LTDA"}, 2000.00}},
     {}},
    {"linhas_aparadas_e_vazias_ignoradas",
     {"   " + HEADER_ACME + "  ", "", "\t" + DOT_LIMPEZA, "   ",
      "\xC2\xA0"
      "15/03/2021 000123 OB 10,00\xC2\xA0"},
     {acme(LIMPEZA, 10.00)},
     {},
     {}},
    {"antes_do_primeiro_credor_nada_conta",
     {DOT_LIMPEZA, "15/03/2021 000123 OB 10,00", "TOTAL DO FORNECEDOR 10,00", "99,00", HEADER_ACME,
      "16/03/2021 000124 OB 5,00"},
     {acme("SEM DESCRIÇÃO", 5.00)},
     {},
     {}},
    {"credor_com_dois_pontos_colado_nao_e_cabecalho",
     {"Credor: 12.345.678/0001-90 ACME SERVICOS LTDA", "15/03/2021 000123 OB 10,00",
      "Credor : 12.345.678/0001-90 ACME SERVICOS LTDA", "15/03/2021 000124 OB 20,00",
      "CREDOR......: 98.765.432/0001-10 BETA   COMERCIO \t ME", "15/03/2021 000125 OB 30,00"},
     {acme("SEM DESCRIÇÃO", 20.00), beta("SEM DESCRIÇÃO", 30.00)},
     {},
     {}},
    {"cabecalho_sem_nome_nao_muda_nada",
     {HEADER_ACME, DOT_LIMPEZA, "Credor....: 98.765.432/0001-10", "15/03/2021 000123 OB 10,00"},
     {acme(LIMPEZA, 10.00)},
     {},
     {}},
    {"nome_iniciado_por_digito_sem_cnpj_nao_e_cabecalho",
     {HEADER_ACME, DOT_LIMPEZA, "Credor....: 3M DO BRASIL", "15/03/2021 000123 OB 10,00"},
     {acme(LIMPEZA, 10.00)},
     {},
     {}},
    {"cpf_zera_o_credor_ate_o_proximo_cabecalho",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 OB 10,00",
      "Credor....: 123.456.789-01 FULANO DE TAL", DOT_LIMPEZA, "16/03/2021 000124 OB 20,00",
      "30,00", "TOTAL DO FORNECEDOR 20,00", HEADER_ACME, "17/03/2021 000125 OB 40,00"},
     {acme(LIMPEZA, 10.00), acme("SEM DESCRIÇÃO", 40.00)},
     {},
     {}},
    {"mesmo_cnpj_na_pagina_seguinte_mantem_o_servico",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 OB 10,00", HEADER_ACME,
      "16/03/2021 000124 OB 20,00", "TOTAL DO FORNECEDOR 30,00"},
     {acme(LIMPEZA, 30.00)},
     {{{ACME, "ACME SERVICOS LTDA"}, 30.00}},
     {}},
    {"mesmo_cnpj_com_outro_nome_forma_outro_registro",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 OB 10,00",
      "Credor.........: 12.345.678/0001-90 ACME SERVICOS EIRELI", "16/03/2021 000124 OB 20,00",
      "TOTAL DO FORNECEDOR 30,00"},
     {acme(LIMPEZA, 10.00), {"ACME SERVICOS EIRELI", ACME, LIMPEZA, 20.00}},
     {{{ACME, "ACME SERVICOS EIRELI"}, 30.00}},
     {}},
    {"credor_sem_cnpj_repetido_zera_o_servico",
     {"Credor....: ÁGAPE   COMÉRCIO", DOT_LIMPEZA, "15/03/2021 000123 OB 10,00",
      "credor....: ÁGAPE COMÉRCIO", "16/03/2021 000124 OB 20,00", "TOTAL DO FORNECEDOR 30,00"},
     {{"ÁGAPE COMÉRCIO", "SEM-CNPJ-ÁGAPE COMÉRCIO", LIMPEZA, 10.00},
      {"ÁGAPE COMÉRCIO", "SEM-CNPJ-ÁGAPE COMÉRCIO", "SEM DESCRIÇÃO", 20.00}},
     {{{"SEM-CNPJ-ÁGAPE COMÉRCIO", "ÁGAPE COMÉRCIO"}, 30.00}},
     {"SEM-CNPJ-ÁGAPE COMÉRCIO"}},
    {"nome_sem_cnpj_em_minusculas_e_aceito",
     {"Credor . : ótica central", "15/03/2021 000123 OB 10,00"},
     {{"ótica central", "SEM-CNPJ-ótica central", "SEM DESCRIÇÃO", 10.00}},
     {},
     {"SEM-CNPJ-ótica central"}},
    {"vale_o_ultimo_valor_e_negativos_reduzem",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 OB 999,99 1.234,56",
      "16/03/2021 000124 ESTORNO -1.234,56", "17/03/2021 000125 OB 1,00 2,00 3,50"},
     {acme(LIMPEZA, 3.50)},
     {},
     {}},
    {"valor_sem_separador_de_milhar_e_lido_inteiro",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 OB 12345,67", "16/03/2021 000124 OB -1000,00",
      "17/03/2021 000125 OB 1.000.000,00", "TOTAL DO FORNECEDOR 1011345,67"},
     {acme(LIMPEZA, 1011345.67)},
     {{{ACME, "ACME SERVICOS LTDA"}, 1011345.67}},
     {}},
    {"valor_grudado_em_texto_nao_perde_digitos",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 NF2021 OB 12.345,678 VALOR:4500,00"},
     {acme(LIMPEZA, 4500.00)},
     {},
     {}},
    {"digitos_de_outras_escritas_valem_pelo_valor",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 OB ١٢٣,٤٥"},
     {acme(LIMPEZA, 123.45)},
     {},
     {}},
    {"codigo_de_seis_grupos_nao_e_dotacao",
     {HEADER_ACME, DOT_LIMPEZA, "3.3.90.39.78.01 SUBITEM 10,00", "3.3.90.39 SEM VALOR",
      "15/03/2021 000123 OB 5,00"},
     {acme(LIMPEZA, 15.00)},
     {},
     {}},
    {"dotacao_com_valor_guarda_o_texto_inteiro",
     {HEADER_ACME, "3.3.90.39.78   LIMPEZA    1.000,00", "15/03/2021 OB 5,00"},
     {acme("LIMPEZA 1.000,00", 5.00)},
     {},
     {}},
    {"linha_datada_com_total_e_transacao",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 TOTAL DO FORNECEDOR 1.234,56"},
     {acme(LIMPEZA, 1234.56)},
     {},
     {}},
    {"totais_somados_e_sem_arredondamento",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 OB 0,10", "16/03/2021 OB 0,20",
      "TOTAL DO FORNECEDOR 0,10", "Total do Fornecedor 0,20"},
     {acme(LIMPEZA, 0.30)},
     {{{ACME, "ACME SERVICOS LTDA"}, 0.1 + 0.2}},
     {}},
    // The grand total is the document's, never the supplier's.
    {"formas_da_linha_de_total",
     {HEADER_ACME, DOT_LIMPEZA, "TOTAL GERAL DE PAGAMENTOS 5,00", "TOTAL DO FORNECEDOR5,00",
      "TOTAL GERAL DE PAGAMENTOS ....... R$ 1.000,00", "TOTAL DO FORNECEDOR 12345,67"},
     {},
     {{{ACME, "ACME SERVICOS LTDA"}, 5.00 + 12345.67}},
     {}},
    {"total_sem_servico_conta_e_nao_muda_estado",
     {HEADER_ACME, "TOTAL DO FORNECEDOR 7,00", "15/03/2021 OB 7,00"},
     {acme("SEM DESCRIÇÃO", 7.00)},
     {{{ACME, "ACME SERVICOS LTDA"}, 7.00}},
     {}},
    {"continuacao_soma_ao_servico_atual",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 000123 OB PAGAMENTO REF. NF 991", "MARCO/2021 1.234,56",
      "SALDO 10,00 20,00"},
     {acme(LIMPEZA, 1254.56)},
     {},
     {}},
    {"linhas_que_nunca_continuam",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 OB 1,00", "Subtotal do dia 150,00",
      "Empenho 2021NE000123 5.000,00", "Valor  empenhado 5.000,00", "REFERENTE A MARCO 9,00",
      "1234567890 PROCESSO 8,00", "TOTAL GERAL DE PAGAMENTOS 5,00"},
     {acme(LIMPEZA, 1.00)},
     {},
     {}},
    {"nove_digitos_iniciais_continuam",
     {HEADER_ACME, DOT_LIMPEZA, "123456789 PROCESSO 8,00"},
     {acme(LIMPEZA, 8.00)},
     {},
     {}},
    {"sem_continuacao_apos_sem_descricao",
     {HEADER_ACME, "15/03/2021 OB 10,00", "20,00", "16/03/2021 OB SEM VALOR"},
     {acme("SEM DESCRIÇÃO", 10.00)},
     {},
     {}},
    {"credor_que_volta_reusa_o_registro_anterior",
     {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 OB 10,00", DOT_COPIAS, "15/03/2021 OB 1,00",
      HEADER_BETA, DOT_LIMPEZA, "15/03/2021 OB 20,00", HEADER_ACME, "16/03/2021 OB 5,00",
      DOT_LIMPEZA, "17/03/2021 OB 30,00"},
     {acme(LIMPEZA, 40.00), acme(COPIAS, 1.00), beta(LIMPEZA, 20.00), acme("SEM DESCRIÇÃO", 5.00)},
     {},
     {}},
};

// Carries no state of its own; each row arrives through GetParam().
class classificacao : public testing::TestWithParam<caso> {};

TEST_P(classificacao, registros_totais_e_sem_cnpj) {
    const caso& c = GetParam();
    // A single call sees the whole row, because the meaning of a line depends on those before it.
    // A repeated header with the same CNPJ keeps the service, so 10,00 and 20,00 become one record
    // of 30,00; a repeated creditor without CNPJ loses it, so the same amounts become two records.
    const resultado_extracao r = extrair_fornecedores(c.linhas);
    EXPECT_EQ(r.registros, c.registros);
    // Copied into a vector of pairs so that it can be compared with the row's list. The
    // extractor's own iteration order is kept, which would matter for a row with more than one
    // total.
    totais obtidos(r.totais_pdf.begin(), r.totais_pdf.end());
    EXPECT_EQ(obtidos, c.totais_pdf);
    EXPECT_EQ(r.empresas_sem_cnpj, c.sem_cnpj);
    // Applies to every row on top of its expected values, including those that yield no record:
    // the contributions kept in the result must show no divergence, which is reported as an empty
    // text.
    EXPECT_EQ(velmora::acumulacao::divergencia_de_contribuicoes(r), "");
}

// Rows appear as extrator_tipo2/classificacao.registros_totais_e_sem_cnpj/ followed by the row's
// nome, so one of them can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(extrator_tipo2, classificacao, testing::ValuesIn(CASOS), nome_do_caso);

// One line per trace template, in the order a report can bring them.
const std::vector<std::string> LINHAS_RASTRO = {
    "PREFEITURA MUNICIPAL DE EXEMPLO — RELATÓRIO DE MOVIMENTAÇÃO DE PAGAMENTOS POR CREDOR 2021",
    "3.3.90.39.99 SERVIÇOS SEM CREDOR",
    "01/02/2021 000001 OB 2021OB00001 10,00",
    "TOTAL DO FORNECEDOR 10,00",
    "",
    "  Credor.........: 12.345.678/0001-90 ACME   SERVIÇOS LTDA  ",
    "02/02/2021 000002 OB 2021OB00002 1.500,00",
    "03/02/2021 000003 OB ESTORNO",
    "3.3.90.39.78   LIMPEZA E CONSERVAÇÃO DE PRÉDIOS PÚBLICOS MUNICIPAIS DA SEDE",
    "04/02/2021 000004 OB 2021OB00004 100,00 2.345,67",
    "05/02/2021 000005 OB 2021OB00005 PAGAMENTO",
    "PAGAMENTO DA COMPETÊNCIA DE MARÇO DE 2021, CONTRATO Nº 12/2020 — PARCELA 3 12345,67",
    "TOTAL DO FORNECEDOR 16.191,34",
    "Credor.........: 12.345.678/0001-90 ACME SERVIÇOS LTDA",
    "Credor.........: 123.456.789-01 FULANO DE TAL",
    "3.3.90.36.06 SERVIÇOS DE PESSOA FÍSICA",
    "Credor.........: ÁGAPE COMÉRCIO",
    "Página 2 de 7",
};

TEST(extrator_tipo2, rastro_segue_os_modelos) {
    // Declared first so that it lives for the whole test, in which the trace goes by a relative
    // file name.
    velmora::teste::pasta_temporaria pasta;
    testing::internal::CaptureStdout();
    // With no third argument the trace takes its default name, debug_tipo2.txt. The sample's total
    // line agrees with its payments: 1.500,00 + 2.345,67 + 12345,67 = 16.191,34, where the second
    // is the last amount on its line and the third comes from a wrapped line.
    extrair_fornecedores(LINHAS_RASTRO, true);
    // Reading the captured text also ends the capture, and the comparison covers all of it, so one
    // extra printed line fails the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  -> Debug gravado em: debug_tipo2.txt\n");
    // The whole trace is compared with the stored fixture, so a change to the wording of any trace
    // message has to be made there as well.
    EXPECT_EQ(velmora::teste::ler_arquivo("debug_tipo2.txt"),
              velmora::teste::ler_arquivo(velmora::teste::fixture("tipo2/rastro.txt")));
}

TEST(extrator_tipo2, sem_depuracao_nada_e_gravado_nem_impresso) {
    velmora::teste::pasta_temporaria pasta;
    testing::internal::CaptureStdout();
    // Same lines as in the trace test, so the flag alone accounts for the difference in output.
    extrair_fornecedores(LINHAS_RASTRO, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists("debug_tipo2.txt"));
}

TEST(extrator_tipo2, lista_vazia_em_depuracao_cria_rastro_vazio) {
    velmora::teste::pasta_temporaria pasta;
    // Leaves old content under the name the trace will use, to prove that the file is emptied even
    // when there is no line to write.
    velmora::teste::gravar_arquivo("outro.txt", "conteúdo anterior\n");
    testing::internal::CaptureStdout();
    const auto r = extrair_fornecedores({}, true, "outro.txt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  -> Debug gravado em: outro.txt\n");
    // Existence is checked apart from the content, so that a missing file cannot pass for an empty
    // one.
    EXPECT_TRUE(std::filesystem::exists("outro.txt"));
    EXPECT_EQ(velmora::teste::ler_arquivo("outro.txt"), "");
    EXPECT_TRUE(r.registros.empty());
}

TEST(extrator_tipo2, rastro_que_nao_pode_ser_criado_para_antes_de_ler) {
    velmora::teste::pasta_temporaria pasta;
    // The matcher calls the lambda itself, so the call must be wrapped and not made beforehand.
    // The folders in the path do not exist, and the error has to name the path that failed.
    EXPECT_THAT([] { extrair_fornecedores({HEADER_ACME}, true, "nao/existe/debug.txt"); },
                ThrowsMessage<velmora::erro>(HasSubstr("nao/existe/debug.txt")));
}

TEST(extrator_tipo2, valor_que_nao_cabe_num_double_e_erro_do_relatorio) {
    // Four hundred nines are about 1e400, while the largest double is about 1.8e308.
    const std::string enorme = std::string(400, '9') + ",00";
    // Three ways to overflow: a payment amount, a supplier total and a running sum. In the last,
    // each amount of 308 nines is about 1e308 and can be held, but two of them reach 2e308.
    const std::vector<std::vector<std::string>> entradas = {
        {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 OB " + enorme},
        {HEADER_ACME, "TOTAL DO FORNECEDOR " + enorme},
        // Each amount fits, their sum does not.
        {HEADER_ACME, DOT_LIMPEZA, "15/03/2021 OB " + std::string(308, '9') + ",00",
         "15/03/2021 OB " + std::string(308, '9') + ",00"},
    };
    for (const auto& linhas : entradas) {
        // Cut to 30 characters so that a failure message does not print hundreds of nines.
        SCOPED_TRACE(linhas.back().substr(0, 30));
        // Only the fixed part of the message is matched, which leaves the line details after it
        // free to differ between entries.
        EXPECT_THAT([&] { extrair_fornecedores(linhas); },
                    ThrowsMessage<velmora::erro>(HasSubstr("Valor fora do alcance na linha")));
    }
}

// Whole reports: creditor blocks over page breaks with the header repeated, wrapped
// transactions, notes, a creditor without CNPJ and one with a CPF, read as engine A
// would give them. The generator knows what each report means.
TEST(extrator_tipo2, relatorios_sinteticos_de_varias_paginas) {
    // Three seeds by three lengths make nine reports. A single page has no page break to cross, so
    // it separates faults of reading from faults of carrying state between pages.
    for (const std::uint64_t semente : {1u, 2021u, 77u}) {
        for (const int paginas : {1, 5, 23}) {
            // Names the seed and length on failure, which is what is needed to generate the same
            // report again.
            SCOPED_TRACE("semente " + std::to_string(semente) + ", " + std::to_string(paginas) +
                         " páginas");
            // Built anew in each round, so every option other than length and seed keeps its
            // default.
            velmora::sintetico::opcoes_tipo2 o;
            o.paginas = paginas;
            o.semente = semente;
            const auto rel = velmora::sintetico::gerar_relatorio_tipo2(o);
            // The extractor receives the lines alone; the expected values come from the generator
            // and are never derived by reading those lines back.
            const resultado_extracao r = extrair_fornecedores(rel.linhas);
            EXPECT_EQ(r.registros, rel.esperado.registros);
            // Compared without tolerance, so the generator's expected sums must come out as the
            // very same doubles.
            EXPECT_EQ(r.totais_pdf, rel.esperado.totais_pdf);
            EXPECT_EQ(r.empresas_sem_cnpj, rel.esperado.empresas_sem_cnpj);
        }
    }
}

TEST(extrator_tipo2, gerador_sintetico_e_deterministico_e_completo) {
    velmora::sintetico::opcoes_tipo2 o;
    // The minimum counts below are tied to this length and to the default seed; changing either
    // can call for new limits.
    o.paginas = 8;
    const auto a = velmora::sintetico::gerar_relatorio_tipo2(o);
    const auto b = velmora::sintetico::gerar_relatorio_tipo2(o);
    EXPECT_EQ(a.linhas, b.linhas);
    EXPECT_EQ(a.paginas.size(), 8u);
    // Counts the lines that contain the text, not its occurrences: a line with two matches adds
    // one. The result is signed, so one count can be subtracted from another without wrapping
    // round.
    auto conta = [&](const std::string& trecho) {
        return std::count_if(a.linhas.begin(), a.linhas.end(), [&](const std::string& l) {
            return l.find(trecho) != std::string::npos;
        });
    };
    EXPECT_EQ(conta("Credor.........: ASSOCIAÇÃO"), 1);  // kept within one page
    EXPECT_GE(conta("MARIA APARECIDA DE SOUZA"), 1);
    EXPECT_GE(conta("TOTAL DO FORNECEDOR"), 6);
    // Every line with "Referente" is subtracted, whether or not it also holds "/2021 ", so the
    // difference can understate the dated lines but never overstate them.
    EXPECT_GE(conta("/2021 ") - conta("Referente"), 100);  // dated transaction lines
    EXPECT_EQ(a.esperado.empresas_sem_cnpj,
              std::set<std::string>{"SEM-CNPJ-ASSOCIAÇÃO DE MORADORES DO BAIRRO ALTO"});
    const bool sem_descricao =
        std::any_of(a.esperado.registros.begin(), a.esperado.registros.end(),
                    [](const fornecedor& f) { return f.servico == "SEM DESCRIÇÃO"; });
    // Guarantees that the generated reports also exercise payments that come before any service
    // line.
    EXPECT_TRUE(sem_descricao);
    // Some block must run over a page break, or the repeated header is never exercised.
    std::size_t repetidos = 0;
    // Goes through the positioned texts of each page, since the plain lines do not say where on a
    // page they stood. The match on top is exact, so a change in the generator's layout must be
    // carried over here.
    for (const auto& p : a.paginas)
        for (const auto& t : p.textos)
            if (t.top == 80.0) ++repetidos;
    EXPECT_GE(repetidos, 3u);
}

// Every amount a payment line carries that no record takes is listed out of the calculation,
// with why; the grand total is the document's.
TEST(extrator_tipo2, fora_do_calculo_e_total_geral) {
    using velmora::motivo_fora;
    // The numbers at the side are zero-based positions, the same ones the extractor reports in
    // linha. Inserting a line shifts every expected position after it.
    const std::vector<std::string> linhas = {
        "01/02/2021 000001 OB 2021OB00001 10,00",                // 0: before any header
        "TOTAL DO FORNECEDOR 10,00",                             // 1
        HEADER_ACME,                                             // 2
        DOT_LIMPEZA,                                             // 3
        "03/02/2021 000002 OB 20,00",                            // 4
        "Credor....: 123.456.789-01 FULANO DE TAL",              // 5: an individual
        "04/02/2021 000003 OB 30,00",                            // 6: no service yet
        "3.3.90.36.06 SERVICOS DE PESSOA FISICA",                // 7
        "05/02/2021 000004 OB PAGAMENTO REF. NF 7 COMPETENCIA",  // 8
        "FEVEREIRO/2021 40,00",                                  // 9: its continuation
        "TOTAL DO FORNECEDOR 70,00",                             // 10
        HEADER_ACME,                                             // 11
        "Credor....: ' 98.765.432/0001-10 BETA",                 // 12: no header read
        "06/02/2021 000005 OB 50,00",                            // 13: still ACME's
        "TOTAL GERAL DE PAGAMENTOS 150,00",                      // 14: a page's
        "TOTAL GERAL DE PAGAMENTOS ....... R$ 150,00",           // 15
        "Credor......... 123.456.393-26 MARIA",                  // 16: the colon lost
        "Credor do contrato: ver anexo",                         // 17: prose
    };
    // The individual's header drops ACME, so 30,00 and 40,00 reach no record. ACME's next header
    // starts over without a service, and the unreadable header after it changes nothing, so 50,00
    // still goes to ACME.
    const resultado_extracao r = extrair_fornecedores(linhas);
    // After the individual's block ACME starts again without a service.
    EXPECT_EQ(r.registros,
              (std::vector<fornecedor>{acme(LIMPEZA, 20.00), acme("SEM DESCRIÇÃO", 50.00)}));
    struct esperado {
        motivo_fora motivo;
        std::size_t linha;
        double valor;
        const char* data;
    };
    // The 20,00 and 50,00 are absent because records took them. The last total, 70,00, is the sum
    // of the individual's 30,00 and 40,00, yet it is listed separately since it is not a payment.
    const esperado es[] = {
        {motivo_fora::sem_credor, 0, 10.00, "01/02/2021"},
        {motivo_fora::total_sem_credor, 1, 10.00, nullptr},
        {motivo_fora::pessoa_fisica, 6, 30.00, "04/02/2021"},
        {motivo_fora::pessoa_fisica, 9, 40.00, "05/02/2021"},
        {motivo_fora::total_sem_credor, 10, 70.00, nullptr},
    };
    // Has to stop the test on a mismatch, because the loop indexes r.fora by the size of es and
    // would read past the end of a shorter result.
    ASSERT_EQ(r.fora.size(), std::size(es));
    for (std::size_t k = 0; k < std::size(es); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.fora[k].motivo, es[k].motivo);
        EXPECT_EQ(r.fora[k].linha, es[k].linha);
        EXPECT_EQ(r.fora[k].valor, es[k].valor);
        // The stored text is the input line with its ends trimmed, found again through the
        // expected position.
        EXPECT_EQ(r.fora[k].texto, velmora::texto::aparar(linhas[es[k].linha]));
        // Both branches become an optional date, so an entry without a date must hold no value at
        // all.
        EXPECT_EQ(r.fora[k].data, es[k].data ? velmora::datas::ler_br(es[k].data) : std::nullopt);
        // Separates amounts that were paid from totals that merely repeat them, so that the two
        // are not added together.
        EXPECT_EQ(r.fora[k].pagamento(), es[k].motivo != motivo_fora::total_sem_credor);
    }
    // The heading not read is told, and the supplier before stays current.
    EXPECT_EQ(r.cabecalhos_ilegiveis, (std::vector<std::size_t>{12, 16}));
    // With "R$" the grand total wins over a page's summary without it.
    ASSERT_TRUE(r.geral);
    EXPECT_EQ(r.geral->valor, 150.00);
    EXPECT_EQ(r.geral->linha, 15u);

    // Without a grand total there is none; one without "R$" alone is the document's.
    EXPECT_FALSE(extrair_fornecedores({HEADER_ACME, "TOTAL DO FORNECEDOR 5,00"}).geral);
    const auto so = extrair_fornecedores({HEADER_ACME, "TOTAL GERAL DE PAGAMENTOS 5,00"});
    ASSERT_TRUE(so.geral);
    EXPECT_EQ(so.geral->valor, 5.00);
    // A grand total never enters the supplier totals, even though ACME is the current supplier
    // when it is read.
    EXPECT_TRUE(so.totais_pdf.empty());
}

}  // namespace
