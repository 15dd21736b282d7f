#include "pdf/pdf_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "base/texto.h"
#include "hostis.h"
#include "pdf_sintetico.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"
#include "variantes.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;
using velmora::erro;
using velmora::pdf_utils::caractere;
using velmora::pdf_utils::palavra_layout;
using velmora::pdf_utils::palavra_mupdf;
using velmora::sintetico::gravar_pdf;
using velmora::sintetico::pagina;
using velmora::teste::pasta_temporaria;
namespace pdf = velmora::pdf_utils;

using linhas = std::vector<std::string>;

// The box is ten points high and the baseline and size keep their defaults, so two such words
// whose tops are less than ten points apart overlap vertically.
palavra_mupdf pm(std::string texto, double x0, double y0) {
    return {x0, y0, x0 + 10.0, y0 + 10.0, std::move(texto)};
}

/// A word whose box is only `altura` tall: a hair-thin word shares no visual line with a
/// neighbour a fraction of a point away, so only the rounded tops order the two.
palavra_mupdf fina(std::string texto, double x0, double y0, double altura = 0.05) {
    // With the default height, tops 100.5 and 100.6 give boxes ending at 100.55 and 100.65, which
    // do not overlap.
    return {x0, y0, x0 + 10.0, y0 + altura, std::move(texto)};
}

/// A word of `tamanho` points on the baseline `base`, its box from Helvetica's ascender and
/// descender as MuPDF draws it.
palavra_mupdf na_base(std::string texto, double x0, double base, double tamanho) {
    // At baseline 110 a size of 8 gives a top of 110 - 8.6 = 101.4 and a size of 7 gives 110 -
    // 7.525 = 102.475. Words on one baseline can therefore round to different tops, 101 and 102.
    return {
        x0,     base - 1.075 * tamanho, x0 + 10.0, base + 0.299 * tamanho, std::move(texto), base,
        tamanho};
}

/// One page whose texts are placed at the given tops, one text a word, left to right.
pagina pagina_de(const std::vector<std::pair<std::string, double>>& textos) {
    // The texts land at x 50, 110, 170 and so on whatever their width, so a text wider than 60
    // points would run into its neighbour.
    pagina p;
    double x = 50.0;
    for (const auto& [t, top] : textos) {
        p.textos.push_back({x, top, t});
        x += 60.0;
    }
    return p;
}

// The rectangle gives the page some content without giving it any word.
pagina pagina_sem_texto() {
    pagina p;
    p.retangulos.push_back({50.0, 50.0, 200.0, 100.0});
    return p;
}

