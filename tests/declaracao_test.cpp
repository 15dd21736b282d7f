/*
 * Follows the EFD-Reinf declaration from result workbooks to files: R-4020 events, lots, the list
 * of what was not declared and the yearly statements per supplier. The workbooks come either from
 * running the samples through the normal processing or from gravar_resultado, which writes small
 * ones with known payments. declarar then runs preparar and gravar with a fixed clock and keeps
 * the log, and the helpers read the written files back to compare them with the workbooks. The
 * command tests start the built reinf program through the shell instead. Paths are relative, so
 * each test opens its temporary folder first, and the paying body's data must be saved before
 * anything is declared.
 */
#include "reinf/declaracao.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "apoio.h"
#include "apoio_reinf.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "correspondencia/gerar_percentuais.h"
#include "execucao/processamento.h"
#include "extracao/cnpj.h"
#include "extracao/origem.h"
#include "pdf/pdf_utils.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "reinf/assinatura.h"
#include "resultado/mensal.h"
#include "resultado/resultado.h"

using namespace velmora;
namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::ThrowsMessage;

namespace {

// The time given to the writer in place of the real one. It becomes part of each event id, so
// fixing it lets the ids be checked exactly.
const std::string CARIMBO = "20240115103000";
// The space, the sign and the accented letters would expose trimming, splitting or a change of
// encoding on the way to the certificate.
const std::string SENHA = "Pr3feitura#2024 çõ";

std::string amostra(const std::string& nome) {
    return std::string(VELMORA_FIXTURES) + "/../../samples/" + nome;
}

// The samples processed by the run; the body's workbook and the rate table in "entrada".
std::vector<std::string> resultados_das_amostras() {
    fs::create_directories("entrada");
    xlsx::salvar(gerar_percentuais::PERCENTUAIS_FILE,
                 {xlsx::aba_de_tabela("Sheet1", gerar_percentuais::tabela_percentuais())});
    // The paying body's data; without them the command stops with an error, as the last test
    // shows.
    contribuinte::gravar(teste::orgao_de_teste());
    processamento::estado_compartilhado estado;
    estado.processing = true;
    // The order of these inputs matters to the callers: they take planilhas[0] as the payments
    // report and planilhas[2] as the expense spreadsheet.
    const auto r =
        processamento::executar(estado,
                                {amostra("PAGAMENTOS 2021.pdf"), amostra("FORNECEDORES 2021.pdf"),
                                 amostra("DESPESAS 2021.xlsx")},
                                gerar_percentuais::PERCENTUAIS_FILE);
    std::vector<std::string> planilhas;
    for (const auto& g : r.gravadas) planilhas.push_back(g.planilha);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(planilhas.size(), 3u);
    return planilhas;
}

struct saida {
    declaracao::gravacao gravacao;
    std::vector<std::string> log;
};

// The whole declaration as one call. A null certificate leaves the events unsigned, and
// comprovantes = false skips the yearly statements.
saida declarar(const std::vector<std::string>& planilhas,
               const assinatura::certificado* c = nullptr, bool comprovantes = true) {
    declaracao::pedido p;
    p.planilhas = planilhas;
    p.comprovantes = comprovantes;
    p.relogio = [] { return CARIMBO; };
    saida s;
    // Appends to the result being built, so the messages of both steps end up in one list, in
    // order.
    const auto log = [&s](const std::string& l) { s.log.push_back(l); };
    const auto preparo = declaracao::preparar(p, log);
    s.gravacao = declaracao::gravar(preparo, c, log);
    return s;
}

// Paths of the events of all months. Lots, summaries and statements lie under the same folder and
// are left out by the name prefix; sorting makes the order independent of the folder walk.
std::vector<std::string> eventos_gravados() {
    std::vector<std::string> r;
    for (const auto& [caminho, conteudo] : teste::arquivos_sob(declaracao::PASTA))
        if (fs::path(caminho).filename().string().rfind("R-4020-", 0) == 0) r.push_back(caminho);
    std::sort(r.begin(), r.end());
    return r;
}

// Every value of `elemento` in `xml`, read as an amount "1234,56".
std::vector<double> valores(const std::string& xml, const std::string& elemento) {
    std::vector<double> r;
    // Matches amounts written without a thousands point and with exactly two decimals, as in
    // "1199,16". An element in any other form would be missed, which the comparisons of totals
    // would then show.
    const std::regex re("<" + elemento + ">([0-9]+,[0-9]{2})</" + elemento + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator();
         ++it)
        r.push_back(*numeros::ler_valor_br((*it)[1].str()));
    return r;
}

// The per-payment IRRF of every payment of the workbooks: the TOTAL of their sheets "Mensal".
double irrf_do_mensal(const std::vector<std::string>& planilhas) {
    double total = 0.0;
    for (const auto& p : planilhas) {
        const tabela m = leitor_planilha::ler_aba(p, mensal::ABA_MENSAL);
        // Without this check a workbook with no TOTAL row would simply add zero.
        bool achou = false;
        for (const auto& l : m.linhas) {
            // The other rows are what the total already sums; adding them too would count the tax
            // twice.
            if (texto_de(l[0]) != mensal::TOTAL) continue;
            total += *numero(l[*m.coluna("IRRF")]);
            achou = true;
        }
        EXPECT_TRUE(achou) << p;
    }
    return total;
}

// The IRRF column of "nao-declarados.csv", summed.
double irrf_nao_declarado() {
    const std::string csv = teste::ler_arquivo(declaracao::PASTA + "/nao-declarados.csv");
    double total = 0.0;
    std::size_t linhas = 0;
    // Starts after the heading line and moves from one line end to the next. This relies on each
    // line, the last one included, ending in CRLF.
    for (std::size_t i = csv.find("\r\n") + 2; i < csv.size(); i = csv.find("\r\n", i) + 2) {
        ++linhas;
        // The IRRF is the second-last field; the reasons may be quoted, the rest is not.
        const std::string linha = csv.substr(i, csv.find("\r\n", i) - i);
        std::vector<std::string> campos;
        std::string campo;
        // True while inside quotes, where a semicolon belongs to the reason and does not end the
        // field. The quote characters themselves stay in the field, which does no harm to the
        // amount read later.
        bool aspas = false;
        for (const char c : linha) {
            if (c == '"') aspas = !aspas;
            if (c == ';' && !aspas) {
                campos.push_back(campo);
                campo.clear();
            } else {
                campo += c;
            }
        }
        campos.push_back(campo);
        EXPECT_EQ(campos.size(), 7u) << linha;
        // An empty amount is a record without IRRF and adds nothing.
        if (campos.size() == 7 && !campos[5].empty()) total += *numeros::ler_valor_br(campos[5]);
    }
    // Guards against a list with only a heading, for which the sum of zero would look like a
    // result.
    EXPECT_GT(linhas, 0u);
    return total;
}

// The rate table and the body in "entrada", as the command finds them.
void preparar_entrada() {
    // For the tests that write their own result workbooks and so do not run the samples.
    fs::create_directories("entrada");
    xlsx::salvar(gerar_percentuais::PERCENTUAIS_FILE,
                 {xlsx::aba_de_tabela("Sheet1", gerar_percentuais::tabela_percentuais())});
    contribuinte::gravar(teste::orgao_de_teste());
}

// A valid CNPJ for each number: the root from `n`, branch 0001, then its check digits.
std::string cnpj_numero(int n) {
    // Tries the hundred possible pairs of check digits until one is valid. Different numbers give
    // different roots, hence different suppliers; n must stay below 70,000,000 for the root to
    // keep its eight digits.
    for (int dv = 0; dv < 100; ++dv) {
        // A single digit gets a leading zero, so 7 becomes "07" and the number always has fourteen
        // digits.
        const std::string c =
            std::to_string(30000000 + n) + "0001" + (dv < 10 ? "0" : "") + std::to_string(dv);
        if (cnpj::digitos_validos(c)) return cnpj::formatado(c);
    }
    return {};
}

// A result workbook of cleaning services (17032, 4.8 %): one record per supplier, with its
// payments (day, amount) on "Origem".
struct fornecedor_teste {
    // Each payment becomes a line of its own on "Origem", while the record on the IRRF sheet holds
    // just their sum.
    std::string nome, cnpj;
    std::vector<std::pair<data_hora, double>> pagamentos;
};
void gravar_resultado(const std::string& caminho, const std::vector<fornecedor_teste>& fs_) {
    tabela irrf, org;
    // The headings are given by name and in the order in which the rows below are filled; the two
    // must change together.
    irrf.colunas = {"EMPRESA",    "CNPJ",        "SERVIÇO", "VALOR",  "SERVICO_CANONICO",
                    "PERCENTUAL", "CODIGO_DARF", "IRRF",    "REVISAO"};
    std::vector<contribuicao> cs;
    for (const auto& f : fs_) {
        double total = 0.0;
        for (const auto& [dia, valor] : f.pagamentos) {
            contribuicao c;
            c.empresa = f.nome;
            c.cnpj = f.cnpj;
            c.servico = std::string("LIMPEZA");
            c.data = dia;
            c.valor = valor;
            cs.push_back(c);
            total += valor;
        }
        // The tax here is rounded once on the sum, which may differ from the sum of the taxes per
        // payment. For 1000.00 + 10.35 + 10.35 it is 1020.70 × 0.048 = 48.99, against 49.00
        // payment by payment. The statement test relies on that cent. "N" keeps the record from
        // being held back for review.
        irrf.linhas.push_back({f.nome, f.cnpj, std::string("LIMPEZA"), total,
                               std::string("LIMPEZA E CONSERVAÇÃO"), 0.048, std::int64_t{6190},
                               numeros::arredondar2(total * 0.048), std::string("N")});
    }
    fs::create_directories(fs::path(caminho).parent_path());
    xlsx::salvar(caminho,
                 {xlsx::aba_de_tabela(resultado::ABA_IRRF, irrf), origem::aba_origem(cs, {})});
}

// The text of a PDF, as MuPDF reads it back.
std::string texto_do_pdf(const std::string& caminho) {
    // Each line of the PDF ends in a line break, so a label and its amounts may be split by one;
    // the patterns used on this text allow for any white space.
    std::string t;
    for (const auto& l : pdf_utils::extrair_linhas_pdf_mupdf(caminho)) t += l + "\n";
    return t;
}

// Runs the built program and returns its exit code, or -1 if it did not end normally. The
// arguments go through a shell, so names with spaces need quotes. out.txt and err.txt are
// overwritten by each run and must be read before the next.
int rodar(const std::string& args, const std::string& entrada = {}) {
    // Input always comes from a file, so a run that asks for a password meets the end of the input
    // instead of waiting for a person.
    teste::gravar_arquivo("stdin.txt", entrada);
    const int r = std::system(
        (std::string(VELMORA_BIN_DIR) + "/reinf " + args + " <stdin.txt >out.txt 2>err.txt")
            .c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

}  // namespace

TEST(declaracao, eventos_das_amostras_assinados_validam_e_conferem_com_o_irrf_por_pagamento) {
    teste::pasta_temporaria tmp;
    const auto planilhas = resultados_das_amostras();
    // Creates the certificate file and returns what xmlsec1 needs to check signatures made with
    // it.
    const std::string pem = teste::gravar_certificado("orgao.pfx", SENHA);
    const auto cert = assinatura::carregar("orgao.pfx", senha::segredo(SENHA));
    const saida s = declarar(planilhas, &cert);

    const auto eventos = eventos_gravados();
    ASSERT_FALSE(eventos.empty());
    EXPECT_EQ(s.gravacao.eventos, eventos.size());
    EXPECT_EQ(s.gravacao.competencias, 12u);
    EXPECT_TRUE(s.gravacao.assinados);
    double ir_dos_eventos = 0.0;
    std::map<std::string, double> ir_por_cnpj;
    std::set<std::string> sequencias;
    for (const auto& e : eventos) {
        SCOPED_TRACE(e);
        const std::string xml = teste::ler_arquivo(e);
        // An empty list of problems is the pass mark, and a failure prints the problems
        // themselves.
        EXPECT_THAT(teste::problemas_r4020(xml), ElementsAre());
        std::string verificacao;
        // The signature is checked by a separate program, so a mistake shared by the signing code
        // and its own reading would still show.
        EXPECT_EQ(teste::verificar_com_xmlsec1(e, pem, verificacao), 0) << verificacao;
        const fs::path p(e);
        for (const double v : valores(xml, "vlrIR")) {
            ir_dos_eventos += v;
            // "R-4020-" has seven characters; what follows is the supplier's CNPJ in digits. The
            // same cut is used below for the beneficiary.
            ir_por_cnpj[p.stem().string().substr(7)] += v;
        }
        // The folder is the competência; the name, the beneficiary.
        EXPECT_THAT(xml,
                    HasSubstr("<perApur>" + p.parent_path().filename().string() + "</perApur>"));
        EXPECT_THAT(xml, HasSubstr("<cnpjBenef>" + p.stem().string().substr(7) + "</cnpjBenef>"));
        // Each payment declares its full amount as the tax base, in the same order.
        EXPECT_EQ(valores(xml, "vlrBruto"), valores(xml, "vlrBaseIR"));
        std::smatch id;
        ASSERT_TRUE(std::regex_search(xml, id, std::regex("evtRetPJ id=\"(ID[0-9]{34})\"")));
        // The first 31 characters are "ID", 1, the eight digits of the body's CNPJ root, six zeros
        // and the fourteen of the clock: 2 + 1 + 8 + 6 + 14. The last five are the sequence.
        EXPECT_EQ(id[1].str().substr(0, 31), "ID198765432000000" + CARIMBO);
        sequencias.insert(id[1].str().substr(31));
    }
    // One sequence per event, 00001 upwards.
    EXPECT_EQ(sequencias.size(), eventos.size());
    EXPECT_EQ(*sequencias.begin(), "00001");
    // Adding 100000 and dropping the first digit pads to five places: 37 events would give 100037
    // and then "00037". With as many distinct values as events, first and last fix the whole run.
    EXPECT_EQ(*sequencias.rbegin(), (std::to_string(100000 + eventos.size())).substr(1));
    // The lots are checked on their own, since wrapping valid events does not make the wrapper
    // valid.
    for (const auto& [caminho, conteudo] : teste::arquivos_sob(declaracao::PASTA)) {
        if (fs::path(caminho).filename().string().rfind("lote-", 0) == 0) {
            EXPECT_THAT(teste::problemas_lote(conteudo), ElementsAre()) << caminho;
        }
    }

    // What is declared plus what is listed as not declared is every payment's IRRF, as
    // "Mensal" sums it.
    const double esperado = irrf_do_mensal(planilhas) - irrf_nao_declarado();
    // Both sides are sums of many doubles, so they are brought to cents before they are compared.
    EXPECT_DOUBLE_EQ(numeros::arredondar2(ir_dos_eventos), numeros::arredondar2(esperado));
    EXPECT_DOUBLE_EQ(s.gravacao.ir, numeros::arredondar2(ir_dos_eventos));

    // Each supplier's statement of the year totals what its events declare.
    EXPECT_EQ(s.gravacao.comprovantes, ir_por_cnpj.size());
    // The underscore keeps the variable from hiding the namespace cnpj.
    for (const auto& [cnpj_, ir] : ir_por_cnpj) {
        SCOPED_TRACE(cnpj_);
        const std::string t =
            texto_do_pdf(declaracao::PASTA + "/2021/comprovante-" + cnpj_ + ".pdf");
        std::smatch total;
        // Two amounts follow "Total", the gross and then the tax; the second is compared with the
        // events' tax for the same supplier.
        ASSERT_TRUE(std::regex_search(
            t, total, std::regex("Total\\s+([0-9.]+,[0-9]{2})\\s+([0-9.]+,[0-9]{2})")));
        EXPECT_EQ(total[2].str(), numeros::formatar_br(ir));
    }

    // A payment read off the report: "16/05/2021 2021NE000001 2021OB000001 PAGAMENTO NF-E
    // 35691 1.199,16" to ALFA SERVIÇOS LTDA, other services (17099) at 4.8 %.
    const std::string alfa =
        teste::ler_arquivo(declaracao::PASTA + "/2021-05/R-4020-11000018000100.xml");
    EXPECT_THAT(alfa, HasSubstr("<natRend>17099</natRend>"));
    // 1199.16 × 0.048 = 57.5597, written as 57,56. The text includes line breaks and indentation,
    // so a change of layout in the writer fails here too.
    EXPECT_THAT(alfa,
                HasSubstr("<dtFG>2021-05-16</dtFG>\n            <vlrBruto>1199,16</vlrBruto>\n"
                          "            <retencoes>\n              <vlrBaseIR>1199,16</vlrBaseIR>\n"
                          "              <vlrIR>57,56</vlrIR>"));

    // The summary has to be the last message. Matching against a plain text means equality, so the
    // wording counts as well.
    EXPECT_THAT(s.log.back(), "       EFD-Reinf: " + std::to_string(eventos.size()) +
                                  " evento(s) em 12 "
                                  "competência(s), R$ " +
                                  numeros::formatar_br(s.gravacao.ir) + " de IR; " +
                                  std::to_string(s.gravacao.nao_declarados) +
                                  " registro(s) não declarado(s)");
    EXPECT_THAT(s.log, Not(::testing::Contains(HasSubstr("sem assinatura"))));
    // Suppliers without a CNPJ, records without a canonical service, flagged for review.
    for (const char* motivo :
         {"Fornecedor sem CNPJ", "Registro sem serviço canônico", "Registro marcado para revisão"})
        EXPECT_THAT(s.log, ::testing::Contains(HasSubstr(motivo)));
}

TEST(declaracao, sem_certificado_os_eventos_saem_sem_assinatura_e_assinados_depois_validam) {
    teste::pasta_temporaria tmp;
    const auto planilhas = resultados_das_amostras();
    const saida s = declarar(planilhas);
    EXPECT_FALSE(s.gravacao.assinados);
    EXPECT_THAT(s.log, ::testing::Contains(
                           "       EFD-Reinf: eventos sem assinatura; assine-os no programa de "
                           "transmissão"));
    // The certificate is made after the events are written, as for someone who signs them later in
    // another program.
    const std::string pem = teste::gravar_certificado("teste.pfx", "x");
    const auto cert = assinatura::carregar("teste.pfx", senha::segredo("x"));
    const auto eventos = eventos_gravados();
    ASSERT_FALSE(eventos.empty());
    for (const auto& e : eventos) {
        SCOPED_TRACE(e);
        const std::string xml = teste::ler_arquivo(e);
        // No trace of a signature element may be left, not even an empty one.
        EXPECT_THAT(xml, Not(HasSubstr("Signature")));
        // Signs the stored text just as it was read back, pointing at the event element and its id
        // attribute.
        const std::string assinado =
            assinatura::assinar(xml, r4020::ELEMENTO_EVENTO, r4020::ATRIBUTO_ID, cert);
        EXPECT_THAT(teste::problemas_r4020(assinado), ElementsAre());
    }
}

TEST(declaracao, mes_gerado_de_novo_substitui_a_pasta_inteira) {
    teste::pasta_temporaria tmp;
    const auto planilhas = resultados_das_amostras();
    // The first run, from all three workbooks, fills the months that the second one has to
    // replace.
    declarar(planilhas);
    const std::string maio = declaracao::PASTA + "/2021-05";
    ASSERT_TRUE(fs::exists(maio + "/R-4020-11000018000100.xml"));  // from PAGAMENTOS 2021

    // A run stopped halfway left a folder being written and one being replaced.
    fs::rename(declaracao::PASTA + "/2021-01", declaracao::PASTA + "/.~antiga-2021-01");
    teste::gravar_arquivo(declaracao::PASTA + "/.~nova-2021-03/lixo.xml", "x");

    // Only the expense spreadsheet now: its months hold its suppliers alone.
    const saida s = declarar({planilhas[2]});
    // The supplier came from the payments report, which is not in the second run. Its event must
    // go, or the month would declare payments that no longer belong to it.
    EXPECT_FALSE(fs::exists(maio + "/R-4020-11000018000100.xml"));
    EXPECT_TRUE(fs::exists(maio + "/lote-1.xml"));
    EXPECT_THAT(s.log, ::testing::Contains(AllOf(HasSubstr("Competência 2021-05"),
                                                 EndsWith("(substituem os gravados antes)"))));
    // Both leftovers of the interrupted run must be gone from the folder.
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(declaracao::PASTA))
        nomes.push_back(e.path().filename().string());
    EXPECT_THAT(nomes, Not(::testing::Contains(HasSubstr(".~"))));
    // January, whose folder was renamed away above, is in place again.
    EXPECT_TRUE(fs::exists(declaracao::PASTA + "/2021-01/lote-1.xml"));
}

TEST(declaracao, mesma_entrada_duas_vezes_e_um_erro_e_nada_e_gravado) {
    teste::pasta_temporaria tmp;
    const auto planilhas = resultados_das_amostras();
    // A copy under another name: the repetition is recognised by the input that the workbook says
    // it came from, not by the file name.
    fs::copy_file(planilhas[0], "resultados/copia.xlsx");
    EXPECT_THAT(
        [&] {
            declarar({planilhas[0], "resultados/copia.xlsx"});
        },
        ThrowsMessage<erro>(HasSubstr("vêm da mesma entrada (PAGAMENTOS 2021.pdf)")));
    // The refusal comes before any writing, so not even the folder exists.
    EXPECT_FALSE(fs::exists(declaracao::PASTA));
    // The same file named twice is read once.
    const saida s = declarar({planilhas[0], planilhas[0]});
    EXPECT_THAT(s.log, ::testing::Contains(HasSubstr("planilha repetida, lida uma vez só")));
}

TEST(declaracao, cento_e_vinte_fornecedores_num_mes_dao_tres_lotes) {
    teste::pasta_temporaria tmp;
    preparar_entrada();
    std::vector<fornecedor_teste> fs_;
    // One payment per supplier in the same month gives one event each, which makes events,
    // suppliers and vlrIR elements equal in number.
    for (int i = 0; i < 120; ++i)
        fs_.push_back({"FORNECEDOR " + std::to_string(i),
                       cnpj_numero(i),
                       {{teste::dia(2021, 5, 18), 1000.0}}});
    gravar_resultado("resultados/cento_e_vinte_irrf.xlsx", fs_);
    const saida s = declarar({"resultados/cento_e_vinte_irrf.xlsx"});
    EXPECT_EQ(s.gravacao.eventos, 120u);
    // A lot holds at most 50 events here: 120 = 50 + 50 + 20.
    EXPECT_EQ(s.gravacao.lotes, 3u);
    const std::string mes = declaracao::PASTA + "/2021-05/";
    for (const auto& [lote, n] :
         {std::pair{"lote-1.xml", 50}, {"lote-2.xml", 50}, {"lote-3.xml", 20}}) {
        const std::string xml = teste::ler_arquivo(mes + lote);
        // The amounts are counted in place of the events, which works because each event has a
        // single payment.
        EXPECT_EQ(static_cast<int>(valores(xml, "vlrIR").size()), n) << lote;
    }
    EXPECT_FALSE(fs::exists(mes + "lote-4.xml"));
    // 1000.00 × 0.048 = 48.00 per supplier, and 120 of them make 5.760,00.
    EXPECT_THAT(s.log,
                ::testing::Contains("       Competência 2021-05: 120 evento(s) em 3 lote(s), "
                                    "R$ 5.760,00 de IR"));
}

TEST(declaracao, comprovante_do_ano_junta_os_meses_gerados_um_a_um) {
    teste::pasta_temporaria tmp;
    preparar_entrada();
    const std::string alfa = cnpj_numero(1), beta = cnpj_numero(2);
    // The first supplier has three payments on one day, two of them equal. They must stay
    // separate, because the tax is rounded at each one.
    gravar_resultado("resultados/maio_irrf.xlsx",
                     {{"ALFA LIMPEZA",
                       alfa,
                       {{teste::dia(2021, 5, 3), 1000.0},
                        {teste::dia(2021, 5, 3), 10.35},
                        {teste::dia(2021, 5, 3), 10.35}}},
                      {"BETA LIMPEZA", beta, {{teste::dia(2021, 5, 20), 500.0}}}});
    // The same CNPJ under a slightly different name, which shows that suppliers are joined by
    // number and that the later name is printed.
    gravar_resultado("resultados/junho_irrf.xlsx",
                     {{"ALFA LIMPEZA LTDA", alfa, {{teste::dia(2021, 6, 7), 2000.0}}}});
    // A month written by an earlier version, without its summary.
    teste::gravar_arquivo(declaracao::PASTA + "/2021-01/R-4020-" + cnpj::digitos(alfa) + ".xml",
                          "x");

    // May declared without the statements: its summary is what June's run takes it from.
    const saida maio = declarar({"resultados/maio_irrf.xlsx"}, nullptr, false);
    EXPECT_EQ(maio.gravacao.comprovantes, 0u);
    EXPECT_FALSE(fs::exists(declaracao::PASTA + "/2021"));
    EXPECT_THAT(maio.log, Not(::testing::Contains(HasSubstr("Comprovantes"))));
    // The summary is written even when no statements are asked for, as later runs of the same year
    // depend on it.
    EXPECT_TRUE(fs::exists(declaracao::PASTA + "/2021-05/resumo.xlsx"));
    const saida s = declarar({"resultados/junho_irrf.xlsx"});
    // The second supplier has no payment in June; its statement comes entirely from May's summary.
    EXPECT_EQ(s.gravacao.comprovantes, 2u);
    // The month without a summary is reported and passed over, and the statements are still made
    // from the others.
    EXPECT_THAT(s.log, ::testing::Contains(HasSubstr("AVISO: reinf/2021-01 não tem resumo.xlsx")));
    EXPECT_THAT(
        s.log, ::testing::Contains("       Comprovantes de 2021: 2 fornecedor(es), em reinf/2021"));
    const std::string t =
        texto_do_pdf(declaracao::PASTA + "/2021/comprovante-" + cnpj::digitos(alfa) + ".pdf");
    // May (from the summary beside its events) and June (this run), and the name of June.
    // The IR as withheld at each payment: 48.00 + 0.50 + 0.50 (10.35 × 4.8 % = 0.4968), not
    // the 48.99 of May's total × the rate.
    for (const char* esperado : {"ALFA LIMPEZA LTDA", "05/2021", "17032 – Limpeza", "1.020,70",
                                 "49,00", "06/2021", "2.000,00", "96,00", "3.020,70", "145,00"})
        EXPECT_THAT(t, HasSubstr(esperado));
    EXPECT_THAT(t, Not(HasSubstr("48,99")));
    EXPECT_TRUE(
        fs::exists(declaracao::PASTA + "/2021/comprovante-" + cnpj::digitos(beta) + ".pdf"));
    EXPECT_TRUE(fs::exists(declaracao::PASTA + "/2021-06/resumo.xlsx"));
}

TEST(declaracao, comando_senha_pela_entrada_nunca_aparece_e_senha_errada_nada_grava) {
    teste::pasta_temporaria tmp;
    const auto planilhas = resultados_das_amostras();
    teste::gravar_certificado("orgao.pfx", SENHA);
    // The command line names the certificate but not the password, which is expected on standard
    // input.
    std::string args = "--certificado orgao.pfx";
    // Single quotes keep a name with spaces as one argument.
    for (const auto& p : planilhas) args += " '" + p + "'";

    // A wrong password: one clear error, and nothing written.
    EXPECT_EQ(rodar(args, "outra senha\n"), 1);
    // Equality, not a part of the text: no other message may appear beside it.
    EXPECT_EQ(teste::ler_arquivo("err.txt"), "Senha incorreta para o certificado 'orgao.pfx'.\n");
    EXPECT_FALSE(fs::exists(declaracao::PASTA));
    // Empty input is told apart from a wrong password by its own message, with the same exit code.
    EXPECT_EQ(rodar(args, ""), 1);
    EXPECT_EQ(teste::ler_arquivo("err.txt"), "Nenhuma senha foi informada para o certificado.\n");
    EXPECT_FALSE(fs::exists(declaracao::PASTA));

    // ASSERT, because the checks below would pass for the wrong reason if the command had written
    // nothing.
    ASSERT_EQ(rodar(args, SENHA + "\n"), 0) << teste::ler_arquivo("err.txt");
    EXPECT_THAT(teste::ler_arquivo("out.txt"), HasSubstr("Eventos assinados com o certificado de"));
    EXPECT_EQ(teste::ler_arquivo("err.txt"), "");
    // The password is nowhere: not in what the command printed, nor in any file it wrote or
    // read (the workbooks, the body's data), nor under any name.
    std::size_t vistos = 0;
    for (const auto& pasta : {std::string("resultados"), std::string("entrada")})
        for (const auto& [caminho, conteudo] : teste::arquivos_sob(pasta)) {
            ++vistos;
            EXPECT_THAT(conteudo, Not(HasSubstr(SENHA))) << caminho;
            EXPECT_THAT(caminho, Not(HasSubstr(SENHA)));
        }
    // The search above proves something only if files were really looked at.
    EXPECT_GT(vistos, 20u);
    EXPECT_THAT(teste::ler_arquivo("out.txt"), Not(HasSubstr(SENHA)));
    // The start of the password is searched for on its own, since a cut or re-encoded copy would
    // escape the search for the whole text.
    EXPECT_THAT(teste::ler_arquivo("out.txt"), Not(HasSubstr("Pr3feitura")));

    // Into another results folder, as processar --saida writes there.
    std::string sem_certificado = "--saida 'outra pasta'";
    for (const auto& p : planilhas) sem_certificado += " '" + p + "'";
    EXPECT_EQ(rodar(sem_certificado), 0) << teste::ler_arquivo("err.txt");
    // The reinf folder is made inside the folder given, and the months lie below it as usual.
    EXPECT_TRUE(fs::exists("outra pasta/reinf/2021-05/lote-1.xml"));
    EXPECT_THAT(teste::ler_arquivo("out.txt"), HasSubstr("eventos sem assinatura"));
}

TEST(declaracao, comando_uso_e_erros) {
    teste::pasta_temporaria tmp;
    // Exit codes as checked here: 0 for help and version, 2 for a wrong command line, 1 when the
    // command line is fine but the work cannot be done.
    EXPECT_EQ(rodar("--help"), 0);
    EXPECT_THAT(teste::ler_arquivo("out.txt"),
                HasSubstr("Uso: reinf [--contribuinte ARQUIVO] [--certificado ARQUIVO.pfx]"));
    EXPECT_THAT(teste::ler_arquivo("out.txt"), HasSubstr("Código de saída: 0"));
    EXPECT_EQ(rodar(""), 2);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("informe ao menos uma planilha"));
    // There is no way to give the password as an argument.
    EXPECT_EQ(rodar("--senha x r.xlsx"), 2);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("opção desconhecida: --senha"));
    // An option that takes a file but stands last has no value and counts as wrong use.
    EXPECT_EQ(rodar("--certificado"), 2);
    // No r.xlsx was written either, yet the message is about the body's data, so those are looked
    // for before the workbook is.
    EXPECT_EQ(rodar("r.xlsx"), 1);
    EXPECT_THAT(teste::ler_arquivo("err.txt"), HasSubstr("Não há dados do órgão pagador"));
    EXPECT_EQ(rodar("--version"), 0);
}
