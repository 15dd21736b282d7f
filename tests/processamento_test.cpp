/*
 * Drives whole processing runs, either in this process or through the processar command, and
 * checks the messages, result files and exit codes they leave. Inside the process, executar
 * prepares an estado_compartilhado, lets _processar_thread finish on the calling thread and then
 * drains the queue, so a test sees the messages in posting order. A fixed wall clock and a stepped
 * stopwatch make those messages reproducible down to the last character. Tests of a run first set
 * up a temporary folder, then write the rate table and the inputs with the gravar_ helpers, and
 * afterwards read the produced workbooks back. The correspondence tests go further and chain runs
 * over one folder, because what is on disk after one run decides the matches of the next.
 */
#include "execucao/processamento.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "apoio.h"
#include "base/numeros.h"
#include "base/versao.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/gerar_percentuais.h"
#include "execucao/processamento_interno.h"
#include "execucao/revisao.h"
#include "hostis.h"
#include "pdf/pdf_utils.h"
#include "pdf_sintetico.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"
#include "variantes.h"

using namespace velmora;
using namespace velmora::processamento;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Prefix that _log puts before a text when the clock is fixed at 12:34:56. Lines about the run or
// the start of an input use H alone.
const std::string H = "[12:34:56]  ";
// Seven more blanks indent the details of an input under its "[k/n] name" line; the expected texts
// depend on this exact width.
const std::string R = H + "       ";

// What one run left behind: the raw queue, control markers such as "__PROGRESS__:" included, and
// the summary that the run returned.
struct saida_execucao {
    std::vector<std::string> mensagens;
    resumo_execucao resumo;
    // Stays false when no MSG_FIM comes out of the queue, so a run that ends without its closing
    // message fails the check too.
    bool flag_limpa_antes_do_fim = false;
};

// The run's elapsed-time clock: every reading comes 7.9 s after the one before, so a run
// that reads it at its start and at its end says "em 7s" (whole seconds, rounded down).
execucao::cronometro cronometro_de_teste() {
    // The reading is kept inside the closure, hence mutable. It also pins how often the run looks
    // at the clock: two readings are 7.9 s apart and print as 7s, while a third one before the end
    // would make 15.8 s and print as 15s.
    return [t = std::chrono::steady_clock::time_point{}]() mutable {
        const auto leitura = t;
        t += std::chrono::milliseconds(7900);
        return leitura;
    };
}

// Runs the whole job synchronously, with a state of its own per call, so messages of an earlier
// run cannot mix with those of the next. Callers compare the returned list by position, which
// works because the queue is first in, first out.
saida_execucao executar(const std::vector<std::string>& entradas, const std::string& pct) {
    estado_compartilhado estado;
    // Set as the caller of a real run would. Starting from false, flag_limpa_antes_do_fim would be
    // true whether or not the run cleared the flag.
    estado.processing = true;
    saida_execucao s;
    s.resumo = execucao(
                   estado, [] { return std::string("12:34:56"); }, cronometro_de_teste())
                   ._processar_thread(entradas, pct);
    // The run has already returned, so an empty result here means that the queue is exhausted and
    // not that a message is still on its way.
    while (auto m = estado.msg_queue.tentar_retirar()) {
        if (*m == MSG_FIM) s.flag_limpa_antes_do_fim = !estado.processing;
        s.mensagens.push_back(*m);
    }
    return s;
}

// Writes the program's own rate table as a workbook. The default path matters to the
// correspondence tests: the run looks for correspondencias.xlsx in the folder of the rate table,
// here "entrada".
void gravar_percentuais(const std::string& caminho = "entrada/percentuais.xlsx") {
    std::filesystem::create_directories(std::filesystem::path(caminho).parent_path());
    xlsx::salvar(caminho, {xlsx::aba_de_tabela("Sheet1", gerar_percentuais::tabela_percentuais())});
}

// Built on the first call and kept until the program ends, so the reference may be held freely. It
// is the in-memory twin of what gravar_percentuais writes.
const tabela& percentuais_padrao() {
    static const tabela t = gerar_percentuais::tabela_percentuais();
    return t;
}

// Writes one sheet, "Despesas", with the cells in the order of the headings. Texts are passed as
// std::string so that the cell holds a text; numbers and data_hora values keep their own types,
// which lets a test choose how a value reaches the reader.
void gravar_planilha(const std::string& caminho, std::vector<std::string> cabecalho,
                     std::vector<std::vector<celula>> linhas) {
    tabela t;
    t.colunas = std::move(cabecalho);
    t.linhas = std::move(linhas);
    xlsx::salvar(caminho, {xlsx::aba_de_tabela("Despesas", t)});
}

// Headings that the expense reader knows. They are not equally required: without "Valor (R$)" the
// input fails, whereas without "Data" it is processed and a warning is logged.
const std::vector<std::string> CAB = {"Credor", "CPF/CNPJ", "Natureza da despesa", "Valor (R$)",
                                      "Data"};

// Two rows that both match, written in deliberately different notations. The amounts are a number
// and the text "250,00", together 1.250,00; the dates are a text and the serial 44270, which is
// 15/03/2021; the expense codes come dotted with a hyphen and undotted with a dash. Tests rely on
// the results of this pair: 2 records, 2 matches, none to review and IR of 51,00.
void gravar_despesas_boas(const std::string& caminho) {
    gravar_planilha(
        caminho, CAB,
        {{std::string("LIMPA TUDO LTDA"), std::string("12.345.678/0001-90"),
          std::string("3.3.90.39 - Limpeza e conservação"), 1000.0, std::string("05/03/2021")},
         {std::string("PAPELARIA CENTRAL"), std::string("98.765.432/0001-10"),
          std::string("339030 – Material de consumo"), std::string("250,00"), data_hora{44270.0}}});
}

// The complete messages of one input written by gravar_despesas_boas, in order. The fractions are
// fixed for a run of two inputs: k = 1 goes from 0.0 to 0.5 and k = 2 from 0.5 to 1.0, so total
// must be 2. The two suppliers have no printed total, which gives "2 sem total".
std::vector<std::string> bloco_planilha_boa(const std::string& nome, std::size_t k,
                                            std::size_t total, const std::string& salvo,
                                            const std::string& resumo) {
    return {H + "[" + std::to_string(k) + "/" + std::to_string(total) + "] " + nome,
            "__PROGRESS__:" + std::string(k == 1 ? "0.0" : "0.5"),
            "__STATUS__:Processando " + nome + "...",
            R + "Extraindo dados do Excel...",
            R + "2 registros extraídos",
            R + "Calculando IR (fuzzy match)...",
            R + "Match: 2/2  |  Revisão: 0",
            R + "IR total: R$ 51,00",
            R + "Conferência: 0 OK | 0 divergente(s) | 2 sem total",
            R + "Salvo: " + salvo,
            R + "Resumo: " + resumo,
            "__SAVED__:" + std::to_string(k) + ":resultados/" + salvo,
            "__TO_REVIEW__:" + std::to_string(k) + ":0",
            "__PROGRESS__:" + std::string(k == 1 ? "0.5" : "1.0")};
}

// The log's line of what is out of the calculation, as the workbook's sheet of it adds up.
std::string linha_fora_do_calculo(const std::string& planilha) {
    // Rebuilds the expected line from the workbook, so that log and sheet are checked against each
    // other. The workbook must have the sheet with both columns, since the lookups below are
    // dereferenced without a test.
    const tabela t = leitor_planilha::ler_aba(planilha, "Fora do cálculo");
    const auto valor = t.coluna("VALOR"), motivo = t.coluna("MOTIVO");
    double soma = 0.0, cpf = 0.0, sem = 0.0;
    for (const auto& l : t.linhas) {
        const std::string m = texto_de(l[*motivo]);
        const double v = numero(l[*valor]).value_or(0.0);
        // A supplier's total repeats payments that are listed on rows of their own, so adding it
        // would count them twice. With payments of 10 and 20 and their total of 30, the sum is
        // 30,00 and not 60,00.
        if (m == "total sem credor") continue;
        soma += v;
        if (m == "pessoa física (CPF)") cpf += v;
        if (m == "sem credor identificado" || m == "linha sem credor") sem += v;
    }
    // The number of entries does include the total rows that the sum leaves out: the example of
    // 10, 20 and 30 reads "3 lançamento(s), R$ 30,00".
    return R + "Fora do cálculo: " + std::to_string(t.n_linhas()) + " lançamento(s), R$ " +
           numeros::formatar_br(soma) + " (pessoa física: R$ " + numeros::formatar_br(cpf) +
           "; sem credor identificado: R$ " + numeros::formatar_br(sem) + ")";
}

// Counts over a written result workbook, as the log must report them.
struct contagem {
    // Matched rows and rows to review are counted apart and may overlap: a service can have its
    // canonical name and still be flagged.
    std::size_t linhas = 0, casadas = 0, revisao = 0;
    // Sum of VALOR over the rows without a canonical service, the amount on which no IR is
    // computed.
    double base_sem_par = 0.0;
};
// Reads the counts back from the result instead of taking constants, so a test on a generated
// report need not know how many of its services find a match. The three columns must exist, as the
// lookups are dereferenced directly.
contagem contar_irrf(const std::string& caminho) {
    const tabela t = leitor_planilha::ler_tabela(caminho);
    contagem c;
    const auto can = t.coluna("SERVICO_CANONICO");
    const auto rev = t.coluna("REVISAO");
    const auto val = t.coluna("VALOR");
    for (const auto& l : t.linhas) {
        ++c.linhas;
        // An empty canonical service is the sign of a row without a match; its amount then goes to
        // the base without IR, and a cell that is not a number adds zero.
        if (!vazia(l[*can]))
            ++c.casadas;
        else
            c.base_sem_par += numero(l[*val]).value_or(0.0);
        // Compared as a whole cell: the type must be text as well as the value "S", so a cell of
        // another type does not count.
        if (l[*rev] == celula{std::string("S")}) ++c.revisao;
    }
    return c;
}

}  // namespace

