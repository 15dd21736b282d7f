/*
 * Exercises the manual review of result workbooks from end to end, on real files in a temporary
 * folder. The helpers write workbooks as a processing run would, read them back and build a
 * request that picks a canonical service for chosen groups. The tests then follow that request:
 * records are grouped by comparison form, candidates are scored, choices are applied to the
 * tables, and the workbooks, the PDF summary and the register of decisions are written. Records
 * are addressed by position, workbook index and then row index, so the row order set up in
 * gravar_duas matters to the expectations that use it.
 */
#include "execucao/revisao.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "apoio.h"
#include "base/erro.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/gerar_percentuais.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "resultado/conferencia.h"
#include "resultado/resultado.h"
#include "resultado/resumo_darf.h"

using namespace velmora;
using namespace velmora::revisao;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

namespace {

// A spreadsheet serial day, counted in whole days: 46023 is 01/01/2026, and 73 days later gives
// 46096. Fixing the day keeps the expected notes independent of the clock.
constexpr double DIA_15_03_2026 = 46096.0;
// These are comparison forms, not texts as found: upper case, no accents, single spaces. "servico
// xpto de ZELADORIA" and "Serviço XPTO de zeladoria" both reduce to the first one.
const std::string XPTO = "SERVICO XPTO DE ZELADORIA";
const std::string QWERTY = "QWERTY ASDFG";

// Built on the first call and then shared by reference, so the tests join and score against the
// same table.
const tabela& percentuais() {
    static const tabela t = gerar_percentuais::tabela_percentuais();
    return t;
}

// A result workbook as the processing run writes it, from records (empresa, cnpj, servico,
// valor); CNPJs starting "SEM-CNPJ-" are synthetic.
std::string gravar_resultado(const std::string& entrada, const std::vector<fornecedor>& registros) {
    resultado_extracao r;
    r.registros = registros;
    // Of the records written through this helper only FULANO has a synthetic CNPJ; its row is
    // later expected to carry "Empresa sem CNPJ".
    for (const auto& f : registros)
        if (f.cnpj.vista().starts_with("SEM-CNPJ-")) r.empresas_sem_cnpj.insert(f.cnpj.str());
    const tabela t = tabela_de_registros(r.registros);
    resultado::conteudo c;
    c.entrada = entrada;
    c.casada = fuzzy::fuzzy_join(t, percentuais());
    // totais_pdf is never filled here, so the Conferência sheet is built without totals to compare
    // against.
    c.conferencia = conferencia::construir_conferencia(t, r.totais_pdf);
    c.empresas_sem_cnpj = r.empresas_sem_cnpj;
    return resultado::salvar_resultado(std::move(c));
}

const std::string CNPJ = "12.345.678/0001-90";

void gravar_duas(std::vector<planilha>& planilhas) {
    gravar_resultado("in/a.pdf", {{"XPTO LTDA", CNPJ, "Serviço XPTO de zeladoria", 1000.0},
                                  {"XPTO LTDA", CNPJ, "servico  xpto de ZELADORIA", 500.0},
                                  {"SEGURADORA", CNPJ, "SEGUROS EM GERAL", 100.0},
                                  {"FARMÁCIA", CNPJ, "MEDICAMENTOS", 200.0},
                                  {"FULANO", "SEM-CNPJ-FULANO", "Qwerty asdfg", 10.0}});
    gravar_resultado("in/b.xlsx", {{"XPTO LTDA", CNPJ, "SERVIÇO XPTO DE ZELADORIA", 300.0}});
    // Only the first workbook is told its input; the second must fall back to its own path as the
    // entry name.
    planilhas = {ler("resultados/a_irrf.xlsx", "in/a.pdf"), ler("resultados/b_irrf.xlsx")};
}

// The column must exist in the table, as the lookup's result is dereferenced directly. The
// reference returned points into the table and lives no longer than it.
const celula& em(const tabela& t, std::size_t linha, const std::string& coluna) {
    return t.linhas.at(linha).at(*t.coluna(coluna));
}

// The choice `canonico` for every record to review of each comparison form, as the dialog
// makes it for a group: covering its supplier (or `a`), a placeholder's its record alone.
pedido escolher(const std::vector<planilha>& p,
                const std::vector<std::pair<std::string, std::string>>& formas,
                alcance a = alcance::fornecedor) {
    // Groups whose form is not listed get no entry at all, which stands for leaving them as they
    // are. With XPTO and QWERTY listed for the two workbooks, the keys are {0,0}, {0,1}, {1,0} and
    // {0,4}.
    pedido r;
    r.dia = data_hora{DIA_15_03_2026};
    r.decidido_por = "ana";
    for (const grupo& g : agrupar(p))
        for (const auto& [forma, canonico] : formas)
            if (g.forma == forma)
                for (const pendencia& pd : g.registros)
                    r.e[pd] = {canonico, g.marcador ? alcance::registro : a, false};
    return r;
}

}  // namespace

