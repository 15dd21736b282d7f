#include "extracao/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "base/saida.h"
#include "base/texto.h"
#include "extracao/extrator_excel.h"
#include "extracao/extrator_tipo1.h"
#include "extracao/extrator_tipo2.h"
#include "extracao/origem.h"
#include "extracao/pipeline_interno.h"
#include "pdf/pdf_utils.h"

namespace velmora::pipeline {

namespace {

namespace fs = std::filesystem;

// Detection looks no further: every supported report prints its signature on page one.
constexpr std::size_t LINHAS_DETECCAO = 50;

// A printed report line holds a few hundred characters at most (a landscape page in a tiny
// font). A longer one is no report, and the line patterns need not bound their work on it:
// the document is refused before any pattern sees the line.
constexpr std::size_t MAX_BYTES_LINHA = 4096;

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

std::unique_ptr<extrator_linhas::extrator> novo_tipo1(bool debug) {
    return extrator_tipo1::novo_extrator(debug);
}

std::unique_ptr<extrator_linhas::extrator> novo_tipo2(bool debug) {
    return extrator_tipo2::novo_extrator(debug);
}

// Kept in ascending type number: a line that holds two signatures belongs to the lower
// type, so the rows are tried in this order on every line.
const leiaute LEIAUTES[] = {
    // "Cod: 4711 EMPRESA X LTDA CNPJ/CPF 12.345.678/0001-90". Its overlapping text
    // streams garble engine A's words, so the extractor reads engine B's lines.
    {1, re::padrao(extrator_tipo1::ASSINATURA_TIPO1, re::opcao::ignorar_caixa), motor::mupdf,
     &extrair_tipo1, &novo_tipo1},
    // "Credor.........: 12.345.678/0001-90 ACME SERVICOS LTDA", on every page.
    {2, re::padrao("Credor[\\s.]+:\\s+[\\d./\\-]+", re::opcao::ignorar_caixa), motor::layout,
     &extrair_tipo2, &novo_tipo2},
};

/// A line list with the index of the first line of every page, in page order (a page
/// without lines starts where the next one does).
struct linhas_paginadas {
    std::vector<std::string> linhas;
    std::vector<std::size_t> inicios;
};

/// Appends the lines of page `i` by engine `m` to `linhas`.
void linhas_da_pagina(pdf_utils::documento_pdf& doc, motor m, int i,
                      std::vector<std::string>& linhas) {
    switch (m) {
        case motor::layout:
            return doc.ler_linhas_layout(i, linhas);
        case motor::mupdf:
            return doc.ler_linhas_mupdf(i, linhas);
    }
    throw std::logic_error("pipeline: motor de linhas desconhecido");
}

/// Appends the lines of page `i` by engine `m` to `destino`.
void ler_pagina(pdf_utils::documento_pdf& doc, motor m, int i, linhas_paginadas& destino) {
    destino.inicios.push_back(destino.linhas.size());
    linhas_da_pagina(doc, m, i, destino.linhas);
}

const leiaute& detectar(const std::vector<std::string>& linhas, std::span<const leiaute> tabela) {
    const std::size_t n = std::min(linhas.size(), LINHAS_DETECCAO);
    for (std::size_t i = 0; i < n; ++i)
        for (const leiaute& l : tabela)
            if (l.assinatura.encontrado(linhas[i])) return l;
    throw erro(ERRO_DETECCAO);
}

// Pages read by OCR at once while the layout is not known yet: as many as the cores, a few
// at most, since the first page or two usually hold the 50 lines detection needs.
constexpr unsigned MAX_LEITORES_DETECCAO = 4;

// Below this many pages a second reader of a text document costs more than it saves (a text
// page takes about a millisecond, opening the document again a few); a longer one gets a
// reader per MIN_PAGINAS_EM_PARALELO pages, two at least, up to one per core the process may
// use and MAX_LEITORES_TEXTO.
constexpr int MIN_PAGINAS_EM_PARALELO = 16;
constexpr unsigned MAX_LEITORES_TEXTO = 8;
// A scan gets a reader per core, up to this many: each holds a Tesseract and its copies of
// the page, about 55 MB.
constexpr unsigned MAX_LEITORES_OCR = 16;

/// The cores this process may run on: its affinity mask where the system keeps one (a
/// `taskset` or a container's CPU set), otherwise every core of the machine.
unsigned nucleos_disponiveis() {
#ifdef __linux__
    cpu_set_t nucleos;
    CPU_ZERO(&nucleos);
    if (sched_getaffinity(0, sizeof(nucleos), &nucleos) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&nucleos)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

int leitores_de_ocr() {
    return static_cast<int>(std::min(nucleos_disponiveis(), MAX_LEITORES_DETECCAO));
}

/// Where a document's lines go once its layout is known: told the layout first, then given
/// every page's lines once, in page order, as the reading goes on; a page's lines may be
/// taken (moved from) and are dropped after.
class destino_linhas {
public:
    virtual ~destino_linhas() = default;
    virtual void comecar(const leiaute& l) = 0;
    virtual void pagina(std::vector<std::string>& linhas) = 0;
};

/// What was read of a document, its lines given to a destino_linhas.
struct leitura {
    const leiaute& l;
    std::vector<std::size_t> inicios;  ///< the index of the first line of every page
    std::size_t linhas = 0;            ///< how many lines were given
    std::size_t sem_texto = 0;         ///< how many U+FFFD those lines hold
    int paginas = 0;
    std::set<int> ocr;
    bool reparado = false;
};

/// How many U+FFFD the lines hold: MuPDF's character for a glyph without a text value.
std::size_t contar_sem_texto(const std::vector<std::string>& linhas) {
    static const std::string_view FFFD = "\xEF\xBF\xBD";
    std::size_t n = 0;
    for (const std::string& l : linhas)
        for (auto p = l.find(FFFD); p != std::string::npos; p = l.find(FFFD, p + FFFD.size())) ++n;
    return n;
}

/// The erro for a line longer than a report line can be.
erro linha_longa_demais(const std::string& linha, const std::string& pdf_path) {
    return erro("O PDF '" + texto::seguro(texto::nome_arquivo(pdf_path)) + "' tem uma linha de " +
                std::to_string(texto::tamanho(linha)) +
                " caracteres, longa demais para um relatório; o arquivo foi recusado.");
}

/// Throws erro when a line is longer than a report line can be.
void exigir_linhas_de_relatorio(const std::vector<std::string>& linhas,
                                const std::string& pdf_path) {
    for (const std::string& l : linhas)
        if (l.size() > MAX_BYTES_LINHA) throw linha_longa_demais(l, pdf_path);
}

/// Between the readers and a destino_linhas: keeps each page's place and its count of
/// U+FFFD, and refuses a line longer than a report line can be. The first such line, in
/// page order, is kept to be thrown once the reading is over (a page that cannot be read
/// is the error to report before it), and no line after it reaches the destination.
class entrega {
public:
    entrega(destino_linhas& destino, const std::string& pdf_path)
        : m_destino(destino), m_pdf(pdf_path) {}

    void pagina(std::vector<std::string>& linhas) {
        m_inicios.push_back(m_linhas);
        m_linhas += linhas.size();
        if (m_recusa) return;
        for (const std::string& l : linhas)
            if (l.size() > MAX_BYTES_LINHA) {
                m_recusa = linha_longa_demais(l, m_pdf);
                return;
            }
        m_sem_texto += contar_sem_texto(linhas);
        m_destino.pagina(linhas);
    }

    /// Throws the line refused, if any.
    void exigir() const {
        if (m_recusa) throw *m_recusa;
    }

    const std::vector<std::size_t>& inicios() const { return m_inicios; }
    std::size_t linhas() const { return m_linhas; }
    std::size_t sem_texto() const { return m_sem_texto; }

private:
    destino_linhas& m_destino;
    const std::string& m_pdf;
    std::optional<erro> m_recusa;
    std::vector<std::size_t> m_inicios;
    std::size_t m_linhas = 0;
    std::size_t m_sem_texto = 0;
};

/// Reads pages [de, ate) by engine `m` and gives each page's lines to `entregar`, in page
/// order, as soon as that page and every page before it have been read. Pages are
/// independent, so they are dealt one at a time, in order, to several readers, each a thread
/// with a reader of its own over the same document (MuPDF objects are never shared between
/// threads; what OCR read of a page is, and no page is read by OCR twice). A scan
/// (`digitalizado`), whose pages OCR reads in about a second each, gets one reader per core
/// the process may use; a long text document one per core up to eight. The reader that
/// finishes the next page to give gives it, and every page after it already read, while the
/// others read on: one at a time, so `entregar` is never called twice at once. A failure is
/// reported for the earliest page that failed (every page before it was dealt first, and is
/// read to the end); once a page has failed no further page is dealt or given. The pages read
/// by OCR are added to `ocr`.
void ler_paginas(pdf_utils::documento_pdf& doc, motor m, int de, int ate, bool digitalizado,
                 const std::function<void(std::vector<std::string>&)>& entregar, std::set<int>& ocr,
                 const progresso_paginas& progresso) {
    if (ate <= de) return;
    unsigned leitores = 1;
    if (digitalizado)
        leitores =
            std::min({nucleos_disponiveis(), MAX_LEITORES_OCR, static_cast<unsigned>(ate - de)});
    else if (ate - de >= MIN_PAGINAS_EM_PARALELO)
        leitores = std::min(nucleos_disponiveis(),
                            std::clamp(static_cast<unsigned>((ate - de) / MIN_PAGINAS_EM_PARALELO),
                                       2u, MAX_LEITORES_TEXTO));

    // One lock for the progress tally, the earliest failure and the pages read by OCR: the
    // caller sees one page count at a time, always growing.
    std::mutex trava;
    std::size_t feitas = static_cast<std::size_t>(de);
    const auto total = static_cast<std::size_t>(ate);
    if (progresso) progresso(feitas, total);
    // The lines of each page, from `de`, until they are given.
    std::vector<std::vector<std::string>> por_pagina(static_cast<std::size_t>(ate - de));
    std::atomic<int> proxima{de};
    std::atomic<bool> parar{false};
    int pagina_da_falha = ate;
    std::exception_ptr falha;
    const auto falhou = [&](int p) {
        if (p < pagina_da_falha) {
            pagina_da_falha = p;
            falha = std::current_exception();
        }
        parar = true;
    };

    // Another lock for the giving: which pages are read, the next to give, and whether a
    // reader is giving them now.
    std::mutex trava_entrega;
    std::vector<char> pronta(por_pagina.size(), 0);
    int proxima_entrega = de;
    bool entregando = false;
    const auto entregar_prontas = [&](int p) {
        std::unique_lock<std::mutex> e(trava_entrega);
        pronta[static_cast<std::size_t>(p - de)] = 1;
        if (entregando) return;
        entregando = true;
        while (!parar && proxima_entrega < ate &&
               pronta[static_cast<std::size_t>(proxima_entrega - de)]) {
            const int q = proxima_entrega++;
            e.unlock();
            auto& linhas = por_pagina[static_cast<std::size_t>(q - de)];
            try {
                entregar(linhas);
            } catch (...) {
                const std::lock_guard<std::mutex> t(trava);
                falhou(q);
            }
            std::vector<std::string>().swap(linhas);
            e.lock();
        }
        entregando = false;
    };

    // NOTE: the caller may end the reading from its progress call (a cancel request, heard
    // between two pages): what it throws stops the dealing as a failure of that page does.
    const auto ler = [&](pdf_utils::documento_pdf& d, int p) {
        {
            std::unique_lock<std::mutex> t(trava, std::defer_lock);
            try {
                linhas_da_pagina(d, m, p, por_pagina[static_cast<std::size_t>(p - de)]);
                t.lock();
                if (progresso) progresso(++feitas, total);
            } catch (...) {
                if (!t.owns_lock()) t.lock();
                falhou(p);
                return false;
            }
        }
        entregar_prontas(p);
        return true;
    };
    const auto distribuir = [&](pdf_utils::documento_pdf& d) {
        for (int p; !parar && (p = proxima++) < ate;)
            if (!ler(d, p)) return;
    };

    std::vector<std::thread> outros;
    for (unsigned i = 1; i < leitores; ++i) {
        try {
            outros.emplace_back([&] {
                // NOTE: a reader whose document cannot be opened (the first reader opened it)
                // takes no page; the others read them all, so nothing is lost or hidden.
                std::unique_ptr<pdf_utils::documento_pdf> outro;
                try {
                    outro = doc.outro_leitor();
                } catch (...) {
                    return;
                }
                distribuir(*outro);
            });
        } catch (const std::system_error&) {
            break;  // No more threads to be had: the readers started do it all.
        }
    }
    distribuir(doc);
    for (auto& t : outros) t.join();
    // Every reader of the document shares what OCR read: the first reader knows it all.
    const std::vector<int> lidas = doc.paginas_lidas_por_ocr();
    ocr.insert(lidas.begin(), lidas.end());
    if (falha) std::rethrow_exception(falha);
}

// The page (from 1) of the line of index `linha`.
std::size_t pagina_da_linha(std::size_t linha, const std::vector<std::size_t>& inicios) {
    const auto depois = std::upper_bound(inicios.begin(), inicios.end(), linha);
    if (depois == inicios.begin())
        throw std::logic_error("pipeline: linha antes da primeira página");
    return static_cast<std::size_t>(depois - inicios.begin());
}

// The page of every amount read, from the index of its line.
void paginar(resultado_extracao& r, const std::vector<std::size_t>& inicios) {
    for (auto& c : r.contribuicoes)
        c.pagina = static_cast<std::uint32_t>(pagina_da_linha(c.linha, inicios));
    for (auto& f : r.fora) f.pagina = pagina_da_linha(f.linha, inicios);
    if (r.geral) r.geral->pagina = pagina_da_linha(r.geral->linha, inicios);
}

// The document's layout, its extractor's lines given to `destino` page by page, the
// document opened once: engine A reads pages only until detection has its 50 lines, then
// the layout's engine reads what it still needs. A layout on engine A goes on from the next
// page; one on another engine reads every page with it, so only the few pages read for
// detection are parsed twice (the two engines ask MuPDF for different structured text, so
// one page's text cannot serve both).
leitura ler_linhas_do_leiaute(const std::string& pdf_path, const progresso_paginas& progresso,
                              destino_linhas& destino) {
    pdf_utils::documento_pdf doc(pdf_path);
    linhas_paginadas linhas;
    int pagina = 0;
    const int lote = leitores_de_ocr();
    while (pagina < doc.paginas() && linhas.linhas.size() < LINHAS_DETECCAO) {
        // A scanned page takes seconds: whoever follows the reading hears of it first, and
        // the next few are read by OCR at once.
        if (progresso) progresso(0, static_cast<std::size_t>(doc.paginas()));
        doc.preparar_ocr(pagina, pagina + lote, lote);
        ler_pagina(doc, motor::layout, pagina++, linhas);
    }
    exigir_linhas_de_relatorio(linhas.linhas, pdf_path);
    // NOTE: the document fails here when no layout is recognised, its other pages unread: a
    // scan of anything else would otherwise be read by OCR to its end. The lines read hold
    // either the first 50 of the document or all of it, so no text in them is no text at
    // all: saying so tells the user more than that the layout is unknown.
    const leiaute* l = nullptr;
    try {
        l = &detectar(linhas.linhas, LEIAUTES);
    } catch (const erro&) {
        if (linhas.linhas.empty()) throw erro(ERRO_SEM_TEXTO);
        throw;
    }
    entrega e(destino, pdf_path);
    destino.comecar(*l);
    if (l->motor_linhas == motor::layout) {
        // The pages detection read are the layout's first pages.
        for (std::size_t i = 0; i < linhas.inicios.size(); ++i) {
            const auto fim =
                i + 1 < linhas.inicios.size() ? linhas.inicios[i + 1] : linhas.linhas.size();
            std::vector<std::string> da_pagina(
                std::make_move_iterator(linhas.linhas.begin() +
                                        static_cast<std::ptrdiff_t>(linhas.inicios[i])),
                std::make_move_iterator(linhas.linhas.begin() + static_cast<std::ptrdiff_t>(fim)));
            e.pagina(da_pagina);
        }
    } else {
        pagina = 0;
    }
    linhas = {};
    std::set<int> ocr;
    const std::vector<int> na_deteccao = doc.paginas_lidas_por_ocr();
    ocr.insert(na_deteccao.begin(), na_deteccao.end());
    ler_paginas(
        doc, l->motor_linhas, pagina, doc.paginas(), !na_deteccao.empty(),
        [&](std::vector<std::string>& da_pagina) { e.pagina(da_pagina); }, ocr, progresso);
    e.exigir();
    return {
        *l, e.inicios(), e.linhas(), e.sem_texto(), doc.paginas(), std::move(ocr), doc.reparado()};
}

/// Keeps every line given.
class coletor final : public destino_linhas {
public:
    void comecar(const leiaute&) override {}
    void pagina(std::vector<std::string>& linhas) override {
        m_linhas.insert(m_linhas.end(), std::make_move_iterator(linhas.begin()),
                        std::make_move_iterator(linhas.end()));
    }
    std::vector<std::string> m_linhas;
};

/// The layout's extractor fed each page as it is read, so that no page's lines outlive its
/// turn. An erro the extractor throws ends its work (the lines after it are let go) and is
/// thrown by `concluir`, once the reading is over, so that a page that cannot be read is still
/// the error reported first. With the diagnostic flag, the lines are kept and the extractor
/// runs over them at the end, as `extrair` has always traced them.
class extracao_continua final : public destino_linhas {
public:
    explicit extracao_continua(bool debug) : m_debug(debug) {}

    void comecar(const leiaute& l) override {
        m_leiaute = &l;
        if (!m_debug) m_extrator = l.novo_extrator(false);
    }

    void pagina(std::vector<std::string>& linhas) override {
        if (m_debug) return m_todas.pagina(linhas);
        if (m_falha) {
            m_indice += linhas.size();
            return;
        }
        try {
            for (const std::string& l : linhas) m_extrator->ler(m_indice++, l);
        } catch (const erro&) {
            m_falha = std::current_exception();
        }
    }

    resultado_extracao concluir() {
        if (m_debug) return m_leiaute->extrator(m_todas.m_linhas, true);
        if (m_falha) std::rethrow_exception(m_falha);
        return m_extrator->concluir();
    }

private:
    bool m_debug;
    const leiaute* m_leiaute = nullptr;
    std::unique_ptr<extrator_linhas::extrator> m_extrator;
    std::size_t m_indice = 0;
    std::exception_ptr m_falha;
    coletor m_todas;
};

// The entries directly in `pasta` whose names end in ".pdf" (exactly so), by byte order,
// which for UTF-8 names is the order of their code points.
std::vector<std::string> listar_pdfs(const std::string& pasta) {
    std::error_code ec;
    fs::directory_iterator it(caminhos::de_utf8(pasta), ec);
    std::vector<std::string> nomes;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string nome = caminhos::utf8(it->path().filename());
        if (nome.ends_with(".pdf")) nomes.push_back(std::move(nome));
    }
    if (ec)
        throw erro("Não foi possível ler a pasta '" + texto::seguro(pasta) +
                   "': " + motivo_sistema(ec) + ".");
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

std::string separador() {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "─";
    return s;
}

}  // namespace

std::string aviso_sem_texto(std::size_t n) {
    return "AVISO: " + std::to_string(n) +
           " caractere(s) sem correspondência de texto no PDF; confira nomes e serviços";
}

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
    coletor linhas;
    const leitura l = ler_linhas_do_leiaute(pdf_path, {}, linhas);
    return {l.l.tipo, std::move(linhas.m_linhas), l.paginas, static_cast<int>(l.ocr.size()),
            l.reparado};
}

std::string _output_path(const std::string& pdf_path, const std::string& pasta) {
    pastas::garantir(pasta);
    return pasta + "/" + texto::radical(pdf_path) + ".xlsx";
}

xlsx::aba aba_fornecedores(const tabela& registros) {
    xlsx::aba a = xlsx::aba_de_tabela("Fornecedores", registros);
    if (const auto valor = a.coluna(COL_VALOR)) a.formato_coluna[*valor] = FORMATO_VALOR;
    xlsx::ajustar_larguras(a);
    xlsx::preparar_impressao(a);
    return a;
}

resultado_tabela processar_pdf(const std::string& pdf_path, bool debug,
                               std::optional<int> dump_paginas, bool save_excel,
                               const progresso_paginas& progresso, const std::string& pasta) {
    // NOTE: the results folder is made before the document is read, also when no workbook
    // will be saved: the processing run writes its result workbook there afterwards.
    const std::string output_xlsx = _output_path(pdf_path, pasta);
    saida::imprimir("Lendo: " + texto::seguro(pdf_path));
    if (debug) {
        pdf_utils::dump_texto_layout(pdf_path, DUMP_LAYOUT, dump_paginas);
        pdf_utils::dump_texto_bruto_mupdf(pdf_path, DUMP_MUPDF, dump_paginas);
    }
    // NOTE: the type is printed once every page has been read, so that a damaged page
    // anywhere stops the run before the type line.
    // The extractor reads each page as soon as it and the pages before it are read.
    extracao_continua extracao(debug);
    const leitura lida = ler_linhas_do_leiaute(pdf_path, progresso, extracao);
#ifdef __GLIBC__
    // What the readers held (a MuPDF document each, their pages' text, in an allocation arena
    // per thread) is free now but still counted in the process's memory: given back to the
    // system before the workbook's sheets are built, the peak is the larger of the two, not
    // their sum (5,000 pages of type 1: 143 MiB -> 118 MiB).
    malloc_trim(0);
#endif
    saida::imprimir("  -> Tipo de PDF detectado: " + std::to_string(lida.l.tipo));
    saida::imprimir("  -> " + std::to_string(lida.linhas) + " linhas extraidas");

    resultado_extracao r = extracao.concluir();
    saida::imprimir("  -> " + std::to_string(r.registros.size()) + " registros encontrados");
    paginar(r, lida.inicios);
    resultado_tabela t;
    t.registros = tabela_de_registros(r.registros);
    t.totais_pdf = std::move(r.totais_pdf);
    t.empresas_sem_cnpj = std::move(r.empresas_sem_cnpj);
    t.tipo_pdf = lida.l.tipo;
    t.paginas = static_cast<std::size_t>(lida.paginas);
    t.caracteres_sem_texto = lida.sem_texto;
    if (t.caracteres_sem_texto > 0)
        saida::imprimir("  -> " + aviso_sem_texto(t.caracteres_sem_texto));
    t.pdf_reparado = lida.reparado;
    if (t.pdf_reparado) saida::imprimir("  -> " + AVISO_REPARADO);
    t.contribuicoes = std::move(r.contribuicoes);
    t.fora = std::move(r.fora);
    t.geral = std::move(r.geral);
    for (const std::size_t l : r.cabecalhos_ilegiveis)
        t.cabecalhos_ilegiveis.emplace_back(pagina_da_linha(l, lida.inicios), l + 1);
    t.paginas_ocr = lida.ocr.size();
    for (const int p : lida.ocr) t.paginas_lidas_por_ocr.insert(static_cast<std::size_t>(p) + 1);
    if (save_excel) {
        std::vector<xlsx::aba> abas;
        abas.push_back(aba_fornecedores(t.registros));
        abas.push_back(origem::aba_origem(t.contribuicoes, t.empresas_sem_cnpj));
        xlsx::salvar(output_xlsx, std::move(abas));
        saida::imprimir("  -> Salvo em: " + texto::seguro(output_xlsx));
    }
    return t;
}

std::map<std::string, tabela> processar_pdf_batch(const std::string& pasta_pdfs, bool debug,
                                                  std::optional<int> dump_paginas) {
    const std::vector<std::string> nomes = listar_pdfs(pasta_pdfs);
    std::map<std::string, tabela> resultados;
    if (nomes.empty()) {
        saida::imprimir("Nenhum PDF encontrado em: " + texto::seguro(pasta_pdfs));
        return resultados;
    }
    saida::imprimir("Encontrados " + std::to_string(nomes.size()) + " PDF(s) em '" +
                    texto::seguro(pasta_pdfs) + "'");
    const std::string sep = separador();
    for (const std::string& nome : nomes) {
        saida::imprimir("\n" + sep);
        try {
            const std::string caminho =
                caminhos::utf8(caminhos::de_utf8(pasta_pdfs) / caminhos::de_utf8(nome));
            resultados[nome] = processar_pdf(caminho, debug, dump_paginas, true).registros;
        } catch (const std::exception& e) {
            // One bad document must not cost the others.
            saida::imprimir("  [ERRO] " + texto::seguro(nome) + ": " +
                            texto::seguro(e.what(), 600));
        }
    }
    saida::imprimir("\n" + sep);
    saida::imprimir("Batch concluído: " + std::to_string(resultados.size()) + "/" +
                    std::to_string(nomes.size()) + " arquivo(s) processado(s) com sucesso.");
    return resultados;
}

resultado_tabela processar_excel(const std::string& excel_path) {
    saida::imprimir("Lendo Excel: " + texto::seguro(excel_path));
    resultado_extracao r = extrator_excel::extrair_fornecedores(excel_path);
    resultado_tabela t;
    t.registros = tabela_de_registros(r.registros);
    t.totais_pdf = std::move(r.totais_pdf);
    t.empresas_sem_cnpj = std::move(r.empresas_sem_cnpj);
    t.contribuicoes = std::move(r.contribuicoes);
    // One contribution a row: the vector's spare room would be a third of it.
    t.contribuicoes.shrink_to_fit();
    t.fora = std::move(r.fora);
    saida::imprimir("  -> " + std::to_string(t.registros.n_linhas()) + " registros");
    return t;
}

void executar_extracao() {
    processar_pdf(EXTRACAO_PDF, true, std::nullopt, true);
}

}  // namespace velmora::pipeline