// The consumer runs while the producer is still adding, so both the order and the waiting of the
// queue are exercised. Each value is its own index, which exposes a lost, repeated or swapped
// message at the first position where it happens.
TEST(processamento, fila_e_primeiro_a_entrar_primeiro_a_sair_entre_threads) {
    fila_mensagens f;
    std::thread produtor([&] {
        for (int i = 0; i < 10000; ++i) f.colocar(std::to_string(i));
    });
    for (int i = 0; i < 10000; ++i) {
        // Waits for the producer when the queue is momentarily empty. The limit turns a lost
        // message into a failed assertion after 5 seconds instead of an endless wait.
        auto m = f.retirar(std::chrono::seconds(5));
        ASSERT_TRUE(m);
        ASSERT_EQ(*m, std::to_string(i));
    }
    // Joined before the last look: with the producer finished, an empty queue proves that nothing
    // extra was added.
    produtor.join();
    EXPECT_FALSE(f.tentar_retirar());
}

// Covers the text form of the messages without running any input. A fraction is the quotient of
// the two arguments, printed with at least one decimal: 1 of 4 gives 0.25 and 3 of 3 gives 1.0.
TEST(processamento, mensagens_de_progresso_e_status) {
    estado_compartilhado e;
    execucao x(e, [] { return std::string("01:02:03"); });
    // The status has a colon of its own, which must survive: only the prefix marks the kind of
    // message. The fraction is posted before the status.
    x._set_progress(1, 4, "Status: com dois-pontos");
    // A total of zero must give 0.0 and not a division by zero. As no status is passed, none is
    // posted, and the empty one in the next call is treated alike.
    x._set_progress(0, 0);
    x._set_progress(3, 3, "");
    x._log("texto");
    std::vector<std::string> v;
    while (auto m = e.msg_queue.tentar_retirar()) v.push_back(*m);
    EXPECT_THAT(v, ElementsAreArray({"__PROGRESS__:0.25", "__STATUS__:Status: com dois-pontos",
                                     "__PROGRESS__:0.0", "__PROGRESS__:1.0", "[01:02:03]  texto"}));
    EXPECT_THAT(hora_local(), ::testing::MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"));
}

// A PDF whose glyphs partly carry no text value is processed, with a warning logged among
// the extraction's lines; a PDF without text fails with the reason.
TEST(processamento, aviso_de_glifos_sem_texto_e_pdf_sem_texto) {
    // Both PDFs are made from the same generated page and differ only in how the text is stored,
    // so the two outcomes come from the variant and not from the contents.
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    const auto rel = sintetico::gerar_relatorio_tipo2({.paginas = 1});
    sintetico::gravar_variante("sem_mapa.pdf", rel.paginas, sintetico::variante::sem_mapeamento);
    sintetico::gravar_variante("curvas.pdf", rel.paginas, sintetico::variante::curvas);
    const auto s = executar({"sem_mapa.pdf", "curvas.pdf"}, "entrada/percentuais.xlsx");
    EXPECT_EQ(s.resumo.sucesso, 1u);
    // Finds the end of the extraction of the first file. The suffix is enough, because the number
    // of records depends on the generated page.
    const auto extraidos = std::find_if(s.mensagens.begin(), s.mensagens.end(), [](const auto& m) {
        return m.ends_with(" registros extraídos");
    });
    ASSERT_NE(extraidos, s.mensagens.end());
    // The search starts at the line just found, so the pair encloses the messages of a single
    // input and a warning elsewhere in the run would not satisfy the check.
    const auto calculando =
        std::find(extraidos, s.mensagens.end(), R + "Calculando IR (fuzzy match)...");
    EXPECT_THAT(std::vector<std::string>(extraidos + 1, calculando),
                ::testing::Contains(::testing::AllOf(
                    ::testing::StartsWith(R + "AVISO: "),
                    ::testing::EndsWith(" caractere(s) sem correspondência de texto "
                                        "no PDF; confira nomes e serviços"))));
    EXPECT_THAT(s.mensagens, ::testing::Contains(R + "ERRO: O PDF não contém texto (páginas "
                                                     "digitalizadas ou texto convertido em "
                                                     "curvas)."));
}

// A PDF that MuPDF repairs is processed as the whole file is, with a warning among the
// lines of its extraction and a row in "Informações"; the whole file has neither.
TEST(processamento, pdf_reparado_e_processado_com_aviso) {
    // Damages a copy of one file and runs both copies together. The intact one is the yardstick:
    // it gives the expected table and shows that the warning belongs to the repair and not to the
    // report.
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    const auto rel = sintetico::gerar_relatorio_tipo2({.paginas = 2});
    sintetico::gravar_pdf("inteiro.pdf", rel.paginas);
    teste::gravar_arquivo("reparado.pdf", sintetico::danificar(teste::ler_arquivo("inteiro.pdf"),
                                                               sintetico::dano::sem_tabela));
    const auto s = executar({"inteiro.pdf", "reparado.pdf"}, "entrada/percentuais.xlsx");
    ASSERT_EQ(s.resumo.sucesso, 2u);
    const std::string aviso =
        R + "AVISO: o PDF estava danificado e foi reparado; confira os totais";
    // The header of the second input splits the messages. What comes before it belongs to the run
    // and the intact file, where the warning must not occur.
    const auto bloco = std::find(s.mensagens.begin(), s.mensagens.end(), H + "[2/2] reparado.pdf");
    ASSERT_NE(bloco, s.mensagens.end());
    EXPECT_EQ(std::count(s.mensagens.begin(), bloco, aviso), 0);
    // Among the lines told of its extraction, before matching.
    const auto extraidos = std::find_if(bloco, s.mensagens.end(), [](const std::string& m) {
        return m.ends_with(" registros extraídos");
    });
    // Both searches go on from the position before, so they stay within the repaired file. The
    // count over this stretch must be exactly one: a warning given twice, or after matching has
    // begun, fails.
    const auto casamento =
        std::find(extraidos, s.mensagens.end(), R + "Calculando IR (fuzzy match)...");
    ASSERT_NE(casamento, s.mensagens.end());
    EXPECT_EQ(std::count(extraidos, casamento, aviso), 1);

    // Whole tables are compared, so a repair that lost or changed a single record would show even
    // though the run counted as a success.
    EXPECT_EQ(leitor_planilha::ler_aba("resultados/reparado_irrf.xlsx", "IRRF"),
              leitor_planilha::ler_aba("resultados/inteiro_irrf.xlsx", "IRRF"));
    // Gives the text beside "PDF reparado", or an empty string when there is no such row. The
    // intact file is expected to give the empty one.
    const auto item_reparado = [](const std::string& planilha) {
        const tabela info = leitor_planilha::ler_aba(planilha, "Informações");
        for (const auto& linha : info.linhas)
            if (texto_de(linha[0]) == "PDF reparado") return texto_de(linha[1]);
        return std::string();
    };
    EXPECT_EQ(item_reparado("resultados/reparado_irrf.xlsx"),
              "o PDF estava danificado e foi reparado; confira os totais");
    EXPECT_EQ(item_reparado("resultados/inteiro_irrf.xlsx"), "");
}

// Two failing inputs sit between two good ones, which shows that a failure neither stops the run
// nor disturbs its neighbours. The expected messages are compared in three stretches: a fixed
// start, four lines partly known by their beginning, and everything that follows.
TEST(processamento, entradas_mistas_com_erros_isolados) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    std::filesystem::create_directory("in");
    const auto esperado = sintetico::gravar_relatorio_tipo2("in/bom.pdf", {.paginas = 2});
    // A readable PDF with text but no known layout. It fails when the type is told, later than a
    // file that cannot be opened would.
    sintetico::pagina p;
    p.textos.push_back({72, 100, "Relatorio qualquer"});
    sintetico::gravar_pdf("in/desconhecido.pdf", {p});
    // Lacks the amount column and has no rows, so the error comes from the headings alone. The
    // upper-case extension of the next file must be recognised as a spreadsheet.
    gravar_planilha("in/faltando.xlsx", {"Credor", "CPF/CNPJ", "Natureza da despesa"}, {});
    gravar_despesas_boas("in/boa.XLSX");

    const auto s =
        executar({"in/bom.pdf", "in/desconhecido.pdf", "in/faltando.xlsx", "in/boa.XLSX"},
                 "entrada/percentuais.xlsx");

    // Checked first and fatally, since the counts below are read from this workbook.
    ASSERT_TRUE(std::filesystem::exists("resultados/bom_irrf.xlsx"));
    const contagem c = contar_irrf("resultados/bom_irrf.xlsx");
    EXPECT_EQ(c.linhas, esperado.registros.size());
    // The fractions follow from four inputs and two pages: a page is worth 0.25 × 0.9 / 2 =
    // 0.1125, so the second ends at 0.225. The last tenth of the quarter is left for the work
    // after reading, and 0.25 appears once the file is saved.
    const std::vector<std::string> inicio = {
        H + "[1/4] bom.pdf",
        "__PROGRESS__:0.0",
        "__STATUS__:Processando bom.pdf...",
        R + "Extraindo dados do PDF...",
        // its two pages read: the first while the layout is told, the second after it;
        // reading fills 0.9 of the input's quarter, and the status counts the pages
        "__STATUS__:Lendo página 1 de 2",
        "__PROGRESS__:0.1125",
        "__STATUS__:Lendo página 2 de 2",
        "__PROGRESS__:0.225",
        "__STATUS__:Processando bom.pdf...",
        R + std::to_string(esperado.registros.size()) + " registros extraídos",
        linha_fora_do_calculo("resultados/bom_irrf.xlsx"),
        R + "Calculando IR (fuzzy match)...",
        R + "Match: " + std::to_string(c.casadas) + "/" + std::to_string(c.linhas) +
            "  |  Revisão: " + std::to_string(c.revisao),
    };
    // Four more lines are read by index after the start, and at least one must remain for the
    // final comparison. The assertion keeps those accesses within the list.
    ASSERT_GE(s.mensagens.size(), inicio.size() + 5);
    EXPECT_EQ(std::vector<std::string>(s.mensagens.begin(), s.mensagens.begin() + inicio.size()),
              inicio);
    EXPECT_THAT(s.mensagens[inicio.size()], ::testing::StartsWith(R + "IR total: R$ "));
    // The generated report has services without a canonical one: the log says how many and
    // on what amount no IR was computed.
    ASSERT_LT(c.casadas, c.linhas);
    // This line is logged when some record lacks a match, as the assertion above guarantees.
    // Without it the lines that follow would move up by one and the positions used here would be
    // wrong.
    EXPECT_EQ(s.mensagens[inicio.size() + 1],
              R + "Sem correspondência: " + std::to_string(c.linhas - c.casadas) +
                  " registro(s), base R$ " + numeros::formatar_br(c.base_sem_par) +
                  " sem IR calculado");
    EXPECT_THAT(s.mensagens[inicio.size() + 2], ::testing::StartsWith(R + "Conferência: "));
    // The generated report prints its grand total, and everything read adds up to it.
    EXPECT_THAT(s.mensagens[inicio.size() + 3],
                ::testing::AllOf(::testing::StartsWith(R + "Total geral: R$ "),
                                 ::testing::EndsWith(" lido (OK)")));
    // Markers carry the position in the input list and not a count of successes: the second file
    // saved is reported as 4. A failed input still advances the bar to the end of its share, so
    // the third starts at 0.5. The closing 1.0 is posted once by the last input and once by the
    // run.
    const std::vector<std::string> resto = {
        R + "Salvo: bom_irrf.xlsx",
        R + "Resumo: bom_resumo.pdf",
        "__SAVED__:1:resultados/bom_irrf.xlsx",
        "__TO_REVIEW__:1:1",
        "__PROGRESS__:0.25",
        H + "[2/4] desconhecido.pdf",
        "__PROGRESS__:0.25",
        "__STATUS__:Processando desconhecido.pdf...",
        R + "Extraindo dados do PDF...",
        "__STATUS__:Lendo página 1 de 1",
        R + "ERRO: Não foi possível identificar o tipo do PDF. Verifique se o arquivo segue um dos "
            "formatos suportados.",
        "__FAILED__:2:Não foi possível identificar o tipo do PDF. Verifique se o arquivo segue um "
        "dos formatos suportados.",
        "__PROGRESS__:0.5",
        H + "[3/4] faltando.xlsx",
        "__PROGRESS__:0.5",
        "__STATUS__:Processando faltando.xlsx...",
        R + "Extraindo dados do Excel...",
        R + "ERRO: Colunas não encontradas no Excel: Valor (R$). Colunas disponíveis: ['Credor', "
            "'CPF/CNPJ', 'Natureza da despesa']",
        "__FAILED__:3:Colunas não encontradas no Excel: Valor (R$). Colunas disponíveis: "
        "['Credor', 'CPF/CNPJ', 'Natureza da despesa']",
        "__PROGRESS__:0.75",
        H + "[4/4] boa.XLSX",
        "__PROGRESS__:0.75",
        "__STATUS__:Processando boa.XLSX...",
        R + "Extraindo dados do Excel...",
        R + "2 registros extraídos",
        R + "Calculando IR (fuzzy match)...",
        R + "Match: 2/2  |  Revisão: 0",
        R + "IR total: R$ 51,00",
        R + "Conferência: 0 OK | 0 divergente(s) | 2 sem total",
        R + "Salvo: boa_irrf.xlsx",
        R + "Resumo: boa_resumo.pdf",
        "__SAVED__:4:resultados/boa_irrf.xlsx",
        "__TO_REVIEW__:4:0",
        "__PROGRESS__:1.0",
        H + "\nConcluído: 2/4 PDF(s) em 7s",
        "__PROGRESS__:1.0",
        "__STATUS__:Concluído com erros: 2 de 4 arquivo(s) falharam",
        "__DONE__",
    };
    // Skips the four lines checked one by one and compares up to the last message, so an
    // unexpected extra message anywhere in the rest fails the test.
    EXPECT_EQ(std::vector<std::string>(s.mensagens.begin() + inicio.size() + 4, s.mensagens.end()),
              resto);
    EXPECT_TRUE(s.flag_limpa_antes_do_fim);
    EXPECT_EQ(s.resumo.sucesso, 2u);
    EXPECT_EQ(s.resumo.total, 4u);
    // Holds the successes in input order, without gaps for the failures. An index here is
    // therefore not the position of the input.
    EXPECT_EQ(s.resumo.gravadas,
              (std::vector<gravada>{
                  {"in/bom.pdf", "resultados/bom_irrf.xlsx", "resultados/bom_resumo.pdf"},
                  {"in/boa.XLSX", "resultados/boa_irrf.xlsx", "resultados/boa_resumo.pdf"}}));
    EXPECT_FALSE(std::filesystem::exists("resultados/desconhecido_irrf.xlsx"));
    EXPECT_FALSE(std::filesystem::exists("resultados/faltando_irrf.xlsx"));
    EXPECT_TRUE(std::filesystem::exists("resultados/boa_irrf.xlsx"));
    // Nothing of the pipeline's own printing leaks to standard output during a run.
}