TEST(revisao, registros_a_revisar_agrupados_pela_forma) {
    teste::pasta_temporaria tmp;
    std::vector<planilha> p;
    gravar_duas(p);
    EXPECT_EQ(p[0].entrada, "in/a.pdf");
    EXPECT_EQ(p[1].entrada, "resultados/b_irrf.xlsx");
    EXPECT_EQ(p[0].conferencia.colunas[0], "EMPRESA");

    const auto g = agrupar(p);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].forma, XPTO);
    // The group shows the text of its first record, with accents and case, while the form serves
    // for comparing.
    EXPECT_EQ(g[0].servico, "Serviço XPTO de zeladoria");
    // One group spans both workbooks: rows 0 and 1 of the first and row 0 of the second.
    EXPECT_THAT(g[0].registros, ElementsAre(pendencia{0, 0}, pendencia{0, 1}, pendencia{1, 0}));
    // matched but flagged by the rate table: reviewed too
    EXPECT_EQ(g[1].forma, "SEGUROS EM GERAL");
    EXPECT_THAT(g[1].registros, ElementsAre(pendencia{0, 2}));
    EXPECT_EQ(g[2].forma, QWERTY);
    EXPECT_THAT(g[2].registros, ElementsAre(pendencia{0, 4}));
    EXPECT_TRUE(agrupar({}).empty());
}

TEST(revisao, candidatos_pelo_pontuador_da_correspondencia) {
    const auto c = candidatos("seguros em geral", percentuais());
    ASSERT_EQ(c.size(), N_CANDIDATOS);
    // The lower-case query still scores 100, because it is normalized before being compared.
    EXPECT_EQ(c[0], (candidato{"SEGUROS EM GERAL", 100.0}));
    // Each score must equal what the matcher's own scorer gives on normalized texts, and the list
    // must never rise. A separate formula in the review would show the user numbers that disagree
    // with SIMILARIDADE.
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(c[i].servico);
        EXPECT_EQ(c[i].similaridade,
                  fuzzy::_scorer("SEGUROS EM GERAL", fuzzy::normalizar(c[i].servico)));
        if (i > 0) {
            EXPECT_GE(c[i - 1].similaridade, c[i].similaridade);
        }
    }
    // the best candidate is the one matching would pick
    const tabela casada = fuzzy::fuzzy_join(
        tabela{colunas_registros(),
               {{std::string("E"), std::string("C"), std::string("Manutenção de máquinas"), 1.0}}},
        percentuais());
    EXPECT_EQ(candidatos("Manutenção de máquinas", percentuais())[0].servico,
              std::get<texto_compartilhado>(em(casada, 0, "SERVICO_CANONICO")));
    // The third argument caps the list. Even a text as poor as "x" gets its two candidates, so
    // weak scores are not filtered out.
    EXPECT_EQ(candidatos("x", percentuais(), 2).size(), 2u);

    // equal scores keep the rate table's order
    const tabela duas{{"SERVIÇO"}, {{std::string("BBBB")}, {std::string("AAAA")}}};
    // Both score 0, and BBBB stays ahead of AAAA, which an alphabetical tie-break would reverse.
    // Two rows also give just two candidates.
    EXPECT_THAT(candidatos("xyz", duas),
                ElementsAre(candidato{"BBBB", 0.0}, candidato{"AAAA", 0.0}));
    EXPECT_THAT(servicos(duas), ElementsAre("BBBB", "AAAA"));
    // This pins the size of the built-in table; adding or removing a service there means updating
    // the number.
    EXPECT_EQ(servicos(percentuais()).size(), 165u);
    EXPECT_THAT(
        [] {
            candidatos("x", tabela{{"OUTRA"}, {}});
        },
        ThrowsMessage<erro>(HasSubstr("\"SERVIÇO\"")));
}

