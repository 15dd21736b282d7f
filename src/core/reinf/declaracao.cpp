#include "reinf/declaracao.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/arquivos.h"
#include "base/caminhos.h"
#include "base/datas.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/sha256.h"
#include "base/texto.h"
#include "extracao/cnpj.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"
#include "reinf/comprovante.h"
#include "reinf/esquemas.h"
#include "reinf/nao_declarados.h"
#include "reinf/pagamentos.h"
#include "reinf/resumo_reinf.h"

namespace velmora::declaracao {

namespace {

namespace fs = std::filesystem;

const std::string RECUO = "       ";
// What the log lists of the payments not declared before it points to the file.
constexpr std::size_t MAX_LINHAS_NAO_DECLARADAS = 40;
// Folders being written, and folders being replaced, beside the competências.
const std::string PREFIXO_NOVA = ".~nova-";
const std::string PREFIXO_ANTIGA = ".~antiga-";

std::string juntar(const std::vector<std::string>& v, const std::string& sep) {
    std::string r;
    for (const auto& s : v) r += (r.empty() ? "" : sep) + s;
    return r;
}

void listar_nao_declarados(const std::vector<pagamentos::pagamento>& ps, const registro& log) {
    struct grupo {
        std::size_t n = 0;
        double soma = 0.0;
    };
    using chave = std::tuple<std::string, std::string, std::string, std::string>;
    mapa_ordenado<chave, grupo> grupos;
    for (const auto& p : ps) {
        grupo& g = grupos[{p.fornecedor, p.cnpj, p.servico, juntar(p.motivos, "; ")}];
        ++g.n;
        g.soma += p.valor;
    }
    std::size_t k = 0;
    for (const auto& [c, g] : grupos) {
        if (k++ == MAX_LINHAS_NAO_DECLARADAS) {
            log(RECUO + "… e mais " + std::to_string(grupos.size() - MAX_LINHAS_NAO_DECLARADAS) +
                " grupo(s) de valores não declarados: veja " + nao_declarados::ARQUIVO);
            break;
        }
        const auto& [fornecedor, cnpj, servico, motivos] = c;
        log(RECUO + "Não declarado: " + texto::seguro(fornecedor, 60) + " (" +
            (cnpj.empty() ? std::string("sem CNPJ") : texto::seguro(cnpj, 30)) + "), " +
            texto::seguro(servico, 60) + ": " + std::to_string(g.n) + " valor(es), R$ " +
            numeros::formatar_br(g.soma) + " — " + motivos);
    }
}

// A folder left by a run that was stopped: one being written is dropped; one being replaced
// is put back when its replacement never took its place.
void recuperar_interrompidas(const fs::path& base) {
    std::error_code ec;
    if (!fs::is_directory(base, ec)) return;
    std::vector<fs::path> entradas;
    for (const auto& e : fs::directory_iterator(base, ec)) entradas.push_back(e.path());
    for (const auto& p : entradas) {
        const std::string nome = caminhos::utf8(p.filename());
        if (nome.rfind(PREFIXO_NOVA, 0) == 0) {
            fs::remove_all(p, ec);
        } else if (nome.rfind(PREFIXO_ANTIGA, 0) == 0) {
            const fs::path original = base / caminhos::de_utf8(nome.substr(PREFIXO_ANTIGA.size()));
            if (fs::exists(original, ec))
                fs::remove_all(p, ec);
            else
                fs::rename(p, original, ec);
        }
    }
}

// Writes the files of one folder (a competência, a year) anew: into a folder of its own
// first, then in place of the earlier one, which goes only once the new one is there.
// Returns whether there was an earlier one.
using arquivos_da_pasta = std::vector<std::pair<std::string, std::string>>;

// A file of a folder being made: written as it stands, since the folder only takes its place
// once every file is complete (and one left by a stopped run is dropped by the next).
// NOTE: not through xlsx::gravar_atomico, which looks over the whole folder for abandoned
// temporary files at every file: thousands of events made that quadratic.
void gravar_na_pasta_nova(const std::string& caminho, const std::string& bytes,
                          const std::string& o_que) {
    std::FILE* f = caminhos::abrir(caminho, "wbx");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int erro_sistema = errno;
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok)
        throw erro("Não foi possível gravar " + o_que + " '" + texto::seguro(caminho) + "': " +
                   motivo_sistema(std::error_code(erro_sistema, std::generic_category())) + ".");
}

bool substituir_pasta(const fs::path& base, const std::string& nome,
                      const arquivos_da_pasta& arquivos, const std::string& o_que,
                      std::vector<std::string>& escritos,
                      const std::function<void(const std::string&)>& tambem = {}) {
    const fs::path destino = base / caminhos::de_utf8(nome);
    const fs::path nova = base / caminhos::de_utf8(PREFIXO_NOVA + nome);
    const fs::path antiga = base / caminhos::de_utf8(PREFIXO_ANTIGA + nome);
    const std::string mostrado = caminhos::utf8(destino);
    std::error_code ec;
    fs::remove_all(nova, ec);
    if (!fs::create_directory(nova, ec))
        throw erro("Não foi possível criar a pasta '" + texto::seguro(mostrado) +
                   "': " + motivo_sistema(ec) + ".");
    try {
        for (const auto& [arquivo, bytes] : arquivos)
            gravar_na_pasta_nova(caminhos::utf8(nova / caminhos::de_utf8(arquivo)), bytes, o_que);
        if (tambem) tambem(caminhos::utf8(nova));
    } catch (...) {
        fs::remove_all(nova, ec);
        throw;
    }
    const bool existia = fs::exists(destino, ec);
    if (existia) {
        fs::rename(destino, antiga, ec);
        if (ec) {
            fs::remove_all(nova, ec);
            throw erro("Não foi possível substituir a pasta '" + texto::seguro(mostrado) +
                       "' (está aberta em outro programa?): " + motivo_sistema(ec) + ".");
        }
    }
    fs::rename(nova, destino, ec);
    if (ec) {
        const std::error_code falha = ec;
        if (existia) fs::rename(antiga, destino, ec);
        fs::remove_all(nova, ec);
        throw erro("Não foi possível gravar a pasta '" + texto::seguro(mostrado) +
                   "': " + motivo_sistema(falha) + ".");
    }
    if (existia) fs::remove_all(antiga, ec);
    for (const auto& [arquivo, bytes] : arquivos)
        escritos.push_back(caminhos::utf8(destino / caminhos::de_utf8(arquivo)));
    return existia;
}

void exigir_valido(esquemas_reinf::validador& v, std::string_view xml_, const std::string& o_que) {
    const auto problemas = v.problemas(xml_);
    if (!problemas.empty())
        throw erro(o_que + " não passou na validação pelo leiaute oficial da EFD-Reinf (" +
                   problemas.front() + "); nada foi gravado.");
}

// "2021-05": a competência's folder.
bool e_competencia(const std::string& nome) {
    return nome.size() == 7 && nome[4] == '-' && datas::de_competencia(nome).has_value();
}

std::string descricao(const r4020::evento& e) {
    return "O evento R-4020 de " + cnpj::formatado(e.cnpj) + " em " + e.competencia;
}

}  // namespace