TEST(processamento, mesmo_radical_na_mesma_execucao_nao_se_sobrescreve) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    std::filesystem::create_directories("a");
    std::filesystem::create_directories("b");
    gravar_despesas_boas("a/notas.xlsx");
    gravar_despesas_boas("b/notas.xlsx");
    gravar_despesas_boas("notas.xls.xlsx");
    // Capturing begins after the files are prepared, so that only the run itself can write to what
    // is checked.
    testing::internal::CaptureStdout();
    auto s = executar({"a/notas.xlsx", "b/notas.xlsx"}, "entrada/percentuais.xlsx");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the run logs; the pipeline is silent
    // The two blocks plus the closing messages must be the whole queue. Both log the same name,
    // "notas.xlsx", and are told apart by position and by the names of their results.
    auto primeiro = bloco_planilha_boa("notas.xlsx", 1, 2, "notas_irrf.xlsx", "notas_resumo.pdf");
    auto segundo =
        bloco_planilha_boa("notas.xlsx", 2, 2, "notas_irrf_2.xlsx", "notas_resumo_2.pdf");
    primeiro.insert(primeiro.end(), segundo.begin(), segundo.end());
    primeiro.insert(primeiro.end(), {H + "\nConcluído: 2/2 PDF(s) em 7s", "__PROGRESS__:1.0",
                                     "__STATUS__:Concluído!", "__DONE__"});
    EXPECT_EQ(s.mensagens, primeiro);
    EXPECT_TRUE(std::filesystem::exists("resultados/notas_irrf.xlsx"));
    EXPECT_TRUE(std::filesystem::exists("resultados/notas_irrf_2.xlsx"));
    EXPECT_TRUE(std::filesystem::exists("resultados/notas_resumo.pdf"));
    EXPECT_TRUE(std::filesystem::exists("resultados/notas_resumo_2.pdf"));
    // a later run replaces its own earlier files instead of numbering further
    s = executar({"b/notas.xlsx"}, "entrada/percentuais.xlsx");
    EXPECT_THAT(s.mensagens, ::testing::Contains(R + "Salvo: notas_irrf.xlsx"));
    EXPECT_FALSE(std::filesystem::exists("resultados/notas_irrf_3.xlsx"));
}

// An unreadable rate table ends the run before the first input, even though that input is good.
// The closing message and the cleared flag must still come, or whoever waits for the end would
// wait forever.
TEST(processamento, tabela_de_percentuais_ilegivel_devolve_a_janela) {
    teste::pasta_temporaria tmp;
    teste::gravar_arquivo("pct.xlsx", "não é planilha");
    gravar_despesas_boas("boa.xlsx");
    const auto s = executar({"boa.xlsx"}, "pct.xlsx");
    // Exactly four messages: the error, the bar back at zero, the status and the end. The fatal
    // check protects the indexes below.
    ASSERT_EQ(s.mensagens.size(), 4u);
    EXPECT_THAT(s.mensagens[0],
                ::testing::StartsWith(H + "ERRO ao ler o arquivo de percentuais: "));
    EXPECT_THAT(s.mensagens[0], HasSubstr("pct.xlsx"));
    EXPECT_EQ(s.mensagens[1], "__PROGRESS__:0.0");
    EXPECT_THAT(s.mensagens[2], ::testing::StartsWith("__STATUS__:Falhou"));
    EXPECT_EQ(s.mensagens[3], "__DONE__");
    EXPECT_TRUE(s.flag_limpa_antes_do_fim);
    EXPECT_TRUE(s.resumo.percentuais_ilegiveis);
    // The result folder is not created either, so the run stopped before it prepared any output.
    EXPECT_FALSE(std::filesystem::exists("resultados"));
}