TEST(revisao, aplicar_decide_uma_vez_regrava_e_registra) {
    teste::pasta_temporaria tmp;
    std::vector<planilha> p;
    gravar_duas(p);
    // Copies, not references: aplicar_e_gravar changes the tables of p in place, so the earlier
    // state has to be kept apart.
    const tabela conf_antes = p[0].conferencia;
    const tabela irrf_antes = p[0].irrf;

    const aplicacao r = aplicar_e_gravar(
        p, percentuais(),
        escolher(p, {{XPTO, "SERVIÇOS DE ÁGUA E ESGOTO"}, {QWERTY, "MEDICAMENTOS"}}),
        "correspondencias.xlsx");
    EXPECT_THAT(r.reescritas, ElementsAre("resultados/a_irrf.xlsx", "resultados/b_irrf.xlsx"));
    // Four records from two choices: three of the XPTO form across both workbooks and one of
    // QWERTY.
    EXPECT_EQ(r.registros, 4u);
    EXPECT_EQ(r.danificado, "");

    const planilha a = ler("resultados/a_irrf.xlsx");
    const planilha b = ler("resultados/b_irrf.xlsx");
    // A decision by hand does not score 100: SIMILARIDADE must hold the real score between the
    // form and the chosen service.
    const double score = fuzzy::_scorer(XPTO, fuzzy::normalizar("SERVIÇOS DE ÁGUA E ESGOTO"));
    // Expected tax is the value times the 4.8 % rate of the chosen service: 1000 gives 48, 500
    // gives 24 and 300 gives 14.4.
    const struct {
        const tabela* t;
        std::size_t linha;
        double irrf;
    } mudadas[] = {{&a.irrf, 0, 48.0}, {&a.irrf, 1, 24.0}, {&b.irrf, 0, 14.4}};
    for (const auto& m : mudadas) {
        SCOPED_TRACE(m.irrf);
        EXPECT_EQ(em(*m.t, m.linha, "SERVICO_CANONICO"),
                  celula{std::string("SERVIÇOS DE ÁGUA E ESGOTO")});
        EXPECT_EQ(numero(em(*m.t, m.linha, "SIMILARIDADE")), score);
        EXPECT_EQ(em(*m.t, m.linha, "PERCENTUAL"), celula{0.048});
        EXPECT_EQ(numero(em(*m.t, m.linha, "CODIGO_DARF")), 6190.0);
        EXPECT_EQ(numero(em(*m.t, m.linha, "IRRF")), m.irrf);
        EXPECT_EQ(em(*m.t, m.linha, "REVISAO"), celula{std::string("N")});
        EXPECT_EQ(em(*m.t, m.linha, "OBSERVACAO"), celula{std::string("Revisado em 15/03/2026")});
    }
    // the supplier without a CNPJ keeps its note before the review's; its values change
    EXPECT_EQ(em(a.irrf, 4, "SERVICO_CANONICO"), celula{std::string("MEDICAMENTOS")});
    EXPECT_EQ(em(a.irrf, 4, "OBSERVACAO"),
              celula{std::string("Empresa sem CNPJ; Revisado em 15/03/2026")});
    EXPECT_EQ(em(a.irrf, 4, "REVISAO"), celula{std::string("N")});
    // On a value of 10.00, a tax of 0.12 corresponds to a rate of 1.2 %, so the rate comes from
    // the newly chosen service.
    EXPECT_EQ(numero(em(a.irrf, 4, "IRRF")), 0.12);
    // "Manter como está" and rows not to review: untouched
    EXPECT_EQ(a.irrf.linhas[2], irrf_antes.linhas[2]);
    EXPECT_EQ(a.irrf.linhas[3], irrf_antes.linhas[3]);
    EXPECT_EQ(a.conferencia, conf_antes);
    // the tables handed in hold what was written
    EXPECT_EQ(em(p[0].irrf, 0, "SERVICO_CANONICO"), em(a.irrf, 0, "SERVICO_CANONICO"));
    EXPECT_EQ(em(p[1].irrf, 0, "OBSERVACAO"), em(b.irrf, 0, "OBSERVACAO"));
    EXPECT_EQ(agrupar({a, b}).size(), 1u);  // only SEGUROS EM GERAL is left

    // Fills follow the rows' new state: no row lacks its canonical service any more.
    xlsx::aba aba = xlsx::aba_de_tabela("IRRF", a.irrf);
    resultado::formatar_aba_irrf(aba, a.irrf.n_linhas());
    // Sheet row 0 is the header, so 1, 2 and 5 are the data rows 0, 1 and 4 that had no match
    // before the review.
    for (std::size_t l : {1u, 2u, 5u}) {
        SCOPED_TRACE(l);
        EXPECT_NE(aba.formato_de(l, 0).preenchimento, resultado::VERMELHO);
    }

    // remembered for later runs, under the text as found, for the supplier it was made on
    const auto reg = correspondencias::ler("correspondencias.xlsx");
    // Four records leave two decisions, as the three XPTO records share both form and CNPJ and
    // therefore one key.
    ASSERT_EQ(reg.decisoes.size(), 2u);
    // The lookup key is the normalized form plus the CNPJ, but the decision stores the first text
    // found, along with the day and the name given in the request.
    EXPECT_EQ(*reg.decisoes.procurar({XPTO, CNPJ}),
              (correspondencias::decisao{"Serviço XPTO de zeladoria", "SERVIÇOS DE ÁGUA E ESGOTO",
                                         data_hora{DIA_15_03_2026}, CNPJ, "XPTO LTDA", "ana"}));
    EXPECT_EQ(reg.decisoes.procurar({QWERTY, "SEM-CNPJ-FULANO"})->servico, "Qwerty asdfg");
    EXPECT_EQ(r.registradas, 2u);
}

