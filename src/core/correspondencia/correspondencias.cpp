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
#include "base/erro.h"
#include "base/numeros.h"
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

constexpr ch::sys_days DIA_ZERO{ch::year{1899} / 12 / 30};
// Serials of 1900-01-01 and 9999-12-31: what a spreadsheet shows as a date.
constexpr double PRIMEIRO_SERIAL = 2.0;
constexpr double ULTIMO_SERIAL = 2958465.0;

// The seven columns of a match, in the order matching adds them.
const std::array<const std::string*, 7> COLUNAS_CASADAS{
    &fuzzy::COL_SERVICO_CANONICO, &fuzzy::COL_SIMILARIDADE, &fuzzy::COL_PERCENTUAL,
    &fuzzy::COL_CODIGO_DARF,      &fuzzy::COL_IRRF,         &fuzzy::COL_REVISAO,
    &fuzzy::COL_OBSERVACAO};
const std::string NOTA_REGISTRADA = "Correspondência registrada";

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

std::optional<data_hora> serial_valido(double serial) {
    if (!std::isfinite(serial) || serial < PRIMEIRO_SERIAL || serial > ULTIMO_SERIAL)
        return std::nullopt;
    return data_hora{std::floor(serial)};
}

// "15/03/2026", as a user may type a day in a cell that is not formatted as a date.
std::optional<data_hora> data_de_texto(std::string_view s) {
    unsigned partes[3] = {0, 0, 0};
    std::size_t k = 0, digitos = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            if (++digitos > 4) return std::nullopt;
            partes[k] = partes[k] * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '/' && digitos > 0 && k < 2) {
            ++k;
            digitos = 0;
        } else {
            return std::nullopt;
        }
    }
    if (k != 2 || digitos != 4) return std::nullopt;
    const ch::year_month_day d{ch::year{static_cast<int>(partes[2])}, ch::month{partes[1]},
                               ch::day{partes[0]}};
    if (!d.ok()) return std::nullopt;
    return serial_valido(static_cast<double>((ch::sys_days{d} - DIA_ZERO).count()));
}

std::optional<data_hora> data_da_celula(const celula& c) {
    if (const auto* d = std::get_if<data_hora>(&c)) return serial_valido(d->serial);
    if (const auto v = numero(c)) return serial_valido(*v);
    if (const auto* s = std::get_if<texto_compartilhado>(&c)) return data_de_texto(*s);
    return std::nullopt;
}

std::string nota(std::string_view prefixo, const std::optional<data_hora>& data) {
    const std::string dia = data ? data_br(*data) : std::string();
    return dia.empty() ? std::string(prefixo) : std::string(prefixo) + " em " + dia;
}

// The workbook's table as read, with the places of its three columns.
struct planilha_lida {
    tabela t;
    std::size_t servico = 0, canonico = 0;
    std::optional<std::size_t> data;
};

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

std::string caminho_padrao(const std::string& pct_path) {
    return caminhos::utf8(caminhos::de_utf8(pct_path).parent_path() / ARQUIVO);
}

registro ler(const std::string& caminho) {
    registro r;
    std::error_code ec;
    if (!fs::exists(caminhos::de_utf8(caminho), ec)) return r;
    const planilha_lida p = ler_planilha(caminho);
    for (const auto& linha : p.t.linhas) {
        const celula& servico = celula_em(linha, p.servico);
        const celula& canonico = celula_em(linha, p.canonico);
        if (vazia(servico) || vazia(canonico)) continue;
        decisao d{texto_servico(servico), texto_servico(canonico),
                  data_da_celula(celula_em(linha, p.data))};
        // NOTE: a text whose comparison form is empty ("01", a lone fragment) would stand
        // for every record without a service text; it decides nothing.
        std::string forma = fuzzy::normalizar(d.servico);
        if (forma.empty() || fuzzy::normalizar(d.canonico).empty()) continue;
        r.por_forma[forma] = std::move(d);
    }
    return r;
}

std::optional<std::size_t> linha_do_servico(const tabela& percentuais, std::string_view canonico) {
    const auto col = percentuais.coluna(pct::COL_SERVICO);
    if (!col) return std::nullopt;
    for (std::size_t i = 0; i < percentuais.n_linhas(); ++i) {
        const auto* s = std::get_if<texto_compartilhado>(&celula_em(percentuais.linhas[i], col));
        if (s && *s == canonico) return i;
    }
    // A user editing the workbook by hand may type the service without its accents or in
    // another case: the comparison form still names one service.
    const std::string forma = fuzzy::normalizar(canonico);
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
    for (const auto& [forma, d] : r.por_forma) {
        if (linha_do_servico(percentuais, d.canonico)) {
            mantidos.por_forma[forma] = d;
        } else if (vistos.insert(d.canonico).second) {
            ausentes.push_back(d.canonico);
        }
    }
    r = std::move(mantidos);
    return ausentes;
}