// Headings without rows are a valid input: zero records, zero totals and a normal save, not an
// error.
TEST(processamento, entrada_sem_registros_e_sucesso) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_planilha("vazia.xlsx", CAB, {});
    const auto s = executar({"vazia.xlsx"}, "entrada/percentuais.xlsx");
    EXPECT_THAT(s.mensagens,
                ::testing::IsSupersetOf({R + "0 registros extraídos",
                                         R + "Match: 0/0  |  Revisão: 0", R + "IR total: R$ 0,00",
                                         R + "Conferência: 0 OK | 0 divergente(s) | 0 sem total",
                                         R + "Salvo: vazia_irrf.xlsx"}));
    EXPECT_EQ(s.resumo.sucesso, 1u);
    const tabela t = leitor_planilha::ler_tabela("resultados/vazia_irrf.xlsx");
    // The result keeps its complete heading row even without records, so readers that look columns
    // up by name still work on it.
    EXPECT_EQ(t.colunas.size(), 11u);
    EXPECT_TRUE(t.linhas.empty());
}

TEST(processamento, progresso_dentro_de_um_relatorio_longo_nunca_volta) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    // A first input gives the long report the half from 0.5 to 1.0. Its own steps can then be told
    // from the start of the run.
    gravar_despesas_boas("antes.xlsx");
    // Long enough for two readers at once, and in the layout whose detection pages are read
    // again by the other engine: both could make a naive count go back.
    sintetico::gravar_relatorio_tipo1("longo.pdf", {.paginas = 40});
    const auto s = executar({"antes.xlsx", "longo.pdf"}, "entrada/percentuais.xlsx");
    ASSERT_EQ(s.resumo.sucesso, 2u);

    std::vector<double> fracoes;
    // Number of fractions gathered when the long report begins, and so the index of its first one.
    // It stays 0 if the header is not found, which the assertion after the loop rejects.
    std::size_t inicio_longo = 0;
    for (const auto& m : s.mensagens) {
        if (m == H + "[2/2] longo.pdf") inicio_longo = fracoes.size();
        // The prefix has 13 characters; what follows is the number alone.
        if (m.rfind("__PROGRESS__:", 0) == 0) fracoes.push_back(std::stod(m.substr(13)));
    }
    ASSERT_GT(inicio_longo, 0u);
    // Equal neighbours are allowed, because the end of one input and the start of the next post
    // the same fraction; only a step back fails.
    for (std::size_t i = 1; i < fracoes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(fracoes[i], fracoes[i - 1]);
    }
    // Within the long report the bar moves by pages: many steps strictly between the
    // fraction at its start (1/2) and at its end (2/2), none beyond what reading fills.
    std::set<double> dentro;
    // A set, so repeated fractions count once. Forty pages over 0.45 of the bar make steps of
    // 0.01125; the test asks for 30 distinct ones, which leaves room for pages that are not
    // reported singly.
    for (std::size_t i = inicio_longo; i < fracoes.size(); ++i)
        if (fracoes[i] > 0.5 && fracoes[i] < 1.0) dentro.insert(fracoes[i]);
    EXPECT_GE(dentro.size(), 30u);
    // The report starts at 0.5 and reading fills 0.9 of its half, so the limit is 0.95. The small
    // margin absorbs rounding in the text and in the division.
    EXPECT_LE(*dentro.rbegin(), 0.5 + 0.9 / 2 + 1e-9);
    EXPECT_EQ(fracoes.back(), 1.0);
}

// The file is not a PDF at all, so no page is read and no page status appears. The bar still jumps
// to the end of the input, then the run posts its own 1.0 and a status that counts the failure.
TEST(processamento, progresso_de_uma_entrada_que_falha) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    teste::gravar_arquivo("x.pdf", "lixo");
    const auto s = executar({"x.pdf"}, "entrada/percentuais.xlsx");
    std::vector<std::string> progresso;
    for (const auto& m : s.mensagens)
        if (m.rfind("__PROGRESS__:", 0) == 0 || m.rfind("__STATUS__:", 0) == 0)
            progresso.push_back(m);
    EXPECT_THAT(progresso, ElementsAreArray({"__PROGRESS__:0.0", "__STATUS__:Processando x.pdf...",
                                             "__PROGRESS__:1.0", "__PROGRESS__:1.0",
                                             "__STATUS__:Concluído com erros: 1 de 1 "
                                             "arquivo(s) falharam"}));
    EXPECT_THAT(s.mensagens, ::testing::Contains(H + "\nConcluído: 0/1 PDF(s) em 7s"));
}

// Runs the same three inputs twice, with the request at different moments. What was finished
// before it stays, the input under way leaves no trace, and the later ones are not begun.
TEST(processamento, cancelar_entre_paginas_e_entre_entradas) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_boas("antes.xlsx");
    sintetico::gravar_relatorio_tipo1("longo.pdf", {.paginas = 40});
    gravar_despesas_boas("depois.xlsx");
    // An earlier result of the report's name must survive a cancelled run untouched.
    std::filesystem::create_directory("resultados");
    // Recognisable contents instead of a real workbook: if the cancelled run wrote to this name at
    // all, the comparison below would differ.
    teste::gravar_arquivo("resultados/longo_irrf.xlsx", "anterior");
    struct caso {
        const char* nome;
        std::size_t pagina;  ///< pages done when the request comes; 0: before the run
    };
    for (const caso c : {caso{"na página 12 do relatório", 12}, caso{"antes de começar", 0}}) {
        SCOPED_TRACE(c.nome);
        // The first case saves this file and both cases share the folder. Without the removal, the
        // second could not show that nothing was processed.
        std::filesystem::remove("resultados/antes_irrf.xlsx");
        estado_compartilhado estado;
        estado.processing = true;
        // For the case with page 0 the request is already there when the run starts, so it must be
        // noticed before the first input.
        estado.cancelar = c.pagina == 0;
        execucao x(
            estado, [] { return std::string("12:34:56"); }, cronometro_de_teste());
        // The callback gives the test an exact moment inside the reading. It only raises the flag,
        // as a user interface would, and the run has to notice it by itself.
        x.ao_ler_pagina([&](std::size_t lidas, std::size_t) {
            if (lidas == c.pagina) estado.cancelar = true;
        });
        const resumo_execucao r = x._processar_thread({"antes.xlsx", "longo.pdf", "depois.xlsx"},
                                                      "entrada/percentuais.xlsx");
        std::vector<std::string> m;
        while (auto msg = estado.msg_queue.tentar_retirar()) m.push_back(*msg);
        EXPECT_TRUE(r.cancelada);
        // A cancelled run ends with the same formalities as a finished one: the flag is cleared
        // and the last message is the end marker.
        EXPECT_FALSE(estado.processing);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), "__DONE__");
        EXPECT_EQ(teste::ler_arquivo("resultados/longo_irrf.xlsx"), "anterior");
        EXPECT_FALSE(std::filesystem::exists("resultados/depois_irrf.xlsx"));
        EXPECT_FALSE(std::filesystem::exists("resultados/longo_resumo.pdf"));
        // The prefix marks temporary files; one left over would mean that an interrupted write was
        // not cleaned up.
        for (const auto& e : std::filesystem::directory_iterator("resultados"))
            EXPECT_FALSE(e.path().filename().string().starts_with(".~vm")) << e.path();
        // Cancelled before the start, the run counts the three inputs as not processed and leaves
        // no result for the first.
        if (c.pagina == 0) {
            EXPECT_EQ(r.sucesso, 0u);
            EXPECT_FALSE(std::filesystem::exists("resultados/antes_irrf.xlsx"));
            EXPECT_THAT(m, ::testing::Contains(
                               H + "Processamento cancelado pelo usuário: 3 arquivo(s) não "
                                   "processado(s); os resultados já gravados foram mantidos."));
            EXPECT_THAT(
                m, ::testing::Contains("__STATUS__:Cancelado: 0 de 3 arquivo(s) processado(s)"));
            continue;
        }
        // The spreadsheet was complete before the request, so it counts as a success and its
        // result is kept. The report that was interrupted and the input after it make up the "2
        // arquivo(s)" of the message below.
        EXPECT_EQ(r.sucesso, 1u);
        EXPECT_TRUE(std::filesystem::exists("resultados/antes_irrf.xlsx"));
        // Two readers share the report: each ends the page it is on, so a page or two more
        // may be read than when the request came.
        EXPECT_THAT(m, ::testing::Contains(::testing::MatchesRegex(
                           ".*CANCELADO após a leitura de 1[234] de 40 página\\(s\\); nada foi "
                           "gravado para este arquivo\\.")));
        EXPECT_THAT(
            m, ::testing::Contains(H + "Processamento cancelado pelo usuário: 2 arquivo(s) não "
                                       "processado(s); os resultados já gravados foram mantidos."));
        EXPECT_THAT(m, ::testing::Not(::testing::Contains(H + "[3/3] depois.xlsx")));
        // The final status comes right before the end marker and counts the completed inputs, not
        // those begun: 1 of 3.
        EXPECT_EQ(m[m.size() - 2], "__STATUS__:Cancelado: 1 de 3 arquivo(s) processado(s)");
        // The status counted the pages up to where it stopped, and never a failure.
        EXPECT_THAT(m, ::testing::Contains("__STATUS__:Lendo página 12 de 40"));
        // Being cancelled is not a failure, so no input may carry the failure marker, not even the
        // report that stopped halfway.
        for (const auto& msg : m) EXPECT_FALSE(msg.starts_with(PREFIXO_FALHA)) << msg;
    }
}