TEST(revisao, planilha_regravada_lida_por_um_programa_de_planilhas) {
    // The check needs the system Python with openpyxl, so it is skipped rather than failed where
    // that is not installed.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-openpyxl ausente";
    teste::pasta_temporaria tmp;
    std::vector<planilha> p;
    gravar_duas(p);
    // QWERTY gets no choice here, so its row must keep the fill of an unmatched record while the
    // XPTO rows lose theirs.
    aplicar_e_gravar(p, percentuais(), escolher(p, {{XPTO, "SERVIÇOS DE ÁGUA E ESGOTO"}}),
                     "correspondencias.xlsx");
    // The script counts rows from 1 with the header first, so data row 0 is row 2 and Qwerty
    // asdfg, data row 4, is row 6. The colour is cut to its last six digits to drop the alpha
    // part.
    teste::gravar_arquivo("ver.py", R"(
import openpyxl
wb = openpyxl.load_workbook("resultados/a_irrf.xlsx")
ws = wb["IRRF"]
col = {c.value: c.column for c in ws[1]}
def cor(l):
    f = ws.cell(row=l, column=1).fill
    return f.fgColor.rgb[-6:] if f.fill_type == "solid" else None
assert cor(2) is None and cor(3) is None, (cor(2), cor(3))
assert cor(6) == "FF9999", cor(6)  # Qwerty asdfg kept as it was
assert ws.cell(row=2, column=col["IRRF"]).value == 48
assert ws.cell(row=2, column=col["IRRF"]).number_format == "#,##0.00"
assert ws.cell(row=2, column=col["PERCENTUAL"]).number_format == "0.00%"
c = openpyxl.load_workbook("correspondencias.xlsx")["Correspondências"]
assert [x.value for x in c[1]] == ["SERVIÇO", "SERVIÇO CANÔNICO", "DATA", "CNPJ", "EMPRESA",
                                   "DECIDIDO POR", "REVISADO"], [x.value for x in c[1]]
assert c.cell(row=2, column=4).value == "12.345.678/0001-90"
assert c.cell(row=2, column=6).value == "ana"
assert c.cell(row=2, column=3).is_date and c.cell(row=2, column=3).number_format == "dd/mm/yyyy"
assert c.cell(row=2, column=3).value.strftime("%d/%m/%Y") == "15/03/2026"
print("ok")
)");
    // A failed assert ends Python with a non-zero status; its output goes to saida.txt and is
    // shown with the failure.
    EXPECT_EQ(std::system("/usr/bin/python3 ver.py >saida.txt 2>&1"), 0)
        << teste::ler_arquivo("saida.txt");
}

