/*
 * Takes one input from its path to a written result and returns everything learned on the way as a
 * single value. The caller first builds a context from the rate table, may then add the remembered
 * decisions and name their workbook, and can pass the same context to many inputs, since
 * processing only reads it. Within one input the order matters: sums and reconciliation read the
 * extracted records before matching takes those rows over, and the counts wait until decisions and
 * OCR marks have changed the matched table. Provenance is put together last, just before writing,
 * because it needs the finished extraction facts and the input's digest.
 */
#include "execucao/entrada.h"

#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <utility>

#include "base/arquivos.h"
#include "base/caminhos.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/sha256.h"
#include "base/texto.h"
#include "extracao/origem.h"
#include "planilhas/leitor_planilha.h"

namespace velmora::entrada {

namespace {

// The facts of the extraction that "Informações" shows beside the fixed ones.
const std::string ITEM_PAGINAS_OCR = "Páginas lidas por OCR";
const std::string ITEM_SEM_TEXTO = "Caracteres sem correspondência de texto no PDF";
const std::string ITEM_REPARADO = "PDF reparado";
// The sheet's own name: the row says what it lists.
const std::string& ITEM_FORA = origem::ABA_FORA;

// Relies on the extraction facts already copied into `r`; from `lido` it reads only the type and
// page count, so it can run after the tables of `lido` have been moved out. An extra row appears
// only when its fact is present, so an ordinary input adds none.
resultado::procedencia procedencia_de(const resultado_entrada& r, const resultado_tabela& lido,
                                      const contexto& ctx, std::string sha256_entrada) {
    resultado::procedencia o;
    o.arquivo_entrada = texto::seguro(texto::nome_arquivo(r.caminho));
    o.sha256_entrada = std::move(sha256_entrada);
    o.tipo = resultado::nome_do_tipo(lido.tipo_pdf);
    o.paginas = lido.paginas;
    if (r.paginas_ocr > 0)
        o.extras.push_back({ITEM_PAGINAS_OCR, std::to_string(r.paginas_ocr) + " de " +
                                                  std::to_string(r.paginas.value_or(0))});
    if (r.caracteres_sem_texto > 0)
        o.extras.push_back({ITEM_SEM_TEXTO, std::to_string(r.caracteres_sem_texto) +
                                                " (confira nomes e serviços)"});
    if (r.pdf_reparado) o.extras.push_back({ITEM_REPARADO, pipeline::PDF_REPARADO});
    if (r.fora.lancamentos > 0)
        o.extras.push_back({ITEM_FORA, std::to_string(r.fora.lancamentos) + " lançamento(s), R$ " +
                                           numeros::formatar_br(r.fora.soma)});
    o.tabela_percentuais = ctx.nome_percentuais;
    o.sha256_tabela = ctx.sha256_percentuais;
    o.correspondencias = ctx.nome_correspondencias;
    o.sha256_correspondencias = ctx.sha256_correspondencias;
    o.processado_em = resultado::data_hora_local();
    return o;
}

}  // namespace

// Leaves the remembered decisions and their workbook's name and digest empty; the caller fills
// them in afterwards.
contexto ler_contexto(const std::string& pct_path) {
    contexto c;
    c.percentuais = leitor_planilha::ler_tabela(pct_path);
    c.sha256_percentuais = sha256::de_arquivo(pct_path);
    c.nome_percentuais = texto::nome_arquivo(pct_path);
    return c;
}

void identificar_correspondencias(contexto& ctx, const std::string& caminho) {
    // Cleared first, so that a context used before does not keep the name or digest of an earlier
    // workbook when this one is absent.
    ctx.nome_correspondencias.clear();
    ctx.sha256_correspondencias.clear();
    std::error_code ec;
    // With the error_code overload a failed lookup gives false instead of throwing, and is treated
    // like an absent file.
    if (!std::filesystem::is_regular_file(caminhos::de_utf8(caminho), ec)) return;
    try {
        // The digest comes before the name: if it throws, the name is still empty, and the two are
        // set together or not at all.
        ctx.sha256_correspondencias = sha256::de_arquivo(caminho);
        ctx.nome_correspondencias = texto::nome_arquivo(caminho);
    } catch (const erro&) {
        ctx.sha256_correspondencias.clear();
    }
}

bool e_planilha(const std::string& caminho) {
    const std::string nome = texto::nome_arquivo(caminho);
    const std::size_t ponto = nome.find_last_of('.');
    // A dot in first position starts a hidden file's name, not a suffix: ".xlsx" alone is no
    // spreadsheet, while "a.b.XLSX" is cut to ".XLSX" and accepted.
    if (ponto == std::string::npos || ponto == 0) return false;
    std::string sufixo = nome.substr(ponto);
    for (char& c : sufixo)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sufixo == ".xlsx" || sufixo == ".xls";
}

resultado_entrada processar(const std::string& caminho, const contexto& ctx, const opcoes& o) {
    resultado_entrada r;
    r.caminho = caminho;
    r.planilha = e_planilha(caminho);
    // The input's digest is taken beside its reading, off the way of the result.
    // NOTE: only of a regular file: opening a FIFO would block that thread, and the reading
    // refuses anything else anyway.
    std::future<std::string> sha =
        arquivos::impedimento(caminho).empty()
            ? std::async(std::launch::async, sha256::de_arquivo, caminho)
            : std::async(std::launch::deferred, sha256::de_arquivo, caminho);
    // If the reading throws, a deferred digest is never computed, while one already started is
    // waited for when `sha` is destroyed, so the error leaves only after that thread ends.
    resultado_tabela lido = r.planilha
                                ? pipeline::processar_excel(caminho)
                                : pipeline::processar_pdf(caminho, false, std::nullopt, false,
                                                          o.paginas, o.pasta_resultados);
    r.registros = lido.registros.n_linhas();
    r.paginas = lido.paginas;
    r.paginas_ocr = lido.paginas_ocr;
    r.caracteres_sem_texto = lido.caracteres_sem_texto;
    r.pdf_reparado = lido.pdf_reparado;
    // Adds 1 for each contribution that has no date and is not a printed total.
    for (const contribuicao& c : lido.contribuicoes) r.sem_data += !c.total_impresso && !c.data;
    for (const fora_do_calculo& f : lido.fora) {
        // Counted before the filter below, so printed totals and rows without a value are in the
        // count but not in the sums.
        ++r.fora.lancamentos;
        if (!f.pagamento() || !f.valor) continue;
        r.fora.soma += *f.valor;
        // The two partial sums are shares of `soma`, not additions to it: 100.00 to an individual,
        // 50.00 without a supplier and 25.00 for another reason give 175.00, 100.00 and 50.00.
        if (f.motivo == motivo_fora::pessoa_fisica) r.fora.pessoa_fisica += *f.valor;
        if (f.motivo == motivo_fora::sem_credor || f.motivo == motivo_fora::linha_sem_credor)
            r.fora.sem_credor += *f.valor;
    }
    r.fora.soma = numeros::arredondar2(r.fora.soma);
    r.fora.pessoa_fisica = numeros::arredondar2(r.fora.pessoa_fisica);
    r.fora.sem_credor = numeros::arredondar2(r.fora.sem_credor);
    r.cabecalhos_ilegiveis = lido.cabecalhos_ilegiveis;
    if (lido.geral) {
        // Every payment read against the grand total: the records' and those no record took.
        double lido_total = r.fora.soma;
        // Without a value column only the payments outside the calculation are summed; a cell that
        // gives no number counts as zero.
        if (const auto c = lido.registros.coluna(COL_VALOR))
            for (const auto& l : lido.registros.linhas) lido_total += numero(l[*c]).value_or(0.0);
        // Both totals are set together, so testing the printed one is enough before dereferencing
        // either.
        r.total_geral_impresso = numeros::arredondar2(lido.geral->valor);
        r.total_geral_lido = numeros::arredondar2(lido_total);
    }
    // Runs on the calling thread, so an exception thrown by the callback ends this input before
    // matching.
    if (o.extraida) o.extraida(r);

    resultado::conteudo& c = r.conteudo;
    c.entrada = caminho;
    c.nome_arquivo = o.nome_planilha;
    c.pasta = o.pasta_resultados;
    // Has to come before the join below, which moves the records away.
    c.conferencia = conferencia::construir_conferencia(lido.registros, lido.totais_pdf);
    if (r.total_geral_impresso)
        conferencia::acrescentar_total_geral(c.conferencia, *r.total_geral_lido,
                                             *r.total_geral_impresso);
    // Nothing else reads the records table: matching takes its rows over, so that a large
    // input's records are not held twice.
    c.casada = fuzzy::fuzzy_join(std::move(lido.registros), ctx.percentuais, COL_SERVICO);
    r.registradas_aplicadas = correspondencias::aplicar(c.casada, ctx.percentuais, ctx.registradas);
    // After every note of matching is written, so that the OCR mark comes last.
    r.marcados = marcas_ocr::marcar(c.casada, lido.contribuicoes, lido.paginas_lidas_por_ocr,
                                    lido.empresas_sem_cnpj);
    // Counted after the decisions and the marks, because marking can still flag a row for review
    // when its CNPJ fails.
    r.correspondencia = fuzzy::contar(c.casada);
    r.conferencia = conferencia::contar(c.conferencia);
    // Moved only now, since the marking above still reads these tables.
    c.empresas_sem_cnpj = std::move(lido.empresas_sem_cnpj);
    c.contribuicoes = std::move(lido.contribuicoes);
    c.fora = std::move(lido.fora);
    // Waits for the digest and rethrows its failure here, before the writer is called.
    c.origem = procedencia_de(r, lido, ctx, sha.get());

    if (o.manter_tabelas) {
        r.gravado = resultado::gravar_resultado(c);
    } else {
        // The tables go with the writer, sheet by sheet; the rest stays for the caller.
        resultado::conteudo escrito = std::move(c);
        // A moved-from value has unspecified contents, so it is reset before the light fields are
        // copied back; the copies must be made before `escrito` is given to the writer.
        c = {};
        c.entrada = escrito.entrada;
        c.nome_arquivo = escrito.nome_arquivo;
        c.pasta = escrito.pasta;
        c.empresas_sem_cnpj = escrito.empresas_sem_cnpj;
        c.origem = escrito.origem;
        r.gravado = resultado::gravar_resultado(std::move(escrito));
    }
    return r;
}

}  // namespace velmora::entrada
