#include "correspondencia/fuzzy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/gerar_percentuais.h"
#include "extracao/pipeline.h"
#include "relatorio_tipo2.h"

namespace velmora::fuzzy {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// ---- normalisation -------------------------------------------------------------------

TEST(fuzzy, normalizar_exemplos_e_casos_de_borda) {
    struct caso {
        std::string entrada, forma;
    };
    const caso casos[] = {
        // The worked examples.
        {"Combustíveis e Lubrificantes A", "COMBUSTIVEIS E LUBRIFICANTES A"},
        {"LOCAÇÃO BENS MOVEIS E OUTRAS NAT", "LOCACAO BENS MOVEIS E OUTRAS NAT"},
        {"MATERIAL DE CONSUMO 01", "MATERIAL DE CONSUMO"},
        {"Manutenção de veículos X Y", "MANUTENCAO DE VEICULOS"},
        {"SERVIÇOS DE X", "SERVICOS DE"},
        {"SERVIÇOS X E", "SERVICOS X E"},
        {"P/ALIMENTACAO", "PARAALIMENTACAO"},
        {"p/ alimentação", "P/ ALIMENTACAO"},
        {"LIMP. E CONS.", "LIMP. E CONS."},
        {"LIMP.E CONS.", "LIMPEZAE CONS."},
        {"EQUIP.P/ESCRITORIO", "EQUIPAMENTOSPARAESCRITORIO"},
        {"P/1", "PARA1"},
        {"ABC.DEF", "ABC.DEF"},
        {"S.A.", "S.A."},
        {"MATERIAL P/", "MATERIAL"},
        {"Nº 12", ""},
        // Empty, blank and all-fragment texts.
        {"", ""},
        {" \t\u00a0\u3000 ", ""},
        {"AB CD X 1 -", ""},
        {"DE", "DE"},
        // Lower-case abbreviations expand: upper-casing comes first.
        {"mat.consumo", "MATERIALCONSUMO"},
        // No-break and other Unicode spaces separate words; runs collapse.
        {"MATERIAL\u00a0DE\u2003\u2003CONSUMO\u202f", "MATERIAL DE CONSUMO"},
        // The length limit counts characters, not bytes: "Nº" is 2, "CONS." 5, "ÇÃ" 2.
        {"SERVIÇOS Nº", "SERVICOS"},
        {"MATERIAL CONS.", "MATERIAL CONS."},
        {"MATERIAL ÇÃ", "MATERIAL"},
        // Punctuation-only words at the end are fragments too.
        {"MATERIAL -", "MATERIAL"},
        {"MATERIAL - ORTESES", "MATERIAL - ORTESES"},
        // Accents of every kind go; what does not decompose stays.
        {"ÁÉÍÓÚ ÂÊÔ ÃÕ Ç Ü àèìòù", "AEIOU AEO AO C U AEIOU"},
        {"e\u0301 cafe\u0301s", "E CAFES"},
        {"ØRESUND 1ª VIA", "ØRESUND 1ª VIA"},
        // Full upper-case mapping: one character may become two.
        {"straße", "STRASSE"},
        // An abbreviation must start a word and hold only the letters A to Z.
        {"ØP/ALIMENTO", "ØP/ALIMENTO"},
        {"P2/ALIMENTO", "P2/ALIMENTO"},
        {"XP/ALIMENTO", "XP/ALIMENTO"},
        {"(P/ALIMENTO)", "(PARAALIMENTO)"},
        // "_" is a word character on both sides of the boundary.
        {"P/_X", "PARA_X"},
        {"_P/X", "_P/X"},
        // Another punctuation mark after "." is no word character: no expansion.
        {"SERV.-LIMPEZA", "SERV.-LIMPEZA"},
        {"SERV./LIMPEZA", "SERV./LIMPEZA"},
        // Glued abbreviations one after another all expand.
        {"SERV.LIMP.CONS.PREDIO", "SERVICOSLIMPEZACONSERVACAOPREDIO"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(normalizar(c.entrada), c.forma);
        // A comparison form is its own comparison form.
        EXPECT_EQ(normalizar(c.forma), c.forma);
    }
}

TEST(fuzzy, normalizar_aceita_utf8_invalido) {
    // No text makes it fail; broken bytes become U+FFFD, which is kept like any symbol.
    EXPECT_EQ(normalizar("MATERIAL \xC3"), "MATERIAL");
    EXPECT_EQ(normalizar("CAF\xFF\xFE CONSUMO"), "CAF\uFFFD\uFFFD CONSUMO");
}

TEST(fuzzy, tabela_de_abreviacoes_e_expansao) {
    std::set<std::string_view> chaves;
    for (const auto& a : ABREVIACOES) {
        SCOPED_TRACE(std::string(a.chave));
        EXPECT_TRUE(chaves.insert(a.chave).second) << "chave repetida";
        EXPECT_TRUE(a.chave.back() == '.' || a.chave.back() == '/');
        // Glued to a word every key expands, in upper or lower case.
        const std::string colado = std::string(a.chave) + "X";
        EXPECT_EQ(_expandir_abreviacoes(colado), std::string(a.expansao) + "X");
        std::string minusculo = colado;
        for (char& ch : minusculo)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(_expandir_abreviacoes(minusculo), std::string(a.expansao) + "x");
        // Followed by a blank or at the end, it stays as it is.
        EXPECT_EQ(_expandir_abreviacoes(std::string(a.chave) + " X"), std::string(a.chave) + " X");
        EXPECT_EQ(_expandir_abreviacoes(a.chave), a.chave);
    }
    EXPECT_EQ(ABREVIACOES.size(), 40u);
    EXPECT_EQ(_expandir_abreviacoes("EQUI.X ADMIN.X ADM.X"),
              "EQUIPAMENTOSX ADMINISTRATIVOX ADMINISTRATIVOX");
    // A match that is no key is replaced by itself in upper case; the rest is copied.
    EXPECT_EQ(_expandir_abreviacoes("abc.def mat.x"), "ABC.def MATERIALx");
    EXPECT_EQ(ARTIGOS.size(), 11u);
}

TEST(fuzzy, palavras_seguem_a_versao_unicode_do_icu) {
    // Letters and digits new in Unicode 15.0 (NAG MUNDARI LETTER O U+1E4D0, KAWI LETTER A
    // U+11F04, NAG MUNDARI DIGIT ZERO U+1E4F0) are word characters to ICU 72, as to the rest
    // of the comparison form; PCRE2 10.42, on Unicode 14, has them unassigned.
    struct caso {
        std::string entrada, esperado;
    };
    const caso casos[] = {
        {"P/𞓐", "PARA𞓐"},        // a letter follows: expanded
        {"MAT.𞓰", "MATERIAL𞓰"},  // a digit follows: expanded
        {"𑼄P/X", "𑼄P/X"},        // a letter before: no word start
        {"𞓰LIMP.X", "𞓰LIMP.X"},  // a digit before: no word start
        {"𞓐 P/𑼄", "𞓐 PARA𑼄"},
        // Combining marks are no word characters, new or old; unassigned code points neither.
        {"P/́X", "P/́X"},
        {"P/𞓯", "P/𞓯"},  // U+1E4EF: NAG MUNDARI SIGN SUTUH, a mark
        {"P/𞓺", "P/𞓺"},  // U+1E4FA: unassigned in 15.0
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(_expandir_abreviacoes(c.entrada), c.esperado);
    }
    EXPECT_EQ(normalizar("equip.𞓐 p/x"), "EQUIPAMENTOS𞓐 PARAX");
}

// ---- score ---------------------------------------------------------------------------

TEST(fuzzy, scorer_media_corte_e_processador) {
    EXPECT_EQ(_scorer("SERVICOS DE LIMPEZA", "LIMPEZA E CONSERVACAO"), 57.5);
    EXPECT_EQ(_scorer("fuzzy was a bear", "fuzzy fuzzy was a bear"),
              0.5 * 100.0 + 0.5 * 84.210526315789465);
    // Two empty texts: sort ratio 100, set ratio 0.
    EXPECT_EQ(_scorer("", ""), 50.0);
    EXPECT_EQ(_scorer("", "MATERIAL"), 0.0);
    // The cut-off keeps a score equal to it and zeroes one below it.
    EXPECT_EQ(_scorer("SERVICOS DE LIMPEZA", "LIMPEZA E CONSERVACAO", {}, 57.5), 57.5);
    EXPECT_EQ(_scorer("SERVICOS DE LIMPEZA", "LIMPEZA E CONSERVACAO", {}, 57.6), 0.0);
    // Compared as they are: case and accents count unless a processor intervenes.
    EXPECT_LT(_scorer("serviços de limpeza", "LIMPEZA E CONSERVAÇÃO"), 57.5);
    EXPECT_EQ(_scorer("serviços de limpeza", "LIMPEZA E CONSERVAÇÃO", normalizar), 57.5);
}

// ---- DARF code -----------------------------------------------------------------------

TEST(fuzzy, to_int_converte_como_numero_decimal_truncado) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct caso {
        const char* nome;
        celula valor;
        std::optional<std::int64_t> esperado;
    };
    const caso casos[] = {
        {"inteiro 6190", std::int64_t{6190}, 6190},
        {"double 6190.0", 6190.0, 6190},
        {"inteiro 0", std::int64_t{0}, 0},
        {"double 0.0", 0.0, 0},
        {"double -0.0", -0.0, 0},
        {"double 6190.9", 6190.9, 6190},
        {"double -1.5 (para zero)", -1.5, -1},
        {"texto 6190", std::string("6190"), 6190},
        {"texto 6190,9", std::string("6190,9"), 6190},
        {"texto -6190,9", std::string("-6190,9"), -6190},
        {"texto 6190.0", std::string("6190.0"), 6190},
        {"texto com espacos", std::string(" 6190\u00a0"), 6190},
        {"texto com expoente", std::string("6.19e3"), 6190},
        {"texto 6.190 (ponto decimal)", std::string("6.190"), 6},
        {"texto 6.190,00", std::string("6.190,00"), std::nullopt},
        {"travessao", std::string("—"), std::nullopt},
        {"hifen", std::string("-"), std::nullopt},
        {"texto vazio", std::string(""), std::nullopt},
        {"texto livre", std::string("DARF 6190"), std::nullopt},
        {"texto nan", std::string("nan"), std::nullopt},
        {"texto inf", std::string("inf"), std::nullopt},
        {"celula vazia", celula{}, std::nullopt},
        {"double NaN", nan, std::nullopt},
        {"double infinito", -inf, std::nullopt},
        {"fora de int64", 1e19, std::nullopt},
        {"texto fora de int64", std::string("9223372036854775808"), std::nullopt},
        {"limite inferior de int64", -9223372036854775808.0,
         std::numeric_limits<std::int64_t>::min()},
        {"valor logico", true, std::nullopt},
        {"data", data_hora{44197.0}, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(_to_int(c.valor), c.esperado);
    }
}

// ---- matching ------------------------------------------------------------------------

const std::vector<std::string> COLUNAS_TAXAS = {"SERVIÇO", "PERCENTUAL IR", "CÓDIGO DARF",
                                                "REVISÃO", "OBSERVAÇÃO"};

struct taxa {
    std::string servico;
    celula percentual;
    celula darf;
    celula revisao = std::string("N");
    celula observacao = celula{};
};

tabela tabela_taxas(const std::vector<taxa>& taxas) {
    tabela t;
    t.colunas = COLUNAS_TAXAS;
    for (const auto& x : taxas)
        t.linhas.push_back({x.servico, x.percentual, x.darf, x.revisao, x.observacao});
    return t;
}

tabela sem_coluna(tabela t, const std::string& nome) {
    const std::size_t i = *t.coluna(nome);
    t.colunas.erase(t.colunas.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& l : t.linhas) l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
    return t;
}

tabela registros(const std::vector<std::pair<std::string, double>>& servicos_valores) {
    std::vector<fornecedor> r;
    for (const auto& [servico, valor] : servicos_valores)
        r.push_back({"EMPRESA X", "12.345.678/0001-90", servico, valor});
    return tabela_de_registros(r);
}

const celula& em(const tabela& t, std::size_t linha, const std::string& coluna) {
    const auto c = t.coluna(coluna);
    if (!c) throw std::logic_error("coluna ausente: " + coluna);
    return t.linhas.at(linha).at(*c);
}

// A small rate table in the built-in table's shape: fractions, whole-number codes, flags.
tabela taxas_exemplo() {
    return tabela_taxas({
        {"MATERIAL DE CONSUMO", 0.012, std::int64_t{6147}},
        {"LIMPEZA E CONSERVAÇÃO", 0.048, std::int64_t{6190}, std::string("N"),
         std::string("Prestação de serviço; material de limpeza = 6147")},
        {"JUROS", 0.048, std::int64_t{6190}, std::string("S"),
         std::string("Pode não incidir IRRF dependendo da natureza; verificar")},
        {"VENCIMENTOS E SALÁRIOS", 0.0, std::int64_t{0}, std::string("N"),
         std::string("Folha de pagamento")},
    });
}

const std::vector<std::string> SETE = {"SERVICO_CANONICO", "SIMILARIDADE", "PERCENTUAL",
                                       "CODIGO_DARF",      "IRRF",         "REVISAO",
                                       "OBSERVACAO"};

std::vector<std::string> registros_e_sete() {
    std::vector<std::string> c = colunas_registros();
    c.insert(c.end(), SETE.begin(), SETE.end());
    return c;
}

TEST(fuzzy_join, linha_casada_e_linha_sem_correspondencia) {
    const tabela valores = registros(
        {{"Serviços de limpeza e conservação", 1000.0}, {"Aluguel de salão de festas", 250.0}});
    const tabela taxas = taxas_exemplo();
    const tabela copia_valores = valores, copia_taxas = taxas;

    const tabela r = fuzzy_join(valores, taxas);
    EXPECT_EQ(valores, copia_valores);
    EXPECT_EQ(taxas, copia_taxas);
    EXPECT_EQ(r.colunas, registros_e_sete());
    // Taking the records over gives the same table, and leaves their columns without rows.
    tabela tomados = valores;
    EXPECT_EQ(fuzzy_join(std::move(tomados), taxas), r);
    EXPECT_EQ(tomados.colunas, valores.colunas);
    EXPECT_EQ(tomados.n_linhas(), 0u);
    ASSERT_EQ(r.n_linhas(), 2u);

    // The record's own cells stay as they came, service text included.
    for (std::size_t c = 0; c < valores.colunas.size(); ++c) {
        EXPECT_EQ(r.linhas[0][c], valores.linhas[0][c]);
        EXPECT_EQ(r.linhas[1][c], valores.linhas[1][c]);
    }

    EXPECT_EQ(em(r, 0, "SERVICO_CANONICO"), celula{std::string("LIMPEZA E CONSERVAÇÃO")});
    EXPECT_EQ(em(r, 0, "SIMILARIDADE"),
              celula{_scorer("SERVICOS DE LIMPEZA E CONSERVACAO", "LIMPEZA E CONSERVACAO")});
    EXPECT_EQ(em(r, 0, "PERCENTUAL"), celula{0.048});
    EXPECT_EQ(em(r, 0, "CODIGO_DARF"), celula{std::int64_t{6190}});
    EXPECT_EQ(em(r, 0, "IRRF"), celula{48.0});
    EXPECT_EQ(em(r, 0, "REVISAO"), celula{std::string("N")});
    EXPECT_EQ(em(r, 0, "OBSERVACAO"),
              celula{std::string("Prestação de serviço; material de limpeza = 6147")});

    EXPECT_TRUE(vazia(em(r, 1, "SERVICO_CANONICO")));
    const double s = std::get<double>(em(r, 1, "SIMILARIDADE"));
    EXPECT_LT(s, THRESHOLD);
    EXPECT_TRUE(vazia(em(r, 1, "PERCENTUAL")));
    EXPECT_TRUE(vazia(em(r, 1, "CODIGO_DARF")));
    EXPECT_TRUE(vazia(em(r, 1, "IRRF")));
    EXPECT_EQ(em(r, 1, "REVISAO"), celula{std::string("S")});
    // The dash of the note is an em dash, U+2014.
    EXPECT_EQ(em(r, 1, "OBSERVACAO"),
              celula{std::string("Sem correspondência \u2014 revisão manual necessária")});
}

TEST(fuzzy_join, limiar_75_casa_e_abaixo_nao) {
    // Real cut descriptions whose scores fall on and just under the threshold.
    struct caso {
        std::string registro, canonico;
        double pontos;
        bool casa;
    };
    const caso casos[] = {
        {"MATERIAL DE ACONDICIONAM", "MATERIAL DE ACONDICIONAMENTO E EMBALAGEM", 75.0, true},
        {"MATERIAL DE PROTEÇA", "MATERIAL DE PROTEÇÃO E SEGURANÇA", 74.509803921568633, false},
        {"SERVIÇOS DE AUD", "SERVIÇOS DE ÁUDIO, VÍDEO E FOTO", 74.916387959866228, false},
        {"MATERIAL PARA", "MATERIAL PARA FESTIVIDADES E HOMENAGENS", 75.0, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.registro);
        EXPECT_EQ(_scorer(normalizar(c.registro), normalizar(c.canonico)), c.pontos);
        const tabela r = fuzzy_join(registros({{c.registro, 100.0}}),
                                    tabela_taxas({{c.canonico, 0.012, std::int64_t{6147}}}));
        EXPECT_EQ(em(r, 0, "SIMILARIDADE"), celula{c.pontos});
        EXPECT_EQ(vazia(em(r, 0, "SERVICO_CANONICO")), !c.casa);
        EXPECT_EQ(em(r, 0, "IRRF"), c.casa ? celula{1.2} : celula{});
    }
}

TEST(fuzzy_join, empate_fica_com_o_candidato_anterior) {
    // "MATERIAL A" and "MATERIAL E" score alike against "MATERIAL"; equal comparison
    // forms score alike too. The earlier row wins; a strictly better later row still wins.
    const tabela taxas = tabela_taxas({
        {"OUTROS MATERIAIS", 0.012, std::int64_t{1}},
        {"MATERIAL A", 0.012, std::int64_t{2}},
        {"MATERIAL E", 0.012, std::int64_t{3}},
        {"Material de Consumo", 0.012, std::int64_t{4}},
        {"MATERIAL DE CONSUMO", 0.012, std::int64_t{5}},
        {"MATERIAL", 0.012, std::int64_t{6}},
        {"MATERIAL", 0.024, std::int64_t{7}},
    });
    ASSERT_EQ(_scorer("MATERIAL", "MATERIAL A"), _scorer("MATERIAL", "MATERIAL E"));
    const tabela r = fuzzy_join(
        registros({{"MATERIAL DE CONSUMO", 1.0}, {"MATERIAL X", 1.0}, {"material", 1.0}}), taxas);
    EXPECT_EQ(em(r, 0, "SERVICO_CANONICO"), celula{std::string("Material de Consumo")});
    EXPECT_EQ(em(r, 0, "SIMILARIDADE"), celula{100.0});
    EXPECT_EQ(em(r, 0, "CODIGO_DARF"), celula{std::int64_t{4}});
    // "MATERIAL X" loses its fragment: it equals the two rows "MATERIAL" and takes the first.
    EXPECT_EQ(em(r, 1, "CODIGO_DARF"), celula{std::int64_t{6}});
    EXPECT_EQ(em(r, 2, "CODIGO_DARF"), celula{std::int64_t{6}});
    EXPECT_EQ(em(r, 2, "PERCENTUAL"), celula{0.012});

    const tabela so_empate = tabela_taxas({
        {"MATERIAL A", 0.012, std::int64_t{2}},
        {"MATERIAL E", 0.012, std::int64_t{3}},
    });
    const tabela r2 = fuzzy_join(registros({{"MATERIAL", 1.0}}), so_empate);
    EXPECT_EQ(em(r2, 0, "SERVICO_CANONICO"), celula{std::string("MATERIAL A")});
}

TEST(fuzzy_join, textos_vazios_e_coluna_de_servico_ausente) {
    const tabela taxas = taxas_exemplo();
    const tabela r = fuzzy_join(registros({{"", 10.0}, {" \u00a0 ", 10.0}, {"Nº 1", 10.0}}), taxas);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(em(r, i, "SIMILARIDADE"), celula{0.0});
        EXPECT_TRUE(vazia(em(r, i, "SERVICO_CANONICO")));
        EXPECT_EQ(em(r, i, "REVISAO"), celula{std::string("S")});
    }

    // Without the service column every record is compared as the empty text.
    const tabela sem_servico = sem_coluna(registros({{"JUROS", 10.0}}), "SERVIÇO");
    const tabela r2 = fuzzy_join(sem_servico, taxas);
    EXPECT_EQ(em(r2, 0, "SIMILARIDADE"), celula{0.0});
    EXPECT_TRUE(vazia(em(r2, 0, "SERVICO_CANONICO")));

    // The service column is the caller's choice; "VALOR" is always the amount.
    tabela outra = registros({{"ignorado", 100.0}});
    outra.colunas[2] = "servicos";
    outra.linhas[0][2] = std::string("juros");
    const tabela r3 = fuzzy_join(outra, taxas, "servicos");
    EXPECT_EQ(em(r3, 0, "SERVICO_CANONICO"), celula{std::string("JUROS")});
    EXPECT_EQ(em(r3, 0, "IRRF"), celula{4.8});

    // A rate-table service whose comparison form is empty meets an empty record text
    // with sort ratio 100 and set ratio 0.
    const tabela r4 =
        fuzzy_join(registros({{"", 1.0}}), tabela_taxas({{"Nº 12", 0.012, std::int64_t{1}}}));
    EXPECT_EQ(em(r4, 0, "SIMILARIDADE"), celula{50.0});
}

TEST(fuzzy_join, irrf_valores_e_faltas) {
    const tabela taxas = taxas_exemplo();
    tabela valores = registros({
        {"VENCIMENTOS E SALARIOS", 1234.56},  // group 0000: 0.0, not missing
        {"LIMPEZA E CONSERVACAO", 1000.00},   // 6190: 48.0
        {"LIMPEZA E CONSERVACAO", 1234.56},   // 59.25888 -> 59.26
        {"MATERIAL DE CONSUMO", 0.125},       // 0.0015 -> 0.0
        {"LIMPEZA E CONSERVACAO", -500.0},    // a reversal keeps its sign
        {"JUROS", 0.0},                       // placeholder, amount cleared below
    });
    valores.linhas[5][3] = celula{};
    const tabela r = fuzzy_join(valores, taxas);
    EXPECT_EQ(em(r, 0, "IRRF"), celula{0.0});
    EXPECT_EQ(em(r, 0, "PERCENTUAL"), celula{0.0});
    EXPECT_EQ(em(r, 0, "CODIGO_DARF"), celula{std::int64_t{0}});
    EXPECT_EQ(em(r, 1, "IRRF"), celula{48.0});
    EXPECT_EQ(em(r, 1, "PERCENTUAL"), celula{0.048});
    EXPECT_EQ(em(r, 2, "IRRF"), celula{59.26});
    EXPECT_EQ(em(r, 3, "IRRF"), celula{0.0});
    EXPECT_EQ(em(r, 4, "IRRF"), celula{-24.0});
    // A matched record without an amount gets everything but the IRRF.
    EXPECT_TRUE(vazia(em(r, 5, "IRRF")));
    EXPECT_EQ(em(r, 5, "SERVICO_CANONICO"), celula{std::string("JUROS")});
    EXPECT_EQ(em(r, 5, "PERCENTUAL"), celula{0.048});
    EXPECT_EQ(em(r, 5, "REVISAO"), celula{std::string("S")});

    // Without a "VALOR" column every IRRF is missing.
    const tabela r2 = fuzzy_join(sem_coluna(valores, "VALOR"), taxas);
    EXPECT_TRUE(vazia(em(r2, 1, "IRRF")));
    EXPECT_EQ(em(r2, 1, "CODIGO_DARF"), celula{std::int64_t{6190}});

    // An empty fraction gives no percentage and no IRRF; a whole-number fraction is kept as
    // read; a DARF code that does not convert is missing, not an error.
    const tabela taxas2 = tabela_taxas({
        {"JUROS", celula{}, std::string("6190")},
        {"TAXAS", std::int64_t{0}, std::string("—")},
        {"MULTAS", 0.048, 6190.0},
    });
    const tabela r3 =
        fuzzy_join(registros({{"JUROS", 100.0}, {"TAXAS", 100.0}, {"MULTAS", 100.0}}), taxas2);
    EXPECT_TRUE(vazia(em(r3, 0, "PERCENTUAL")));
    EXPECT_TRUE(vazia(em(r3, 0, "IRRF")));
    EXPECT_EQ(em(r3, 0, "CODIGO_DARF"), celula{std::int64_t{6190}});
    EXPECT_EQ(em(r3, 1, "PERCENTUAL"), celula{std::int64_t{0}});
    EXPECT_EQ(em(r3, 1, "IRRF"), celula{0.0});
    EXPECT_TRUE(vazia(em(r3, 1, "CODIGO_DARF")));
    EXPECT_EQ(em(r3, 2, "CODIGO_DARF"), celula{std::int64_t{6190}});
}

TEST(fuzzy_join, revisao_e_observacao_copiadas_ou_padrao) {
    tabela taxas = tabela_taxas({
        {"JUROS", 0.048, std::int64_t{6190}, std::string("S"), std::string("Verificar")},
        {"TAXAS", 0.048, std::int64_t{6190}, celula{}, celula{}},
    });
    const tabela valores = registros({{"JUROS", 1.0}, {"TAXAS", 1.0}, {"XYZW QRST", 1.0}});
    const tabela r = fuzzy_join(valores, taxas);
    EXPECT_EQ(em(r, 0, "REVISAO"), celula{std::string("S")});
    EXPECT_EQ(em(r, 0, "OBSERVACAO"), celula{std::string("Verificar")});
    // Empty cells stay empty (missing, not the empty text).
    EXPECT_TRUE(vazia(em(r, 1, "REVISAO")));
    EXPECT_TRUE(vazia(em(r, 1, "OBSERVACAO")));

    // Without the optional columns: "N" and the empty text on a match.
    const tabela sem = sem_coluna(sem_coluna(taxas, "REVISÃO"), "OBSERVAÇÃO");
    const tabela r2 = fuzzy_join(valores, sem);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(em(r2, i, "REVISAO"), celula{std::string("N")});
        EXPECT_EQ(em(r2, i, "OBSERVACAO"), celula{std::string()});
    }
    // An unmatched record is flagged whatever the rate table holds.
    EXPECT_EQ(em(r2, 2, "REVISAO"), celula{std::string("S")});
    EXPECT_EQ(em(r2, 2, "OBSERVACAO"),
              celula{std::string("Sem correspondência — revisão manual necessária")});
}