TEST(revisao, escolha_invalida_nao_grava_nada) {
    teste::pasta_temporaria tmp;
    std::vector<planilha> p;
    gravar_duas(p);
    const std::string antes = teste::ler_arquivo("resultados/a_irrf.xlsx");
    // The first choice is valid and only the second names an unknown service. All choices must be
    // checked before any writing, or the workbook would be left half reviewed.
    EXPECT_THAT(
        [&] {
            aplicar_e_gravar(
                p, percentuais(),
                escolher(p, {{XPTO, "SERVIÇOS DE ÁGUA E ESGOTO"}, {QWERTY, "NÃO EXISTE"}}),
                "correspondencias.xlsx");
        },
        ThrowsMessage<erro>(HasSubstr("\"NÃO EXISTE\"")));
    // Compared byte for byte, so even a rewrite with the same content and different bytes would be
    // noticed.
    EXPECT_EQ(teste::ler_arquivo("resultados/a_irrf.xlsx"), antes);
    EXPECT_FALSE(std::filesystem::exists("correspondencias.xlsx"));

    // nothing chosen: nothing written
    const aplicacao r = aplicar_e_gravar(p, percentuais(), {}, "correspondencias.xlsx");
    // An empty request is not an error: it returns an empty list and does not create the register
    // either.
    EXPECT_TRUE(r.reescritas.empty());
    EXPECT_FALSE(std::filesystem::exists("correspondencias.xlsx"));
}

