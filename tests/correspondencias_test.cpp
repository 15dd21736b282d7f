/*
 * Exercises the workbook of remembered decisions, which ties a service text to a canonical
 * service, both as a file and when applied to a table already matched. The file tests call
 * pasta_temporaria first and then use relative names, writing with gravar or registrar and reading
 * back with ler or the plain sheet reader. The others build records with registros, match them
 * with fuzzy_join against the shared rate table, and let aplicar change the matched rows in place.
 * Decisions are keyed by the comparison form of the text plus a supplier key, where an empty
 * supplier key stands for all suppliers.
 */
#include "correspondencia/correspondencias.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "apoio.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/gerar_percentuais.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"

using namespace velmora;
using namespace velmora::correspondencias;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
namespace fs = std::filesystem;

namespace {

// 15/03/2026 and 02/01/2026 as spreadsheet serials.
constexpr double DIA_15_03_2026 = 46096.0;
// Day before month: 2 January lies 72 days before 15 March, so 46096 - 72 = 46024. The row below
// that holds its date as a bare number repeats this value.
constexpr double DIA_02_01_2026 = 46024.0;

// Writes a workbook with the single sheet "Plan1". Columns and rows are taken by value and moved
// into the table, so a caller that passes its own vectors can go on using them, as the test of
// registrar does when it compares rows afterwards.
void gravar(const std::string& caminho, std::vector<std::string> colunas,
            std::vector<std::vector<celula>> linhas) {
    xlsx::salvar(caminho,
                 {xlsx::aba_de_tabela("Plan1", tabela{std::move(colunas), std::move(linhas)})});
}

// Built on the first call and shared by the tests after that. A test that needs a different table
// must change a copy, as the one that renames "CÓDIGO DARF" does.
const tabela& percentuais() {
    static const tabela t = gerar_percentuais::tabela_percentuais();
    return t;
}

// All rows get the same supplier, so only the service text and the amount tell them apart. The
// amount is a cell, which lets a test pass a number, a text or an empty value.
tabela registros(std::vector<std::pair<std::string, celula>> servico_valor) {
    tabela t{colunas_registros(), {}};
    for (auto& [s, v] : servico_valor)
        t.linhas.push_back({std::string("EMPRESA X"), std::string("12.345.678/0001-90"), s, v});
    return t;
}

// The column name must exist, because the looked-up position is dereferenced directly; a row out
// of range throws through at(). The result refers into the table and is valid only while that row
// stays in place.
const celula& em(const tabela& t, std::size_t linha, const std::string& coluna) {
    return t.linhas.at(linha).at(*t.coluna(coluna));
}

// One decision that holds for every supplier: the second half of the key, the supplier, is left
// empty. The key must be the normalised text, since that is what aplicar looks up.
registro um_registro(std::string servico, std::string canonico, std::optional<data_hora> data) {
    registro r;
    // Taken before the next line moves servico away; after the move the key would be made from an
    // unspecified text.
    const std::string forma = fuzzy::normalizar(servico);
    r.decisoes[{forma, ""}] = {std::move(servico), std::move(canonico), data};
    return r;
}

}  // namespace

// Paths compared as paths: on Windows the name is joined to the folder with `\`.
TEST(correspondencias, caminho_padrao_fica_ao_lado_da_tabela) {
    EXPECT_EQ(fs::path(caminho_padrao("entrada/percentuais.xlsx")),
              fs::path("entrada/correspondencias.xlsx"));
    EXPECT_EQ(fs::path(caminho_padrao("/a/b/pct.xls")), fs::path("/a/b/correspondencias.xlsx"));
    // Compared as plain text: a name without a folder must come back without one, so not as
    // "./correspondencias.xlsx".
    EXPECT_EQ(caminho_padrao("pct.xlsx"), "correspondencias.xlsx");
}