TEST(fuzzy_join, colunas_existentes_reaproveitadas_no_lugar) {
    tabela valores;
    valores.colunas = {"EMPRESA", "IRRF", "SERVIÇO", "VALOR", "REVISAO", "OUTRA"};
    valores.linhas = {
        {std::string("A"), std::string("velho"), std::string("JUROS"), 100.0, std::string("x"),
         1.0},
    };
    const tabela r = fuzzy_join(valores, taxas_exemplo());
    EXPECT_EQ(r.colunas, (std::vector<std::string>{"EMPRESA", "IRRF", "SERVIÇO", "VALOR", "REVISAO",
                                                   "OUTRA", "SERVICO_CANONICO", "SIMILARIDADE",
                                                   "PERCENTUAL", "CODIGO_DARF", "OBSERVACAO"}));
    EXPECT_EQ(r.linhas[0][1], celula{4.8});
    EXPECT_EQ(r.linhas[0][4], celula{std::string("S")});
    EXPECT_EQ(r.linhas[0][5], celula{1.0});

    // Matching an earlier output again keeps its shape and gives the same values.
    const tabela primeira =
        fuzzy_join(registros({{"JUROS", 10.0}, {"XYZW", 5.0}}), taxas_exemplo());
    EXPECT_EQ(fuzzy_join(primeira, taxas_exemplo()), primeira);
}

