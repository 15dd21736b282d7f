// ocr_precisao: how well scanned reports are read. Reports of both layouts (and the bundled
// samples, when given their folder) are turned into page images, clean at 300 dpi and
// degraded at 200 dpi (0.5° turn, blur, noise), and read back; each is compared with its
// text PDF: records whose supplier, CNPJ, service and amount all agree, amounts read (into
// records, printed totals or out of the calculation) that agree, printed totals that agree,
// reconciliation statuses that agree, the grand total's status, and — what matters most —
// suppliers that the reconciliation calls "OK" although their extracted sum is wrong. Prints
// time per page.
//
//   ocr_precisao [PASTA_DE_AMOSTRAS]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/modelo.h"
#include "digitalizado.h"
#include "extracao/pipeline.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"
#include "resultado/conferencia.h"

namespace {

using namespace velmora;

struct caso {
    std::string nome;
    std::string pdf;
};

// Runs the reconciliation on one reading and maps each supplier to its status. If a supplier had
// several rows, the last one would stand.
std::map<std::string, std::string> status_por_fornecedor(const resultado_tabela& r) {
    const tabela c = conferencia::construir_conferencia(r.registros, r.totais_pdf);
    std::map<std::string, std::string> s;
    const auto e = *c.coluna("EMPRESA"), st = *c.coluna("STATUS");
    for (const auto& l : c.linhas) s[texto_de(l[e])] = texto_de(l[st]);
    return s;
}

std::map<std::string, double> soma_por_fornecedor(const resultado_tabela& r) {
    std::map<std::string, double> s;
    const auto e = *r.registros.coluna("EMPRESA"), v = *r.registros.coluna("VALOR");
    // A supplier's sum starts at zero on first sight, and a cell without a number adds nothing.
    for (const auto& l : r.registros.linhas) s[texto_de(l[e])] += numero(l[v]).value_or(0);
    return s;
}

/// Every amount a reading took from its lines, in cents: those added into records and
/// printed totals, and those out of the calculation.
std::multiset<long long> valores_lidos(const resultado_tabela& r) {
    std::multiset<long long> v;
    for (const auto& c : r.contribuicoes) v.insert(std::llround(c.valor * 100.0));
    for (const auto& f : r.fora)
        if (f.valor) v.insert(std::llround(*f.valor * 100.0));
    return v;
}

/// The grand total's status: every payment read against the printed grand total.
std::string status_total_geral(const resultado_tabela& r) {
    if (!r.geral) return "-";
    double lido = 0.0;
    for (const auto& c : r.contribuicoes)
        if (!c.total_impresso) lido += c.valor;
    for (const auto& f : r.fora)
        if (f.pagamento()) lido += f.valor.value_or(0.0);
    return std::abs(lido - r.geral->valor) <= conferencia::TOLERANCIA
               ? conferencia::STATUS_OK
               : conferencia::STATUS_DIVERGENTE;
}

void comparar(const std::string& nome, const std::string& texto, const std::string& digitalizado) {
    const resultado_tabela a = pipeline::processar_pdf(texto, false, std::nullopt, false);
    const auto inicio = std::chrono::steady_clock::now();
    resultado_tabela b;
    std::string falha;
    try {
        b = pipeline::processar_pdf(digitalizado, false, std::nullopt, false);
    } catch (const std::exception& e) {
        falha = e.what();
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    if (!falha.empty()) {
        std::printf("%-28s FALHOU: %s\n", nome.c_str(), falha.c_str());
        return;
    }
    std::size_t iguais = 0;
    for (const auto& l : a.registros.linhas)
        for (const auto& m : b.registros.linhas)
            if (l == m) {
                ++iguais;
                break;
            }
    std::size_t totais = 0;
    for (const auto& [k, v] : a.totais_pdf)
        if (const double* t = b.totais_pdf.procurar(k); t && *t == v) ++totais;
    const auto sa = status_por_fornecedor(a), sb = status_por_fornecedor(b);
    std::size_t status = 0, ok_errado = 0;
    const auto soma_a = soma_por_fornecedor(a), soma_b = soma_por_fornecedor(b);
    for (const auto& [f, st] : sa)
        if (auto it = sb.find(f); it != sb.end() && it->second == st) ++status;
    for (const auto& [f, st] : sb)
        if (st == "OK" && soma_a.count(f) && soma_b.count(f) &&
            std::abs(soma_a.at(f) - soma_b.at(f)) > 0.005)
            ++ok_errado;
    const auto va = valores_lidos(a), vb = valores_lidos(b);
    std::size_t valores = 0;
    for (auto it = va.begin(); it != va.end(); it = va.upper_bound(*it))
        valores += std::min(va.count(*it), vb.count(*it));
    std::printf(
        "%-28s registros %zu/%zu  valores %zu/%zu  totais %zu/%zu  status %zu/%zu  total geral "
        "%s (texto %s)  OK com soma errada %zu  %.2f s/página (%zu páginas, %zu por OCR)\n",
        nome.c_str(), iguais, a.registros.n_linhas(), valores, va.size(), totais,
        a.totais_pdf.size(), status, sa.size(), status_total_geral(b).c_str(),
        status_total_geral(a).c_str(), ok_errado,
        s / static_cast<double>(std::max<std::size_t>(1, b.paginas.value_or(0))),
        b.paginas.value_or(0), b.paginas_ocr);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // A fixed folder under the system's temporary one, reused by later runs, which write over the
    // same file names.
    const fs::path pasta = fs::temp_directory_path() / "velmora_ocr_precisao";
    fs::create_directories(pasta);
    std::vector<caso> casos;
    sintetico::opcoes_tipo1 o1;
    o1.paginas = 4;
    o1.sobreposicoes = false;
    sintetico::gravar_relatorio_tipo1((pasta / "tipo1.pdf").string(), o1);
    casos.push_back({"tipo 1 gerado", (pasta / "tipo1.pdf").string()});
    sintetico::opcoes_tipo2 o2;
    o2.paginas = 4;
    sintetico::gravar_relatorio_tipo2((pasta / "tipo2.pdf").string(), o2);
    casos.push_back({"tipo 2 gerado", (pasta / "tipo2.pdf").string()});
    if (argc > 1) {
        casos.push_back({"amostra tipo 2", (fs::path(argv[1]) / "PAGAMENTOS 2021.pdf").string()});
        casos.push_back({"amostra tipo 1", (fs::path(argv[1]) / "FORNECEDORES 2021.pdf").string()});
    }
    // Printed so that the seconds per page can be read against the machine; the library may return
    // 0 when it cannot tell.
    std::printf("%u núcleos\n", std::thread::hardware_concurrency());
    for (const auto& c : casos) {
        // Every case writes its scans to these same two paths, so both comparisons must end before
        // the next case begins.
        const std::string limpo = (pasta / "limpo.pdf").string();
        const std::string degradado = (pasta / "degradado.pdf").string();
        sintetico::digitalizar(c.pdf, limpo, 300.0);
        sintetico::digitalizar(c.pdf, degradado, 200.0, sintetico::degradacao{});
        comparar(c.nome + ", 300 dpi limpo", c.pdf, limpo);
        comparar(c.nome + ", 200 dpi degradado", c.pdf, degradado);
    }
    return 0;
}
