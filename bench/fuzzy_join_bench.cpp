// fuzzy_join over records drawn from 500 distinct service texts: the cost must follow the
// distinct texts, so 100,000 records should take far less than 100 times 1,000.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/modelo.h"
#include "base/texto.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/gerar_percentuais.h"

namespace {

using namespace velmora;

// ---- deterministic variations of the canonical texts ----------------------------------

const std::pair<std::string_view, std::string_view> SEM_ACENTO[] = {
    {"Á", "A"}, {"À", "A"}, {"Â", "A"}, {"Ã", "A"}, {"É", "E"}, {"Ê", "E"}, {"Í", "I"},
    {"Ó", "O"}, {"Ô", "O"}, {"Õ", "O"}, {"Ú", "U"}, {"Ü", "U"}, {"Ç", "C"},
};

// abreviado applies these top to bottom, each on the previous one's output. Keys ending in a space
// swallow it, so "MATERIAL DE LIMPEZA" becomes "MAT.DE LIMPEZA", with two words glued together.
// Several keys carry accents, so they match only while the text still has them.
const std::pair<std::string_view, std::string_view> ABREVIAR[] = {
    {"MATERIAL ", "MAT."},
    {"MATERIAIS ", "MAT. "},
    {"SERVIÇOS ", "SERV."},
    {"MANUTENÇÃO ", "MANUT."},
    {"EQUIPAMENTOS", "EQUIP."},
    {"LOCAÇÃO ", "LOC. "},
    {"PARA ", "P/"},
    {"CONSERVAÇÃO", "CONS."},
    {"TRANSPORTES", "TRANSP."},
    {"PROCESSAMENTO ", "PROC."},
};

const std::string_view ALHEIOS[] = {
    "PAGAMENTO", "FORNECEDOR", "NOTA",  "FISCAL", "EMPENHO", "PARCELA", "REFERENTE",
    "CONTRATO",  "ADITIVO",    "ANUAL", "MENSAL", "SALDO",   "OBRA",    "ESCOLA",
};

std::string sem_acentos(std::string s) {
    for (const auto& [de, para] : SEM_ACENTO) s = texto::substituir(s, de, para);
    return s;
}

std::string abreviado(std::string s) {
    for (const auto& [de, para] : ABREVIAR) s = texto::substituir(s, de, para);
    return s;
}

// Only the bytes A to Z change. The bytes of a multi-byte UTF-8 letter all lie outside that range,
// so an accented capital passes through intact.
std::string minusculo(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A report that cuts the description and leaves a fragment behind.
std::string cortado(const std::string& s, std::mt19937& g) {
    const std::size_t n = texto::tamanho(s);
    // The cut falls between n/2 and twice n/2: for n = 21, 10 + (0 to 10) keeps 10 to 20
    // characters, while an even n can keep the whole text. The + 1 also keeps the modulus above
    // zero for a text of one character or none.
    const std::size_t corte = n / 2 + g() % (n / 2 + 1);
    static const char* const FRAGMENTOS[] = {"", " X", " 01", " A", " DE"};
    return texto::cortar(s, corte) + FRAGMENTOS[g() % 5];
}

std::string alheio(std::mt19937& g) {
    std::string r;
    // Two to five words, drawn independently, so a word may repeat.
    for (std::size_t k = 2 + g() % 4; k > 0; --k) {
        if (!r.empty()) r.push_back(' ');
        r += ALHEIOS[g() % std::size(ALHEIOS)];
    }
    return r + " " + std::to_string(g() % 1000);
}

// Draws variations until `quantos` different ones exist. The table must have at least one row,
// since the draw takes a modulus by the row count, and its first column must hold
// texto_compartilhado, or std::get throws.
std::vector<std::string> textos_distintos(const tabela& taxas, std::size_t quantos) {
    std::vector<std::string> canonicos;
    for (const auto& l : taxas.linhas)
        canonicos.push_back(std::get<texto_compartilhado>(l[0]).str());
    // A fixed seed, and a generator whose sequence the standard defines, give the same texts on
    // every run.
    std::mt19937 g(2024);
    std::set<std::string> vistos;
    std::vector<std::string> r;
    while (r.size() < quantos) {
        const std::string& base = canonicos[g() % canonicos.size()];
        std::string t;
        switch (g() % 6) {
            case 0:
                t = base;
                break;
            case 1:
                t = sem_acentos(base);
                break;
            case 2:
                t = abreviado(base);
                break;
            case 3:
                // Abbreviation comes first because its accented keys would no longer match after
                // sem_acentos, and lowercasing comes last because both tables are in capitals.
                t = minusculo(sem_acentos(abreviado(base)));
                break;
            case 4:
                t = cortado(base, g);
                break;
            default:
                // The cases without a random part run out, at one text per canonical row each. The
                // words and number drawn here give far more than 500 combinations, which lets the
                // loop finish.
                t = alheio(g);
                break;
        }
        // insert copies t, so moving it afterwards is sound. A repeated text is dropped and the
        // loop draws again.
        if (vistos.insert(t).second) r.push_back(std::move(t));
    }
    return r;
}

// Suppliers repeat every 300 records and texts are drawn evenly from `textos`, which must not be
// empty. With 500 texts, 1,000 records already touch about 430 of them and 100,000 practically
// all.
tabela registros(const std::vector<std::string>& textos, std::size_t n) {
    std::mt19937 g(7);
    std::vector<fornecedor> r;
    r.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double valor = static_cast<double>(g() % 10000000) / 100.0;
        r.push_back({"FORNECEDOR " + std::to_string(i % 300), "12.345.678/0001-90",
                     textos[g() % textos.size()], valor});
    }
    return tabela_de_registros(r);
}

void fuzzy_join_registros(benchmark::State& estado) {
    const tabela taxas = gerar_percentuais::tabela_percentuais();
    const tabela valores =
        registros(textos_distintos(taxas, 500), static_cast<std::size_t>(estado.range(0)));
    std::size_t casados = 0;
    for (auto _ : estado) {
        const tabela r = fuzzy::fuzzy_join(valores, taxas);
        // Reset on each pass, so the counter reports the matches of one join and not a sum over
        // the iterations.
        casados = 0;
        const std::size_t c = *r.coluna(fuzzy::COL_SERVICO_CANONICO);
        for (const auto& l : r.linhas) casados += !vazia(l[c]);
        benchmark::DoNotOptimize(r);
    }
    // Reports records per second, a rate that climbs with the record count when the cost follows
    // the distinct texts.
    estado.SetItemsProcessed(estado.iterations() * estado.range(0));
    estado.counters["casados"] = static_cast<double>(casados);
    estado.counters["candidatos"] = static_cast<double>(taxas.n_linhas());
}

}  // namespace

BENCHMARK(fuzzy_join_registros)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