TEST(fuzzy_join, tabelas_sem_linhas) {
    const tabela vazio = registros({});
    const tabela r = fuzzy_join(vazio, taxas_exemplo());
    EXPECT_EQ(r.colunas, registros_e_sete());
    EXPECT_EQ(r.n_linhas(), 0u);

    // A rate table with a header only: every record unmatched with similarity 0.
    const tabela r2 = fuzzy_join(registros({{"JUROS", 1.0}, {"", 2.0}}), tabela_taxas({}));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(em(r2, i, "SIMILARIDADE"), celula{0.0});
        EXPECT_TRUE(vazia(em(r2, i, "SERVICO_CANONICO")));
        EXPECT_EQ(em(r2, i, "REVISAO"), celula{std::string("S")});
    }
}

TEST(fuzzy_join, erros_e_o_momento_em_que_surgem) {
    const tabela taxas = taxas_exemplo();
    const tabela nenhum = registros({});
    const tabela sem_match = registros({{"XYZW QRST", 1.0}});
    const tabela com_match = registros({{"XYZW QRST", 1.0}, {"JUROS", 1.0}});

    struct caso {
        const char* nome;
        tabela valores;
        tabela taxas;
        const char* trecho;  // nullptr: no error
    };
    tabela servico_vazio = taxas;
    servico_vazio.linhas[2][0] = celula{};
    tabela servico_numero = taxas;
    servico_numero.linhas[1][0] = 6190.0;
    tabela valor_texto = com_match;
    valor_texto.linhas[1][3] = std::string("1.234,56");
    tabela valor_texto_sem_match = com_match;
    valor_texto_sem_match.linhas[0][3] = std::string("abc");
    tabela percentual_texto = taxas;
    percentual_texto.linhas[2][1] = std::string("4,8%");
    tabela sem_valor = com_match;
    sem_valor.linhas[1][3] = celula{};

    const caso casos[] = {
        // Found before the first record, so even a table without rows fails.
        {"sem SERVIÇO", nenhum, sem_coluna(taxas, "SERVIÇO"), "\"SERVIÇO\""},
        {"SERVIÇO vazio", nenhum, servico_vazio, "linha 4"},
        {"SERVIÇO numero", nenhum, servico_numero, "\"6190.0\""},
        // Found at the first record that matches: nothing matching, nothing wrong.
        {"sem PERCENTUAL IR, sem match", sem_match, sem_coluna(taxas, "PERCENTUAL IR"), nullptr},
        {"sem CÓDIGO DARF, sem match", sem_match, sem_coluna(taxas, "CÓDIGO DARF"), nullptr},
        {"sem PERCENTUAL IR", com_match, sem_coluna(taxas, "PERCENTUAL IR"), "\"PERCENTUAL IR\""},
        {"sem CÓDIGO DARF", com_match, sem_coluna(taxas, "CÓDIGO DARF"), "\"CÓDIGO DARF\""},
        // At the matched record whose amount or fraction is not a number.
        {"VALOR texto", valor_texto, taxas, "\"VALOR\""},
        {"VALOR texto sem match", valor_texto_sem_match, taxas, nullptr},
        {"PERCENTUAL IR texto", com_match, percentual_texto, "\"PERCENTUAL IR\""},
        {"PERCENTUAL IR texto sem valor", sem_valor, percentual_texto, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.trecho) {
            EXPECT_THAT([&] { fuzzy_join(c.valores, c.taxas); },
                        ThrowsMessage<erro>(HasSubstr(c.trecho)));
        } else {
            EXPECT_NO_THROW(fuzzy_join(c.valores, c.taxas));
        }
    }
    // Without an amount the fraction is copied as read, text included.
    EXPECT_EQ(em(fuzzy_join(sem_valor, percentual_texto), 1, "PERCENTUAL"),
              celula{std::string("4,8%")});
    // The amount error names the record and its service.
    EXPECT_THAT([&] { fuzzy_join(valor_texto, taxas); },
                ThrowsMessage<erro>(HasSubstr("registro 2 (serviço \"JUROS\")")));
}

