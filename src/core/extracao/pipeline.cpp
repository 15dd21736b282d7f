#include "extracao/pipeline.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "base/erro.h"
#include "base/saida.h"
#include "base/texto.h"
#include "extracao/extrator_excel.h"
#include "extracao/extrator_tipo1.h"
#include "extracao/extrator_tipo2.h"
#include "pdf/pdf_utils.h"

namespace velmora::pipeline {

namespace {

namespace fs = std::filesystem;

// Detection looks no further: every supported report prints its signature on page one.
constexpr std::size_t LINHAS_DETECCAO = 50;

const char* const EXTRACAO_PDF = "files/PAGAMENTOS 2021.pdf";
const char* const DUMP_LAYOUT = "dump_bruto_layout.txt";
const char* const DUMP_MUPDF = "dump_bruto_mupdf.txt";
const char* const FORMATO_VALOR = "#,##0.00";

resultado_extracao extrair_tipo1(const std::vector<std::string>& linhas, bool debug) {
    return extrator_tipo1::extrair_fornecedores(linhas, debug);
}

resultado_extracao extrair_tipo2(const std::vector<std::string>& linhas, bool debug) {
    return extrator_tipo2::extrair_fornecedores(linhas, debug);
}

// Kept in ascending type number: a line that holds two signatures belongs to the lower
// type, so the rows are tried in this order on every line.
const leiaute LEIAUTES[] = {
    // "Cod: 4711 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90". Its overlapping text
    // streams garble engine A's words, so the extractor reads engine B's lines.
    {1, re::padrao(extrator_tipo1::ASSINATURA_TIPO1, re::opcao::ignorar_caixa), motor::mupdf,
     &extrair_tipo1},
    // "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA", on every page.
    {2, re::padrao("Credor[\\s.]+:\\s+[\\d./\\-]+", re::opcao::ignorar_caixa), motor::layout,
     &extrair_tipo2},
};

/// Appends the lines of page `i` by engine `m` to `linhas`.
void ler_pagina(pdf_utils::documento_pdf& doc, motor m, int i, std::vector<std::string>& linhas) {
    switch (m) {
        case motor::layout:
            return doc.ler_linhas_layout(i, linhas);
        case motor::mupdf:
            return doc.ler_linhas_mupdf(i, linhas);
    }
    throw std::logic_error("pipeline: motor de linhas desconhecido");
}

const leiaute& detectar(const std::vector<std::string>& linhas, std::span<const leiaute> tabela) {
    const std::size_t n = std::min(linhas.size(), LINHAS_DETECCAO);
    for (std::size_t i = 0; i < n; ++i)
        for (const leiaute& l : tabela)
            if (l.assinatura.encontrado(linhas[i])) return l;
    throw erro(ERRO_DETECCAO);
}

// Below this many pages a second reader costs more than it saves; every reader after it
// wants this many pages more. A scan (pages read by OCR, seconds each) is worth a reader a
// page.
constexpr int MIN_PAGINAS_EM_PARALELO = 16;
constexpr int PAGINAS_POR_LEITOR = 8;

/// Appends the lines of pages [de, ate) by engine `m` to `linhas`, in page order, and adds
/// the pages read by OCR to `ocr`. Pages are independent, so on a machine with several cores
/// consecutive runs of pages are read at the same time by threads with a MuPDF context and
/// document of their own (MuPDF objects are never shared between threads). A failure is
/// reported for the earliest page that failed.
void ler_paginas(pdf_utils::documento_pdf& doc, const std::string& pdf_path, motor m, int de,
                 int ate, std::vector<std::string>& linhas, std::set<int>& ocr) {
    const int n = ate - de;
    const bool digitalizado = !doc.paginas_lidas_por_ocr().empty();
    const int nucleos = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int leitores = 1;
    if (digitalizado)
        leitores = std::min(nucleos, n);
    else if (n >= MIN_PAGINAS_EM_PARALELO)
        leitores = std::min(nucleos, n / PAGINAS_POR_LEITOR);
    leitores = std::max(leitores, 1);

    struct parte {
        int de = 0, ate = 0;
        std::vector<std::string> linhas;
        std::vector<int> ocr;
        std::exception_ptr falha;
    };
    std::vector<parte> partes(static_cast<std::size_t>(leitores));
    for (int k = 0; k < leitores; ++k) {
        partes[k].de = de + static_cast<int>(static_cast<long long>(n) * k / leitores);
        partes[k].ate = de + static_cast<int>(static_cast<long long>(n) * (k + 1) / leitores);
    }
    const auto ler = [&](parte& p, pdf_utils::documento_pdf& d) {
        try {
            for (int i = p.de; i < p.ate; ++i) ler_pagina(d, m, i, p.linhas);
        } catch (...) {
            p.falha = std::current_exception();
        }
        p.ocr = d.paginas_lidas_por_ocr();
    };
    std::vector<std::thread> threads;
    for (int k = 1; k < leitores; ++k) {
        try {
            threads.emplace_back([&, k] {
                try {
                    pdf_utils::documento_pdf outro(pdf_path);
                    ler(partes[k], outro);
                } catch (...) {
                    partes[k].falha = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the first reader takes the rest.
            partes[0].ate = partes.back().ate;
            partes.resize(static_cast<std::size_t>(k));
            break;
        }
    }
    // The first part's reader also holds the pages read for detection, already read by OCR.
    ler(partes[0], doc);
    for (auto& t : threads) t.join();
    for (auto& p : partes) {
        if (p.falha) std::rethrow_exception(p.falha);
        ocr.insert(p.ocr.begin(), p.ocr.end());
    }
    for (auto& p : partes) {
        linhas.reserve(linhas.size() + p.linhas.size());
        std::move(p.linhas.begin(), p.linhas.end(), std::back_inserter(linhas));
    }
}

struct leitura {
    const leiaute& l;
    std::vector<std::string> linhas;
    int paginas = 0;
    std::set<int> ocr;
};

// The document's layout and its extractor's lines, the document opened once: engine A
// reads pages only until detection has its 50 lines, then the layout's engine reads what it
// still needs. A layout on engine A goes on from the next page; one on another engine reads
// every page with it, so only the few pages read for detection are parsed twice (the two
// engines ask MuPDF for different structured text, so one page's text cannot serve both).
leitura ler_linhas_do_leiaute(const std::string& pdf_path) {
    pdf_utils::documento_pdf doc(pdf_path);
    std::vector<std::string> linhas;
    int pagina = 0;
    while (pagina < doc.paginas() && linhas.size() < LINHAS_DETECCAO)
        doc.ler_linhas_layout(pagina++, linhas);
    const leiaute* l = nullptr;
    try {
        l = &detectar(linhas, LEIAUTES);
    } catch (const erro&) {
        // NOTE: a damaged page anywhere in the document is reported ahead of a layout that
        // is not recognised, as it was when engine A read every page before detection.
        std::vector<std::string> descarte;
        for (; pagina < doc.paginas(); descarte.clear()) doc.ler_linhas_layout(pagina++, descarte);
        throw;
    }
    if (l->motor_linhas != motor::layout) {
        linhas.clear();
        pagina = 0;
    }
    std::set<int> ocr;
    const std::vector<int> na_deteccao = doc.paginas_lidas_por_ocr();
    ocr.insert(na_deteccao.begin(), na_deteccao.end());
    ler_paginas(doc, pdf_path, l->motor_linhas, pagina, doc.paginas(), linhas, ocr);
    return {*l, std::move(linhas), doc.paginas(), std::move(ocr)};
}

// The entries directly in `pasta` whose names end in ".pdf" (exactly so), by byte order,
// which for UTF-8 names is the order of their code points.
std::vector<std::string> listar_pdfs(const std::string& pasta) {
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    std::vector<std::string> nomes;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string nome = it->path().filename().string();
        if (nome.ends_with(".pdf")) nomes.push_back(std::move(nome));
    }
    if (ec) throw erro("Não foi possível ler a pasta '" + pasta + "': " + motivo_sistema(ec) + ".");
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

std::string separador() {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "─";
    return s;
}

}  // namespace

std::span<const leiaute> leiautes() {
    return LEIAUTES;
}

int detectar_tipo_pdf(const std::vector<std::string>& linhas) {
    return detectar(linhas, LEIAUTES).tipo;
}

int detectar_tipo_pdf(const std::vector<std::string>& linhas, std::span<const leiaute> tabela) {
    return detectar(linhas, tabela).tipo;
}

leitura_pdf ler_pdf(const std::string& pdf_path) {
    leitura l = ler_linhas_do_leiaute(pdf_path);
    return {l.l.tipo, std::move(l.linhas), l.paginas, static_cast<int>(l.ocr.size())};
}

std::string _output_path(const std::string& pdf_path) {
    garantir_pasta(RESULTADOS_PATH);
    return std::string(RESULTADOS_PATH) + "/" + texto::radical(pdf_path) + ".xlsx";
}

xlsx::aba aba_fornecedores(const tabela& registros) {
    xlsx::aba a = xlsx::aba_de_tabela("Fornecedores", registros);
    if (const auto valor = a.coluna("VALOR"))
        for (std::size_t l = 1; l < a.n_linhas(); ++l)
            if (!vazia(a.em(l, *valor))) a.formato_de(l, *valor).numero = FORMATO_VALOR;
    xlsx::ajustar_larguras(a);
    return a;
}

resultado_tabela processar_pdf(const std::string& pdf_path, bool debug,
                               std::optional<int> dump_paginas, bool save_excel) {
    // NOTE: "resultados" is made before the document is read, also when no workbook
    // will be saved: the processing run writes its result workbook there afterwards.
    const std::string output_xlsx = _output_path(pdf_path);
    saida::imprimir("Lendo: " + pdf_path);
    if (debug) {
        pdf_utils::dump_texto_layout(pdf_path, DUMP_LAYOUT, dump_paginas);
        pdf_utils::dump_texto_bruto_mupdf(pdf_path, DUMP_MUPDF, dump_paginas);
    }
    // NOTE: the type is printed once every page has been read, so that a damaged page
    // stops the run before it, as when engine A read the whole document first.
    const leitura lida = ler_linhas_do_leiaute(pdf_path);
    saida::imprimir("  -> Tipo de PDF detectado: " + std::to_string(lida.l.tipo));
    saida::imprimir("  -> " + std::to_string(lida.linhas.size()) + " linhas extraidas");

    resultado_extracao r = lida.l.extrator(lida.linhas, debug);
    saida::imprimir("  -> " + std::to_string(r.registros.size()) + " registros encontrados");
    resultado_tabela t{tabela_de_registros(r.registros), std::move(r.totais_pdf),
                       std::move(r.empresas_sem_cnpj)};
    t.paginas = lida.paginas;
    t.paginas_ocr = static_cast<int>(lida.ocr.size());
    if (save_excel) {
        std::vector<xlsx::aba> abas;
        abas.push_back(aba_fornecedores(t.registros));
        xlsx::salvar(output_xlsx, abas);
        saida::imprimir("  -> Salvo em: " + output_xlsx);
    }
    return t;
}

std::map<std::string, tabela> processar_pdf_batch(const std::string& pasta_pdfs, bool debug,
                                                  std::optional<int> dump_paginas) {
    const std::vector<std::string> nomes = listar_pdfs(pasta_pdfs);
    std::map<std::string, tabela> resultados;
    if (nomes.empty()) {
        saida::imprimir("Nenhum PDF encontrado em: " + pasta_pdfs);
        return resultados;
    }
    saida::imprimir("Encontrados " + std::to_string(nomes.size()) + " PDF(s) em '" + pasta_pdfs +
                    "'");
    const std::string sep = separador();
    for (const std::string& nome : nomes) {
        saida::imprimir("\n" + sep);
        try {
            const std::string caminho = (fs::path(pasta_pdfs) / nome).string();
            resultados[nome] = processar_pdf(caminho, debug, dump_paginas, true).registros;
        } catch (const std::exception& e) {
            // One bad document must not cost the others.
            saida::imprimir("  [ERRO] " + nome + ": " + e.what());
        }
    }
    saida::imprimir("\n" + sep);
    saida::imprimir("Batch concluído: " + std::to_string(resultados.size()) + "/" +
                    std::to_string(nomes.size()) + " arquivo(s) processado(s) com sucesso.");
    return resultados;
}

resultado_tabela processar_excel(const std::string& excel_path) {
    saida::imprimir("Lendo Excel: " + excel_path);
    resultado_extracao r = extrator_excel::extrair_fornecedores(excel_path);
    resultado_tabela t{tabela_de_registros(r.registros), std::move(r.totais_pdf),
                       std::move(r.empresas_sem_cnpj)};
    saida::imprimir("  -> " + std::to_string(t.registros.n_linhas()) + " registros");
    return t;
}

void executar_extracao() {
    processar_pdf(EXTRACAO_PDF, true, std::nullopt, true);
}

}  // namespace velmora::pipeline