TEST(correspondencias, leitura_pela_forma_de_comparacao) {
    teste::pasta_temporaria tmp;
    EXPECT_TRUE(ler("correspondencias.xlsx").vazio());  // absent: nothing remembered

    // Nine rows give five decisions. Three are skipped, for lack of a canonical service, lack of a
    // service text, or a text whose comparison form is empty, and two share one form. A date may
    // be a date cell, a text or a bare number; one that does not exist, such as 31/02/2026, costs
    // the row its date but not its decision.
    gravar("c.xlsx", {"SERVIÇO", "SERVIÇO CANÔNICO", "DATA", "NOTA DO USUÁRIO"},
           {
               {std::string("Limpeza  predial  escolar"), std::string("MATERIAL DE EXPEDIENTE"),
                data_hora{DIA_15_03_2026}, std::string("x")},
               {std::string("Coisa sem data"), std::string("MEDICAMENTOS"), {}, {}},
               {std::string("Data em texto"),
                std::string("MEDICAMENTOS"),
                std::string("02/01/2026"),
                {}},
               {std::string("Data como número"), std::string("MEDICAMENTOS"), 46024.0, {}},
               {std::string("Data inválida"),
                std::string("MEDICAMENTOS"),
                std::string("31/02/2026"),
                {}},
               {std::string("sem canônico"), {}, {}, {}},
               {{}, std::string("MEDICAMENTOS"), {}, {}},
               {std::string("01"), std::string("MEDICAMENTOS"), {}, {}},  // empty form
               // the same comparison form again: the later row holds
               {std::string("LIMPEZA PREDIAL ESCOLAR"),
                std::string("MEDICAMENTOS"),
                data_hora{DIA_02_01_2026},
                {}},
           });
    const registro r = ler("c.xlsx");
    std::vector<std::pair<std::string, decisao>> lidas;
    for (const auto& [k, d] : r.decisoes) {
        EXPECT_EQ(k.second, "");  // a workbook without "CNPJ" decides for every supplier
        lidas.emplace_back(k.first, d);
    }
    // The order is checked too. The repeated form keeps the place of its first row but takes text,
    // service and date from the later one, so it comes first here with 02/01/2026 instead of
    // 15/03/2026.
    EXPECT_THAT(
        lidas,
        ElementsAre(
            std::pair{
                std::string("LIMPEZA PREDIAL ESCOLAR"),
                decisao{"LIMPEZA PREDIAL ESCOLAR", "MEDICAMENTOS", data_hora{DIA_02_01_2026}}},
            std::pair{std::string("COISA SEM DATA"),
                      decisao{"Coisa sem data", "MEDICAMENTOS", std::nullopt}},
            std::pair{std::string("DATA EM TEXTO"),
                      decisao{"Data em texto", "MEDICAMENTOS", data_hora{DIA_02_01_2026}}},
            std::pair{std::string("DATA COMO NUMERO"),
                      decisao{"Data como número", "MEDICAMENTOS", data_hora{DIA_02_01_2026}}},
            std::pair{std::string("DATA INVALIDA"),
                      decisao{"Data inválida", "MEDICAMENTOS", std::nullopt}}));
}

