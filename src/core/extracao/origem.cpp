#include "extracao/origem.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/datas.h"
#include "base/texto.h"

namespace velmora::origem {

namespace {

const char* const FORMATO_VALOR = "#,##0.00";
const char* const FORMATO_DATA = "dd/mm/yyyy";

enum coluna : std::size_t { EMPRESA, CNPJ, SERVICO, PAGINA, DATA, LINHA, TEXTO, VALOR, N_COLUNAS };

// A contribution's key, viewing the contribution's own texts (no copy of 300,000 keys).
struct chave {
    bool total_impresso;
    std::string_view cnpj, empresa, servico;
    bool operator==(const chave&) const = default;
};

struct hash_chave {
    std::size_t operator()(const chave& k) const {
        std::size_t h = k.total_impresso;
        for (const std::string_view s : {k.cnpj, k.empresa, k.servico})
            h = h * 1000003u ^ std::hash<std::string_view>{}(s);
        return h;
    }
};

// The order of the rows: records before printed totals; within each, keys in order of their
// first contribution, which is the order the extractor made its records and totals in; within
// a key, the order read.
std::vector<std::size_t> ordem_das_linhas(const std::vector<contribuicao>& cs) {
    std::vector<std::size_t> grupo(cs.size());
    {
        std::unordered_map<chave, std::size_t, hash_chave> grupos;
        grupos.reserve(cs.size());
        for (std::size_t i = 0; i < cs.size(); ++i) {
            const auto& c = cs[i];
            grupo[i] =
                grupos.try_emplace({c.total_impresso, c.cnpj, c.empresa, c.servico}, grupos.size())
                    .first->second;
        }
    }
    std::vector<std::size_t> ordem(cs.size());
    std::iota(ordem.begin(), ordem.end(), std::size_t{0});
    std::stable_sort(ordem.begin(), ordem.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(cs[a].total_impresso, grupo[a]) <
               std::pair(cs[b].total_impresso, grupo[b]);
    });
    return ordem;
}

// A line's text as the sheets show it: cut at CORTE_TEXTO characters. A text of no more bytes
// than that has no more characters either, and needs no counting.
texto_compartilhado texto_da_linha(const texto_compartilhado& t) {
    return t.size() > CORTE_TEXTO && texto::tamanho(t) > CORTE_TEXTO
               ? texto_compartilhado(texto::cortar(t, CORTE_TEXTO))
               : t;
}

// The setup both sheets of read lines share: amounts and dates in their formats, widths by
// the rule, the line's text held to a width it wraps in, ready to print.
void preparar_aba_de_linhas(xlsx::aba& a, std::size_t valor, std::size_t data, std::size_t texto) {
    a.formato_coluna[valor] = FORMATO_VALOR;
    a.formato_coluna[data] = FORMATO_DATA;
    xlsx::ajustar_larguras(a);
    a.larguras[texto] = std::min(a.larguras[texto], LARGURA_MAXIMA_TEXTO);
    xlsx::preparar_impressao(a);
}

}  // namespace

const std::vector<std::string>& colunas_origem() {
    static const std::vector<std::string> c{COL_EMPRESA, COL_CNPJ,  COL_SERVICO, COL_PAGINA,
                                            COL_DATA,    COL_LINHA, COL_TEXTO,   COL_VALOR};
    return c;
}

xlsx::aba aba_origem(std::vector<contribuicao> contribuicoes,
                     const std::set<std::string>& empresas_sem_cnpj) {
    xlsx::aba a;
    a.nome = ABA_ORIGEM;
    std::vector<celula> cabecalho;
    for (const auto& c : colunas_origem()) cabecalho.emplace_back(c);
    a.celulas.push_back(std::move(cabecalho));

    // A row for every amount, made from the amounts each time the sheet is read through
    // instead of held: the report's amounts are in memory already, and a copy of them as
    // cells would double what the largest reports take while the workbook is written.
    struct fonte {
        std::vector<contribuicao> cs;
        std::vector<std::size_t> ordem;
        std::vector<char> sem_cnpj;  ///< a supplier printed without a tax id
    };
    auto f = std::make_shared<fonte>();
    f->ordem = ordem_das_linhas(contribuicoes);
    f->sem_cnpj.reserve(contribuicoes.size());
    for (const auto& c : contribuicoes)
        f->sem_cnpj.push_back(empresas_sem_cnpj.count(c.cnpj.str()));
    f->cs = std::move(contribuicoes);
    a.feitas.n = f->cs.size();
    a.feitas.fazer = [f](std::size_t i, std::vector<celula>& linha) {
        const std::size_t k = f->ordem[i];
        const contribuicao& c = f->cs[k];
        linha.resize(N_COLUNAS);
        linha[EMPRESA] = c.empresa;
        // Suppliers printed without a tax id carry a synthetic CNPJ; it shows as empty.
        linha[CNPJ] = f->sem_cnpj[k] ? texto_compartilhado() : c.cnpj;
        static const texto_compartilhado TOTAL = TOTAL_IMPRESSO;
        linha[SERVICO] = c.total_impresso ? TOTAL : c.servico;
        if (c.pagina) linha[PAGINA] = static_cast<std::int64_t>(*c.pagina);
        if (c.data) linha[DATA] = *c.data;
        linha[LINHA] = static_cast<std::int64_t>(c.linha);
        linha[TEXTO] = texto_da_linha(c.texto);
        linha[VALOR] = c.valor;
    };
    preparar_aba_de_linhas(a, VALOR, DATA, TEXTO);
    return a;
}