std::string nome_do_evento(const r4020::evento& e) {
    return "R-4020-" + e.cnpj + ".xml";
}

preparo preparar(const pedido& pd, const registro& log) {
    preparo r;
    r.pasta_resultados = pd.pasta_resultados;
    r.orgao = pd.orgao ? *pd.orgao : contribuinte::ler(pd.contribuinte);
    arquivos::exigir_comum(pd.percentuais, "Não foi possível ler a tabela de percentuais");
    const tabela percentuais = leitor_planilha::ler_tabela(pd.percentuais);
    const std::string sha_percentuais = sha256::de_arquivo(pd.percentuais);
    const std::string nome_percentuais = texto::seguro(texto::nome_arquivo(pd.percentuais));

    log("EFD-Reinf (R-4020): " + std::to_string(pd.planilhas.size()) +
        " planilha(s) de resultado, órgão " + cnpj::formatado(r.orgao.cnpj) + ", ambiente de " +
        contribuinte::nome_do_ambiente(r.orgao.amb));

    std::vector<pagamentos::pagamento> todos;
    std::set<fs::path> vistas;
    std::map<std::string, std::string> por_entrada;  // SHA-256 of the input -> workbook
    for (const auto& caminho : pd.planilhas) {
        const std::string nome = texto::seguro(texto::nome_arquivo(caminho));
        std::error_code ec;
        const fs::path canonico = fs::weakly_canonical(caminhos::de_utf8(caminho), ec);
        if (!vistas.insert(ec ? caminhos::de_utf8(caminho) : canonico).second) {
            log(RECUO + "AVISO: planilha repetida, lida uma vez só: " + nome);
            continue;
        }
        arquivos::exigir_comum(caminho, "Não foi possível ler a planilha de resultado");
        const pagamentos::planilha_resultado p = pagamentos::ler_planilha(caminho);
        if (p.informacoes && !p.informacoes->sha256_entrada.empty()) {
            const auto [it, novo] = por_entrada.try_emplace(p.informacoes->sha256_entrada, nome);
            // The same input processed twice would declare every payment twice.
            if (!novo)
                throw erro("As planilhas '" + it->second + "' e '" + nome +
                           "' vêm da mesma entrada (" +
                           texto::seguro(p.informacoes->arquivo_entrada) +
                           "): use só uma delas, ou os pagamentos seriam declarados duas vezes.");
        }
        if (p.informacoes && !p.informacoes->sha256_tabela.empty() &&
            p.informacoes->sha256_tabela != sha_percentuais)
            log(RECUO + "AVISO: " + nome +
                " foi processada com outra tabela de percentuais (SHA-256 diferente de " +
                nome_percentuais + "); as naturezas do rendimento vêm de " + nome_percentuais +
                ".");
        auto ps = pagamentos::da_planilha(p, percentuais);
        for (auto& x : ps) todos.push_back(std::move(x));
    }

    r.montagem = r4020::montar(std::move(todos), r.orgao, pd.relogio);
    r.comprovantes = pd.comprovantes;
    esquemas_reinf::validador validador(esquemas_reinf::esquema::r4020);
    for (const auto& e : r.montagem.eventos) {
        r.eventos.push_back({e.id, r4020::xml(e, r.orgao)});
        // What the schema checks of an event, but for the signature, is checked before any
        // password is asked for.
        exigir_valido(validador, assinatura::com_assinatura_vazia(r.eventos.back().xml, e.id),
                      descricao(e));
    }
    listar_nao_declarados(r.montagem.nao_declarados, log);
    return r;
}