TEST(processamento, pasta_de_resultados_escolhida) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_boas("notas.xlsx");
    sintetico::gravar_relatorio_tipo2("rel.pdf", {.paginas = 1});
    estado_compartilhado estado;
    estado.processing = true;
    // Qualified with its namespace because the helper above has the same name. This one takes the
    // options, among them the result folder; the one given has a blank in its name and does not
    // exist yet.
    const resumo_execucao r =
        processamento::executar(estado, {"notas.xlsx", "rel.pdf"}, "entrada/percentuais.xlsx",
                                {.correspondencias = {}, .pasta_resultados = "saida maio"});
    EXPECT_EQ(r.sucesso, 2u);
    // The paths returned already include the chosen folder, so callers can open them as they are.
    EXPECT_EQ(r.gravadas[0].planilha, "saida maio/notas_irrf.xlsx");
    EXPECT_EQ(r.gravadas[0].resumo, "saida maio/notas_resumo.pdf");
    EXPECT_TRUE(std::filesystem::exists("saida maio/rel_irrf.xlsx"));
    // Nothing goes to the default folder, not even the folder itself.
    EXPECT_FALSE(std::filesystem::exists("resultados"));
}

TEST(processamento, encerrar_imediatamente_sai_com_o_status_dado) {
    // The call ends the process, so it has to run in a child of its own, which EXPECT_EXIT
    // provides. The empty pattern accepts whatever is written to standard error.
    EXPECT_EXIT(encerrar_imediatamente(3), ::testing::ExitedWithCode(3), "");
}

// Runs the built command and fixes its exit codes: 0 when the inputs succeed, 1 when some input
// fails, and 2 when the run cannot start, because of the arguments or an unusable rate table.
TEST(processamento, comando_processar) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_boas("boa.xlsx");
    teste::gravar_arquivo("ruim.pdf", "lixo");
    teste::gravar_arquivo("pct_ruim.xlsx", "lixo");
    const std::string bin = std::string(VELMORA_BIN_DIR) + "/processar";
    // std::system returns a wait status and not the exit code, hence the macros; -1 stands for a
    // process that did not exit normally. Each call overwrites out.txt and err.txt, so they must
    // be read before the next one.
    auto rodar = [&](const std::string& args) {
        const int r = std::system((bin + " " + args + " >out.txt 2>err.txt").c_str());
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    };
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx boa.xlsx"), 0);
    const std::string out = teste::ler_arquivo("out.txt");
    EXPECT_THAT(out,
                ::testing::MatchesRegex("\\[..:..:..\\]  \\[1/1\\] boa.xlsx\n(.*\n)*\\[..:..:..\\] "
                                        " \nConcluído: 1/1 PDF\\(s\\) em [0-9]+s\n"));
    EXPECT_THAT(out, HasSubstr("]         IR total: R$ 51,00\n"));
    EXPECT_EQ(teste::ler_arquivo("err.txt"), "");  // not a terminal: no progress bar
    // The option is also accepted joined to its value by an equals sign. One good input does not
    // hide the bad one: the code is 1.
    EXPECT_EQ(rodar("--percentuais=entrada/percentuais.xlsx boa.xlsx ruim.pdf"), 1);
    // A run with a failure does not end silently, even outside a terminal.
    EXPECT_EQ(teste::ler_arquivo("err.txt"), "Concluído com erros: 1 de 2 arquivo(s) falharam\n");
    // A table that exists but cannot be read and one that does not exist both give 2, apart from
    // the 1 of a failed input.
    EXPECT_EQ(rodar("--percentuais pct_ruim.xlsx boa.xlsx"), 2);
    EXPECT_EQ(rodar("--percentuais nao_existe.xlsx boa.xlsx"), 2);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("nao_existe.xlsx"));
    // Three faulty command lines: without the rate table, without inputs and with an unknown
    // option. They share code 2, and the last one must name the option.
    EXPECT_EQ(rodar("boa.xlsx"), 2);
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx"), 2);
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx --xyz boa.xlsx"), 2);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("opção desconhecida: --xyz"));
    // Version and help need neither a rate table nor inputs, and end with 0.
    EXPECT_EQ(rodar("--version"), 0);
    EXPECT_EQ(teste::ler_arquivo("out.txt"), texto_versao());
    EXPECT_EQ(rodar("--help"), 0);
    EXPECT_THAT(teste::ler_arquivo("out.txt"),
                HasSubstr("Uso: processar --percentuais ARQUIVO [--saida PASTA] [--estrito] "
                          "ENTRADA..."));
}

namespace {

// Tries the import itself, since having the interpreter does not mean having the module. A failure
// leads to a skipped check and not to a failed test.
bool tem_openpyxl() {
    return std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
}

// The IR total that the run logged for the input at position k (from 1).
std::string ir_total_do_registro(const std::vector<std::string>& msgs, std::size_t k) {
    // Counts the lines that carry an IR total and returns the text after the amount sign in the
    // k-th, or an empty string if there are fewer. Failed inputs log no such line, so position k
    // is the k-th input only when the ones before it succeeded.
    const std::string marca = "IR total: R$ ";
    std::size_t visto = 0;
    for (const auto& m : msgs) {
        const auto i = m.find(marca);
        // The counter advances only on lines with the mark, because the second condition is
        // evaluated after the first holds.
        if (i != std::string::npos && ++visto == k) return m.substr(i + marca.size());
    }
    return {};
}

}  // namespace

TEST(processamento, resumo_confere_com_calculo_independente) {
    // The bundled samples and 1,000-page reports of both layouts: openpyxl reads the IRRF
    // sheet and recomputes "Resumo" in exact decimals; TOTAL's IRRF must equal the logged IR
    // total.
    if (!tem_openpyxl()) GTEST_SKIP() << "python3-openpyxl ausente";
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    const std::filesystem::path amostras =
        std::filesystem::path(VELMORA_FIXTURES).parent_path().parent_path() / "samples";
    sintetico::gravar_relatorio_tipo1("grande.pdf", {.paginas = 1000});
    sintetico::gravar_relatorio_tipo2("movimentos.pdf", {.paginas = 1000});
    // Same order as the list of workbooks below: index k pairs an input with its result and with
    // its logged total.
    const std::vector<std::string> entradas = {
        (amostras / "PAGAMENTOS 2021.pdf").string(), (amostras / "FORNECEDORES 2021.pdf").string(),
        (amostras / "DESPESAS 2021.xlsx").string(), "grande.pdf", "movimentos.pdf"};
    const auto s = executar(entradas, "entrada/percentuais.xlsx");
    // Fatal, because one failure would shift the logged totals against the inputs and every later
    // comparison would use the wrong amount.
    ASSERT_EQ(s.resumo.sucesso, entradas.size());
    const char* planilhas[] = {"PAGAMENTOS 2021_irrf.xlsx", "FORNECEDORES 2021_irrf.xlsx",
                               "DESPESAS 2021_irrf.xlsx", "grande_irrf.xlsx",
                               "movimentos_irrf.xlsx"};
    for (std::size_t k = 0; k < entradas.size(); ++k) {
        SCOPED_TRACE(planilhas[k]);
        // The quotes keep names with blanks, such as "PAGAMENTOS 2021_irrf.xlsx", as one argument.
        // The total is passed as logged, in Brazilian notation, and the script reports a
        // difference through its exit code.
        const std::string cmd = "/usr/bin/python3 " + teste::fixture("verificar_resumo.py") +
                                " 'resultados/" + planilhas[k] + "' '" +
                                ir_total_do_registro(s.mensagens, k + 1) + "' >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // "Mensal" recomputed from "IRRF" and "Origem": each payment's IRRF apart, by month
        // and code; its TOTAL base is "Resumo"'s and the rounding row the exact difference.
        const std::string mensal = "/usr/bin/python3 " + teste::fixture("verificar_mensal.py") +
                                   " 'resultados/" + planilhas[k] + "' >/dev/null";
        EXPECT_EQ(std::system(mensal.c_str()), 0) << mensal;
    }
    // The large report has many records without a canonical service: the log says so.
    EXPECT_THAT(s.mensagens, ::testing::Contains(::testing::HasSubstr("Sem correspondência: ")));
}