// The callable must not let an exception out: the capture would stay open, and GoogleTest allows
// one stdout capture at a time. Callers that expect a throw therefore put the expectation inside
// the callable.
std::string capturar_saida(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------
// Line assembly on word lists.

/// Forty words with equal sort keys: enough for an unstable sort to reorder them.
std::vector<palavra_mupdf> muitas_iguais() {
    // The tops cycle through 100.0, 100.1 and 100.2, which all round to 100, and the left edge is
    // 50 throughout, so nothing but the input order tells the words apart.
    std::vector<palavra_mupdf> r;
    for (int i = 0; i < 40; ++i)
        r.push_back(pm("w" + std::to_string(i), 50, 100.0 + (i % 3) * 0.1));
    return r;
}

// The single line expected from muitas_iguais: "w0 w1 ... w39", in input order.
std::string juntas() {
    std::string r;
    for (int i = 0; i < 40; ++i) r += (i ? " w" : "w") + std::to_string(i);
    return r;
}

// With tops 100, 102.5 and 104, the third word is 1.5 from the second but 4 from the first, and
// the first one decides, so it opens a new line. That word then becomes the reference: after 104,
// both 106.5 and 103.5 are within 3 and join it.
TEST(pdf_utils, motor_a_compara_com_o_topo_da_primeira_palavra_da_linha) {
    const struct {
        const char* caso;
        std::vector<palavra_layout> palavras;
        linhas esperado;
    } casos[] = {
        {"a referência não segue a segunda palavra",
         {{"a", 100.0}, {"b", 102.5}, {"c", 104.0}},
         {"a b", "c"}},
        {"3,0 abaixo entra na linha", {{"a", 100.0}, {"b", 103.0}}, {"a b"}},
        {"3,01 abaixo abre outra linha", {{"a", 100.0}, {"b", 103.01}}, {"a", "b"}},
        {"a diferença é absoluta", {{"a", 100.0}, {"b", 97.0}, {"c", 96.99}}, {"a b", "c"}},
        {"a nova linha passa a ser a referência",
         {{"a", 100.0}, {"b", 104.0}, {"c", 106.5}, {"d", 103.5}},
         {"a", "b c d"}},
        {"a ordem é a do leitor, sem reordenar", {{"a", 104.0}, {"b", 100.0}}, {"a", "b"}},
        {"página sem palavras", {}, {}},
    };
    for (const auto& c : casos) {
        // Names the row in a failure message; the loop goes on after a failed EXPECT, so one run
        // can report several rows.
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(pdf::montar_linhas_layout(c.palavras), c.esperado);
    }
}

// Here the reference moves with each word: tops 100, 102.9, 105.8 and 108.7 stay on one line
// because each step is 2.9, although the ends are 8.7 apart. Ordering comes first, so a row's
// input order matters only when the sort keys tie.
TEST(pdf_utils, motor_b_ordena_por_y0_arredondado_e_x0_e_segue_a_ultima_palavra) {
    // Words that share a visual line are ordered by x0 alone, even when their rounded tops differ.
    // In the row with sizes 7 and 8 the tops are 102.475 and 101.4; sorting by the keys 102 and
    // 101 would put "OR" ahead of the date, which stands further left.
    const struct {
        const char* caso;
        // The title row needs the baseline: at sizes 14 and 8 on baseline 100 the tops are 84.95
        // and 91.4, further apart than the 3-point tolerance, yet the words belong to one line.
        std::vector<palavra_mupdf> palavras;
        linhas esperado;
    } casos[] = {
        {"a referência desce palavra a palavra",
         {pm("a", 0, 100.0), pm("b", 0, 102.5), pm("c", 0, 104.0)},
         {"a b c"}},
        {"deriva longa numa linha só",
         {pm("a", 0, 100.0), pm("b", 0, 102.9), pm("c", 0, 105.8), pm("d", 0, 108.7)},
         {"a b c d"}},
        {"3,0 abaixo entra na linha", {pm("a", 0, 100.0), pm("b", 0, 103.0)}, {"a b"}},
        {"3,01 abaixo abre outra linha", {pm("a", 0, 100.0), pm("b", 0, 103.01)}, {"a", "b"}},
        {"100,4 e 99,6 dão a mesma chave: vale x0",
         {pm("a", 300, 100.4), pm("b", 50, 99.6)},
         {"b a"}},
        {"linhas visuais distintas: 100,5 arredonda para 100 (par), 100,6 para 101",
         {fina("a", 10, 100.5), fina("b", 5, 100.6)},
         {"a b"}},
        {"linhas visuais distintas: 101,5 arredonda para 102 (par), 101,4 para 101",
         {fina("a", 5, 101.5), fina("b", 10, 101.4)},
         {"b a"}},
        {"mesma linha visual com chaves 100 e 101: só x0 ordena",
         {pm("a", 10, 100.5), pm("b", 5, 100.6)},
         {"b a"}},
        {"mesma linha visual com chaves 101 e 102: só x0 ordena",
         {pm("a", 5, 101.5), pm("b", 10, 101.4)},
         {"a b"}},
        {"dígitos de 7 pontos e texto de 8 na mesma base",
         {na_base("OR", 110, 110.0, 8), na_base("MANUTENÇÃO", 186, 110.0, 8),
          na_base("21/01/2021", 30, 110.0, 7), na_base("12345", 80, 110.0, 7),
          na_base("1.234,56", 520, 110.0, 7)},
         {"21/01/2021 12345 OR MANUTENÇÃO 1.234,56"}},
        {"bases tremidas em menos de um ponto",
         {na_base("c", 90, 110.4, 8), na_base("a", 10, 109.6, 8), na_base("b", 50, 110.0, 8),
          na_base("d", 10, 124.4, 8), na_base("e", 50, 123.6, 8)},
         {"a b c", "d e"}},
        {"tamanhos muito diferentes na mesma base: uma linha, mesmo com topos a 6,5",
         {na_base("TÍTULO", 10, 100.0, 14), na_base("p.", 300, 100.0, 8)},
         {"TÍTULO p."}},
        {"a mesma palavra desenhada de novo por cima conta uma vez",
         {pm("Credor", 40, 100.0), pm("Credor", 40.3, 100.0), pm("X", 100, 100.0)},
         {"Credor X"}},
        {"a mesma palavra lado a lado fica duas vezes",
         {pm("de", 40, 100.0), pm("de", 60, 100.0)},
         {"de de"}},
        {"chaves iguais mantêm a ordem do MuPDF",
         {pm("a", 50, 100.0), pm("b", 50, 100.2), pm("c", 50, 99.9)},
         {"a b c"}},
        {"a ordem do MuPDF vale também invertida",
         {pm("c", 50, 99.9), pm("b", 50, 100.2), pm("a", 50, 100.0)},
         {"c b a"}},
        {"muitas chaves iguais mantêm a ordem do MuPDF", muitas_iguais(), {juntas()}},
        {"a palavra mais alta ordena antes, de qualquer x",
         {pm("a", 10, 120.0), pm("b", 500, 90.0)},
         {"b", "a"}},
        {"página sem palavras", {}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // An empty word list must give an empty list of lines, not one empty line.
        EXPECT_EQ(pdf::montar_linhas_mupdf(c.palavras), c.esperado);
    }
}

// ---------------------------------------------------------------------------------------
// Engine A's layout reader on characters.

std::vector<std::pair<std::string, double>> resumo(const std::vector<palavra_layout>& ps) {
    // Pairs can be compared and printed by GoogleTest, so a whole word list is checked in one
    // expectation that shows both text and top when it fails.
    std::vector<std::pair<std::string, double>> r;
    for (const auto& p : ps) r.emplace_back(p.texto, p.top);
    return r;
}

// Forty consecutive code points from 'A' to 'h' in one spot. They are all different, so the rule
// that drops a repeated character does not apply, and a sort that is not stable could shuffle
// them.
std::vector<caractere> mesma_posicao() {
    std::vector<caractere> r;
    for (int i = 0; i < 40; ++i) r.push_back({static_cast<char32_t>(U'A' + i), 10, 15, 100.0});
    return r;
}

// A character is given as code point, left edge, right edge, top and, in some rows, size. The gap
// runs from the right edge of one character to the left edge of the next: 15 to 20 is exactly 5
// and keeps the word whole, 15 to 20.01 splits it.
TEST(pdf_utils, leitor_do_motor_a_forma_palavras_pelas_tolerancias) {
    using P = std::pair<std::string, double>;
    // Grouping goes from neighbour to neighbour in order of top: 100, 102.5 and 104 have steps of
    // 2.5 and 1.5, so they form one group, which is then read by x. Moving the last top to 105.51
    // makes its step 3.01 and cuts the group.
    const struct {
        const char* caso;
        // Where a size is given, a second limit applies: at size 10 it is 1.5 points, so a gap
        // from 15 to 16.5 holds the word together and one to 16.51 splits it.
        std::vector<caractere> caracteres;
        // In the false-bold row the second 'C' lies 0.3 to the right and 0.2 lower and is dropped.
        // The two 'l' are 1.1 apart, a full letter width, so both are kept.
        std::vector<P> esperado;
    } casos[] = {
        {"lacuna de exatamente 5 não separa",
         {{U'a', 10, 15, 100}, {U'b', 20, 25, 100}},
         {P{"ab", 100}}},
        {"lacuna de 5,01 separa",
         {{U'a', 10, 15, 100}, {U'b', 20.01, 25, 100}},
         {P{"a", 100}, P{"b", 100}}},
        {"um branco separa e não fica na palavra",
         {{U'a', 10, 15, 100}, {U' ', 15, 17, 100}, {U'b', 17, 22, 100}},
         {P{"a", 100}, P{"b", 100}}},
        {"qualquer espaço Unicode separa",
         {{U'a', 10, 15, 100}, {U'\u00A0', 15, 17, 100}, {U'b', 17, 22, 100}},
         {P{"a", 100}, P{"b", 100}}},
        {"caracteres sobrepostos ficam na mesma palavra",
         {{U'a', 10, 15, 100}, {U'b', 12, 17, 100}},
         {P{"ab", 100}}},
        {"topos um pouco diferentes: um grupo, ordem por x, topo mínimo",
         {{U'b', 15, 20, 101.5}, {U'a', 10, 15, 100.5}, {U'c', 40, 45, 99.0}},
         {P{"ab", 100.5}, P{"c", 99.0}}},
        {"3 abaixo do primeiro ainda é o mesmo grupo",
         {{U'a', 10, 15, 100}, {U'b', 15, 20, 103}},
         {P{"ab", 100}}},
        {"3,01 abaixo abre outro grupo",
         {{U'a', 10, 15, 100}, {U'b', 15, 20, 103.01}},
         {P{"a", 100}, P{"b", 103.01}}},
        {"o grupo encadeia de caractere em caractere, na ordem dos topos",
         {{U'c', 10, 15, 104.0}, {U'a', 50, 55, 100.0}, {U'b', 90, 95, 102.5}},
         {P{"c", 104.0}, P{"a", 100.0}, P{"b", 102.5}}},
        {"um salto de 3,01 entre vizinhos corta a corrente",
         {{U'c', 10, 15, 105.51}, {U'a', 50, 55, 100.0}, {U'b', 90, 95, 102.5}},
         {P{"a", 100.0}, P{"b", 102.5}, P{"c", 105.51}}},
        {"lacuna maior que 0,15 do tamanho separa sem branco",
         {{U'a', 10, 15, 100, 10}, {U'b', 16.51, 21, 100, 10}},
         {P{"a", 100}, P{"b", 100}}},
        {"lacuna de até 0,15 do tamanho não separa",
         {{U'a', 10, 15, 100, 10}, {U'b', 16.5, 21, 100, 10}},
         {P{"ab", 100}}},
        {"negrito falso: o mesmo caractere meio ponto adiante conta uma vez",
         {{U'C', 10, 17, 100},
          {U'C', 10.3, 17.3, 100.2},
          {U'r', 17, 20, 100},
          {U'r', 17.3, 20.3, 100}},
         {P{"Cr", 100}}},
        {"letras estreitas iguais lado a lado ficam",
         {{U'l', 10, 11.1, 100}, {U'l', 11.1, 12.2, 100}},
         {P{"ll", 100}}},
        {"grupos de cima para baixo, qualquer que seja a ordem do conteúdo",
         {{U'z', 10, 15, 300}, {U'y', 10, 15, 200}, {U'x', 10, 15, 100}},
         {P{"x", 100}, P{"y", 200}, P{"z", 300}}},
        {"posições iguais mantêm a ordem do conteúdo",
         {{U'x', 10, 15, 100}, {U'y', 10, 15, 100}},
         {P{"xy", 100}}},
        {"posições iguais, ordem inversa",
         {{U'y', 10, 15, 100}, {U'x', 10, 15, 100}},
         {P{"yx", 100}}},
        {"muitos caracteres na mesma posição mantêm a ordem do conteúdo",
         mesma_posicao(),
         {P{"ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefgh", 100}}},
        {"texto fora do ASCII", {{U'Ç', 10, 15, 100}, {U'º', 15, 20, 100}}, {P{"Çº", 100}}},
        {"página sem caracteres", {}, {}},
        {"só brancos", {{U' ', 10, 15, 100}}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(resumo(pdf::palavras_layout(c.caracteres)), c.esperado);
    }
}

/// Engine A's reader as its contract states it, the plain way: a stable sort by top, then
/// each cluster stable-sorted by x0 (NaN after every number), a character that repeats an
/// earlier one over it dropped.
std::vector<palavra_layout> palavras_de_referencia(std::vector<caractere> cs) {
    // NaN compares false with every number, which breaks the strict weak ordering that stable_sort
    // requires. Mapping it to infinity puts such characters last, in their content order.
    const auto k = [](double v) { return std::isnan(v) ? HUGE_VAL : v; };
    std::stable_sort(cs.begin(), cs.end(),
                     [&](const caractere& a, const caractere& b) { return k(a.top) < k(b.top); });
    std::vector<palavra_layout> r;
    std::optional<palavra_layout> atual;
    // Right edge of the last character added to the open word, from which the next gap is
    // measured.
    double direita = 0.0;
    // Does nothing when no word is open. The reset is needed because an optional still holds a
    // value after its content has been moved out.
    const auto fechar = [&] {
        if (atual) r.push_back(std::move(*atual));
        atual.reset();
    };
    // One round per cluster, from inicio up to but not including fim. A NaN top makes the
    // difference NaN and the comparison false, so each character with such a top forms a cluster
    // of its own.
    for (std::size_t inicio = 0; inicio < cs.size();) {
        std::size_t fim = inicio + 1;
        while (fim < cs.size() && cs[fim].top - cs[fim - 1].top <= 3.0) ++fim;
        // Within the cluster only x0 counts from here on; equal positions keep the order left by
        // the sort on top.
        std::stable_sort(cs.begin() + inicio, cs.begin() + fim,
                         [&](const caractere& a, const caractere& b) { return k(a.x0) < k(b.x0); });
        for (std::size_t i = inicio; i < fim; ++i) {
            const caractere& c = cs[i];
            // The limit shrinks for narrow letters: a width of 1.1 gives 0.33, so two real 'l'
            // placed 1.1 apart both survive, while a width of 7 is capped at 0.5.
            const double limite = std::min(0.5, 0.3 * (c.x1 - c.x0));
            bool repete = false;
            // Earlier characters count even if they were themselves dropped, so a run of slightly
            // shifted copies collapses to its first one as long as each lies close to the one
            // before.
            for (std::size_t j = inicio; j < i; ++j)
                repete |= cs[j].c == c.c && std::fabs(c.x0 - cs[j].x0) <= limite &&
                          std::fabs(c.top - cs[j].top) <= 0.5;
            // Leaves before direita is updated, so a dropped copy does not widen the word: after
            // 'C' at 10 to 17, its copy ending at 17.3 leaves the edge at 17.
            if (repete) continue;
            // A blank closes the word and is not stored. Of the characters drawn in the random
            // test, these two are the only blanks.
            if (c.c == U' ' || c.c == U'\u00A0') {
                fechar();
                continue;
            }
            // A size of zero switches the proportional limit off and leaves the fixed 5 points.
            // With a NaN x0 both comparisons are false, so that character joins the open word if
            // there is one.
            if (atual &&
                (c.x0 - direita > 5.0 || (c.tamanho > 0 && c.x0 - direita > 1.5e-1 * c.tamanho)))
                fechar();
            if (!atual) atual = palavra_layout{{}, c.top};
            // The word takes the smallest top among its characters, since a cluster ordered by x
            // may start with a lower one.
            atual->top = std::min(atual->top, c.top);
            atual->texto += velmora::texto::para_utf8(std::u32string(1, c.c));
            direita = c.x1;
        }
        // A word does not continue into the next cluster, however close its x position is.
        fechar();
        inicio = fim;
    }
    return r;
}

// The reader orders a page's characters by bucket per top, not by sorting them: it must
// give what the plain sorts give, whatever the content order, ties and stray values.
TEST(pdf_utils, leitor_do_motor_a_igual_a_ordenacao_simples) {
    std::mt19937 gerador(2021);  // fixed output on every platform
    // Draws a value from 0 to n - 1, so n must not be zero. It takes the generator's raw output
    // because the algorithms of the standard distributions are left to each library.
    const auto sorteio = [&](unsigned n) { return static_cast<unsigned>(gerador() % n); };
    const char32_t letras[] = {U'A', U'b', U'7', U'Ç', U' ', U'\u00A0', U'-', U'ã'};
    for (int pagina = 0; pagina < 300; ++pagina) {
        SCOPED_TRACE("página sorteada " + std::to_string(pagina));
        // A few visual lines, some tops a fraction apart, characters in any order.
        const unsigned n_linhas = 1 + sorteio(12);
        // The tops sit on a 2.5-point grid from 40 to 187.5, and about a quarter get an extra 0 to
        // 2 points. Neighbours one grid step apart chain into a cluster while those two steps
        // apart do not, so both outcomes turn up.
        std::vector<double> tops;
        for (unsigned l = 0; l < n_linhas; ++l)
            tops.push_back(40.0 + sorteio(60) * 2.5 + (sorteio(4) == 0 ? 0.5 * sorteio(5) : 0.0));
        std::vector<caractere> cs;
        // Can be zero, which also covers the page without characters.
        const unsigned n = sorteio(200);
        for (unsigned i = 0; i < n; ++i) {
            // About one character in five is placed at exactly 50, to create ties in x0 that only
            // a stable order resolves.
            const double x0 = sorteio(5) == 0 ? 50.0 : 10.0 + sorteio(400) * 1.5;
            double top = tops[sorteio(n_linhas)];
            if (sorteio(50) == 0) top = std::nan("");
            // The right edge is computed from the drawn x0 even when the stored left edge is NaN.
            // A third of the sizes are zero, so the proportional gap limit is both on and off
            // within a page.
            cs.push_back({letras[sorteio(std::size(letras))], sorteio(60) == 0 ? std::nan("") : x0,
                          x0 + 4.0 + sorteio(3), top, sorteio(3) == 0 ? 0.0 : 6.0 + sorteio(8)});
        }
        const auto obtido = pdf::palavras_layout(cs);
        const auto esperado = palavras_de_referencia(cs);
        // Stops here on a mismatch, because the loop below indexes both lists by the size of the
        // first.
        ASSERT_EQ(obtido.size(), esperado.size());
        for (std::size_t i = 0; i < obtido.size(); ++i) {
            EXPECT_EQ(obtido[i].texto, esperado[i].texto) << i;
            // NaN is not equal to itself, so a word whose top is NaN on both sides needs its own
            // test.
            EXPECT_TRUE(obtido[i].top == esperado[i].top ||
                        (std::isnan(obtido[i].top) && std::isnan(esperado[i].top)))
                << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The synthetic writer and both readers on real PDFs.

TEST(pdf_utils, sintetico_faz_os_leitores_relatarem_o_topo_exato) {
    pasta_temporaria tmp;
    // Fixture tops, plus tops whose baseline falls in a coarser binade (127.9 at 10 points,
    // 5 at 12, 103.01 at 30), which need the writer's vertical-scale correction.
    const struct {
        // Several tops, such as 103.01 and 100.4, have no exact binary form, which makes them a
        // real test of the writer's precision.
        double top, tamanho;
    } casos[] = {{100.0, 10}, {102.5, 10}, {104.0, 10},  {103.0, 10},  {103.01, 10},
                 {100.4, 10}, {99.6, 10},  {72.04, 10},  {72.9, 10},   {72.25, 10},
                 {127.9, 10}, {5.0, 12},   {103.01, 30}, {511.3, 7.3}, {800.7, 9}};
    for (const auto& c : casos) {
        SCOPED_TRACE("top " + std::to_string(c.top) + ", tamanho " + std::to_string(c.tamanho));
        pagina p;
        p.textos.push_back({17.3, c.top, "Topo", c.tamanho});
        gravar_pdf("t.pdf", {p});
        const auto a = pdf::palavras_pdf_layout("t.pdf");
        const auto b = pdf::palavras_pdf_mupdf("t.pdf");
        // These checks come before any indexing: one page with one word is what makes [0][0]
        // valid.
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(a[0].size(), 1u);
        ASSERT_EQ(b[0].size(), 1u);
        // The comparison is exact, so the decimal value is first rounded to float, the precision
        // in which the readers report coordinates.
        EXPECT_EQ(a[0][0].top, static_cast<float>(c.top));
        EXPECT_EQ(b[0][0].y0, static_cast<float>(c.top));
        EXPECT_EQ(b[0][0].x0, 17.3f);
        EXPECT_EQ(b[0][0].texto, "Topo");
    }
}

TEST(pdf_utils, sintetico_grava_bytes_deterministicos_e_recusa_texto_fora_do_1252) {
    pasta_temporaria tmp;
    // The first page has a letter outside ASCII and the second has no text, so both kinds of
    // content take part in the byte comparison.
    const std::vector<pagina> paginas = {pagina_de({{"SERVIÇO", 100.0}}), pagina_sem_texto()};
    gravar_pdf("a.pdf", paginas);
    gravar_pdf("b.pdf", paginas);
    // The same pages under two names must match byte for byte, so nothing that differs between the
    // two calls may enter the file, its name included.
    EXPECT_EQ(velmora::teste::ler_arquivo("a.pdf"), velmora::teste::ler_arquivo("b.pdf"));

    pagina ruim;
    ruim.textos.push_back({10, 10, "日本"});
    EXPECT_THAT([&] { gravar_pdf("c.pdf", {ruim}); },
                ThrowsMessage<std::runtime_error>(HasSubstr("Windows-1252")));
}

TEST(pdf_utils, motores_em_pdf_reais) {
    pasta_temporaria tmp;
    const struct {
        const char* caso;
        pagina pag;
        // Expected lines of engine A and of engine B. In the first row, 104 is 4 below the line's
        // first word but 1.5 below its last one, so A gives two lines and B gives one.
        linhas a, b;
    } casos[] = {
        {"topos 100, 102,5 e 104",
         pagina_de({{"a", 100.0}, {"b", 102.5}, {"c", 104.0}}),
         {"a b", "c"},
         {"a b c"}},
        {"3,0 abaixo", pagina_de({{"a", 100.0}, {"b", 103.0}}), {"a b"}, {"a b"}},
        {"3,01 abaixo", pagina_de({{"a", 100.0}, {"b", 103.01}}), {"a", "b"}, {"a", "b"}},
        {"100,4 em x 300 e 99,6 em x 50",
         [] {
             // Built by hand because pagina_de sets the x positions itself. The word on the right
             // is drawn first, so the expected order shows that x decides, not the drawing order.
             pagina p;
             p.textos = {{300, 100.4, "a"}, {50, 99.6, "b"}};
             return p;
         }(),
         {"b a"},
         {"b a"}},
        {"acentos e sinais do Windows-1252",
         pagina_de({{"SERVIÇO", 100.0}, {"Nº", 100.0}, {"AÇÃO–É", 100.0}, {"€", 100.0}}),
         {"SERVIÇO Nº AÇÃO–É €"},
         {"SERVIÇO Nº AÇÃO–É €"}},
        {"um texto com brancos dá várias palavras",
         pagina_de({{"FORNECEDOR  EXEMPLO LTDA", 100.0}}),
         {"FORNECEDOR EXEMPLO LTDA"},
         {"FORNECEDOR EXEMPLO LTDA"}},
        // Two text objects that overlap on one line: the layout reader orders their
        // characters by x and interleaves them; MuPDF keeps each run apart.
        {"textos sobrepostos",
         [] {
             pagina p;
             p.textos = {{100, 100, "JOAO DA SILVA"}, {130, 100, "123.456"}};
             return p;
         }(),
         {"JOAO 1D2A3 S.4I5L6VA"},
         {"JOAO 123.456 DA SILVA"}},
        // A gap of 3 points: within the layout reader's horizontal tolerance, but wide
        // enough for MuPDF to put a blank between the runs ("ABC" is 20.56 points wide).
        {"campos vizinhos sem branco entre eles",
         [] {
             // "ABC" ends at 120.56 and "123" starts at 123.56. The gap of 3 is below the fixed
             // 5-point limit, but at size 10 the proportional limit is 1.5, so the layout reader
             // splits the two as well.
             pagina p;
             p.textos = {{100, 100, "ABC"}, {123.56, 100, "123"}};
             return p;
         }(),
         {"ABC 123"},
         {"ABC 123"}},
        {"página só com um retângulo", pagina_sem_texto(), {}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        gravar_pdf("t.pdf", {c.pag});
        EXPECT_EQ(pdf::extrair_linhas_pdf_layout("t.pdf"), c.a);
        EXPECT_EQ(pdf::extrair_linhas_pdf_mupdf("t.pdf"), c.b);
    }
}

// One header line drawn as other producers draw it: both engines read it as the plain one.
TEST(pdf_utils, motores_leem_igual_o_cabecalho_desenhado_de_outros_modos) {
    using velmora::sintetico::variante;
    pasta_temporaria tmp;
    const std::string cabecalho = "Credor.........: 11.222.333/0001-81 LIMPA BEM LTDA";
    pagina p;
    // The entry and its amount share top 114, so although they are drawn as two texts they must
    // come back as one line.
    p.textos = {{40, 100.0, cabecalho},
                {40, 114.0, "16/05/2021 PAGAMENTO NF 123"},
                {500, 114.0, "1.199,16"}};
    const linhas esperado = {cabecalho, "16/05/2021 PAGAMENTO NF 123 1.199,16"};
    // The variants change how the page is drawn, not what it says, so one expected list serves for
    // both engines in all of them.
    for (variante v : {variante::simples, variante::cabecalho_tres_fontes, variante::valores_mono_7,
                       variante::digitos_7_texto_8, variante::palavra_a_palavra,
                       variante::glifo_a_glifo, variante::negrito_falso, variante::bases_tremidas,
                       variante::objetos_embaralhados, variante::rotacao_270}) {
        // The readable name is looked up in the table of variants just to label failures; if a
        // variant were not listed, the label would be empty.
        std::string nome;
        for (const auto& d : velmora::sintetico::variantes())
            if (d.v == v) nome = d.nome;
        SCOPED_TRACE(nome);
        velmora::sintetico::gravar_variante("t.pdf", {p}, v);
        EXPECT_EQ(pdf::extrair_linhas_pdf_layout("t.pdf"), esperado);
        EXPECT_EQ(pdf::extrair_linhas_pdf_mupdf("t.pdf"), esperado);
    }
    // Three fonts and sizes on one baseline: each word's top is the baseline less 1.075 of
    // its own size, whatever the font's ascender (Courier's is 0.932, Times Bold's 1.044).
    velmora::sintetico::gravar_variante("t.pdf", {p}, variante::cabecalho_tres_fontes);
    const auto palavras = pdf::palavras_pdf_layout("t.pdf");
    ASSERT_EQ(palavras.size(), 1u);
    ASSERT_GE(palavras[0].size(), 3u);
    // The baseline is 100 + 10.75 = 110.75, set by a 10-point text at top 100. The expected tops
    // are then 102.15 at size 8, 101.075 at size 9 and 100 at size 10.
    const double base = 100.0 + 1.075 * 10;
    EXPECT_NEAR(palavras[0][0].top, base - 1.075 * 8, 1e-3);   // the label, Helvetica 8
    EXPECT_NEAR(palavras[0][1].top, base - 1.075 * 9, 1e-3);   // the CNPJ, Courier 9
    EXPECT_NEAR(palavras[0][2].top, base - 1.075 * 10, 1e-3);  // the name, Times Bold 10
}

TEST(pdf_utils, paginas_em_ordem_sem_linha_vazia_nem_linha_entre_paginas) {
    pasta_temporaria tmp;
    // "tres" at 100 and "quatro" at 101 are near enough to share a line, so they stay apart only
    // because lines are assembled page by page. The page without text adds no empty line.
    gravar_pdf("t.pdf", {pagina_de({{"um", 100.0}, {"dois", 100.0}}), pagina_sem_texto(),
                         pagina_de({{"tres", 100.0}}), pagina_de({{"quatro", 101.0}})});
    EXPECT_THAT(pdf::extrair_linhas_pdf_layout("t.pdf"), ElementsAre("um dois", "tres", "quatro"));
    EXPECT_THAT(pdf::extrair_linhas_pdf_mupdf("t.pdf"), ElementsAre("um dois", "tres", "quatro"));
}

TEST(pdf_utils, documentos_sem_palavras_dao_lista_vazia) {
    pasta_temporaria tmp;
    gravar_pdf("ret.pdf", {pagina_sem_texto(), pagina_sem_texto()});
    // A document with no pages at all must still open and be read without an error.
    gravar_pdf("zero.pdf", {});
    for (const char* nome : {"ret.pdf", "zero.pdf"}) {
        SCOPED_TRACE(nome);
        EXPECT_THAT(pdf::extrair_linhas_pdf_layout(nome), IsEmpty());
        EXPECT_THAT(pdf::extrair_linhas_pdf_mupdf(nome), IsEmpty());
    }
}

TEST(pdf_utils, motores_rodam_em_paralelo_sem_estado_comum) {
    pasta_temporaria tmp;
    std::vector<pagina> paginas;
    for (int i = 0; i < 20; ++i)
        paginas.push_back(pagina_de({{"pagina", 100.0}, {std::to_string(i), 100.0}}));
    gravar_pdf("t.pdf", paginas);
    // Read before the threads start, as the reference. Engine B is compared with it too, which
    // works because both engines give the same lines for these simple pages.
    const linhas esperado = pdf::extrair_linhas_pdf_layout("t.pdf");
    linhas a, b;
    // Each thread writes to its own list, and the lists are read only after the joins. An
    // exception that escaped from either thread would end the whole test program.
    std::thread ta([&] { a = pdf::extrair_linhas_pdf_layout("t.pdf"); });
    std::thread tb([&] { b = pdf::extrair_linhas_pdf_mupdf("t.pdf"); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, esperado);
    EXPECT_EQ(b, esperado);
    // Rules out a pass in which all three lists are equal because they are empty or cut short.
    EXPECT_EQ(esperado.size(), 20u);
}

// ---------------------------------------------------------------------------------------
// One open document, page by page.

/// Both engines page by page through one documento_pdf, in the order given.
std::pair<std::vector<linhas>, std::vector<linhas>> por_pagina(const std::string& caminho,
                                                               const std::vector<int>& ordem) {
    // One open document serves both engines for the whole sequence, so anything a call leaves
    // behind in it would show up in later pages.
    pdf::documento_pdf doc(caminho);
    std::vector<linhas> a(static_cast<std::size_t>(doc.paginas()));
    std::vector<linhas> b(a.size());
    // Page indexes start at zero. Results are stored by page index rather than by reading order,
    // so a page read twice appears once and one that is not in ordem stays empty.
    for (int i : ordem) {
        linhas la, lb;
        doc.ler_linhas_mupdf(i, lb);  // engines interleaved on purpose
        doc.ler_linhas_layout(i, la);
        a[static_cast<std::size_t>(i)] = la;
        b[static_cast<std::size_t>(i)] = lb;
    }
    return {a, b};
}

// Joins the pages in index order, the form in which the whole-file functions return their lines.
linhas juntar(const std::vector<linhas>& paginas) {
    linhas r;
    for (const auto& p : paginas) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Reports of both layouts, read by both engines (engine A garbles type 1's overlapping
// texts), with a page without words among them.
TEST(pdf_utils, documento_pagina_a_pagina_da_as_linhas_dos_motores) {
    pasta_temporaria tmp;
    velmora::sintetico::opcoes_tipo1 o1;
    o1.paginas = 4;
    const auto t1 = velmora::sintetico::gerar_relatorio_tipo1(o1);
    gravar_pdf("t1.pdf", t1.paginas);
    velmora::sintetico::opcoes_tipo2 o2;
    o2.paginas = 4;
    const auto t2 = velmora::sintetico::gerar_relatorio_tipo2(o2);
    auto paginas2 = t2.paginas;
    // Inserted at index 2, so the page without words is the third one; the check on page index 2
    // further down relies on that place.
    paginas2.insert(paginas2.begin() + 2, pagina_sem_texto());
    // Forty words with one sort key (top rounded, left edge): they keep MuPDF's order.
    pagina iguais;
    for (int i = 0; i < 40; ++i)
        iguais.textos.push_back({50, 100.0 + (i % 3) * 0.1, "w" + std::to_string(i)});
    // Added last, so this page's single line is the last line of the whole document, which the
    // checks with back() and pop_back() count on.
    paginas2.push_back(iguais);
    gravar_pdf("t2.pdf", paginas2);

    for (const char* caminho : {"t1.pdf", "t2.pdf"}) {
        SCOPED_TRACE(caminho);
        const linhas a = pdf::extrair_linhas_pdf_layout(caminho);
        const linhas b = pdf::extrair_linhas_pdf_mupdf(caminho);
        // Engine B's lines against its word list put together the plain way, page by page.
        linhas b_ref;
        for (const auto& ps : pdf::palavras_pdf_mupdf(caminho)) {
            const linhas l = pdf::montar_linhas_mupdf(ps);
            b_ref.insert(b_ref.end(), l.begin(), l.end());
        }
        // The same cross-check for engine A: its word lists, assembled page by page, must give
        // what direct extraction gives.
        linhas a_ref;
        for (const auto& ps : pdf::palavras_pdf_layout(caminho)) {
            const linhas l = pdf::montar_linhas_layout(ps);
            a_ref.insert(a_ref.end(), l.begin(), l.end());
        }
        EXPECT_EQ(b, b_ref);
        EXPECT_EQ(a, a_ref);
        // In order, backwards, and a page read twice: each page's lines stand alone.
        const int n = pdf::documento_pdf(caminho).paginas();
        std::vector<int> em_ordem(static_cast<std::size_t>(n));
        // Fills in 0, 1, 2 up to n - 1.
        std::iota(em_ordem.begin(), em_ordem.end(), 0);
        const std::vector<int> invertida(em_ordem.rbegin(), em_ordem.rend());
        std::vector<int> repetida = em_ordem;
        // Puts the last page but one in front and leaves it in its usual place too. With four
        // pages the order becomes 2, 0, 1, 2, 3.
        repetida.insert(repetida.begin(), n - 2);
        for (const auto& ordem : {em_ordem, invertida, repetida}) {
            const auto [pa, pb] = por_pagina(caminho, ordem);
            EXPECT_EQ(juntar(pa), a);
            EXPECT_EQ(juntar(pb), b);
        }
    }
    // The generator supplies the expected lines. Engine B must reproduce them, and engine A must
    // not, so the second check also fails if the overlapping texts ever stop being a problem for
    // it.
    EXPECT_EQ(pdf::extrair_linhas_pdf_mupdf("t1.pdf"), t1.linhas);
    EXPECT_NE(pdf::extrair_linhas_pdf_layout("t1.pdf"), t1.linhas);
    linhas t2_b = pdf::extrair_linhas_pdf_mupdf("t2.pdf");
    EXPECT_EQ(t2_b.back(), juntas());
    t2_b = pdf::extrair_linhas_pdf_layout("t2.pdf");
    // The line of the forty stacked words was added by this test and is not in the generator's
    // list, so it is removed before comparing.
    t2_b.pop_back();
    EXPECT_EQ(t2_b, t2.linhas);
    EXPECT_EQ(por_pagina("t2.pdf", {2}).first[2], linhas{});

    pdf::documento_pdf doc("t1.pdf");
    EXPECT_EQ(doc.paginas(), 4);
    linhas l;
    // With four pages the valid indexes are 0 to 3. An index past the end and a negative one both
    // throw, and the output list must remain empty.
    EXPECT_THROW(doc.ler_linhas_layout(4, l), std::logic_error);
    EXPECT_THROW(doc.ler_linhas_mupdf(-1, l), std::logic_error);
    EXPECT_THAT(l, IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Dumps.

/// Page 1 shows the dump rules (the first line, a tie rounded to even, 3.0 against 3.01,
/// the dump reference that stays at the line's first word); page 2 has no word.
std::vector<pagina> paginas_do_dump() {
    pagina p1;
    // Groups that should not mix are well over 3 points apart, so each group tests one rule by
    // itself. "depois" is drawn before "antes" to show that the dump does not follow drawing
    // order.
    p1.textos = {
        {50, 72.04, "A"},
        {80, 72.9, "B"},  // "  [y=  72.0]  [A][B]"
        {50, 100.0, "C"},
        {80, 102.5, "D"},  // engine B joins E too; no dump does
        {110, 104.0, "E"},
        {50, 120.25, "F"},  // 120.25 prints as 120.2
        {50, 140.0, "G"},
        {80, 143.0, "H"},  // 3.0 apart: one dump line
        {50, 160.0, "I"},
        {80, 163.01, "J"},  // 3.01 apart: two
        {300, 200.4, "depois"},
        {50, 199.6, "antes"},  // same rounded y0: by x0
        {50, 220.0, "SERVIÇO DE LIMPEZA"},
        {300, 220.0, "1.234,56"},
        {300, 250.4, "q"},
        {50, 250.6, "p"},  // one cluster, by x; y0 keys 250, 251
        {100, 270.0, "JOAO DA SILVA"},
        {130, 270.0, "123.456"},  // overlapping texts
    };
    pagina p3;
    p3.textos = {{50, 72.0, "FIM"}};
    // The middle page has no words, so the last page also shows that numbering goes on after it.
    return {p1, pagina_sem_texto(), p3};
}

TEST(pdf_utils, dumps_conferem_com_os_arquivos_de_referencia) {
    pasta_temporaria tmp;
    gravar_pdf("t.pdf", paginas_do_dump());
    const std::string layout = capturar_saida([] { pdf::dump_texto_layout("t.pdf", "a.txt"); });
    const std::string mupdf = capturar_saida([] { pdf::dump_texto_bruto_mupdf("t.pdf", "b.txt"); });
    EXPECT_EQ(layout, "  -> Dump gravado em: a.txt\n");
    EXPECT_EQ(mupdf, "  -> Dump MuPDF gravado em: b.txt\n");
    const std::string a = velmora::teste::ler_arquivo("a.txt");
    const std::string b = velmora::teste::ler_arquivo("b.txt");
    // Compared byte for byte: a change to a text or position in paginas_do_dump requires both
    // fixture files to be updated.
    EXPECT_EQ(a, velmora::teste::ler_arquivo(velmora::teste::fixture("pdf/dump_layout.txt")));
    EXPECT_EQ(b, velmora::teste::ler_arquivo(velmora::teste::fixture("pdf/dump_mupdf.txt")));
    // Both dumps must start alike, with 72.04 printed as 72.0 and "E" left out of the line of "C"
    // and "D", because 104 is 4 below "C". The loop goes over addresses to avoid copying the
    // strings.
    for (const std::string* d : {&a, &b})
        EXPECT_THAT(*d, HasSubstr("=\n\n  [y=  72.0]  [A][B]\n  [y= 100.0]  [C][D]"));
}

// Counts page headers. Moving one past each match keeps find from returning the same position
// again and looping forever.
int cabecalhos(const std::string& dump) {
    int n = 0;
    for (std::size_t p = 0; (p = dump.find(" PÁGINA ", p)) != std::string::npos; ++p) ++n;
    return n;
}

TEST(pdf_utils, dumps_limitam_as_paginas) {
    pasta_temporaria tmp;
    gravar_pdf("t.pdf", paginas_do_dump());
    const struct {
        // An absent limit and a limit of zero both mean the whole document, and a limit above the
        // page count stops at the last page: 50 still gives 3.
        std::optional<int> paginas;
        int esperado;
    } casos[] = {{std::nullopt, 3}, {0, 3}, {1, 1}, {2, 2}, {3, 3}, {50, 3}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.paginas ? std::to_string(*c.paginas) : "ausente");
        // The capture is used just to keep the progress lines out of the test output; its result
        // is dropped.
        capturar_saida([&] {
            pdf::dump_texto_layout("t.pdf", "a.txt", c.paginas);
            pdf::dump_texto_bruto_mupdf("t.pdf", "b.txt", c.paginas);
        });
        EXPECT_EQ(cabecalhos(velmora::teste::ler_arquivo("a.txt")), c.esperado);
        EXPECT_EQ(cabecalhos(velmora::teste::ler_arquivo("b.txt")), c.esperado);
    }
    // Holds the dump of the last row. Both negative calls are aimed at this same file, so finding
    // it unchanged shows that the limit is rejected before the output is opened.
    const std::string dois = velmora::teste::ler_arquivo("a.txt");
    EXPECT_THROW(pdf::dump_texto_layout("t.pdf", "a.txt", -1), std::logic_error);
    EXPECT_THROW(pdf::dump_texto_bruto_mupdf("t.pdf", "a.txt", -1), std::logic_error);
    EXPECT_EQ(velmora::teste::ler_arquivo("a.txt"), dois);
}

TEST(pdf_utils, dumps_usam_os_nomes_padrao_e_sobrescrevem) {
    pasta_temporaria tmp;
    gravar_pdf("t.pdf", {pagina_sem_texto()});
    // Far longer than the new dump, so if the file were written without being truncated, a tail of
    // x characters would remain and the comparison would fail.
    velmora::teste::gravar_arquivo("dump_bruto.txt", std::string(5000, 'x'));
    capturar_saida([] {
        pdf::dump_texto_layout("t.pdf");
        pdf::dump_texto_bruto_mupdf("t.pdf");
    });
    // A page without words still gets its header, followed by a notice in place of the lines.
    const std::string esperado = "\n" + std::string(60, '=') + "\n PÁGINA 1\n" +
                                 std::string(60, '=') + "\n  (sem palavras)\n";
    EXPECT_EQ(velmora::teste::ler_arquivo("dump_bruto.txt"), esperado);
    EXPECT_EQ(velmora::teste::ler_arquivo("dump_bruto_mupdf.txt"), esperado);
}

TEST(pdf_utils, dump_sem_arquivo_de_saida_falha_sem_mensagem) {
    pasta_temporaria tmp;
    gravar_pdf("t.pdf", paginas_do_dump());
    const struct {
        const char* caso;
        std::function<void()> chamada;
    } casos[] = {
        {"layout", [] { pdf::dump_texto_layout("t.pdf", "nao/existe/d.txt"); }},
        {"mupdf", [] { pdf::dump_texto_bruto_mupdf("t.pdf", "nao/existe/d.txt"); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The expectation runs inside the capture and catches the exception there, so the capture
        // is closed properly. The PDF itself is valid, which leaves the missing output folder as
        // the cause of the failure.
        const std::string saida = capturar_saida([&] {
            EXPECT_THAT(c.chamada,
                        ThrowsMessage<erro>(AllOf(HasSubstr("arquivo de dump 'nao/existe/d.txt'"),
                                                  HasSubstr("inexistente"))));
        });
        EXPECT_EQ(saida, "");
    }
}

// ---------------------------------------------------------------------------------------
// Files that cannot be read.

TEST(pdf_utils, arquivos_ilegiveis_dao_erro_que_nomeia_o_arquivo) {
    pasta_temporaria tmp;
    std::vector<pagina> paginas;
    for (int i = 0; i < 4; ++i) paginas.push_back(pagina_de({{"linha " + std::to_string(i), 100}}));
    gravar_pdf("bom.pdf", paginas);
    const std::string bom = velmora::teste::ler_arquivo("bom.pdf");
    // Cut inside the last page's content: the page's own object, written after it, is gone.
    velmora::teste::gravar_arquivo("truncado.pdf", bom.substr(0, bom.find("(linha 3)")));
    // Page 3's content object broken without moving any byte: found only when page 3 loads.
    std::string pag3 = bom;
    pag3.replace(pag3.rfind(" obj", pag3.find("(linha 2)")), 4, " jbo");
    velmora::teste::gravar_arquivo("pagina.pdf", pag3);
    velmora::teste::gravar_arquivo("texto.pdf", "isto não é um PDF\n");
    velmora::teste::gravar_arquivo("vazio.pdf", "");
    gravar_pdf("senha.pdf", paginas, "segredo");
    std::filesystem::create_directory("pasta.pdf");

    const struct {
        const char* arquivo;
        const char* mensagem;
    } casos[] = {
        {"inexistente.pdf",
         "Não foi possível abrir o PDF 'inexistente.pdf': arquivo ou pasta inexistente."},
        {"texto.pdf",
         "Não foi possível abrir o PDF 'texto.pdf': o arquivo não é um PDF válido ou está "
         "danificado."},
        {"vazio.pdf",
         "Não foi possível abrir o PDF 'vazio.pdf': o arquivo não é um PDF válido ou está "
         "danificado."},
        {"truncado.pdf",
         "Não foi possível ler a página 4 do PDF 'truncado.pdf': a página consta do índice do "
         "arquivo, mas não está nele (arquivo danificado)."},
        {"pagina.pdf",
         "Não foi possível ler a página 3 do PDF 'pagina.pdf': o arquivo está danificado ou "
         "incompleto."},
        {"senha.pdf", "Não foi possível abrir o PDF 'senha.pdf': o PDF é protegido por senha."},
        {"pasta.pdf", "Não foi possível abrir o PDF 'pasta.pdf': é uma pasta, não um arquivo."},
    };
    const struct {
        const char* nome;
        std::function<void(const std::string&)> chamada;
    } operacoes[] = {
        {"motor A", [](const std::string& p) { pdf::extrair_linhas_pdf_layout(p); }},
        {"motor B", [](const std::string& p) { pdf::extrair_linhas_pdf_mupdf(p); }},
        {"dump layout", [](const std::string& p) { pdf::dump_texto_layout(p, "d.txt"); }},
        {"dump MuPDF", [](const std::string& p) { pdf::dump_texto_bruto_mupdf(p, "d.txt"); }},
    };
    for (const auto& c : casos)
        for (const auto& op : operacoes) {
            SCOPED_TRACE(std::string(c.arquivo) + ", " + op.nome);
            std::filesystem::remove("d.txt");
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_THAT([&] { op.chamada(c.arquivo); },
                        ThrowsMessage<erro>(::testing::StrEq(c.mensagem)));
            // No library noise, no progress line, and no dump begun for a document that
            // did not open (a damaged page is found after the dump began).
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            if (std::string(c.arquivo) != "pagina.pdf" &&
                std::string(c.arquivo) != "truncado.pdf") {
                EXPECT_FALSE(std::filesystem::exists("d.txt"));
            }
        }
    // The damaged page's dump keeps what was written before it.
    capturar_saida([] { EXPECT_THROW(pdf::dump_texto_layout("pagina.pdf", "d.txt"), erro); });
    const std::string parcial = velmora::teste::ler_arquivo("d.txt");
    EXPECT_THAT(parcial, HasSubstr("[linha]"));
    EXPECT_THAT(parcial, HasSubstr(" PÁGINA 3"));
    EXPECT_THAT(parcial, ::testing::Not(HasSubstr("[2]")));
}

// ---------------------------------------------------------------------------------------
// Files that MuPDF repairs.

// A file damaged where viewers do not mind (bytes before it, a table that points nowhere or
// is missing, a trailer cut short) reads as the whole file does, and says it was repaired.
TEST(pdf_utils, pdf_reparado_le_as_mesmas_linhas_do_inteiro) {
    pasta_temporaria tmp;
    const auto relatorio = velmora::sintetico::gerar_relatorio_tipo2({.paginas = 3});
    gravar_pdf("inteiro.pdf", relatorio.paginas);
    const std::string inteiro = velmora::teste::ler_arquivo("inteiro.pdf");
    using velmora::sintetico::dano;
    const struct {
        const char* arquivo;
        dano d;
    } casos[] = {
        {"lixo_no_inicio.pdf", dano::lixo_no_inicio},
        {"tabela_deslocada.pdf", dano::tabela_deslocada},
        {"sem_tabela.pdf", dano::sem_tabela},
        {"trailer_cortado.pdf", dano::trailer_cortado},
    };
    const auto linhas_a = pdf::extrair_linhas_pdf_layout("inteiro.pdf");
    const auto linhas_b = pdf::extrair_linhas_pdf_mupdf("inteiro.pdf");
    EXPECT_FALSE(pdf::documento_pdf("inteiro.pdf").reparado());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        velmora::teste::gravar_arquivo(c.arquivo, velmora::sintetico::danificar(inteiro, c.d));
        testing::internal::CaptureStderr();
        EXPECT_EQ(pdf::extrair_linhas_pdf_layout(c.arquivo), linhas_a);
        EXPECT_EQ(pdf::extrair_linhas_pdf_mupdf(c.arquivo), linhas_b);
        pdf::documento_pdf doc(c.arquivo);
        std::vector<std::string> linhas;
        doc.ler_linhas_layout(0, linhas);
        EXPECT_TRUE(doc.reparado());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// After a repair, a page is read only when everything it draws from is in the file, whole:
// the file cut inside the last page's content, or an object of the page gone, is an error
// naming the page, never a page that says less.
TEST(pdf_utils, pdf_reparado_sem_o_que_a_pagina_usa_e_erro_da_pagina) {
    pasta_temporaria tmp;
    // The content stream last, as many producers write it: a cut lands in it.
    const std::string texto =
        "BT /F 10 Tf 40 700 Td (primeira linha) Tj ET\n"
        "BT /F 10 Tf 40 680 Td (segunda linha) Tj ET\n";
    const std::string inteiro = velmora::sintetico::pdf_de_objetos({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R "
        "/Resources << /Font << /F 4 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(texto.size()) + " >>\nstream\n" + texto + "\nendstream",
    });
    velmora::teste::gravar_arquivo("inteiro.pdf", inteiro);
    ASSERT_THAT(pdf::extrair_linhas_pdf_layout("inteiro.pdf"),
                ElementsAre("primeira linha", "segunda linha"));
    const std::size_t segunda = inteiro.find("BT", inteiro.find("(primeira"));
    std::string sem_fonte = inteiro;  // object 4 renumbered: the font the page names is gone
    sem_fonte.replace(sem_fonte.find("4 0 obj"), 7, "9 0 obj");
    const struct {
        const char* caso;
        std::string bytes;
    } casos[] = {
        {"cortado entre dois textos", inteiro.substr(0, segunda)},
        {"cortado no meio de um texto", inteiro.substr(0, segunda + 10)},
        {"cortado antes de endstream", inteiro.substr(0, inteiro.find("endstream"))},
        {"cortado antes de endobj", inteiro.substr(0, inteiro.rfind("endobj"))},
        {"fonte ausente", sem_fonte},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        velmora::teste::gravar_arquivo("danificado.pdf", c.bytes);
        testing::internal::CaptureStderr();
        for (const auto& ler : {pdf::extrair_linhas_pdf_layout, pdf::extrair_linhas_pdf_mupdf})
            EXPECT_THAT([&] { ler("danificado.pdf"); },
                        ThrowsMessage<erro>(::testing::StrEq(
                            "Não foi possível ler a página 1 do PDF 'danificado.pdf': o arquivo "
                            "está danificado ou incompleto.")));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // Cut after the last object, in the table: nothing of the page is missing.
    velmora::teste::gravar_arquivo("danificado.pdf", inteiro.substr(0, inteiro.find("xref") + 8));
    EXPECT_THAT(pdf::extrair_linhas_pdf_layout("danificado.pdf"),
                ElementsAre("primeira linha", "segunda linha"));
}

}  // namespace

namespace {

// A one-page PDF whose only text object shows `mostrado` in font F1, described by `fonte`
// (and any further objects, numbered from 5); the cross-reference table is exact.
std::string pdf_com_fonte(const std::string& fonte, const std::vector<std::string>& extras,
                          const std::string& mostrado) {
    const std::string conteudo = "BT /F1 12 Tf 72 700 Td " + mostrado + " Tj ET";
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 "
        "R >> >> /Contents " +
            std::to_string(5 + extras.size()) + " 0 R >>",
        fonte};
    objetos.insert(objetos.end(), extras.begin(), extras.end());
    objetos.push_back("<< /Length " + std::to_string(conteudo.size()) + " >>\nstream\n" + conteudo +
                      "\nendstream");
    return velmora::sintetico::pdf_de_objetos(objetos);
}

// `texto` in a CID font of the Japanese collection that the PDF does not embed, each
// character its own two-byte code, with the ToUnicode map that gives the text back.
std::string pdf_cjk_nao_embutida(const std::string& texto) {
    auto hex4 = [](unsigned v) {
        std::string h(4, '0');
        for (int k = 3; k >= 0; --k, v >>= 4) h[k] = "0123456789ABCDEF"[v & 15];
        return h;
    };
    std::string codigos = "<";
    std::string mapa;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const std::string codigo = hex4(static_cast<unsigned>(i + 1));
        codigos += codigo;
        mapa += "<" + codigo + "> <" + hex4(static_cast<unsigned char>(texto[i])) + ">\n";
    }
    codigos += ">";
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
        std::to_string(texto.size()) + " beginbfchar\n" + mapa +
        "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    return pdf_com_fonte(
        "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Gothic /Encoding /Identity-H "
        "/DescendantFonts [5 0 R] /ToUnicode 7 0 R >>",
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Gothic /CIDSystemInfo << /Registry "
         "(Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 6 0 R /DW 500 >>",
         "<< /Type /FontDescriptor /FontName /MS-Gothic /Flags 4 /FontBBox [0 -140 1000 860] "
         "/ItalicAngle 0 /Ascent 860 /Descent -140 /CapHeight 700 /StemV 80 >>",
         "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"},
        codigos);
}

}  // namespace

// Reports whose fonts the PDF names without embedding them are read with MuPDF's built-in
// fonts, which the program keeps: the standard fonts and their common aliases.
TEST(pdf_utils, fontes_nao_embutidas_leem_com_as_fontes_embutidas_no_programa) {
    pasta_temporaria tmp;
    const std::string TEXTO = "PAGAMENTO 1.234,56 FORNECEDOR";
    const struct {
        const char* caso;
        std::string pdf;
    } casos[] = {
        {"Helvetica", pdf_com_fonte("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", {},
                                    "(" + TEXTO + ")")},
        {"Times-Bold", pdf_com_fonte("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>", {},
                                     "(" + TEXTO + ")")},
        {"Arial,Bold (TrueType)",
         pdf_com_fonte("<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FontDescriptor 5 "
                       "0 R >>",
                       {"<< /Type /FontDescriptor /FontName /Arial,Bold /Flags 32 /FontBBox "
                        "[-628 -376 2000 1010] /ItalicAngle 0 /Ascent 905 /Descent -212 "
                        "/CapHeight 716 /StemV 80 >>"},
                       "(" + TEXTO + ")")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        velmora::teste::gravar_arquivo("f.pdf", c.pdf);
        EXPECT_THAT(pdf::extrair_linhas_pdf_layout("f.pdf"), ElementsAre(TEXTO));
        EXPECT_THAT(pdf::extrair_linhas_pdf_mupdf("f.pdf"), ElementsAre(TEXTO));
    }
}

// A CID font of a CJK collection that the PDF does not embed is read with the one CJK font
// the program keeps; without it MuPDF would read the font's two-byte codes as one-byte ones
// and the text would be lost ("\uFFFD" for every character).
TEST(pdf_utils, fonte_cjk_nao_embutida_le_o_texto) {
#ifdef _WIN32
    GTEST_SKIP() << "a MuPDF do Windows é compilada sem fontes CJK (TOFU_CJK)";
#endif
    pasta_temporaria tmp;
    // Every character of a fixed-width CJK font is as wide as the next: the gaps between
    // its Latin letters vary, and the engines may split a word. The text is all there.
    const std::string TEXTO = "PAGAMENTO 1.234,56 FORNECEDOR";
    velmora::teste::gravar_arquivo("cjk.pdf", pdf_cjk_nao_embutida(TEXTO));
    auto sem_brancos = [](std::vector<std::string> linhas) {
        std::string s;
        for (const auto& l : linhas) s += l;
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    };
    EXPECT_EQ(sem_brancos(pdf::extrair_linhas_pdf_layout("cjk.pdf")),
              "PAGAMENTO1.234,56FORNECEDOR");
    EXPECT_EQ(sem_brancos(pdf::extrair_linhas_pdf_mupdf("cjk.pdf")), "PAGAMENTO1.234,56FORNECEDOR");
}