std::vector<contribuicao> contribuicoes_de(const tabela& t) {
    std::vector<std::optional<std::size_t>> c;
    for (const auto& nome : colunas_origem()) c.push_back(t.coluna(nome));
    std::vector<contribuicao> r;
    r.reserve(t.n_linhas());
    for (const auto& l : t.linhas) {
        const auto em = [&](coluna k) -> const celula& {
            static const celula FALTANTE;
            return c[k] && *c[k] < l.size() ? l[*c[k]] : FALTANTE;
        };
        const auto valor = numero(em(VALOR));
        if (!valor) continue;
        contribuicao x;
        x.empresa = vazia(em(EMPRESA)) ? std::string() : texto_de(em(EMPRESA));
        x.cnpj = vazia(em(CNPJ)) ? std::string() : texto_de(em(CNPJ));
        const std::string servico = vazia(em(SERVICO)) ? std::string() : texto_de(em(SERVICO));
        x.total_impresso = servico == TOTAL_IMPRESSO;
        if (!x.total_impresso) x.servico = servico;
        // A page or line number no report holds (edited by hand) is left out, as a blank one.
        constexpr double MAIOR = std::numeric_limits<std::uint32_t>::max();
        if (const auto p = numero(em(PAGINA)); p && *p >= 1 && *p <= MAIOR)
            x.pagina = static_cast<std::uint32_t>(*p);
        // A workbook written before amounts carried their dates has no such column.
        if (const auto* d = std::get_if<data_hora>(&em(DATA))) x.data = datas::dia(d->serial);
        if (const auto n = numero(em(LINHA)); n && *n >= 0 && *n <= MAIOR)
            x.linha = static_cast<std::uint32_t>(*n);
        x.texto = vazia(em(TEXTO)) ? std::string() : texto_de(em(TEXTO));
        x.valor = *valor;
        r.push_back(std::move(x));
    }
    return r;
}

const std::vector<std::string>& colunas_fora() {
    static const std::vector<std::string> c{COL_PAGINA, COL_LINHA, COL_DATA,
                                            COL_TEXTO,  COL_VALOR, COL_MOTIVO};
    return c;
}

const std::string& texto_do_motivo(motivo_fora m) {
    static const std::string SEM_CREDOR = "sem credor identificado";
    static const std::string PESSOA_FISICA = "pessoa física (CPF)";
    static const std::string TOTAL_SEM_CREDOR = "total sem credor";
    static const std::string LINHA_SEM_CREDOR = "linha sem credor";
    static const std::string LINHA_SEM_VALOR = "linha sem valor";
    switch (m) {
        case motivo_fora::sem_credor:
            return SEM_CREDOR;
        case motivo_fora::pessoa_fisica:
            return PESSOA_FISICA;
        case motivo_fora::total_sem_credor:
            return TOTAL_SEM_CREDOR;
        case motivo_fora::linha_sem_credor:
            return LINHA_SEM_CREDOR;
        case motivo_fora::linha_sem_valor:
            return LINHA_SEM_VALOR;
    }
    throw std::logic_error("origem: motivo desconhecido");
}

xlsx::aba aba_fora(const std::vector<fora_do_calculo>& fora) {
    enum : std::size_t { F_PAGINA, F_LINHA, F_DATA, F_TEXTO, F_VALOR, F_MOTIVO, F_N };
    xlsx::aba a;
    a.nome = ABA_FORA;
    a.celulas.reserve(fora.size() + 1);
    a.celulas.emplace_back(colunas_fora().begin(), colunas_fora().end());
    for (const fora_do_calculo& f : fora) {
        std::vector<celula> linha(F_N);
        if (f.pagina) linha[F_PAGINA] = static_cast<std::int64_t>(*f.pagina);
        linha[F_LINHA] = static_cast<std::int64_t>(f.linha);
        if (f.data) linha[F_DATA] = *f.data;
        linha[F_TEXTO] = texto_da_linha(f.texto);
        if (f.valor) linha[F_VALOR] = *f.valor;
        linha[F_MOTIVO] = texto_do_motivo(f.motivo);
        a.celulas.push_back(std::move(linha));
    }
    preparar_aba_de_linhas(a, F_VALOR, F_DATA, F_TEXTO);
    return a;
}

std::vector<fora_do_calculo> fora_de(const tabela& t) {
    std::vector<std::optional<std::size_t>> c;
    for (const auto& nome : colunas_fora()) c.push_back(t.coluna(nome));
    const motivo_fora motivos[] = {motivo_fora::sem_credor, motivo_fora::pessoa_fisica,
                                   motivo_fora::total_sem_credor, motivo_fora::linha_sem_credor,
                                   motivo_fora::linha_sem_valor};
    std::vector<fora_do_calculo> r;
    for (const auto& l : t.linhas) {
        const auto em = [&](std::size_t k) -> const celula& {
            static const celula FALTANTE;
            return c[k] && *c[k] < l.size() ? l[*c[k]] : FALTANTE;
        };
        const std::string motivo = vazia(em(5)) ? std::string() : texto_de(em(5));
        const auto m = std::find_if(std::begin(motivos), std::end(motivos),
                                    [&](motivo_fora x) { return texto_do_motivo(x) == motivo; });
        if (m == std::end(motivos)) continue;
        fora_do_calculo f;
        f.motivo = *m;
        if (const auto p = numero(em(0)); p && *p >= 1) f.pagina = static_cast<std::size_t>(*p);
        if (const auto n = numero(em(1)); n && *n >= 0) f.linha = static_cast<std::size_t>(*n);
        if (const auto* d = std::get_if<data_hora>(&em(2))) f.data = datas::dia(d->serial);
        f.texto = vazia(em(3)) ? std::string() : texto_de(em(3));
        f.valor = numero(em(4));
        r.push_back(std::move(f));
    }
    return r;
}

}  // namespace velmora::origem