TEST(processamento, todos_os_registros_sem_correspondencia) {
    teste::pasta_temporaria tmp;
    // A rate table without rows matches nothing.
    tabela vazia;
    // The headings are all there, so the table is readable and the run goes on; this is a
    // different case from the unreadable table, which stops it.
    vazia.colunas = {"SERVIÇO", "PERCENTUAL IR", "CÓDIGO DARF", "REVISÃO", "OBSERVAÇÃO"};
    std::filesystem::create_directory("entrada");
    xlsx::salvar("entrada/vazia.xlsx", {xlsx::aba_de_tabela("Sheet1", vazia)});
    gravar_despesas_boas("boa.xlsx");
    const auto s = executar({"boa.xlsx"}, "entrada/vazia.xlsx");
    // The inputs are the two good rows, so the base without IR is 1.000,00 + 250,00 = 1.250,00.
    // Records without a match go to review, but the input still succeeds and both files are saved.
    EXPECT_THAT(s.mensagens,
                ::testing::IsSupersetOf(
                    {R + "Match: 0/2  |  Revisão: 2", R + "IR total: R$ 0,00",
                     R + "Sem correspondência: 2 registro(s), base R$ 1.250,00 sem IR calculado",
                     R + "Salvo: boa_irrf.xlsx", R + "Resumo: boa_resumo.pdf"}));
    EXPECT_EQ(s.resumo.sucesso, 1u);
    if (tem_openpyxl()) {
        const std::string cmd = "/usr/bin/python3 " + teste::fixture("verificar_resumo.py") +
                                " resultados/boa_irrf.xlsx 0,00 >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // The PDF must tell the same story as the log: a line for what had no match, and a total that
    // still includes its base.
    const std::vector<std::string> linhas =
        pdf_utils::extrair_linhas_pdf_mupdf("resultados/boa_resumo.pdf");
    EXPECT_THAT(linhas, ::testing::Contains("SEM CORRESPONDÊNCIA 2 1.250,00 sem IR calculado"));
    EXPECT_THAT(linhas, ::testing::Contains("TOTAL 2 1.250,00 0,00"));
}

TEST(processamento, falha_ao_gravar_o_resumo_em_pdf_e_um_erro_da_entrada) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_boas("boa.xlsx");
    gravar_despesas_boas("outra.xlsx");
    // A folder where the summary must go: it cannot be replaced.
    std::filesystem::create_directories("resultados/boa_resumo.pdf");
    const auto s = executar({"boa.xlsx", "outra.xlsx"}, "entrada/percentuais.xlsx");
    std::vector<std::string> erros;
    for (const auto& m : s.mensagens)
        if (m.find("ERRO") != std::string::npos) erros.push_back(m);
    // One error for the whole run: the failed summary is reported once and the second input adds
    // none.
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_THAT(erros[0],
                ::testing::StartsWith(R + "ERRO: Não foi possível gravar o resumo em PDF"));
    EXPECT_THAT(erros[0], HasSubstr("resultados/boa_resumo.pdf"));
    EXPECT_THAT(s.mensagens, ::testing::Not(::testing::Contains(R + "Resumo: boa_resumo.pdf")));
    // the next input goes on as usual
    EXPECT_THAT(s.mensagens, ::testing::Contains(R + "Resumo: outra_resumo.pdf"));
    // The first input counts as failed although its workbook was saved, because both files belong
    // to its result.
    EXPECT_EQ(s.resumo.sucesso, 1u);
    EXPECT_EQ(s.mensagens[s.mensagens.size() - 2],
              "__STATUS__:Concluído com erros: 1 de 2 arquivo(s) falharam");
    // nothing half-written is left in the folder
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator("resultados"))
        nomes.push_back(e.path().filename().string());
    // The directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(nomes.begin(), nomes.end());
    EXPECT_EQ(nomes, (std::vector<std::string>{"boa_irrf.xlsx", "boa_resumo.pdf", "outra_irrf.xlsx",
                                               "outra_resumo.pdf"}));
    EXPECT_TRUE(std::filesystem::is_directory("resultados/boa_resumo.pdf"));
}

namespace {

// A run over one expense spreadsheet whose service texts no canonical service matches.
void gravar_despesas_sem_par(const std::string& caminho) {
    // The first two rows have one service written in two ways, differing in accents, case and a
    // double blank, and the same supplier; the third has another text and supplier. Tests refer to
    // these rows by index 0, 1 and 2, with amounts of 1.000, 500 and 100.
    gravar_planilha(caminho, CAB,
                    {{std::string("XPTO LTDA"), std::string("12.345.678/0001-90"),
                      std::string("Serviço XPTO de zeladoria"), 1000.0, std::string("01/02/2021")},
                     {std::string("XPTO LTDA"), std::string("12.345.678/0001-90"),
                      std::string("servico  xpto de ZELADORIA"), 500.0, std::string("02/02/2021")},
                     {std::string("OUTRA LTDA"), std::string("98.765.432/0001-10"),
                      std::string("Qwerty asdfg"), 100.0, std::string("03/02/2021")}});
}

// Writes decisions without naming a supplier. They apply by service text alone, as the tests see
// for both suppliers of the sheet above. The date may be left empty.
void gravar_correspondencias(const std::string& caminho, std::vector<std::vector<celula>> linhas) {
    gravar_planilha(caminho, {"SERVIÇO", "SERVIÇO CANÔNICO", "DATA"}, std::move(linhas));
}

// Keeps the lines meant for people, which begin with the bracket of the time, and drops the
// control markers. Tests of wording and order then do not depend on the progress messages.
std::vector<std::string> logs(const std::vector<std::string>& mensagens) {
    std::vector<std::string> r;
    for (const auto& m : mensagens)
        if (m.rfind("[", 0) == 0) r.push_back(m);
    return r;
}

}  // namespace

TEST(processamento_correspondencias, decisao_registrada_vale_nas_execucoes_seguintes) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_sem_par("despesas.xlsx");
    // A first run without decisions sets the starting point: none of the three matches, so the
    // matches of the second run come from the file.
    auto s = executar({"despesas.xlsx"}, "entrada/percentuais.xlsx");
    EXPECT_THAT(logs(s.mensagens), ::testing::Contains(R + "Match: 0/3  |  Revisão: 3"));

    // Saved by hand in another case and without accents: the comparison form decides.
    gravar_correspondencias("entrada/correspondencias.xlsx",
                            {{std::string("SERVICO XPTO DE ZELADORIA"),
                              std::string("SERVIÇOS DE ÁGUA E ESGOTO"), data_hora{46096.0}}});
    s = executar({"despesas.xlsx"}, "entrada/percentuais.xlsx");
    const auto l = logs(s.mensagens);
    // Two records of 1.000 and 500 get a service taxed at 4.8%, so the IR is 48 + 24 = 72,00. Only
    // the 100,00 of the third stays without a match. The count of decisions applied follows the
    // match line and is logged because it is not zero.
    const std::vector<std::string> esperado = {
        H + "[1/1] despesas.xlsx",
        R + "Extraindo dados do Excel...",
        R + "3 registros extraídos",
        R + "Calculando IR (fuzzy match)...",
        R + "Match: 2/3  |  Revisão: 1",
        R + "Correspondências registradas aplicadas: 2",
        R + "IR total: R$ 72,00",
        R + "Sem correspondência: 1 registro(s), base R$ 100,00 sem IR calculado",
        R + "Conferência: 0 OK | 0 divergente(s) | 2 sem total",
        R + "Salvo: despesas_irrf.xlsx",
        R + "Resumo: despesas_resumo.pdf",
        H + "\nConcluído: 1/1 PDF(s) em 7s",
    };
    EXPECT_EQ(l, esperado);

    const tabela t = leitor_planilha::ler_tabela("resultados/despesas_irrf.xlsx");
    const auto col = [&](const char* nome) { return *t.coluna(nome); };
    // One saved decision covers both spellings. The records leave review and carry the day of the
    // decision: the serial 46096 is 15/03/2026.
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.linhas[i][col("SERVICO_CANONICO")],
                  celula{std::string("SERVIÇOS DE ÁGUA E ESGOTO")});
        EXPECT_EQ(t.linhas[i][col("REVISAO")], celula{std::string("N")});
        EXPECT_EQ(t.linhas[i][col("OBSERVACAO")],
                  celula{std::string("Correspondência registrada em 15/03/2026")});
        // The code is stored as an integer; a cell with the text "6190" would not compare equal.
        EXPECT_EQ(t.linhas[i][col("CODIGO_DARF")], celula{std::int64_t{6190}});
    }
    EXPECT_EQ(numero(t.linhas[0][col("IRRF")]), 48.0);
    EXPECT_EQ(numero(t.linhas[1][col("IRRF")]), 24.0);
    EXPECT_TRUE(vazia(t.linhas[2][col("SERVICO_CANONICO")]));
}

TEST(processamento_correspondencias, servico_canonico_que_saiu_da_tabela_e_ignorado) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_sem_par("despesas.xlsx");
    // Two decisions point to the same service that the rate table lacks. The checks below expect
    // one warning before the first input, so it is given per canonical service and not per
    // decision.
    gravar_correspondencias("entrada/correspondencias.xlsx",
                            {{std::string("Serviço XPTO de zeladoria"),
                              std::string("SERVIÇO QUE SAIU DA TABELA"), data_hora{46096.0}},
                             {std::string("Qwerty asdfg"),
                              std::string("SERVIÇO QUE SAIU DA TABELA"), data_hora{46096.0}}});
    const auto s = executar({"despesas.xlsx"}, "entrada/percentuais.xlsx");
    const auto l = logs(s.mensagens);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0], H + "AVISO: correspondência registrada ignorada: o serviço canônico \"SERVIÇO "
                        "QUE SAIU DA TABELA\" não está na tabela de percentuais.");
    EXPECT_EQ(l[1], H + "[1/1] despesas.xlsx");
    EXPECT_THAT(l, ::testing::Contains(R + "Match: 0/3  |  Revisão: 3"));
    // With no decision applied, the line that counts them is left out and not logged with a zero.
    for (const auto& m : l) EXPECT_THAT(m, ::testing::Not(HasSubstr("aplicadas")));
    EXPECT_EQ(s.resumo.sucesso, 1u);
}