TEST(fuzzy_join, textos_repetidos_dao_linhas_independentes) {
    // Records that share a text, or only a comparison form, share the choice of service
    // but keep their own amounts.
    const tabela r = fuzzy_join(registros({{"Limpeza e conservação", 100.0},
                                           {"LIMPEZA E CONSERVACAO", 200.0},
                                           {"Limpeza e conservação", 300.0},
                                           {"limpeza e conservação X", 400.0}}),
                                taxas_exemplo());
    const double irrf[] = {4.8, 9.6, 14.4, 19.2};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(em(r, i, "SERVICO_CANONICO"), celula{std::string("LIMPEZA E CONSERVAÇÃO")});
        EXPECT_EQ(em(r, i, "SIMILARIDADE"), celula{100.0});
        EXPECT_EQ(em(r, i, "IRRF"), celula{irrf[i]});
    }
}

// ---- the built-in rate table ---------------------------------------------------------

TEST(fuzzy_join_tabela_embutida, cada_servico_casa_consigo_mesmo) {
    const tabela taxas = gerar_percentuais::tabela_percentuais();
    const auto& servicos = gerar_percentuais::SERVICOS();
    std::vector<std::pair<std::string, double>> entrada;
    for (const auto& s : servicos) entrada.emplace_back(s.texto, 1000.0);
    const tabela r = fuzzy_join(registros(entrada), taxas);
    ASSERT_EQ(r.n_linhas(), servicos.size());

    std::set<std::string> marcados;
    for (std::size_t i = 0; i < servicos.size(); ++i) {
        SCOPED_TRACE(servicos[i].texto);
        EXPECT_EQ(em(r, i, "SERVICO_CANONICO"), celula{servicos[i].texto});
        EXPECT_EQ(em(r, i, "SIMILARIDADE"), celula{100.0});
        EXPECT_EQ(em(r, i, "REVISAO"), celula{servicos[i].revisao});
        if (em(r, i, "REVISAO") == celula{std::string("S")}) marcados.insert(servicos[i].texto);
        // A service without a note leaves the note cell empty, not the empty text.
        if (servicos[i].observacao.empty()) {
            EXPECT_TRUE(vazia(em(r, i, "OBSERVACAO")));
        } else {
            EXPECT_EQ(em(r, i, "OBSERVACAO"), celula{servicos[i].observacao});
        }
    }
    // Entry 81 and entries 124 to 134.
    std::set<std::string> esperados{servicos[80].texto};
    for (std::size_t n = 124; n <= 134; ++n) esperados.insert(servicos[n - 1].texto);
    EXPECT_EQ(marcados, esperados);
    EXPECT_TRUE(esperados.count("SEGUROS EM GERAL"));
    EXPECT_TRUE(esperados.count("OUTRAS DESPESAS DE PESSOAL"));
}