gravacao gravar(const preparo& p, const assinatura::certificado* c, const registro& log) {
    gravacao g;
    g.assinados = c != nullptr;

    // Everything is made and checked first; only then is anything written.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> por_competencia;
    std::map<std::string, std::vector<lote::evento_xml>> para_lotes;
    std::map<std::string, std::pair<std::size_t, double>> resumo;  // events, IR
    esquemas_reinf::validador validador_evento(esquemas_reinf::esquema::r4020);
    esquemas_reinf::validador validador_lote(esquemas_reinf::esquema::lote);
    for (std::size_t i = 0; i < p.eventos.size(); ++i) {
        const r4020::evento& e = p.montagem.eventos[i];
        std::string bytes = p.eventos[i].xml;
        if (c) {
            bytes = assinatura::assinar(bytes, r4020::ELEMENTO_EVENTO, r4020::ATRIBUTO_ID, *c);
            exigir_valido(validador_evento, bytes, descricao(e) + ", assinado,");
        }
        para_lotes[e.competencia].push_back({e.id, bytes});
        por_competencia[e.competencia].emplace_back(nome_do_evento(e), std::move(bytes));
        auto& [n, ir] = resumo[e.competencia];
        ++n;
        ir += e.ir();
        g.ir += e.ir();
        ++g.eventos;
    }
    std::map<std::string, std::size_t> lotes_de;
    // Every event was checked against its own schema above; each batch's envelope is checked
    // against the envelope's, with an empty event in each event's place (the schema takes any
    // element there and reads no further), so no event is read a second time.
    const std::string evento_vazio =
        "<" + r4020::ELEMENTO_RAIZ + " xmlns=\"" + r4020::NAMESPACE + "\"/>";
    for (auto& [comp, eventos] : para_lotes) {
        const auto lotes = lote::lotes(p.orgao, eventos);
        const auto envelopes = lote::envelopes(p.orgao, eventos, evento_vazio);
        for (std::size_t k = 0; k < lotes.size(); ++k) {
            exigir_valido(validador_lote, envelopes[k],
                          "O lote " + std::to_string(k + 1) + " de " + comp);
            por_competencia[comp].emplace_back(lote::nome_arquivo(k + 1), lotes[k]);
        }
        lotes_de[comp] = lotes.size();
        g.lotes += lotes.size();
    }
    g.ir = numeros::arredondar2(g.ir);
    g.competencias = por_competencia.size();
    g.nao_declarados = p.montagem.nao_declarados.size();
    const std::string csv = nao_declarados::csv(p.montagem.nao_declarados);

    // What each competência declares, per supplier and natureza; the statements of every year
    // touched take its other months from the summaries written before beside their events.
    const std::string pasta = p.pasta_resultados + "/" + SUBPASTA;
    const fs::path base = caminhos::de_utf8(pasta);
    // A generation stopped halfway is settled first: a month it was replacing is back in place
    // before the statements read it.
    recuperar_interrompidas(base);
    std::map<std::string, std::vector<resumo_reinf::linha>> resumo_de;
    for (const auto& l : resumo_reinf::de_eventos(p.montagem.eventos))
        resumo_de[l.competencia].push_back(l);
    std::map<std::string, std::vector<resumo_reinf::linha>> linhas_do_ano;
    if (p.comprovantes)
        for (const auto& [comp, linhas] : resumo_de)
            for (const auto& l : linhas) linhas_do_ano[comp.substr(0, 4)].push_back(l);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) {
        if (linhas_do_ano.empty()) break;
        const std::string comp = caminhos::utf8(e.path().filename());
        if (!e_competencia(comp) || por_competencia.count(comp) ||
            !linhas_do_ano.count(comp.substr(0, 4)))
            continue;
        const std::string resumo =
            caminhos::utf8(e.path() / caminhos::de_utf8(resumo_reinf::ARQUIVO));
        if (!fs::exists(e.path() / caminhos::de_utf8(resumo_reinf::ARQUIVO), ec)) {
            log(RECUO + "AVISO: " + SUBPASTA + "/" + comp + " não tem " + resumo_reinf::ARQUIVO +
                "; os comprovantes de " + comp.substr(0, 4) + " ficam sem esse mês.");
            continue;
        }
        for (auto& l : resumo_reinf::ler(resumo)) linhas_do_ano[comp.substr(0, 4)].push_back(l);
    }
    std::map<std::string, arquivos_da_pasta> comprovantes;
    const std::string hoje = datas::br(datas::hoje());
    for (const auto& [ano, linhas] : linhas_do_ano) {
        const auto cs = comprovante::do_ano(ano, linhas);
        arquivos_da_pasta& arquivos = comprovantes[ano];
        arquivos.resize(cs.size());
        std::vector<std::exception_ptr> falhas(cs.size());
        // A statement is a PDF document of its own, made in a MuPDF context of its own: a
        // year of many suppliers is made on every core.
        const long n = static_cast<long>(cs.size());
#pragma omp parallel for schedule(dynamic)
        for (long i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            try {
                arquivos[k] = {comprovante::nome_arquivo(cs[k].cnpj),
                               comprovante::pdf(cs[k], p.orgao, hoje)};
            } catch (...) {
                falhas[k] = std::current_exception();
            }
        }
        for (const auto& f : falhas)
            if (f) std::rethrow_exception(f);
    }

    pastas::garantir(p.pasta_resultados);
    pastas::garantir(pasta);
    for (const auto& [comp, arquivos] : por_competencia) {
        const auto& linhas_do_mes = resumo_de[comp];
        const bool substituida = substituir_pasta(
            base, comp, arquivos, "o evento", g.arquivos, [&](const std::string& nova) {
                xlsx::salvar(nova + "/" + resumo_reinf::ARQUIVO,
                             std::vector<xlsx::aba>{resumo_reinf::aba(linhas_do_mes)});
            });
        g.arquivos.push_back(pasta + "/" + comp + "/" + resumo_reinf::ARQUIVO);
        const auto& [n, ir] = resumo[comp];
        log(RECUO + "Competência " + comp + ": " + std::to_string(n) + " evento(s) em " +
            std::to_string(lotes_de[comp]) + " lote(s), R$ " +
            numeros::formatar_br(numeros::arredondar2(ir)) + " de IR" +
            (substituida ? " (substituem os gravados antes)" : ""));
    }
    for (const auto& [ano, arquivos] : comprovantes) {
        substituir_pasta(base, ano, arquivos, "o comprovante", g.arquivos);
        g.comprovantes += arquivos.size();
        log(RECUO + "Comprovantes de " + ano + ": " + std::to_string(arquivos.size()) +
            " fornecedor(es), em " + SUBPASTA + "/" + ano);
    }
    const std::string caminho_csv = pasta + "/" + nao_declarados::ARQUIVO;
    xlsx::gravar_atomico(caminho_csv, csv, "a lista dos não declarados");
    g.arquivos.push_back(caminho_csv);
    if (g.nao_declarados > 0)
        log(RECUO + "Não declarados: " + SUBPASTA + "/" + nao_declarados::ARQUIVO);
    if (c)
        log(RECUO + "Eventos assinados com o certificado de " + c->titular() + " (válido até " +
            c->validade() + ")");
    else if (g.eventos > 0)
        log(RECUO + SEM_ASSINATURA);
    log(RECUO + "EFD-Reinf: " + std::to_string(g.eventos) + " evento(s) em " +
        std::to_string(g.competencias) + " competência(s), R$ " + numeros::formatar_br(g.ir) +
        " de IR; " + std::to_string(g.nao_declarados) + " registro(s) não declarado(s)");
    return g;
}

}  // namespace velmora::declaracao