void atribuir(tabela& casada, std::size_t linha, const tabela& percentuais, std::size_t linha_taxa,
              const std::string& observacao, const std::string& col_servico) {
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
    l[c[5]] = fuzzy::NAO_REVISAR;
    l[c[6]] = observacao;
}

std::size_t aplicar(tabela& casada, const tabela& percentuais, const registro& r,
                    const std::string& col_servico) {
    if (r.vazio() || casada.n_linhas() == 0) return 0;
    // Each decision's rate table row and note, found once.
    struct alvo {
        std::size_t linha_taxa;
        std::string nota;
    };
    std::map<std::string, std::optional<alvo>, std::less<>> por_forma;
    for (const auto& [forma, d] : r.por_forma) {
        std::optional<alvo> a;
        if (const auto l = linha_do_servico(percentuais, d.canonico))
            a = alvo{*l, nota(NOTA_REGISTRADA, d.data)};
        por_forma.emplace(forma, std::move(a));
    }
    // Reports repeat a few service texts over many records: each text is normalised once.
    std::map<std::string, const alvo*, std::less<>> por_texto;
    const auto c_servico = casada.coluna(col_servico);
    std::size_t aplicadas = 0;
    for (std::size_t i = 0; i < casada.n_linhas(); ++i) {
        const std::string servico = texto_servico(celula_em(casada.linhas[i], c_servico));
        auto it = por_texto.find(servico);
        if (it == por_texto.end()) {
            const auto f = por_forma.find(fuzzy::normalizar(servico));
            const alvo* a = f != por_forma.end() && f->second ? &*f->second : nullptr;
            it = por_texto.emplace(servico, a).first;
        }
        if (!it->second) continue;
        atribuir(casada, i, percentuais, it->second->linha_taxa, it->second->nota, col_servico);
        ++aplicadas;
    }
    return aplicadas;
}

std::string registrar(const std::string& caminho, const std::vector<decisao>& novas) {
    std::string danificado;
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
    }
    const std::size_t c_data = p.data ? *p.data : p.t.garantir_coluna(COL_DATA);
    for (auto& l : p.t.linhas) l.resize(p.t.colunas.size());

    for (const auto& d : novas) {
        const std::string forma = fuzzy::normalizar(d.servico);
        if (forma.empty()) continue;
        celula data;
        if (d.data) data = *d.data;
        bool achou = false;
        for (auto& l : p.t.linhas) {
            const celula& s = l[p.servico];
            if (vazia(s) || fuzzy::normalizar(texto_servico(s)) != forma) continue;
            l[p.canonico] = d.canonico;
            l[c_data] = data;
            achou = true;
        }
        if (achou) continue;
        std::vector<celula> l(p.t.colunas.size());
        l[p.servico] = d.servico;
        l[p.canonico] = d.canonico;
        l[c_data] = data;
        p.t.linhas.push_back(std::move(l));
    }

    const std::size_t n = p.t.n_linhas();
    xlsx::aba a = xlsx::aba_de_tabela(ABA, std::move(p.t));
    for (std::size_t l = 1; l <= n; ++l)
        if (std::holds_alternative<data_hora>(a.em(l, c_data)))
            a.formato_de(l, c_data).numero = "dd/mm/yyyy";
    xlsx::ajustar_larguras(a);
    xlsx::salvar(caminho, {a});
    return danificado;
}

data_hora hoje() {
    const std::time_t agora = std::time(nullptr);
    std::tm t{};
    localtime_r(&agora, &t);
    const ch::year_month_day d{ch::year{t.tm_year + 1900},
                               ch::month{static_cast<unsigned>(t.tm_mon + 1)},
                               ch::day{static_cast<unsigned>(t.tm_mday)}};
    return {static_cast<double>((ch::sys_days{d} - DIA_ZERO).count())};
}

std::string data_br(data_hora d) {
    const auto valido = serial_valido(d.serial);
    if (!valido) return {};
    const ch::year_month_day dia{DIA_ZERO + ch::days{static_cast<long long>(valido->serial)}};
    const auto dois = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return dois(static_cast<unsigned>(dia.day())) + "/" + dois(static_cast<unsigned>(dia.month())) +
           "/" + std::to_string(static_cast<int>(dia.year()));
}

}  // namespace velmora::correspondencias
