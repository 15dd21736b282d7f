#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/arquivos.h"
#include "base/caminhos.h"
#include "base/erro.h"
#include "base/saida.h"
#include "pdf/documento_mupdf_interno.h"
#include "pdf/motores_interno.h"
#include "pdf/pdf_utils.h"

// The word dumps of both readers: every word of every page, grouped by vertical position.

namespace velmora::pdf_utils {

namespace {

const std::string SEPARADOR_DUMP(60, '=');

/// How many pages a dump covers.
int paginas_do_dump(int total, std::optional<int> paginas) {
    if (!paginas || *paginas == 0) return total;
    return std::min(total, *paginas);
}

void conferir_paginas(std::optional<int> paginas) {
    if (paginas && *paginas < 0)
        throw std::logic_error("dump: número de páginas negativo (" + std::to_string(*paginas) +
                               ")");
}

/// The dump's output file, created (or emptied) on construction.
class arquivo_dump {
public:
    explicit arquivo_dump(const std::string& caminho) : m_caminho(caminho) {
        m_arquivo.reset(caminhos::abrir(caminho, "wb"));
        if (!m_arquivo)
            throw erro("Não foi possível criar o arquivo de dump '" + caminho + "': " +
                       motivo_sistema(std::error_code(errno, std::generic_category())) + ".");
    }
    void escrever(std::string_view s) {
        if (std::fwrite(s.data(), 1, s.size(), m_arquivo.get()) != s.size()) falha_gravacao();
    }
    void fechar() {
        if (std::fclose(m_arquivo.release()) != 0) falha_gravacao();
    }

private:
    [[noreturn]] void falha_gravacao() const {
        throw erro("Falha ao gravar o arquivo de dump '" + m_caminho + "'.");
    }

    std::string m_caminho;
    arquivos::arquivo m_arquivo;
};

void anexar_cabecalho(std::string& s, int numero) {
    s += '\n';
    s += SEPARADOR_DUMP;
    s += "\n PÁGINA ";
    s += std::to_string(numero);
    s += '\n';
    s += SEPARADOR_DUMP;
    s += '\n';
}

/// "  [y=  72.0]  ": y with one decimal (the exact binary value rounded, a tie to even),
/// right-aligned in six characters.
void anexar_inicio_linha(std::string& s, double y) {
    char numero[400];  // the widest double in fixed notation is 309 digits
    const auto r = std::to_chars(numero, numero + sizeof numero, y, std::chars_format::fixed, 1);
    const auto n = static_cast<std::size_t>(r.ptr - numero);
    s += "\n  [y=";
    if (n < 6) s.append(6 - n, ' ');
    s.append(numero, n);
    s += "]  ";
}

/// The words of one page, grouped into dump lines; `y` gives a word's vertical position.
template <class Palavra, class Y>
void anexar_palavras(std::string& s, const std::vector<Palavra>& ps, Y y) {
    if (ps.empty()) {
        s += "  (sem palavras)\n";
        return;
    }
    // Unlike engine B, a dump line keeps the y of the word that opened it.
    std::optional<double> referencia;
    for (const auto& p : ps) {
        const double v = y(p);
        if (!referencia || !(std::fabs(v - *referencia) <= TOLERANCIA_LINHA)) {
            anexar_inicio_linha(s, v);
            referencia = v;
        }
        s += '[';
        s += p.texto;
        s += ']';
    }
}

/// Writes the dump of the first pages of `pdf_path`; `palavras(ctx, texto, saida)` gives a page's
/// words in dump order, `y` a word's vertical position.
template <class Palavra, class Palavras, class Y>
void gravar_dump(const std::string& pdf_path, const std::string& output_path,
                 std::optional<int> paginas, int flags, Palavras palavras, Y y) {
    conferir_paginas(paginas);
    const documento doc(pdf_path);
    const int n = paginas_do_dump(doc.paginas(), paginas);
    arquivo_dump arquivo_saida(output_path);
    std::string bloco;
    std::vector<Palavra> ps;
    for (int i = 0; i < n; ++i) {
        bloco.clear();
        anexar_cabecalho(bloco, i + 1);
        arquivo_saida.escrever(bloco);
        palavras(doc.contexto(), *doc.texto(i, flags), ps);
        bloco.clear();
        anexar_palavras(bloco, ps, y);
        arquivo_saida.escrever(bloco);
    }
    arquivo_saida.fechar();
}

}  // namespace

void dump_texto_layout(const std::string& pdf_path, const std::string& output_path,
                       std::optional<int> paginas) {
    rascunho_layout rascunho;
    gravar_dump<palavra_layout>(
        pdf_path, output_path, paginas, OPCOES_LAYOUT,
        [&rascunho](fz_context* ctx, const fz_stext_page& t, std::vector<palavra_layout>& ps) {
            caracteres_da_pagina(ctx, t, rascunho.caracteres);
            formar_palavras(rascunho);
            ps.swap(rascunho.palavras);
        },
        [](const palavra_layout& p) { return p.top; });
    saida::imprimir("  -> Dump gravado em: " + output_path);
}

void dump_texto_bruto_mupdf(const std::string& pdf_path, const std::string& output_path,
                            std::optional<int> paginas) {
    gravar_dump<palavra_mupdf>(
        pdf_path, output_path, paginas, OPCOES_MUPDF,
        [](fz_context*, const fz_stext_page& t, std::vector<palavra_mupdf>& ps) {
            palavras_da_pagina(t, ps);
            ordenar_dump_mupdf(ps);
        },
        [](const palavra_mupdf& p) { return p.y0; });
    saida::imprimir("  -> Dump MuPDF gravado em: " + output_path);
}

}  // namespace velmora::pdf_utils