TEST(fuzzy_join_tabela_embutida, textos_de_relatorio) {
    struct caso {
        std::string texto;
        const char* canonico;  // nullptr: no match
        celula irrf;           // of an amount of 1000.00
        celula darf;
    };
    const std::int64_t g6147 = 6147, g6190 = 6190, g9060 = 9060, g6175 = 6175, g0 = 0;
    const caso casos[] = {
        {"SERVICOS DE LIMPEZA E CONSERVACAO", "LIMPEZA E CONSERVAÇÃO", 48.0, g6190},
        {"MAT. DE CONSUMO", "MATERIAL DE CONSUMO", 12.0, g6147},
        {"MAT.DE CONSUMO", "MATERIAL DE CONSUMO", 12.0, g6147},
        {"LOCACAO DE IMOVEIS", "LOCAÇÃO DE IMÓVEIS", 48.0, g6190},
        {"LOC.DE MAQUINAS E EQUIPAMENTOS", "LOCAÇÃO DE MÁQUINAS E EQUIPAMENTOS", 48.0, g6190},
        {"SERV. DE TELECOMUNICACOES", "SERVIÇOS DE TELECOMUNICAÇÕES", 48.0, g6190},
        {"COMBUSTIVEIS E LUBRIFICANTES AUTOMOTIVOS 01", "COMBUSTÍVEIS E LUBRIFICANTES AUTOMOTIVOS",
         2.4, g9060},
        {"PASSAGENS P/O PAIS", "PASSAGENS PARA O PAÍS", 24.0, g6175},
        {"Material médico hospitalar", "MATERIAL HOSPITALAR", 12.0, g6147},
        {"vencimentos e salarios", "VENCIMENTOS E SALÁRIOS", 0.0, g0},
        // Abbreviations followed by a blank stay as they are, and score under 75 here.
        {"MANUT. E CONS. DE BENS", nullptr, celula{}, celula{}},
        {"PAGAMENTO FORNECEDOR 123", nullptr, celula{}, celula{}},
        {"", nullptr, celula{}, celula{}},
    };
    std::vector<std::pair<std::string, double>> entrada;
    for (const auto& c : casos) entrada.emplace_back(c.texto, 1000.0);
    const tabela r = fuzzy_join(registros(entrada), gerar_percentuais::tabela_percentuais());
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const auto& c = casos[i];
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(em(r, i, "SERVICO_CANONICO"),
                  c.canonico ? celula{std::string(c.canonico)} : celula{});
        EXPECT_EQ(em(r, i, "IRRF"), c.irrf);
        EXPECT_EQ(em(r, i, "CODIGO_DARF"), c.darf);
        if (!c.canonico) {
            EXPECT_EQ(em(r, i, "REVISAO"), celula{std::string("S")});
        }
    }
    // The empty text scores 0 against every canonical service.
    EXPECT_EQ(em(r, std::size(casos) - 1, "SIMILARIDADE"), celula{0.0});
}