TEST(revisao, leitura_e_regravacao_recusadas) {
    teste::pasta_temporaria tmp;
    // An IRRF sheet alone does not make a result workbook; reading stops at the absent Conferência
    // sheet.
    xlsx::salvar("so_irrf.xlsx", {xlsx::aba_de_tabela("IRRF", tabela{{"EMPRESA"}, {}})});
    EXPECT_THAT([] { ler("so_irrf.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("não tem a aba 'Conferência'")));
    std::vector<planilha> p;
    gravar_duas(p);
    // A result workbook is written again where it lies, whatever the folder; a workbook
    // whose name the run never gives is not, whatever its sheets.
    std::filesystem::create_directory("outra");
    std::filesystem::copy_file("resultados/a_irrf.xlsx", "outra/a_irrf.xlsx");
    std::filesystem::copy_file("resultados/a_irrf.xlsx", "outra/contas.xlsx");
    const std::string antes = teste::ler_arquivo("resultados/a_irrf.xlsx");
    EXPECT_EQ(reescrever(ler("outra/a_irrf.xlsx")), "outra/a_irrf.xlsx");
    // Only the workbook was copied here, so this PDF can only come from the rewrite, placed beside
    // the file it summarizes.
    EXPECT_TRUE(std::filesystem::exists("outra/a_resumo.pdf"));
    EXPECT_EQ(teste::ler_arquivo("resultados/a_irrf.xlsx"), antes);
    // Reading contas.xlsx works, since its sheets are right; the refusal comes only when it would
    // be written.
    const planilha fora = ler("outra/contas.xlsx");
    EXPECT_THAT([&] { reescrever(fora); },
                ThrowsMessage<erro>(HasSubstr("não tem nome de planilha de resultado")));
}

namespace {

// The "VALOR" of the row whose "ITEM" (or first column) is `chave` in a two-column sheet.
celula valor_de(const tabela& t, const std::string& chave) {
    // The first matching row wins. An unknown key and a row with a single cell both give an empty
    // cell, so an expected value that is not empty also proves the row is there.
    for (const auto& l : t.linhas)
        if (!l.empty() && l[0] == celula{chave}) return l.size() > 1 ? l[1] : celula{};
    return {};
}

// The text of a PDF as pdftotext gives it; empty when the tool is missing.
std::string texto_do_pdf(const std::string& pdf) {
    // The text goes through pdf.txt in the current folder, which each call overwrites.
    if (std::system(("/usr/bin/pdftotext '" + pdf + "' pdf.txt 2>/dev/null").c_str()) != 0)
        return {};
    return teste::ler_arquivo("pdf.txt");
}

}  // namespace

TEST(revisao, regravacao_mantem_procedencia_e_origem_e_refaz_resumo_e_pdf) {
    teste::pasta_temporaria tmp;
    // One record has no match and one is matched but flagged; only the first is decided, so the
    // second must still be listed for review afterwards.
    const std::vector<fornecedor> regs = {
        {"XPTO LTDA", CNPJ, "Serviço XPTO de zeladoria", 1000.0},
        {"SEGURADORA", CNPJ, "SEGUROS EM GERAL", 100.0},
    };
    const tabela t = tabela_de_registros(regs);
    // Made-up hashes and a fixed past time make it visible if the rewrite recomputes the
    // provenance instead of carrying over what it read.
    resultado::procedencia o;
    o.arquivo_entrada = "a.pdf";
    o.sha256_entrada = std::string(64, 'a');
    o.tipo = resultado::TIPO_FORNECEDORES;
    o.paginas = 3;
    o.tabela_percentuais = "percentuais.xlsx";
    o.sha256_tabela = std::string(64, 'b');
    o.processado_em = "01/02/2026 10:00:00";
    o.extras = {{"Páginas lidas por OCR", "1 de 3"}};
    const std::vector<contribuicao> contribuicoes = {
        teste::contribuicao_de(false, CNPJ, "XPTO LTDA", "Serviço XPTO de zeladoria", 2,
                               std::nullopt, 14, "ZELADORIA 1.000,00", 1000.0),
        teste::contribuicao_de(false, CNPJ, "SEGURADORA", "SEGUROS EM GERAL", 3, std::nullopt, 2,
                               "SEGUROS 100,00", 100.0),
        teste::contribuicao_de(true, CNPJ, "XPTO LTDA", "", 3, std::nullopt, 20, "TOTAL 1.100,00",
                               1100.0),
    };
    // The lambda is called on the spot, so the filled content is passed on as a temporary.
    const auto g = resultado::gravar_resultado([&] {
        resultado::conteudo c;
        c.entrada = "in/a.pdf";
        c.nome_arquivo = "a_irrf.xlsx";
        c.casada = fuzzy::fuzzy_join(t, percentuais());
        c.conferencia = conferencia::construir_conferencia(t, {});
        c.origem = o;
        c.contribuicoes = contribuicoes;
        return c;
    }());
    ASSERT_EQ(g.resumo, "resultados/a_resumo.pdf");
    // Taken before the review, because the rewrite replaces both the workbook and the PDF at the
    // same paths.
    const tabela origem_antes = leitor_planilha::ler_aba(g.planilha, "Origem");
    const tabela resumo_antes = leitor_planilha::ler_aba(g.planilha, "Resumo");
    const std::string pdf_antes = teste::ler_arquivo(g.resumo);

    std::vector<planilha> p = {ler(g.planilha, "in/a.pdf")};
    EXPECT_EQ(p[0].origem.arquivo_entrada, "a.pdf");
    EXPECT_EQ(p[0].origem.paginas, std::optional<std::size_t>(3));
    EXPECT_EQ(p[0].contribuicoes, contribuicoes);
    aplicar_e_gravar(p, percentuais(), escolher(p, {{XPTO, "SERVIÇOS DE ÁGUA E ESGOTO"}}),
                     "correspondencias.xlsx");

    // "Informações": the run's provenance stays, the counts follow the new table, the
    // review is added.
    const tabela info = leitor_planilha::ler_aba(g.planilha, "Informações");
    // The cell type counts as well as the value: page and record counts must come back as
    // integers, not as text.
    const struct {
        std::string item;
        celula valor;
    } itens[] = {
        {"Arquivo de entrada", std::string("a.pdf")},
        {"SHA-256 da entrada", std::string(64, 'a')},
        {"Tipo", resultado::TIPO_FORNECEDORES},
        {"Páginas", std::int64_t{3}},
        {"Tabela de percentuais", std::string("percentuais.xlsx")},
        {"Processado em", std::string("01/02/2026 10:00:00")},
        {"Páginas lidas por OCR", std::string("1 de 3")},
        {"Registros", std::int64_t{2}},
    };
    for (const auto& i : itens) {
        SCOPED_TRACE(i.item);
        EXPECT_EQ(valor_de(info, i.item), i.valor);
    }
    // The totals are worked out afresh from the IRRF sheet read back from disk, then compared with
    // what the other sheets state.
    const resumo_darf::resumo depois = resumo_darf::resumir(ler(g.planilha).irrf);
    EXPECT_EQ(numero(valor_de(info, "IRRF total")), depois.irrf);
    // Only the shape, date and then time, is checked, not the moment itself.
    EXPECT_THAT(texto_de(valor_de(info, "Revisado em")),
                ::testing::MatchesRegex("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8}"));
    // "Origem" unchanged; "Resumo" from the new table: no row without a canonical service,
    // and 48,00 more IRRF (4.8 % of 1.000,00).
    EXPECT_EQ(leitor_planilha::ler_aba(g.planilha, "Origem"), origem_antes);
    const tabela resumo = leitor_planilha::ler_aba(g.planilha, "Resumo");
    const auto tem_sem_par = [](const tabela& r) {
        for (const auto& l : r.linhas)
            if (l[0] == celula{std::string("SEM CORRESPONDÊNCIA")}) return true;
        return false;
    };
    EXPECT_TRUE(tem_sem_par(resumo_antes));
    EXPECT_FALSE(tem_sem_par(resumo));
    // The tax sits in the fifth cell of the TOTAL row. A sheet without that total gives -1; if
    // both lacked it the difference would be 0, not 48, and the check would fail.
    const auto irrf_total = [](const tabela& r) {
        for (const auto& l : r.linhas)
            if (l[0] == celula{std::string("TOTAL")}) return numero(l[4]).value_or(-1);
        return -1.0;
    };
    // A tolerance is needed here because subtracting two doubles can leave a tiny rounding
    // residue.
    EXPECT_NEAR(irrf_total(resumo) - irrf_total(resumo_antes), 48.0, 1e-9);
    EXPECT_EQ(irrf_total(resumo), depois.irrf);

    // The PDF summary is made again: the reviewed record is no longer listed for review,
    // but among the records decided by hand.
    const std::string pdf_depois = teste::ler_arquivo(g.resumo);
    EXPECT_NE(pdf_depois, pdf_antes);
    if (const std::string texto = texto_do_pdf(g.resumo); !texto.empty()) {
        // The heading, with its count of one decision, splits the text: what comes before it must
        // not mention the reviewed service, and what follows must.
        const auto decididas = texto.find("Correspondências decididas (1)");
        // This has to stop the test when the heading is not found, since substr would throw on
        // npos as a start.
        ASSERT_NE(decididas, std::string::npos) << texto;
        const std::string revisao = texto.substr(0, decididas);
        EXPECT_THAT(revisao, HasSubstr("SEGUROS EM GERAL"));
        EXPECT_THAT(revisao, ::testing::Not(HasSubstr("zeladoria")));
        EXPECT_THAT(texto.substr(decididas), HasSubstr("zeladoria"));
        EXPECT_THAT(texto, HasSubstr("a.pdf"));
    }
}

TEST(revisao, aplicar_mantem_a_marca_do_que_o_ocr_leu) {
    tabela irrf = fuzzy::fuzzy_join(tabela_de_registros({{"XPTO LTDA", CNPJ, XPTO, 1000.0},
                                                         {"XPTO ME", CNPJ, XPTO, 10.0},
                                                         {"XPTO SA", CNPJ, XPTO, 20.0}}),
                                    percentuais());
    const std::size_t obs = *irrf.coluna("OBSERVACAO");
    // The notes are overwritten by hand to imitate records read by OCR, without running any OCR;
    // row 2 keeps the note the join gave it.
    irrf.linhas[0][obs] = std::string("Sem correspondência — revisão manual necessária (OCR)");
    irrf.linhas[1][obs] = std::string(
        "Sem correspondência — revisão manual necessária; CNPJ com dígitos verificadores "
        "inválidos (OCR)");
    const escolha agua{"SERVIÇOS DE ÁGUA E ESGOTO"};
    // Here aplicar works on the table alone, with choices keyed by row, and no file is involved.
    // It returns the number of rows changed.
    EXPECT_EQ(
        aplicar(irrf, percentuais(), {{0, agua}, {1, agua}, {2, agua}}, data_hora{DIA_15_03_2026}),
        3u);
    EXPECT_EQ(irrf.linhas[0][obs], celula{std::string("Revisado em 15/03/2026 (OCR)")});
    // The review's note takes the place of the no-match one, the warning about the CNPJ stays
    // after it, and the OCR mark remains at the end.
    EXPECT_EQ(irrf.linhas[1][obs],
              celula{std::string(
                  "Revisado em 15/03/2026; CNPJ com dígitos verificadores inválidos (OCR)")});
    // A row that never had the OCR mark must not gain one.
    EXPECT_EQ(irrf.linhas[2][obs], celula{std::string("Revisado em 15/03/2026")});
}
