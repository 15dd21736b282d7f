#include "resultado/resultado.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

#include "base/pastas.h"
#include "base/texto.h"
#include "base/versao.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/marcas_ocr.h"
#include "extracao/origem.h"
#include "resultado/conferencia.h"
#include "resultado/mensal.h"
#include "resultado/resumo_darf.h"

namespace velmora::resultado {

namespace {

// The summary's note on each record of a supplier whose total does not agree.
const std::string OBS_DIVERGENTE = "Total do fornecedor não confere";

// "{stem}_irrf.xlsx" and its summary "{stem}_resumo.pdf".
const std::string SUFIXO = "_irrf";
const std::string EXTENSAO = ".xlsx";
const std::string SUFIXO_RESUMO = "_resumo";

// The columns of "Informações" and its items, in order.
const std::string COL_ITEM = "ITEM";
const std::string COL_VALOR_ITEM = "VALOR";
const std::string ITEM_ARQUIVO = "Arquivo de entrada";
const std::string ITEM_SHA_ENTRADA = "SHA-256 da entrada";
const std::string ITEM_TIPO = "Tipo";
const std::string ITEM_PAGINAS = "Páginas";
const std::string ITEM_TABELA = "Tabela de percentuais";
const std::string ITEM_SHA_TABELA = "SHA-256 da tabela";
const std::string ITEM_CORRESPONDENCIAS = "Correspondências registradas";
const std::string ITEM_SHA_CORRESPONDENCIAS = "SHA-256 das correspondências";
const std::string ITEM_PROCESSADO = "Processado em";
const std::string ITEM_VERSAO = "Versão do Velmora";
const std::string ITEM_REGISTROS = "Registros";
const std::string ITEM_IRRF = "IRRF total";
const std::string AUTOR = "Velmora";
// The records to review up to which the summary (about 200 pages) is made beside the
// workbook: beyond, the two at once would raise a large input's peak memory.
constexpr std::size_t REVISOES_EM_PARALELO = 5000;

bool celula_vazia(const celula& c) {
    if (vazia(c)) return true;
    const auto* s = std::get_if<texto_compartilhado>(&c);
    return s && s->empty();
}

// The note of a supplier without a CNPJ, given the note its row has: "Empresa sem CNPJ" in
// place of matching's, beside a decision's ("Empresa sem CNPJ; Correspondência registrada em
// …"), and what OCR read still marked.
std::string nota_sem_cnpj(const std::string& anterior) {
    if (correspondencias::decidido(anterior)) {
        if (anterior.starts_with(OBS_SEM_CNPJ)) return anterior;
        return OBS_SEM_CNPJ + correspondencias::SEPARADOR_SEM_CNPJ + anterior;
    }
    return marcas_ocr::manter_marca(OBS_SEM_CNPJ, anterior);
}

// Suppliers printed without a tax id carry a synthetic CNPJ through extraction and
// reconciliation; the workbook shows them with an empty CNPJ and, on IRRF, a note.
void tratar_sem_cnpj(tabela& t, const std::set<std::string>& sinteticos, bool anotar) {
    const auto c_cnpj = t.coluna(COL_CNPJ);
    if (!c_cnpj) return;
    const std::size_t c_obs = anotar ? t.garantir_coluna(fuzzy::COL_OBSERVACAO) : 0;
    for (auto& linha : t.linhas) {
        const auto* cnpj = std::get_if<texto_compartilhado>(&linha[*c_cnpj]);
        if (!cnpj || !sinteticos.count(cnpj->str())) continue;
        linha[*c_cnpj] = std::string();
        // NOTE: the note replaces matching's, but a record read by OCR stays marked so.
        if (anotar) linha[c_obs] = nota_sem_cnpj(texto_de(linha[c_obs]));
    }
}

void formatar_coluna(xlsx::aba& a, std::string_view titulo, const char* formato) {
    if (const auto c = a.coluna(titulo)) a.formato_coluna[*c] = formato;
}

void preencher_linha(xlsx::aba& a, std::size_t linha, std::uint32_t cor) {
    a.preenchimento_linha[linha] = cor;
}

}  // namespace

void formatar_aba_irrf(xlsx::aba& a, std::size_t n_linhas) {
    formatar_coluna(a, fuzzy::COL_SIMILARIDADE, "0.0");
    formatar_coluna(a, fuzzy::COL_PERCENTUAL, "0.00%");
    formatar_coluna(a, COL_VALOR, "#,##0.00");
    formatar_coluna(a, fuzzy::COL_IRRF, "#,##0.00");
    if (const auto c = a.coluna(fuzzy::COL_SERVICO_CANONICO)) {
        const auto revisao = a.coluna(fuzzy::COL_REVISAO);
        for (std::size_t l = 1; l <= n_linhas; ++l) {
            if (celula_vazia(a.em(l, *c))) {
                preencher_linha(a, l, VERMELHO);
            } else if (revisao) {
                // A canonical service that the rate table flags (two possible DARF codes,
                // a tax that may not apply) still needs a person to decide.
                const auto* r = std::get_if<texto_compartilhado>(&a.em(l, *revisao));
                if (r && *r == fuzzy::REVISAR) preencher_linha(a, l, LARANJA);
            }
        }
    }
    xlsx::ajustar_larguras(a);
    xlsx::preparar_impressao(a);
}

void formatar_aba_conferencia(xlsx::aba& a, std::size_t n_linhas) {
    for (const auto* titulo : {&conferencia::COL_TOTAL_EXTRAIDO, &conferencia::COL_TOTAL_PDF,
                               &conferencia::COL_DIFERENCA})
        formatar_coluna(a, *titulo, "#,##0.00");
    if (const auto c = a.coluna(conferencia::COL_STATUS)) {
        for (std::size_t l = 1; l <= n_linhas; ++l) {
            const auto* s = std::get_if<texto_compartilhado>(&a.em(l, *c));
            if (!s) continue;
            if (*s == conferencia::STATUS_OK)
                preencher_linha(a, l, VERDE);
            else if (*s == conferencia::STATUS_DIVERGENTE)
                preencher_linha(a, l, VERMELHO);
            else if (*s == conferencia::STATUS_SEM_TOTAL)
                preencher_linha(a, l, AMARELO);
        }
    }
    xlsx::ajustar_larguras(a);
    xlsx::preparar_impressao(a);
    // The grand total closes the table, bold, outside the filter: sorting the suppliers
    // never moves it.
    const auto c_empresa = a.coluna(COL_EMPRESA), c_cnpj = a.coluna(COL_CNPJ);
    if (n_linhas > 0 && c_empresa && c_cnpj &&
        texto_de(a.em(n_linhas, *c_empresa)) == conferencia::TOTAL_GERAL &&
        texto_de(a.em(n_linhas, *c_cnpj)).empty()) {
        for (std::size_t c = 0; c < a.n_colunas(); ++c) a.formato_de(n_linhas, c).negrito = true;
        if (a.impressao.filtro) a.impressao.filtro->ultima_linha = n_linhas - 1;
    }
}

xlsx::aba aba_informacoes(const procedencia& o, std::size_t registros, double irrf_total) {
    xlsx::aba a;
    a.nome = ABA_INFORMACOES;
    a.celulas.push_back({COL_ITEM, COL_VALOR_ITEM});
    auto texto = [](const std::string& v) { return v.empty() ? celula{} : celula{v}; };
    a.celulas.push_back({ITEM_ARQUIVO, texto(o.arquivo_entrada)});
    a.celulas.push_back({ITEM_SHA_ENTRADA, texto(o.sha256_entrada)});
    a.celulas.push_back({ITEM_TIPO, texto(o.tipo)});
    if (o.paginas) a.celulas.push_back({ITEM_PAGINAS, static_cast<std::int64_t>(*o.paginas)});
    a.celulas.push_back({ITEM_TABELA, texto(o.tabela_percentuais)});
    a.celulas.push_back({ITEM_SHA_TABELA, texto(o.sha256_tabela)});
    if (!o.correspondencias.empty()) {
        a.celulas.push_back({ITEM_CORRESPONDENCIAS, texto(o.correspondencias)});
        a.celulas.push_back({ITEM_SHA_CORRESPONDENCIAS, texto(o.sha256_correspondencias)});
    }
    a.celulas.push_back({ITEM_PROCESSADO, texto(o.processado_em)});
    a.celulas.push_back({ITEM_VERSAO, std::string(VERSAO)});
    a.celulas.push_back({ITEM_REGISTROS, static_cast<std::int64_t>(registros)});
    a.celulas.push_back({ITEM_IRRF, irrf_total});
    a.formato_de(a.celulas.size() - 1, 1).numero = "#,##0.00";
    for (const auto& [item, valor] : o.extras) a.celulas.push_back({item, texto(valor)});
    xlsx::ajustar_larguras(a);
    xlsx::preparar_impressao(a);
    return a;
}

procedencia procedencia_de(const tabela& t) {
    procedencia o;
    const auto c_item = t.coluna(COL_ITEM), c_valor = t.coluna(COL_VALOR_ITEM);
    if (!c_item || !c_valor) return o;
    for (const auto& l : t.linhas) {
        const std::string item = *c_item < l.size() ? texto_de(l[*c_item]) : std::string();
        const celula valor = *c_valor < l.size() ? l[*c_valor] : celula{};
        const std::string v = vazia(valor) ? std::string() : texto_de(valor);
        if (item.empty()) continue;
        if (item == ITEM_ARQUIVO)
            o.arquivo_entrada = v;
        else if (item == ITEM_SHA_ENTRADA)
            o.sha256_entrada = v;
        else if (item == ITEM_TIPO)
            o.tipo = v;
        else if (item == ITEM_PAGINAS) {
            const auto n = numero(valor);
            if (n && *n >= 0) o.paginas = static_cast<std::size_t>(*n);
        } else if (item == ITEM_TABELA)
            o.tabela_percentuais = v;
        else if (item == ITEM_SHA_TABELA)
            o.sha256_tabela = v;
        else if (item == ITEM_CORRESPONDENCIAS)
            o.correspondencias = v;
        else if (item == ITEM_SHA_CORRESPONDENCIAS)
            o.sha256_correspondencias = v;
        else if (item == ITEM_PROCESSADO)
            o.processado_em = v;
        else if (item != ITEM_VERSAO && item != ITEM_REGISTROS && item != ITEM_IRRF)
            o.extras.emplace_back(item, v);
    }
    return o;
}

std::string data_hora_local() {
    const std::time_t agora = std::time(nullptr);
    std::tm t{};
    localtime_r(&agora, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string nome_unico(const std::string& caminho, const std::set<std::string>& usados) {
    const std::string radical = texto::radical(caminho);
    std::string nome = radical + SUFIXO + EXTENSAO;
    for (int k = 2; usados.count(nome); ++k)
        nome = radical + SUFIXO + "_" + std::to_string(k) + EXTENSAO;
    return nome;
}

bool e_nome_de_resultado(const std::string& nome) {
    return nome.size() > EXTENSAO.size() && nome.ends_with(EXTENSAO) &&
           nome.find(SUFIXO) != std::string::npos && nome.find('/') == std::string::npos;
}

std::string nome_do_resumo(const std::string& nome_planilha) {
    std::string s = nome_planilha;
    if (s.ends_with(EXTENSAO)) s.resize(s.size() - EXTENSAO.size());
    const auto i = s.rfind(SUFIXO);
    if (i == std::string::npos)
        s += SUFIXO_RESUMO;
    else
        s.replace(i, SUFIXO.size(), SUFIXO_RESUMO);
    return s + ".pdf";
}

memoria_pdf::memoria_calculo montar_memoria(const conteudo& c) {
    const tabela& m = c.casada;
    const tabela& conf = c.conferencia;
    const std::set<std::string>& sem_cnpj = c.empresas_sem_cnpj;
    memoria_pdf::memoria_calculo r;
    r.origem = c.origem;
    r.resumo = resumo_darf::resumir(m);
    r.mensal = mensal::resumir(m, c.contribuicoes);
    r.fora = c.fora;
    auto texto_em = [](const std::vector<celula>& l, std::optional<std::size_t> c) {
        return c && *c < l.size() ? texto_de(l[*c]) : std::string();
    };
    // A text cell's own text, shared; anything else by its text form.
    auto compartilhado_em = [&](const std::vector<celula>& l,
                                std::optional<std::size_t> c) -> texto_compartilhado {
        if (c && *c < l.size())
            if (const auto* s = velmora::texto_em(l[*c])) return *s;
        return texto_em(l, c);
    };
    auto numero_em = [](const std::vector<celula>& l, std::optional<std::size_t> c) {
        return c && *c < l.size() ? numero(l[*c]) : std::nullopt;
    };
    auto sintetico = [&](const std::string& cnpj) { return sem_cnpj.count(cnpj) != 0; };

    const auto c_status = conf.coluna(conferencia::COL_STATUS);
    const auto c_empresa = conf.coluna(COL_EMPRESA), c_cnpj = conf.coluna(COL_CNPJ);
    const conferencia::contagens n = conferencia::contar(conf);
    r.ok = n.ok;
    r.divergentes = n.divergentes;
    r.sem_total = n.sem_total;
    const auto geral = conferencia::linha_do_total_geral(conf);
    if (geral) {
        const auto& l = conf.linhas[*geral];
        r.total_geral = memoria_pdf::conferencia_geral{
            numero_em(l, conf.coluna(conferencia::COL_TOTAL_EXTRAIDO)).value_or(0.0),
            numero_em(l, conf.coluna(conferencia::COL_TOTAL_PDF)).value_or(0.0),
            numero_em(l, conf.coluna(conferencia::COL_DIFERENCA)).value_or(0.0), n.total_geral};
    }
    // The suppliers whose totals do not agree: each of their records is listed to review.
    std::set<std::pair<std::string, std::string>> divergentes;
    for (std::size_t i = 0; i < conf.linhas.size(); ++i) {
        const auto& l = conf.linhas[i];
        if (texto_em(l, c_status) != conferencia::STATUS_DIVERGENTE || (geral && i == *geral))
            continue;
        const std::string cnpj = texto_em(l, c_cnpj);
        divergentes.emplace(texto_em(l, c_empresa), cnpj);
        r.divergencias.push_back({texto_em(l, c_empresa), sintetico(cnpj) ? std::string() : cnpj,
                                  numero_em(l, conf.coluna(conferencia::COL_TOTAL_EXTRAIDO)),
                                  numero_em(l, conf.coluna(conferencia::COL_TOTAL_PDF)),
                                  numero_em(l, conf.coluna(conferencia::COL_DIFERENCA))});
    }

    const auto c_canonico = m.coluna(fuzzy::COL_SERVICO_CANONICO);
    const auto c_revisao = m.coluna(fuzzy::COL_REVISAO);
    const auto m_empresa = m.coluna(COL_EMPRESA), m_cnpj = m.coluna(COL_CNPJ);
    const auto c_servico = m.coluna(COL_SERVICO), c_valor = m.coluna(COL_VALOR);
    const auto c_obs = m.coluna(fuzzy::COL_OBSERVACAO);
    // A supplier without a CNPJ: a synthetic one while it is processed, an empty cell once
    // the workbook is written (a review writes it again from there).
    auto sem_cnpj_em = [&](const std::vector<celula>& l) {
        const std::string cnpj = texto_em(l, m_cnpj);
        return cnpj.empty() || sintetico(cnpj);
    };
    auto divergente = [&](const std::vector<celula>& l) {
        return !divergentes.empty() &&
               divergentes.count({texto_em(l, m_empresa), texto_em(l, m_cnpj)}) != 0;
    };
    auto a_revisar = [&](const std::vector<celula>& l) {
        return texto_em(l, c_canonico).empty() || texto_em(l, c_revisao) == fuzzy::REVISAR ||
               sem_cnpj_em(l) || divergente(l);
    };
    // Counted first: a list grown by doubling would hold up to twice the room it needs.
    r.revisoes.reserve(
        static_cast<std::size_t>(std::count_if(m.linhas.begin(), m.linhas.end(), a_revisar)));
    for (const auto& l : m.linhas) {
        if (!a_revisar(l)) continue;
        // The note is the workbook's: a supplier without a CNPJ shows as such there too.
        texto_compartilhado obs = sintetico(texto_em(l, m_cnpj))
                                      ? texto_compartilhado(nota_sem_cnpj(texto_em(l, c_obs)))
                                      : compartilhado_em(l, c_obs);
        // Why it is listed comes first.
        if (divergente(l))
            obs = obs.empty() ? texto_compartilhado(OBS_DIVERGENTE)
                              : texto_compartilhado(OBS_DIVERGENTE + "; " + obs.str());
        r.revisoes.push_back({compartilhado_em(l, m_empresa), compartilhado_em(l, c_servico),
                              numero_em(l, c_valor), std::move(obs)});
    }
    for (const auto& l : m.linhas) {
        const std::string nota =
            sintetico(texto_em(l, m_cnpj)) ? nota_sem_cnpj(texto_em(l, c_obs)) : texto_em(l, c_obs);
        if (!correspondencias::decidido(nota)) continue;
        r.decididos.push_back({compartilhado_em(l, m_empresa), compartilhado_em(l, c_servico),
                               compartilhado_em(l, c_canonico), numero_em(l, c_valor),
                               texto_compartilhado(nota)});
    }
    return r;
}

namespace {

std::string nome_de(const conteudo& c) {
    return c.nome_arquivo.empty() ? texto::radical(c.entrada) + SUFIXO + EXTENSAO : c.nome_arquivo;
}

// The workbook and its summary show one provenance: the defaults are settled here once.
void completar_origem(conteudo& c) {
    if (c.origem.arquivo_entrada.empty()) c.origem.arquivo_entrada = texto::nome_arquivo(c.entrada);
    if (c.origem.processado_em.empty()) c.origem.processado_em = data_hora_local();
}

// The result workbook; `antes_de_substituir` runs when it is complete, before it replaces an
// earlier one (see xlsx::salvar).
std::string salvar_resultado_e(conteudo c, const resumo_darf::resumo& resumo,
                               const mensal::resumo& por_mes,
                               const std::function<void()>& antes_de_substituir) {
    if (!c.empresas_sem_cnpj.empty()) {
        tratar_sem_cnpj(c.casada, c.empresas_sem_cnpj, true);
        tratar_sem_cnpj(c.conferencia, c.empresas_sem_cnpj, false);
    }
    pastas::garantir(c.pasta);
    const std::string caminho = c.pasta + "/" + nome_de(c);
    completar_origem(c);

    // The sheets in order, "Informações" last. Each is built when its turn comes, from the
    // table handed over (not copied), and goes once written: a large input's records are
    // held as one sheet at a time.
    const std::vector<std::function<xlsx::aba()>> abas = {
        [&] {
            const std::size_t n = c.casada.n_linhas();
            xlsx::aba a = xlsx::aba_de_tabela(ABA_IRRF, std::move(c.casada));
            formatar_aba_irrf(a, n);
            return a;
        },
        [&] {
            const std::size_t n = c.conferencia.n_linhas();
            xlsx::aba a = xlsx::aba_de_tabela(ABA_CONFERENCIA, std::move(c.conferencia));
            formatar_aba_conferencia(a, n);
            return a;
        },
        [&] { return resumo_darf::aba_resumo(resumo); },
        [&] { return mensal::aba_mensal(por_mes); },
        [&] { return origem::aba_origem(std::move(c.contribuicoes), c.empresas_sem_cnpj); },
        [&] { return origem::aba_fora(c.fora); },
        [&] { return aba_informacoes(c.origem, resumo.registros, resumo.irrf); },
    };

    xlsx::propriedades props;
    props.titulo = "Cálculo do IRRF — " + c.origem.arquivo_entrada;
    props.autor = AUTOR;
    props.assunto = "IRRF retido na fonte";
    // Written beside the target and moved over it when complete: a failure, or the program
    // closed mid-write, leaves any earlier workbook of that name as it was.
    xlsx::salvar(caminho, abas, props, antes_de_substituir);
    return caminho;
}

}  // namespace

std::string salvar_resultado(conteudo c) {
    // Before synthetic CNPJs are blanked: payments find their records by them.
    const resumo_darf::resumo resumo = resumo_darf::resumir(c.casada);
    const mensal::resumo por_mes = mensal::resumir(c.casada, c.contribuicoes);
    return salvar_resultado_e(std::move(c), resumo, por_mes, {});
}

gravacao gravar_resultado(conteudo c) {
    completar_origem(c);
    const std::string nome = nome_de(c);
    const std::string pasta = c.pasta;
    // The summary's content is taken from the tables first; the PDF is made once the new
    // workbook is complete under its temporary name, before it replaces an earlier one: what
    // can fail in making it then fails before anything is replaced, and the large tables are
    // gone by then (a report of 300,000 records does not hold both at once).
    memoria_pdf::memoria_calculo memoria = montar_memoria(c);
    std::string pdf;
    // A summary of ordinary size is made beside the workbook's writing, on a thread of its
    // own: it reads only `memoria`, which nothing changes until both are done. A long one
    // (its MuPDF document takes some 16 KB a page) waits for the tables to be gone.
    std::future<std::string> paralelo;
    if (memoria.revisoes.size() <= REVISOES_EM_PARALELO)
        paralelo =
            std::async(std::launch::async, [&memoria] { return memoria_pdf::gerar(memoria); });
    gravacao g;
    g.planilha = salvar_resultado_e(std::move(c), memoria.resumo, memoria.mensal, [&] {
        pdf = paralelo.valid() ? paralelo.get() : memoria_pdf::gerar(memoria);
    });
    g.totais = std::move(memoria.resumo);
    g.mensal = std::move(memoria.mensal);
    g.resumo = pasta + "/" + nome_do_resumo(nome);
    memoria_pdf::gravar(g.resumo, pdf);
    return g;
}

}  // namespace velmora::resultado