// ---- the counts of a matched table ---------------------------------------------------

TEST(fuzzy, contar_e_servicos_sem_correspondencia) {
    const celula S = std::string("S"), N = std::string("N"), faltando;
    tabela t;
    t.colunas = {"SERVIÇO", "SERVICO_CANONICO", "IRRF", "REVISAO"};
    t.linhas = {
        {std::string("LIMPEZA"), std::string("LIMPEZA E CONSERVAÇÃO"), 48.0, N},
        {std::string("ZZZ"), faltando, faltando, S},
        {std::string("ABACAXI"), std::string(), faltando, S},  // an empty text counts as none
        {std::string("ZZZ"), faltando, faltando, S},
        {faltando, faltando, faltando, S},  // no service text to list
        {std::string("JUROS"), std::string("JUROS"), std::int64_t{96000}, S},
        {std::string("X"), std::string("X"), std::string("12,00"), std::string("s")},
    };
    const contagens c = contar(t);
    EXPECT_EQ(c.linhas, 7u);
    EXPECT_EQ(c.sem_correspondencia, 4u);
    EXPECT_EQ(c.casadas(), 3u);
    EXPECT_EQ(c.revisao, 5u);
    EXPECT_EQ(c.irrf, 96048.0);
    EXPECT_EQ(servicos_sem_correspondencia(t, "SERVIÇO"),
              (std::set<std::string>{"ABACAXI", "ZZZ"}));
    EXPECT_TRUE(servicos_sem_correspondencia(t, "servicos").empty());

    // Without its columns a table counts its rows and nothing else.
    tabela sem_colunas;
    sem_colunas.colunas = {"SERVIÇO"};
    sem_colunas.linhas = {{std::string("A")}, {std::string("B")}};
    const contagens v = contar(sem_colunas);
    EXPECT_EQ(v.linhas, 2u);
    EXPECT_EQ(v.sem_correspondencia, 0u);
    EXPECT_EQ(v.revisao, 0u);
    EXPECT_EQ(v.irrf, 0.0);
    EXPECT_TRUE(servicos_sem_correspondencia(sem_colunas, "SERVIÇO").empty());
}

}  // namespace
TEST(fuzzy_join_ponta_a_ponta, relatorio_de_pagamentos_contra_a_tabela_gerada) {
    // A generated payment-movements report, read from its PDF, matched against the built-in
    // rate table and checked row by row.
    teste::pasta_temporaria tmp;
    sintetico::gravar_relatorio_tipo2("pagamentos.pdf", {.paginas = 6});
    testing::internal::CaptureStdout();
    const auto extraido = pipeline::processar_pdf("pagamentos.pdf", false, std::nullopt, false);
    testing::internal::GetCapturedStdout();
    const tabela casada = fuzzy_join(extraido.registros, gerar_percentuais::tabela_percentuais());

    struct esperado {
        const char* canonico;
        double fracao;
        std::int64_t darf;
    };
    const std::map<std::string, esperado> por_servico{
        {"LIMPEZA E CONSERVAÇÃO", {"LIMPEZA E CONSERVAÇÃO", 0.048, 6190}},
        {"SERVIÇOS DE CÓPIAS E REPRODUÇÃO DE DOCUMENTOS",
         {"SERVIÇOS DE CÓPIAS E REPRODUÇÃO DE DOCUMENTOS", 0.048, 6190}},
        {"GÊNEROS DE ALIMENTAÇÃO", {"GÊNEROS DE ALIMENTAÇÃO", 0.012, 6147}},
        {"SERVIÇOS TÉCNICOS PROFISSIONAIS", {"SERVIÇOS TÉCNICOS PROFISSIONAIS", 0.048, 6190}},
        {"MANUTENÇÃO E CONSERVAÇÃO DE BENS IMÓVEIS",
         {"MANUTENÇÃO E CONSERVAÇÃO DE BENS", 0.012, 6147}},
        {"PASSAGENS PARA O PAÍS", {"PASSAGENS PARA O PAÍS", 0.024, 6175}},
        {"LOCAÇÃO DE SOFTWARE", {"LOCAÇÃO DE SOFTWARES", 0.048, 6190}},
        {"MANUTENÇÃO E CONSERVAÇÃO DE MÁQUINAS E EQUIPAMENTOS",
         {"MANUTENÇÃO E CONSERVAÇÃO DE MÁQUINAS E EQUIPAMENTOS", 0.012, 6147}},
        {"MATERIAL PARA MANUTENÇÃO DE VEÍCULOS",
         {"MATERIAL PARA MANUTENÇÃO DE VEÍCULOS", 0.012, 6147}},
        {"EQUIPAMENTOS DE PROCESSAMENTO DE DADOS",
         {"EQUIPAMENTOS DE PROCESSAMENTO DE DADOS", 0.012, 6147}},
        {"OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA",
         {"OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA", 0.048, 6190}},
    };
    ASSERT_EQ(casada.n_linhas(), extraido.registros.n_linhas());
    ASSERT_GT(casada.n_linhas(), 5u);
    const auto col = [&](const char* nome) { return *casada.coluna(nome); };
    std::size_t sem_descricao = 0;
    for (const auto& l : casada.linhas) {
        const std::string servico = std::get<texto_compartilhado>(l[col("SERVIÇO")]).str();
        SCOPED_TRACE(servico);
        const double valor = std::get<double>(l[col("VALOR")]);
        if (servico == "SEM DESCRIÇÃO") {
            ++sem_descricao;
            EXPECT_TRUE(vazia(l[col("SERVICO_CANONICO")]));
            EXPECT_TRUE(vazia(l[col("IRRF")]));
            EXPECT_EQ(l[col("REVISAO")], celula{std::string("S")});
            continue;
        }
        const auto it = por_servico.find(servico);
        ASSERT_NE(it, por_servico.end());
        EXPECT_EQ(l[col("SERVICO_CANONICO")], celula{std::string(it->second.canonico)});
        EXPECT_EQ(l[col("PERCENTUAL")], celula{it->second.fracao});
        EXPECT_EQ(l[col("CODIGO_DARF")], celula{it->second.darf});
        EXPECT_EQ(l[col("IRRF")], celula{numeros::arredondar2(valor * it->second.fracao)});
        EXPECT_EQ(l[col("REVISAO")], celula{std::string("N")});
        EXPECT_GE(std::get<double>(l[col("SIMILARIDADE")]), THRESHOLD);
    }
    EXPECT_GE(sem_descricao, 1u);  // the creditor without CNPJ books before any allocation line
}

}  // namespace velmora::fuzzy