TEST(correspondencias, planilha_danificada_ou_sem_colunas_e_erro) {
    teste::pasta_temporaria tmp;
    teste::gravar_arquivo("lixo.xlsx", "não é planilha");
    EXPECT_THAT([] { ler("lixo.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("Não foi possível ler a planilha 'lixo.xlsx'")));
    // The sheet has no rows at all, so the error comes from the headings alone: "CANÔNICO" is not
    // taken for "SERVIÇO CANÔNICO".
    gravar("sem.xlsx", {"SERVIÇO", "CANÔNICO"}, {});
    EXPECT_THAT([] { ler("sem.xlsx"); },
                ThrowsMessage<erro>(HasSubstr("não tem a coluna \"SERVIÇO CANÔNICO\"")));
}

TEST(correspondencias, servico_canonico_pelo_texto_ou_pela_forma) {
    // The lookup gives a row position or nothing. Case and outer spaces do not matter here, and
    // further down accents do not either.
    EXPECT_EQ(linha_do_servico(percentuais(), "MEDICAMENTOS"),
              linha_do_servico(percentuais(), "  medicamentos "));
    ASSERT_TRUE(linha_do_servico(percentuais(), "Serviços de Água e Esgoto"));
    EXPECT_EQ(
        em(percentuais(), *linha_do_servico(percentuais(), "servicos de agua e esgoto"), "SERVIÇO"),
        celula{std::string("SERVIÇOS DE ÁGUA E ESGOTO")});
    EXPECT_FALSE(linha_do_servico(percentuais(), "SERVIÇO QUE NÃO EXISTE MAIS"));
    // An empty text must find no row instead of matching some entry by accident.
    EXPECT_FALSE(linha_do_servico(percentuais(), ""));

    // The helper stores "a" under the key "A". The keys added below are written by hand, so they
    // have to be in comparison form already.
    registro r = um_registro("a", "MEDICAMENTOS", {});
    r.decisoes[{"B", ""}] = {"b", "ANTIGO SERVIÇO", {}};
    r.decisoes[{"C", "12.345.678/0001-90"}] = {"c", "ANTIGO SERVIÇO", {}};
    r.decisoes[{"D", ""}] = {"d", "OUTRO ANTIGO", {}};
    // Three decisions go but two names come back: a missing service is named once, however many
    // keys point to it. The record itself is changed, which leaves the one decision whose service
    // the table still has.
    EXPECT_THAT(descartar_ausentes(r, percentuais()),
                ElementsAre("ANTIGO SERVIÇO", "OUTRO ANTIGO"));
    ASSERT_EQ(r.decisoes.size(), 1u);
    EXPECT_TRUE(r.decisoes.contem({"A", ""}));
}

TEST(correspondencias, aplicar_preenche_como_uma_correspondencia) {
    // The first three texts share the form "XPTO ZZWQ DIVERSOS": case, repeated spaces, the accent
    // and the trailing "01" drop out. The fourth lacks a word, so it has another form and serves
    // as the control row.
    const tabela casada0 = fuzzy::fuzzy_join(registros({{"XPTO ZZWQ DIVERSOS", 1234.5},
                                                        {"xpto  zzwq diversos", {}},
                                                        {"Xptó Zzwq Diversos 01", 10.0},
                                                        {"XPTO ZZWQ", 99.0}}),
                                             percentuais());
    ASSERT_TRUE(vazia(em(casada0, 0, "SERVICO_CANONICO")));  // no fuzzy match to begin with
    // The untouched copy is kept so that the fourth row can be compared cell by cell at the end.
    tabela casada = casada0;

    const registro r = um_registro("XPTO ZZWQ DIVERSOS", "SERVIÇOS DE TELECOMUNICAÇÕES",
                                   data_hora{DIA_15_03_2026});
    // The count is of rows filled, not of decisions used: one decision covers three rows, the one
    // without an amount included.
    EXPECT_EQ(aplicar(casada, percentuais(), r), 3u);

    // The similarity is the matcher's own score between the two normalised texts, so a remembered
    // decision shows how alike the texts really are instead of a made-up 100.
    const double score =
        fuzzy::_scorer("XPTO ZZWQ DIVERSOS", fuzzy::normalizar("SERVIÇOS DE TELECOMUNICAÇÕES"));
    for (std::size_t i : {0u, 1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(em(casada, i, "SERVICO_CANONICO"),
                  celula{std::string("SERVIÇOS DE TELECOMUNICAÇÕES")});
        EXPECT_EQ(em(casada, i, "SIMILARIDADE"), celula{score});
        EXPECT_EQ(em(casada, i, "PERCENTUAL"), celula{0.048});
        EXPECT_EQ(em(casada, i, "CODIGO_DARF"), celula{std::int64_t{6190}});
        EXPECT_EQ(em(casada, i, "REVISAO"), celula{std::string("N")});
        EXPECT_EQ(em(casada, i, "OBSERVACAO"),
                  celula{std::string("Correspondência registrada em 15/03/2026")});
    }
    // 1234.5 × 0.048 = 59.256 → 59.26; a record without an amount has no IRRF
    EXPECT_EQ(em(casada, 0, "IRRF"), celula{numeros::arredondar2(1234.5 * 0.048)});
    // The literal pins the rounding itself; the line above would still pass if arredondar2 and
    // aplicar were wrong in the same way.
    EXPECT_EQ(em(casada, 0, "IRRF"), celula{59.26});
    EXPECT_TRUE(vazia(em(casada, 1, "IRRF")));
    // 10.00 × 0.048 = 0.48.
    EXPECT_EQ(em(casada, 2, "IRRF"), celula{0.48});
    // another comparison form is left as matching made it
    EXPECT_EQ(casada.linhas[3], casada0.linhas[3]);
    // aplicar fills existing columns and must not add or reorder any.
    EXPECT_EQ(casada.colunas, casada0.colunas);
}

TEST(correspondencias, servico_sinalizado_pela_tabela_continua_a_revisar_salvo_se_revisado) {
    const std::string aviso = "Verificar: seguro saúde → 6188; demais seguros → 6190";
    // The same service is run with and without the reviewed mark. The rate table flags it, so a
    // remembered decision alone leaves "S"; the mark is what turns it into "N".
    for (const bool revisado : {false, true}) {
        SCOPED_TRACE(revisado);
        tabela casada = fuzzy::fuzzy_join(registros({{"SEGUROS EM GERAL", 100.0}}), percentuais());
        // Makes sure that matching set the flag, otherwise the "S" expected later would prove
        // nothing about aplicar.
        ASSERT_EQ(em(casada, 0, "REVISAO"), celula{std::string("S")});
        registro r = um_registro("seguros em geral", "SEGUROS EM GERAL", {});
        r.decisoes[{"SEGUROS EM GERAL", ""}].revisado = revisado;
        EXPECT_EQ(aplicar(casada, percentuais(), r), 1u);
        EXPECT_EQ(em(casada, 0, "SIMILARIDADE"), celula{100.0});
        EXPECT_EQ(em(casada, 0, "REVISAO"), celula{std::string(revisado ? "N" : "S")});
        // Without a date the remark goes straight to the dash, with no "em DD/MM/AAAA". The
        // table's notice stays in both cases, and a reviewed decision adds " (conferido)" after
        // it.
        EXPECT_EQ(em(casada, 0, "OBSERVACAO"), celula{"Correspondência registrada — " + aviso +
                                                      (revisado ? " (conferido)" : "")});
        // 100.00 gives 2.40, a rate of 2.4 %.
        EXPECT_EQ(em(casada, 0, "IRRF"), celula{2.4});
    }
}

TEST(correspondencias, escopo_por_fornecedor_e_para_todos) {
    // Two suppliers of one service text, a third without CNPJ: a decision of the supplier
    // beats one for every supplier; a supplier without CNPJ is named by its name.
    tabela t{colunas_registros(), {}};
    // Appends to t through a reference, so all calls must come before fuzzy_join reads the table.
    const auto linha = [&](const char* empresa, const char* cnpj) {
        t.linhas.push_back(
            {std::string(empresa), std::string(cnpj), std::string("XPTO ZZWQ"), 100.0});
    };
    linha("ALFA", "11.111.111/0001-11");
    linha("BETA", "22.222.222/0001-22");
    // The name has doubled spaces and the key has single ones; the decision for this supplier is
    // stored under the collapsed spelling.
    linha("LOJA  SEM  CADASTRO", "SEM-CNPJ-LOJA SEM CADASTRO");
    linha("GAMA", "33.333.333/0001-33");
    tabela casada = fuzzy::fuzzy_join(t, percentuais());
    registro r;
    r.decisoes[{"XPTO ZZWQ", "11.111.111/0001-11"}] = {"XPTO ZZWQ", "MEDICAMENTOS", {}};
    // The fallback with the empty supplier key. The second and fourth suppliers have no decision
    // of their own and take this one, while the first and third keep theirs.
    r.decisoes[{"XPTO ZZWQ", ""}] = {"XPTO ZZWQ", "SERVIÇOS DE TELECOMUNICAÇÕES", {}};
    r.decisoes[{"XPTO ZZWQ", "SEM-CNPJ-LOJA SEM CADASTRO"}] = {"XPTO ZZWQ", "VIGILÂNCIA", {}};
    EXPECT_EQ(aplicar(casada, percentuais(), r), 4u);
    EXPECT_EQ(em(casada, 0, "SERVICO_CANONICO"), celula{std::string("MEDICAMENTOS")});
    EXPECT_EQ(em(casada, 1, "SERVICO_CANONICO"),
              celula{std::string("SERVIÇOS DE TELECOMUNICAÇÕES")});
    EXPECT_EQ(em(casada, 2, "SERVICO_CANONICO"), celula{std::string("VIGILÂNCIA")});
    EXPECT_EQ(em(casada, 3, "SERVICO_CANONICO"),
              celula{std::string("SERVIÇOS DE TELECOMUNICAÇÕES")});
    // Without a CNPJ the key is the prefix plus the name, trimmed and with its spaces collapsed.
    // With one, the trimmed CNPJ is the key and the name plays no part.
    EXPECT_EQ(chave_fornecedor("", " LOJA  SEM CADASTRO "), "SEM-CNPJ-LOJA SEM CADASTRO");
    EXPECT_EQ(chave_fornecedor(" 11.111.111/0001-11 ", "ALFA"), "11.111.111/0001-11");
}

TEST(correspondencias, marcadores_nunca_registrados) {
    // A marker is recognised by its comparison form, so case, accents and spacing do not matter.
    // "01" and the empty text count as well, because nothing of them is left to compare.
    for (const char* s : {"SEM DESCRIÇÃO", "sem descricao", " Sem  Descrição ", "01", ""}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(e_marcador(s));
    }
    // The whole form has to be the marker; a longer text that merely begins with it is an ordinary
    // service.
    EXPECT_FALSE(e_marcador("SEM DESCRIÇÃO DE SERVIÇO"));
    teste::pasta_temporaria tmp;
    // an old workbook may hold one: it is read past and named
    gravar("c.xlsx", {"SERVIÇO", "SERVIÇO CANÔNICO"},
           {{std::string("SEM DESCRIÇÃO"), std::string("GÁS ENGARRAFADO")},
            {std::string("Limpeza"), std::string("MEDICAMENTOS")}});
    const registro r = ler("c.xlsx");
    EXPECT_EQ(r.decisoes.size(), 1u);
    EXPECT_THAT(r.marcadores_ignorados, ElementsAre("SEM DESCRIÇÃO"));
    // Asks for a marker to be recorded. The call drops it and throws nothing.
    registrar("c.xlsx", {{"Sem descrição", "MEDICAMENTOS", {}}});
    // Read as a plain sheet, because ler would skip the old marker row and hide it from the count.
    // Both original rows are still in the file.
    EXPECT_EQ(leitor_planilha::ler_tabela("c.xlsx").n_linhas(), 2u);
}

TEST(correspondencias, remover_tira_so_a_chave_pedida) {
    teste::pasta_temporaria tmp;
    // The first two entries share a service text and differ in supplier: one is for a single CNPJ,
    // the other for all.
    registrar("c.xlsx", {{"Limpeza", "MEDICAMENTOS", {}, "11.111.111/0001-11", "ALFA", "ana"},
                         {"Limpeza", "VIGILÂNCIA", {}},
                         {"Outro", "MEDICAMENTOS", {}}});
    // The key pairs the comparison form with the supplier key, and both must match. The second
    // call names an unknown supplier, removes nothing and does not fall back to the general
    // decision.
    EXPECT_EQ(remover("c.xlsx", {{"LIMPEZA", "11.111.111/0001-11"}}), 1u);
    EXPECT_EQ(remover("c.xlsx", {{"LIMPEZA", "99"}}), 0u);
    const registro r = ler("c.xlsx");
    ASSERT_EQ(r.decisoes.size(), 2u);
    // With its own decision gone, the supplier gets the one for all suppliers, which also shows
    // that the removal left that row alone.
    EXPECT_EQ(r.para("LIMPEZA", "11.111.111/0001-11")->canonico, "VIGILÂNCIA");
}

TEST(correspondencias, aplicar_recusa_o_que_o_casamento_recusa) {
    // The join lets the text amount through; the error comes from aplicar, once a decision
    // requires an IRRF to be worked out from it.
    tabela casada =
        fuzzy::fuzzy_join(registros({{"XPTO ZZWQ", std::string("mil reais")}}), percentuais());
    const registro r = um_registro("XPTO ZZWQ", "MEDICAMENTOS", {});
    // The call sits in a lambda because ThrowsMessage has to run it itself to catch the exception.
    EXPECT_THAT([&] { aplicar(casada, percentuais(), r); },
                ThrowsMessage<erro>(HasSubstr("não é um número: \"mil reais\"")));

    // A copy, since percentuais() hands out the one table that the other tests use. Renaming the
    // heading makes the column missing while its data stay.
    tabela sem_darf = percentuais();
    sem_darf.colunas[*sem_darf.coluna("CÓDIGO DARF")] = "DARF";
    tabela outra = fuzzy::fuzzy_join(registros({{"XPTO ZZWQ", 1.0}}), percentuais());
    EXPECT_THAT([&] { aplicar(outra, sem_darf, r); },
                ThrowsMessage<erro>(HasSubstr("\"CÓDIGO DARF\"")));
    // a decision whose service the table lacks is passed over
    EXPECT_EQ(aplicar(outra, percentuais(), um_registro("XPTO ZZWQ", "NÃO EXISTE", {})), 0u);
}

TEST(correspondencias, registrar_cria_substitui_e_preserva) {
    teste::pasta_temporaria tmp;
    // registrar returns the path under which it put a damaged file aside; an empty text means that
    // nothing had to be put aside.
    EXPECT_EQ(registrar("c.xlsx", {{"Limpeza escolar", "MEDICAMENTOS", data_hora{DIA_02_01_2026}},
                                   {"Outro", "MATERIAL DE EXPEDIENTE", data_hora{DIA_02_01_2026}}}),
              "");
    const tabela t1 = leitor_planilha::ler_tabela("c.xlsx");
    EXPECT_EQ(t1.colunas, (std::vector<std::string>{"SERVIÇO", "SERVIÇO CANÔNICO", "DATA", "CNPJ",
                                                    "EMPRESA", "DECIDIDO POR", "REVISADO"}));
    ASSERT_EQ(t1.n_linhas(), 2u);
    // read back as a date cell: the reader only says so for a date-formatted number
    EXPECT_EQ(t1.linhas[0][2], celula{data_hora{DIA_02_01_2026}});

    // A column and a row the user added by hand stay; the same comparison form is replaced
    // in place, a new one appended.
    // An earlier version's workbook: three columns, and a column of the user's.
    tabela t = t1;
    // Cuts the new workbook back to its first three columns, headings and cells alike, before the
    // user's column is added.
    t.colunas.resize(3);
    for (auto& l : t.linhas) l.resize(3);
    t.colunas.push_back("NOTA");
    const celula nota = std::string("minha nota");
    for (auto& l : t.linhas) l.push_back(nota);
    // Four empty cells of which two are filled, so date and note stay empty as in a row typed by
    // hand.
    std::vector<celula> a_mao(4);
    a_mao[0] = std::string("À mão");
    a_mao[1] = std::string("MEDICAMENTOS");
    t.linhas.push_back(a_mao);
    gravar("c.xlsx", t.colunas, t.linhas);
    EXPECT_EQ(registrar("c.xlsx", {{"LIMPEZA ESCOLAR", "SERVIÇOS DE TELECOMUNICAÇÕES",
                                    data_hora{DIA_15_03_2026}},
                                   {"Novo", "MEDICAMENTOS", data_hora{DIA_15_03_2026}}}),
              "");
    tabela t2 = leitor_planilha::ler_tabela("c.xlsx");
    ASSERT_EQ(t2.n_linhas(), 4u);
    // The four missing headings go after "NOTA". The columns already there keep their positions,
    // and the user's column is not moved.
    EXPECT_EQ(t2.colunas,
              (std::vector<std::string>{"SERVIÇO", "SERVIÇO CANÔNICO", "DATA", "NOTA", "CNPJ",
                                        "EMPRESA", "DECIDIDO POR", "REVISADO"}));
    // Drops the added columns, so that the rows can be compared with the four-column ones written
    // above.
    for (auto& l : t2.linhas) l.resize(4);
    // Service, date and note come from different sources: the new decision replaces the canonical
    // service and the date, while the text stays "Limpeza escolar" although the new entry was in
    // capitals.
    EXPECT_EQ(t2.linhas[0],
              (std::vector<celula>{std::string("Limpeza escolar"),
                                   std::string("SERVIÇOS DE TELECOMUNICAÇÕES"),
                                   data_hora{DIA_15_03_2026}, std::string("minha nota")}));
    EXPECT_EQ(t2.linhas[1], t.linhas[1]);
    EXPECT_EQ(t2.linhas[2], t.linhas[2]);
    EXPECT_EQ(
        t2.linhas[3],
        (std::vector<celula>{
            std::string("Novo"), std::string("MEDICAMENTOS"), data_hora{DIA_15_03_2026}, {}}));
    const registro r = ler("c.xlsx");
    // The rows carry no CNPJ, so the decision answers for any supplier asked about.
    EXPECT_EQ(r.para("LIMPEZA ESCOLAR", "qualquer")->canonico, "SERVIÇOS DE TELECOMUNICAÇÕES");
}

TEST(correspondencias, registrar_guarda_a_planilha_danificada_ao_lado) {
    teste::pasta_temporaria tmp;
    std::filesystem::create_directory("entrada");
    teste::gravar_arquivo("entrada/correspondencias.xlsx", "estragada 1");
    // The unreadable file is renamed beside the new one and its path returned, so that the caller
    // can tell the user where it went.
    EXPECT_EQ(
        fs::path(registrar("entrada/correspondencias.xlsx", {{"Serviço um", "MEDICAMENTOS", {}}})),
        fs::path("entrada/correspondencias.danificado.xlsx"));
    EXPECT_EQ(teste::ler_arquivo("entrada/correspondencias.danificado.xlsx"), "estragada 1");
    EXPECT_EQ(ler("entrada/correspondencias.xlsx").decisoes.size(), 1u);

    // a second damaged file does not replace the first one kept
    teste::gravar_arquivo("entrada/correspondencias.xlsx", "estragada 2");
    EXPECT_EQ(fs::path(registrar("entrada/correspondencias.xlsx",
                                 {{"Serviço dois", "MEDICAMENTOS", {}}})),
              fs::path("entrada/correspondencias.danificado_2.xlsx"));
    EXPECT_EQ(teste::ler_arquivo("entrada/correspondencias.danificado.xlsx"), "estragada 1");
    EXPECT_EQ(teste::ler_arquivo("entrada/correspondencias.danificado_2.xlsx"), "estragada 2");
    // The new workbook starts from nothing: the decision recorded before the second damage was in
    // the damaged file and is not recovered.
    const registro r = ler("entrada/correspondencias.xlsx");
    ASSERT_EQ(r.decisoes.size(), 1u);
    EXPECT_TRUE(r.decisoes.contem({"SERVICO DOIS", ""}));
}