TEST(processamento_correspondencias, planilha_danificada_e_avisada_e_mantida) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_sem_par("despesas.xlsx");
    // Starts with the signature of a ZIP file, the container of xlsx, so it looks like a workbook
    // until it is opened.
    teste::gravar_arquivo("entrada/correspondencias.xlsx", "PK\x03\x04 estragada");
    const auto s = executar({"despesas.xlsx"}, "entrada/percentuais.xlsx");
    const auto l = logs(s.mensagens);
    ASSERT_GE(l.size(), 2u);
    EXPECT_THAT(l[0], ::testing::StartsWith(
                          H + "AVISO: correspondências registradas não aplicadas: Não foi "
                              "possível ler a planilha 'entrada/correspondencias.xlsx'"));
    EXPECT_EQ(l[1], H + "[1/1] despesas.xlsx");
    EXPECT_THAT(l, ::testing::Contains(R + "Salvo: despesas_irrf.xlsx"));
    EXPECT_EQ(s.resumo.sucesso, 1u);
    // The run only reads this file: its bytes stay as they were and no renamed copy appears, so
    // the decisions in it can still be recovered by hand. The input is processed as if there were
    // none.
    EXPECT_EQ(teste::ler_arquivo("entrada/correspondencias.xlsx"), "PK\x03\x04 estragada");
    EXPECT_FALSE(std::filesystem::exists("entrada/correspondencias.danificado.xlsx"));
}

TEST(processamento_correspondencias, comando_processar_com_outro_arquivo) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    gravar_despesas_sem_par("despesas.xlsx");
    // The default file beside the rate table says one thing, the named file another.
    gravar_correspondencias("entrada/correspondencias.xlsx",
                            {{std::string("Qwerty asdfg"), std::string("MEDICAMENTOS"), {}}});
    // Both files decide the same text with different services, so the service in the result tells
    // which of them was read.
    gravar_correspondencias(
        "minhas.xlsx",
        {{std::string("qwerty   ASDFG"), std::string("SERVIÇOS DE ÁGUA E ESGOTO"), {}}});
    const std::string bin = std::string(VELMORA_BIN_DIR) + "/processar";
    auto rodar = [&](const std::string& args) {
        const int r = std::system((bin + " " + args + " >out.txt 2>err.txt").c_str());
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    };
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx --correspondencias minhas.xlsx "
                    "despesas.xlsx"),
              0);
    EXPECT_THAT(teste::ler_arquivo("out.txt"),
                HasSubstr("]         Correspondências registradas aplicadas: 1\n"));
    tabela t = leitor_planilha::ler_tabela("resultados/despesas_irrf.xlsx");
    EXPECT_EQ(t.linhas[2][*t.coluna("SERVICO_CANONICO")],
              celula{std::string("SERVIÇOS DE ÁGUA E ESGOTO")});
    // The decision has no date, so the note ends after "registrada", without "em" and a day.
    EXPECT_EQ(t.linhas[2][*t.coluna("OBSERVACAO")],
              celula{std::string("Correspondência registrada")});

    // Without the option, the file beside the rate table.
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx despesas.xlsx"), 0);
    t = leitor_planilha::ler_tabela("resultados/despesas_irrf.xlsx");
    EXPECT_EQ(t.linhas[2][*t.coluna("SERVICO_CANONICO")], celula{std::string("MEDICAMENTOS")});

    // A file named on purpose must exist.
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx --correspondencias nada.xlsx "
                    "despesas.xlsx"),
              2);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("nada.xlsx"));
    // The option comes last and lacks its value, which is an error of usage and gives 2 like a
    // file that does not exist.
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx despesas.xlsx --correspondencias"), 2);
}

TEST(processamento_correspondencias, escopo_das_decisoes_por_duas_execucoes) {
    // First run: one unknown text of two suppliers, a placeholder of each, a flagged
    // service. The review decides; the second run, over a spreadsheet that adds a third
    // supplier of the same text, takes what each decision covers and nothing more.
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    const std::string A = "11.111.111/0001-11", B = "22.222.222/0001-22", C = "33.333.333/0001-33";
    // Rows stop before the "Data" cell, so they are one shorter than the headings; these records
    // have no payment date.
    const auto linha = [](const std::string& credor, const std::string& cnpj,
                          const std::string& natureza, double valor) {
        return std::vector<celula>{credor, cnpj, natureza, valor};
    };
    gravar_planilha(
        "maio.xlsx", CAB,
        {linha("ALFA", A, "QWERTY ASDFG", 100.0), linha("BETA", B, "QWERTY ASDFG", 200.0),
         linha("ALFA", A, "3.3.90.39 -", 10.0), linha("BETA", B, "3.3.90.39 -", 20.0),
         linha("ALFA", A, "SEGUROS EM GERAL", 1000.0), linha("ZETA", C, "ZXCV POIU", 5.0)});
    auto s = executar({"maio.xlsx"}, "entrada/percentuais.xlsx");
    ASSERT_EQ(s.resumo.sucesso, 1u);
    // Pending records are read from the written result and not from memory, as a review opened
    // later would do.
    std::vector<revisao::planilha> p = {revisao::ler("resultados/maio_irrf.xlsx", "maio.xlsx")};
    revisao::pedido pedido;
    pedido.dia = data_hora{46096.0};
    pedido.decidido_por = "ana";
    // Decisions are keyed by the first record of a group. The supplier is part of the grouping, so
    // QWERTY ASDFG appears once for each supplier and only the group of A is decided.
    for (const revisao::grupo& g : revisao::agrupar(p)) {
        const revisao::pendencia um = g.registros.front();
        if (g.forma == "QWERTY ASDFG" && g.fornecedor == A)
            pedido.e[um] = {"MEDICAMENTOS", revisao::alcance::fornecedor, false};
        if (g.marcador && g.fornecedor == A)
            pedido.e[um] = {"GÁS ENGARRAFADO", revisao::alcance::registro, false};
        if (g.forma == "SEGUROS EM GERAL")
            pedido.e[um] = {"SEGUROS EM GERAL", revisao::alcance::fornecedor, false};
        if (g.forma == "ZXCV POIU") pedido.e[um] = {"VIGILÂNCIA", revisao::alcance::todos, false};
    }
    // The four conditions must each have found their group. A group that was formed differently
    // would leave fewer entries, and the second run would then test nothing.
    ASSERT_EQ(pedido.e.size(), 4u);
    // Updates the May workbook and writes the decisions where the next run looks for them. The one
    // limited to a single record is applied but not saved for later runs.
    revisao::aplicar_e_gravar(p, percentuais_padrao(), pedido, "entrada/correspondencias.xlsx");

    gravar_planilha(
        "junho.xlsx", CAB,
        {linha("ALFA", A, "qwerty asdfg", 1.0), linha("BETA", B, "QWERTY ASDFG", 2.0),
         linha("GAMA", "44.444.444/0001-44", "QWERTY ASDFG", 3.0),
         linha("ALFA", A, "3.3.90.39 -", 4.0), linha("ALFA", A, "SEGUROS EM GERAL", 5.0),
         linha("OMEGA", "55.555.555/0001-55", "ZXCV POIU", 6.0)});
    s = executar({"junho.xlsx"}, "entrada/percentuais.xlsx");
    ASSERT_EQ(s.resumo.sucesso, 1u);
    const tabela t = leitor_planilha::ler_aba("resultados/junho_irrf.xlsx", "IRRF");
    const auto em = [&](std::size_t l, const char* c) {
        return texto_de(t.linhas[l][*t.coluna(c)]);
    };
    const std::string aviso = "Verificar: seguro saúde → 6188; demais seguros → 6190";
    // One case per row of the June sheet, with the row number. Supplier A gets its decision in
    // spite of the lower case, while B and the newcomer do not. The flagged service is decided and
    // still stays in review with its notice, and the decision for all suppliers reaches a supplier
    // that May did not have.
    const struct {
        const char* caso;
        std::size_t linha;
        std::string canonico, revisao, nota;
    } casos[] = {
        {"o fornecedor que decidiu", 0, "MEDICAMENTOS", "N",
         "Correspondência registrada em 15/03/2026"},
        {"outro fornecedor, do mesmo texto", 1, "", "S",
         "Sem correspondência — revisão manual necessária"},
        {"um terceiro fornecedor", 2, "", "S", "Sem correspondência — revisão manual necessária"},
        {"sem descrição: nunca registrado", 3, "", "S",
         "Sem correspondência — revisão manual necessária"},
        {"serviço sinalizado: continua a revisar", 4, "SEGUROS EM GERAL", "S",
         "Correspondência registrada em 15/03/2026 — " + aviso},
        {"para todos os fornecedores", 5, "VIGILÂNCIA", "N",
         "Correspondência registrada em 15/03/2026"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(em(c.linha, "SERVICO_CANONICO"), c.canonico);
        EXPECT_EQ(em(c.linha, "REVISAO"), c.revisao);
        EXPECT_EQ(em(c.linha, "OBSERVACAO"), c.nota);
    }
    // "Informações" names the correspondences workbook and its digest.
    const tabela info = leitor_planilha::ler_aba("resultados/junho_irrf.xlsx", "Informações");
    bool nomeada = false;
    for (const auto& l : info.linhas)
        if (texto_de(l[0]) == "Correspondências registradas")
            nomeada = texto_de(l[1]) == "correspondencias.xlsx";
    EXPECT_TRUE(nomeada);

    // Undone, the supplier's decision goes: the next run matches its record as before.
    std::vector<revisao::planilha> q = {revisao::ler("resultados/junho_irrf.xlsx", "junho.xlsx")};
    revisao::pedido desfazer;
    desfazer.dia = data_hora{46096.0};
    // A saved decision is identified by the comparison form of the text together with the
    // supplier, so undoing it leaves the others alone.
    desfazer.desfeitas = {{"QWERTY ASDFG", A}};
    const auto r = revisao::aplicar_e_gravar(q, percentuais_padrao(), desfazer,
                                             "entrada/correspondencias.xlsx");
    EXPECT_EQ(r.desfeitas, 1u);
    EXPECT_EQ(r.registros, 1u);  // the record it had decided, matched again at once
    const tabela depois = leitor_planilha::ler_aba("resultados/junho_irrf.xlsx", "IRRF");
    EXPECT_EQ(texto_de(depois.linhas[0][*depois.coluna("SERVICO_CANONICO")]), "");
    EXPECT_EQ(texto_de(depois.linhas[0][*depois.coluna("REVISAO")]), "S");
    // Three decisions had been saved: MEDICAMENTOS and SEGUROS EM GERAL for supplier A, and
    // VIGILÂNCIA for all. The one for a single record was not among them, so removing one leaves
    // two.
    EXPECT_EQ(correspondencias::ler("entrada/correspondencias.xlsx").decisoes.size(), 2u);
}

TEST(processamento, valores_sem_data_sao_avisados) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    // Two payments of the same supplier and service, in a sheet without the date column. They
    // become one record, so the number of records differs from the number of values.
    gravar_planilha("sem_data.xlsx", {"Credor", "CPF/CNPJ", "Natureza da despesa", "Valor (R$)"},
                    {{std::string("LIMPA TUDO LTDA"), std::string("12.345.678/0001-90"),
                      std::string("Limpeza e conservação"), 1000.0},
                     {std::string("LIMPA TUDO LTDA"), std::string("12.345.678/0001-90"),
                      std::string("Limpeza e conservação"), 10.0}});
    const auto s = executar({"sem_data.xlsx"}, "entrada/percentuais.xlsx");
    const std::vector<std::string> l = logs(s.mensagens);
    const auto extraidos = std::find(l.begin(), l.end(), R + "1 registros extraídos");
    ASSERT_NE(extraidos, l.end());
    // The warning counts values and not records: 2 here, although one record was extracted. It
    // must be the line right after the extraction.
    EXPECT_EQ(*(extraidos + 1),
              R + "AVISO: 2 valor(es) sem data de pagamento; não entram na competência");
}

