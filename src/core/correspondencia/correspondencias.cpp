#include "correspondencia/correspondencias.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/caminhos.h"
#include "base/datas.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/texto.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/gerar_percentuais.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::correspondencias {

namespace {

namespace fs = std::filesystem;
namespace pct = gerar_percentuais;
namespace ch = std::chrono;

// The seven columns of a match, in the order matching adds them.
const std::array<const std::string*, 7> COLUNAS_CASADAS{
    &fuzzy::COL_SERVICO_CANONICO, &fuzzy::COL_SIMILARIDADE, &fuzzy::COL_PERCENTUAL,
    &fuzzy::COL_CODIGO_DARF,      &fuzzy::COL_IRRF,         &fuzzy::COL_REVISAO,
    &fuzzy::COL_OBSERVACAO};

// A missing column and a row too short to reach it both read as the missing cell, so callers need
// no bounds check. The reference points into the row and lasts until that row is resized.
const celula& celula_em(const std::vector<celula>& linha, std::optional<std::size_t> coluna) {
    static const celula FALTANTE;
    return coluna && *coluna < linha.size() ? linha[*coluna] : FALTANTE;
}

// A cell as matching reads a service text: text unchanged, anything else by its text form.
std::string texto_servico(const celula& c) {
    if (const auto* s = std::get_if<texto_compartilhado>(&c)) return s->str();
    return texto_de(c);
}

std::string entre_aspas(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// A date cell, a number that is a day's serial, or "15/03/2026" as a user may type a day in a
// cell that is not formatted as a date.
std::optional<data_hora> data_da_celula(const celula& c) {
    if (const auto* d = std::get_if<data_hora>(&c)) return datas::dia(d->serial);
    if (const auto v = numero(c)) return datas::dia(*v);
    if (const auto* s = std::get_if<texto_compartilhado>(&c)) return datas::ler_br(*s);
    return std::nullopt;
}

// The workbook's table as read, with the places of its columns.
struct planilha_lida {
    tabela t;
    std::size_t servico = 0, canonico = 0;
    std::optional<std::size_t> data, cnpj, empresa, decidido_por, revisado;
};

std::string texto_da_celula(const celula& c) {
    return vazia(c) ? std::string() : texto::aparar(texto_servico(c));
}

// The key a workbook row is kept under; nullopt for a row that decides nothing.
std::optional<chave> chave_da_linha(const planilha_lida& p, const std::vector<celula>& l) {
    const celula& servico = celula_em(l, p.servico);
    if (vazia(servico)) return std::nullopt;
    const std::string texto_servico_lido = texto_servico(servico);
    if (e_marcador(texto_servico_lido)) return std::nullopt;
    return chave{fuzzy::normalizar(texto_servico_lido), texto_da_celula(celula_em(l, p.cnpj))};
}

planilha_lida ler_planilha(const std::string& caminho) {
    planilha_lida p;
    p.t = leitor_planilha::ler_tabela(caminho);
    for (const std::string* col : {&COL_SERVICO, &COL_CANONICO})
        if (!p.t.coluna(*col))
            throw erro("A planilha de correspondências '" + caminho + "' não tem a coluna " +
                       entre_aspas(*col) + ".");
    p.servico = *p.t.coluna(COL_SERVICO);
    p.canonico = *p.t.coluna(COL_CANONICO);
    p.data = p.t.coluna(COL_DATA);
    p.cnpj = p.t.coluna(COL_CNPJ);
    p.empresa = p.t.coluna(COL_EMPRESA);
    p.decidido_por = p.t.coluna(COL_DECIDIDO_POR);
    p.revisado = p.t.coluna(COL_REVISADO);
    return p;
}

// Beside the damaged workbook: "correspondencias.danificado.xlsx", then "_2", "_3"... so
// that an earlier damaged copy is not lost either.
std::string guardar_danificado(const std::string& caminho) {
    const fs::path original = caminhos::de_utf8(caminho);
    const std::string radical = caminhos::utf8(original.stem()) + SUFIXO_DANIFICADO;
    const std::string extensao = caminhos::utf8(original.extension());
    fs::path destino = original.parent_path() / caminhos::de_utf8(radical + extensao);
    std::error_code ec;
    // The search for a free name comes before the rename because a POSIX rename silently replaces
    // an existing file. If exists itself fails it returns false, the loop ends and the rename
    // reports the trouble.
    for (int k = 2; fs::exists(destino, ec); ++k)
        destino = original.parent_path() /
                  caminhos::de_utf8(radical + "_" + std::to_string(k) + extensao);
    fs::rename(original, destino, ec);
    if (ec)
        throw erro("A planilha de correspondências '" + caminho +
                   "' está danificada e não pôde ser guardada como '" + caminhos::utf8(destino) +
                   "': " + ec.message() + ".");
    return caminhos::utf8(destino);
}

}  // namespace

// "dados/taxas.xlsx" gives "dados/correspondencias.xlsx"; a bare file name gives a path relative
// to the current folder.
std::string caminho_padrao(const std::string& pct_path) {
    return caminhos::utf8(caminhos::de_utf8(pct_path).parent_path() / ARQUIVO);
}

const decisao* registro::para(const std::string& forma, const std::string& fornecedor) const {
    if (!fornecedor.empty())
        if (const decisao* d = decisoes.procurar({forma, fornecedor})) return d;
    return decisoes.procurar({forma, std::string()});
}

std::string chave_fornecedor(std::string_view cnpj, std::string_view empresa) {
    std::string c = texto::aparar(cnpj);
    if (!c.empty()) return c;
    return PREFIXO_SEM_CNPJ + texto::aparar(texto::colapsar(empresa));
}

bool e_marcador(std::string_view servico) {
    static const std::string SEM_DESCRICAO_FORMA = fuzzy::normalizar(SEM_DESCRICAO);
    const std::string forma = fuzzy::normalizar(servico);
    return forma.empty() || forma == SEM_DESCRICAO_FORMA;
}

std::string nota(std::string_view prefixo, const std::optional<data_hora>& data) {
    const std::string dia = data ? datas::br(*data) : std::string();
    return dia.empty() ? std::string(prefixo) : std::string(prefixo) + " em " + dia;
}

bool decidido(std::string_view observacao) {
    // "Empresa sem CNPJ; Revisado em …" keeps the decision after the supplier's note.
    for (const std::string* n : {&NOTA_REGISTRADA, &NOTA_REVISADO}) {
        const std::size_t i = observacao.find(*n);
        if (i == 0 || (i != std::string_view::npos && i >= SEPARADOR_SEM_CNPJ.size() &&
                       observacao.substr(i - SEPARADOR_SEM_CNPJ.size(),
                                         SEPARADOR_SEM_CNPJ.size()) == SEPARADOR_SEM_CNPJ))
            return true;
    }
    return false;
}

registro ler(const std::string& caminho) {
    registro r;
    std::error_code ec;
    if (!fs::exists(caminhos::de_utf8(caminho), ec)) return r;
    const planilha_lida p = ler_planilha(caminho);
    std::set<std::string> vistos;
    for (const auto& linha : p.t.linhas) {
        const celula& servico = celula_em(linha, p.servico);
        const celula& canonico = celula_em(linha, p.canonico);
        if (vazia(servico) || vazia(canonico)) continue;
        // NOTE: a placeholder ("SEM DESCRIÇÃO", or a text whose comparison form is empty, as
        // "01") stands for unrelated services of many suppliers; it decides nothing, also
        // when a workbook of an earlier version holds it.
        const auto k = chave_da_linha(p, linha);
        if (!k) {
            const std::string t = texto_servico(servico);
            if (!fuzzy::normalizar(t).empty() && vistos.insert(t).second)
                r.marcadores_ignorados.push_back(t);
            continue;
        }
        if (fuzzy::normalizar(texto_servico(canonico)).empty()) continue;
        decisao d{texto_servico(servico),
                  texto_servico(canonico),
                  data_da_celula(celula_em(linha, p.data)),
                  k->second,
                  texto_da_celula(celula_em(linha, p.empresa)),
                  texto_da_celula(celula_em(linha, p.decidido_por)),
                  texto_da_celula(celula_em(linha, p.revisado)) == fuzzy::REVISAR};
        r.decisoes[*k] = std::move(d);
    }
    return r;
}

std::optional<std::size_t> linha_do_servico(const tabela& percentuais, std::string_view canonico) {
    const auto col = percentuais.coluna(pct::COL_SERVICO);
    if (!col) return std::nullopt;
    // The exact text is sought through the whole table first, so it wins over an earlier row that
    // only shares the form: for "LIMPEZA", rows "Limpeza" and "LIMPEZA" give the second.
    for (std::size_t i = 0; i < percentuais.n_linhas(); ++i) {
        const auto* s = std::get_if<texto_compartilhado>(&celula_em(percentuais.linhas[i], col));
        if (s && *s == canonico) return i;
    }
    // A user editing the workbook by hand may type the service without its accents or in
    // another case: the comparison form still names one service.
    const std::string forma = fuzzy::normalizar(canonico);
    // An empty form would equal that of any rate row whose text also normalises to nothing.
    if (forma.empty()) return std::nullopt;
    for (std::size_t i = 0; i < percentuais.n_linhas(); ++i) {
        const auto* s = std::get_if<texto_compartilhado>(&celula_em(percentuais.linhas[i], col));
        if (s && fuzzy::normalizar(*s) == forma) return i;
    }
    return std::nullopt;
}

std::vector<std::string> descartar_ausentes(registro& r, const tabela& percentuais) {
    std::vector<std::string> ausentes;
    // Without its service column the rate table fails every input's matching; saying that
    // every decision is stale would only hide that.
    if (!percentuais.coluna(pct::COL_SERVICO)) return ausentes;
    std::set<std::string> vistos;
    registro mantidos;
    mantidos.marcadores_ignorados = r.marcadores_ignorados;
    for (const auto& [k, d] : r.decisoes) {
        if (linha_do_servico(percentuais, d.canonico)) {
            mantidos.decisoes[k] = d;
        } else if (vistos.insert(d.canonico).second) {
            ausentes.push_back(d.canonico);
        }
    }
    r = std::move(mantidos);
    return ausentes;
}

void atribuir(tabela& casada, std::size_t linha, const tabela& percentuais, std::size_t linha_taxa,
              const std::string& observacao, const std::string& col_servico, bool revisado) {
    if (linha >= casada.n_linhas() || linha_taxa >= percentuais.n_linhas())
        throw std::logic_error("atribuir: linha fora da tabela");
    const auto c_servico_taxa = percentuais.coluna(pct::COL_SERVICO);
    const auto c_percentual = percentuais.coluna(pct::COL_PERCENTUAL);
    const auto c_darf = percentuais.coluna(pct::COL_CODIGO_DARF);
    for (const auto& [col, nome] :
         {std::pair{c_percentual, &pct::COL_PERCENTUAL}, std::pair{c_darf, &pct::COL_CODIGO_DARF}})
        if (!col)
            throw erro("A tabela de percentuais não tem a coluna " + entre_aspas(*nome) +
                       ", necessária para aplicar a correspondência escolhida.");
    const auto& taxa = percentuais.linhas[linha_taxa];
    const celula& c_canonico = celula_em(taxa, c_servico_taxa);
    if (!e_texto(c_canonico)) throw std::logic_error("atribuir: serviço canônico sem texto");
    const texto_compartilhado& canonico = std::get<texto_compartilhado>(c_canonico);
    const celula& percentual = celula_em(taxa, c_percentual);

    // A table read back from a workbook may lack a column matching adds; rows grow once.
    std::array<std::size_t, 7> c{};
    const std::size_t antes = casada.colunas.size();
    for (std::size_t k = 0; k < c.size(); ++k) c[k] = casada.garantir_coluna(*COLUNAS_CASADAS[k]);
    if (casada.colunas.size() != antes)
        for (auto& outra : casada.linhas) outra.resize(casada.colunas.size());
    std::vector<celula>& l = casada.linhas[linha];
    if (l.size() < casada.colunas.size()) l.resize(casada.colunas.size());

    const std::string servico = texto_servico(celula_em(l, casada.coluna(col_servico)));
    const celula valor = celula_em(l, casada.coluna(colunas_registros()[3]));

    // The IRRF as matching computes it: the amount times the fraction, rounded once to
    // cents; anything but a number in either is refused, never guessed.
    celula irrf;
    if (!vazia(valor)) {
        const auto montante = numero(valor);
        if (!montante || !std::isfinite(*montante))
            throw erro("O valor do registro " + std::to_string(linha + 1) + " (serviço " +
                       entre_aspas(servico) + ") na coluna \"VALOR\" não é um número: " +
                       entre_aspas(texto_de(valor)) + ".");
        if (!vazia(percentual)) {
            const auto fracao = numero(percentual);
            if (!fracao || !std::isfinite(*fracao))
                throw erro("A coluna " + entre_aspas(pct::COL_PERCENTUAL) +
                           " da tabela de percentuais traz " + entre_aspas(texto_de(percentual)) +
                           " para o serviço " + entre_aspas(canonico) + ", que não é um número.");
            irrf = fuzzy::irrf_de(*montante, *fracao);
        }
    }
    const auto codigo = fuzzy::_to_int(celula_em(taxa, c_darf));

    l[c[0]] = canonico;
    l[c[1]] = fuzzy::_scorer(fuzzy::normalizar(servico), fuzzy::normalizar(canonico));
    l[c[2]] = percentual;
    l[c[3]] = codigo ? celula{*codigo} : celula{};
    l[c[4]] = irrf;
    // NOTE: a service the rate table flags (two DARF codes, a tax that may not apply) keeps
    // its question in view, and to review, until the decider says it was checked.
    const auto c_revisao_taxa = percentuais.coluna(pct::COL_REVISAO);
    const auto* flag = std::get_if<texto_compartilhado>(&celula_em(taxa, c_revisao_taxa));
    const bool sinalizado = flag && *flag == fuzzy::REVISAR;
    std::string nota_final = observacao;
    if (sinalizado) {
        const celula& obs_taxa = celula_em(taxa, percentuais.coluna(pct::COL_OBSERVACAO));
        if (!vazia(obs_taxa) && !texto_de(obs_taxa).empty())
            nota_final += SEPARADOR_NOTA + texto_de(obs_taxa);
        if (revisado) nota_final += SUFIXO_CONFERIDO;
    }
    l[c[5]] = sinalizado && !revisado ? fuzzy::REVISAR : fuzzy::NAO_REVISAR;
    l[c[6]] = nota_final;
}

std::size_t aplicar(tabela& casada, const tabela& percentuais, const registro& r,
                    const std::string& col_servico) {
    if (r.vazio() || casada.n_linhas() == 0) return 0;
    // Each decision's rate table row, found once.
    std::map<const decisao*, std::optional<std::size_t>> linhas_taxa;
    // Reports repeat a few service texts over many records: each text is normalised once.
    std::map<std::string, std::string, std::less<>> formas;
    const auto c_servico = casada.coluna(col_servico);
    const auto c_cnpj = casada.coluna(COL_CNPJ), c_empresa = casada.coluna(COL_EMPRESA);
    std::size_t aplicadas = 0;
    for (std::size_t i = 0; i < casada.n_linhas(); ++i) {
        const auto& l = casada.linhas[i];
        const std::string servico = texto_servico(celula_em(l, c_servico));
        auto f = formas.find(servico);
        if (f == formas.end()) f = formas.emplace(servico, fuzzy::normalizar(servico)).first;
        const decisao* d = r.para(f->second, chave_fornecedor(texto_de(celula_em(l, c_cnpj)),
                                                              texto_de(celula_em(l, c_empresa))));
        if (!d) continue;
        auto t = linhas_taxa.find(d);
        if (t == linhas_taxa.end())
            t = linhas_taxa.emplace(d, linha_do_servico(percentuais, d->canonico)).first;
        if (!t->second) continue;
        atribuir(casada, i, percentuais, *t->second, nota(NOTA_REGISTRADA, d->data), col_servico,
                 d->revisado);
        ++aplicadas;
    }
    return aplicadas;
}

namespace {

// The workbook at `caminho` as the next write starts from: read, or new when absent; one that
// cannot be read is kept beside as damaged (its path in `danificado`) and a new one begun.
planilha_lida abrir_para_gravar(const std::string& caminho, std::string& danificado) {
    planilha_lida p;
    std::error_code ec;
    bool nova_planilha = true;
    if (fs::exists(caminhos::de_utf8(caminho), ec)) {
        try {
            p = ler_planilha(caminho);
            nova_planilha = false;
        } catch (const erro&) {
            // Nothing of a workbook the user may still mend is lost: it stays beside.
            danificado = guardar_danificado(caminho);
        }
    }
    if (nova_planilha) {
        p.t = tabela{{COL_SERVICO, COL_CANONICO, COL_DATA}, {}};
        p.servico = 0;
        p.canonico = 1;
        p.data = 2;
    }
    // A workbook of an earlier version gains the columns it lacks; its rows there are empty,
    // which for "CNPJ" means every supplier, as they were.
    for (auto [col, nome] :
         {std::pair{&p.data, &COL_DATA}, std::pair{&p.cnpj, &COL_CNPJ},
          std::pair{&p.empresa, &COL_EMPRESA}, std::pair{&p.decidido_por, &COL_DECIDIDO_POR},
          std::pair{&p.revisado, &COL_REVISADO}})
        if (!*col) *col = p.t.garantir_coluna(*nome);
    for (auto& l : p.t.linhas) l.resize(p.t.colunas.size());
    return p;
}

void gravar_planilha(const std::string& caminho, planilha_lida p) {
    const std::size_t n = p.t.n_linhas();
    const std::size_t c_data = *p.data;
    xlsx::aba a = xlsx::aba_de_tabela(ABA, std::move(p.t));
    for (std::size_t l = 1; l <= n; ++l)
        if (std::holds_alternative<data_hora>(a.em(l, c_data)))
            a.formato_de(l, c_data).numero = "dd/mm/yyyy";
    xlsx::ajustar_larguras(a);
    xlsx::salvar(caminho, {a});
}

}  // namespace

std::string registrar(const std::string& caminho, const std::vector<decisao>& novas) {
    std::string danificado;
    planilha_lida p = abrir_para_gravar(caminho, danificado);
    for (const auto& d : novas) {
        if (e_marcador(d.servico)) continue;
        const chave k{fuzzy::normalizar(d.servico), texto::aparar(d.fornecedor)};
        // NOTE: a row replaced keeps its text as it was written: the user may have typed it.
        const auto preencher = [&](std::vector<celula>& l) {
            if (vazia(l[p.servico])) l[p.servico] = d.servico;
            l[p.canonico] = d.canonico;
            l[*p.data] = d.data ? celula{*d.data} : celula{};
            l[*p.cnpj] = k.second.empty() ? celula{} : celula{k.second};
            l[*p.empresa] = d.empresa.empty() ? celula{} : celula{d.empresa};
            l[*p.decidido_por] = d.decidido_por.empty() ? celula{} : celula{d.decidido_por};
            l[*p.revisado] = d.revisado ? celula{fuzzy::REVISAR} : celula{};
        };
        bool achou = false;
        for (auto& l : p.t.linhas) {
            if (chave_da_linha(p, l) != k) continue;
            preencher(l);
            achou = true;
        }
        if (achou) continue;
        std::vector<celula> l(p.t.colunas.size());
        preencher(l);
        p.t.linhas.push_back(std::move(l));
    }
    gravar_planilha(caminho, std::move(p));
    return danificado;
}

std::size_t remover(const std::string& caminho, const std::vector<chave>& chaves) {
    std::error_code ec;
    if (chaves.empty() || !fs::exists(caminhos::de_utf8(caminho), ec)) return 0;
    planilha_lida p = ler_planilha(caminho);
    const std::set<chave> alvo(chaves.begin(), chaves.end());
    const std::size_t antes = p.t.n_linhas();
    std::erase_if(p.t.linhas, [&](const std::vector<celula>& l) {
        const auto k = chave_da_linha(p, l);
        return k && alvo.count(*k);
    });
    const std::size_t removidas = antes - p.t.n_linhas();
    if (removidas == 0) return 0;
    std::string danificado;
    if (!p.data) p.data = p.t.garantir_coluna(COL_DATA);
    for (auto& l : p.t.linhas) l.resize(p.t.colunas.size());
    gravar_planilha(caminho, std::move(p));
    return removidas;
}

}  // namespace velmora::correspondencias