namespace {

// A payment-movements report written by hand: one text per line, 15 points apart.
void gravar_relatorio(const std::string& caminho, const std::vector<std::string>& linhas) {
    // Builds a single page: the first line is at 60 points from the top and the fifth at 120. A
    // line's place in the list is its line number on the page, which the warning about an
    // unreadable header quotes.
    sintetico::pagina p;
    double top = 60.0;
    for (const auto& l : linhas) {
        p.textos.push_back({40.0, top, l});
        top += 15.0;
    }
    sintetico::gravar_pdf(caminho, {p});
}

// The smallest readable block is this header, the expense line below it, the payments and the
// supplier's total. Tests change one part at a time to provoke a single problem.
const std::string CREDOR_ACME = "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA";
const std::string LIMPEZA = "3.3.90.39.78 LIMPEZA E CONSERVACAO";

}  // namespace

// Totals that do not agree end the run as such: the status says so, the input is marked,
// each of the supplier's records is listed to review in the summary, and processar
// --estrito exits with 3 (a failure keeps its own 1; without --estrito nothing changes).
TEST(processamento, divergencia_nao_e_um_fim_limpo) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    // The payment is 100,00 and the supplier's total says 150,00, while the grand total agrees
    // with what was read. So the only thing wrong is the supplier's total, and the two checks can
    // be seen to be independent.
    gravar_relatorio("diverge.pdf",
                     {CREDOR_ACME, LIMPEZA, "15/03/2021 000123 OB 100,00",
                      "TOTAL DO FORNECEDOR 150,00", "TOTAL GERAL DE PAGAMENTOS ... R$ 100,00"});
    gravar_despesas_boas("boa.xlsx");
    const auto s = executar({"diverge.pdf", "boa.xlsx"}, "entrada/percentuais.xlsx");
    // A divergence does not make an input fail: both count as successes, and the divergent one is
    // counted apart as well.
    EXPECT_EQ(s.resumo.sucesso, 2u);
    EXPECT_EQ(s.resumo.com_divergencias, 1u);
    EXPECT_THAT(s.mensagens, ::testing::Contains("__DIVERGENT__:1:1"));
    EXPECT_THAT(s.mensagens,
                ::testing::Contains(R + "Conferência: 0 OK | 1 divergente(s) | 0 sem total"));
    EXPECT_THAT(s.mensagens,
                ::testing::Contains(R + "Total geral: R$ 100,00 impresso, R$ 100,00 lido (OK)"));
    EXPECT_THAT(s.mensagens, ::testing::Contains("__STATUS__:Concluído com divergências: 1 "
                                                 "arquivo(s) com totais que não conferem"));
    // The summary lists the divergent supplier's record to review, said why.
    const auto texto = pdf_utils::extrair_linhas_pdf_layout("resultados/diverge_resumo.pdf");
    EXPECT_THAT(texto, ::testing::Contains("Registros para revisão (1)"));
    EXPECT_THAT(texto, ::testing::Contains(HasSubstr("Total do fornecedor")));

    const std::string bin = std::string(VELMORA_BIN_DIR) + "/processar";
    auto rodar = [&](const std::string& args) {
        const int r = std::system((bin + " " + args + " >out.txt 2>err.txt").c_str());
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    };
    // Without the strict option the code stays 0, but the divergence is still told on standard
    // error, so it is not lost outside a terminal.
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx diverge.pdf boa.xlsx"), 0);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("Concluído com divergências: 1"));
    EXPECT_EQ(rodar("--estrito --percentuais entrada/percentuais.xlsx diverge.pdf boa.xlsx"), 3);
    // The spreadsheet prints no totals, so its suppliers are "sem total". That is not a
    // divergence, and strict mode accepts it.
    EXPECT_EQ(rodar("--estrito --percentuais entrada/percentuais.xlsx boa.xlsx"), 0);
    teste::gravar_arquivo("ruim.pdf", "lixo");
    // With a divergence and a failure in one run, the failure decides both the code and the final
    // status.
    EXPECT_EQ(rodar("--estrito --percentuais entrada/percentuais.xlsx diverge.pdf ruim.pdf"), 1);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("Concluído com erros: 1 de 2"));
    // Records left to review are enough for --estrito: a service no rate table knows.
    gravar_relatorio("sem_par.pdf", {CREDOR_ACME, "3.3.90.39.99 QWERTY ASDFG ZXCVB",
                                     "15/03/2021 000123 OB 100,00", "TOTAL DO FORNECEDOR 100,00"});
    // Here the totals agree and the code is still 3, which separates records to review from
    // divergences as a cause.
    EXPECT_EQ(rodar("--estrito --percentuais entrada/percentuais.xlsx sem_par.pdf"), 3);
    EXPECT_EQ(rodar("--percentuais entrada/percentuais.xlsx sem_par.pdf"), 0);
}

// A first supplier whose header cannot be read leaves no record: its payments and its total
// are listed out of the calculation, and the grand total, which counts them, agrees.
TEST(processamento, cabecalho_ilegivel_no_inicio_fica_fora_do_calculo) {
    teste::pasta_temporaria tmp;
    gravar_percentuais();
    // A stray quote before the number makes the first header unreadable. Its payments of 10 and 20
    // and its total of 30 then belong to no supplier, and no earlier supplier exists to take them
    // by mistake.
    gravar_relatorio(
        "ilegivel.pdf",
        {"Credor.........: ' 98.765.432/0001-10 BETA COMERCIO ME", LIMPEZA,
         "01/03/2021 000001 OB 10,00", "02/03/2021 000002 OB 20,00", "TOTAL DO FORNECEDOR 30,00",
         CREDOR_ACME, LIMPEZA, "15/03/2021 000123 OB 100,00", "TOTAL DO FORNECEDOR 100,00",
         "TOTAL GERAL DE PAGAMENTOS ... R$ 130,00"});
    const auto s = executar({"ilegivel.pdf"}, "entrada/percentuais.xlsx");
    const auto l = logs(s.mensagens);
    EXPECT_THAT(l, ::testing::Contains(R + "1 registros extraídos"));
    // Three entries but 30,00 and not 60,00, as the total row is listed without being added. The
    // grand total still agrees, because it compares 130,00 with everything read: 100 calculated
    // and 30 left out.
    EXPECT_THAT(l, ::testing::Contains(R + "Fora do cálculo: 3 lançamento(s), R$ 30,00 (pessoa "
                                           "física: R$ 0,00; sem credor identificado: R$ 30,00)"));
    EXPECT_THAT(l,
                ::testing::Contains(HasSubstr("AVISO: 1 cabeçalho(s) de credor não "
                                              "reconhecido(s) (o primeiro na página 1, linha 1)")));
    EXPECT_THAT(l, ::testing::Contains(R + "Total geral: R$ 130,00 impresso, R$ 130,00 lido (OK)"));
    const tabela fora =
        leitor_planilha::ler_aba("resultados/ilegivel_irrf.xlsx", "Fora do cálculo");
    // Rows keep the order of the report: the two payments come first and the total last, so index
    // 2 is the row with the other reason.
    ASSERT_EQ(fora.n_linhas(), 3u);
    EXPECT_EQ(fora.linhas[0][*fora.coluna("MOTIVO")],
              celula{std::string("sem credor identificado")});
    EXPECT_EQ(fora.linhas[2][*fora.coluna("MOTIVO")], celula{std::string("total sem credor")});
    const tabela conf = leitor_planilha::ler_aba("resultados/ilegivel_irrf.xlsx", "Conferência");
    ASSERT_FALSE(conf.linhas.empty());
    // The grand total is the last row of the sheet, after the suppliers, so it is reached from the
    // end whatever their number.
    EXPECT_EQ(conf.linhas.back()[0], celula{std::string("TOTAL GERAL")});
    EXPECT_EQ(conf.linhas.back()[*conf.coluna("STATUS")], celula{std::string("OK")});
}
