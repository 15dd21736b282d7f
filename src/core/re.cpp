#include "re.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

#include "erro.h"

namespace velmora::re {

namespace {

// One match-data block per thread, big enough for every pattern of the system, so that
// matching allocates nothing on the hot path.
constexpr uint32_t MAX_GRUPOS = 32;

struct recursos_da_thread {
    pcre2_match_data* dados = pcre2_match_data_create(MAX_GRUPOS, nullptr);
    // Lazy groups over long lines can need more than JIT's default 32 KiB of stack.
    pcre2_jit_stack* pilha = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
    pcre2_match_context* contexto = [this] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_jit_stack_assign(c, nullptr, pilha);
        return c;
    }();
    ~recursos_da_thread() {
        pcre2_match_context_free(contexto);
        pcre2_jit_stack_free(pilha);
        pcre2_match_data_free(dados);
    }
};

recursos_da_thread& recursos() {
    thread_local recursos_da_thread local;
    return local;
}

}  // namespace

struct padrao::impl {
    pcre2_code* codigo = nullptr;
    uint32_t n_grupos = 0;
    ~impl() { pcre2_code_free(codigo); }
};

std::string_view correspondencia::grupo(std::size_t i) const {
    if (!participou(i)) return {};
    return sujeito.substr(grupos[i].first, grupos[i].second - grupos[i].first);
}

bool correspondencia::participou(std::size_t i) const {
    return i < grupos.size() && grupos[i].first != std::string_view::npos;
}

padrao::padrao(std::string_view expressao, opcao o) : m(std::make_unique<impl>()) {
    // MATCH_INVALID_UTF: a subject with broken UTF-8 matches where it is valid instead
    // of failing, so no outside text can make a pattern error out.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (o == opcao::ignorar_caixa) flags |= PCRE2_CASELESS;
    int erro = 0;
    PCRE2_SIZE pos = 0;
    m->codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expressao.data()), expressao.size(),
                              flags, &erro, &pos, nullptr);
    if (!m->codigo) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(erro, msg, sizeof msg);
        throw std::logic_error("padrão inválido '" + std::string(expressao) + "': " +
                               reinterpret_cast<const char*>(msg));
    }
    pcre2_pattern_info(m->codigo, PCRE2_INFO_CAPTURECOUNT, &m->n_grupos);
    if (m->n_grupos + 1 > MAX_GRUPOS) throw std::logic_error("padrão com grupos demais");
    pcre2_jit_compile(m->codigo, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
}

padrao::~padrao() = default;
padrao::padrao(padrao&&) noexcept = default;
padrao& padrao::operator=(padrao&&) noexcept = default;

std::optional<correspondencia> padrao::executar(std::string_view s, std::size_t desde,
                                                bool ancorado) const {
    auto& r = recursos();
    pcre2_match_data* dados = r.dados;
    // pcre2_match runs the JIT code when it can; an anchored search at match time is one
    // that JIT does not support, and the interpreter then serves it.
    const int rc = pcre2_match(m->codigo, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(),
                               desde, ancorado ? PCRE2_ANCHORED : 0, dados, r.contexto);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT)
        throw erro("Texto complexo demais para ser analisado (" + std::to_string(s.size()) +
                   " bytes numa linha).");
    if (rc < 0) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(rc, msg, sizeof msg);
        throw std::logic_error(std::string("pcre2_match: ") + reinterpret_cast<const char*>(msg));
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(dados);
    correspondencia c;
    c.sujeito = s;
    c.inicio = ov[0];
    c.fim = ov[1];
    c.grupos.resize(m->n_grupos + 1);
    for (uint32_t i = 0; i <= m->n_grupos; ++i) {
        if (i < static_cast<uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET)
            c.grupos[i] = {ov[2 * i], ov[2 * i + 1]};
        else
            c.grupos[i] = {std::string_view::npos, std::string_view::npos};
    }
    return c;
}

std::optional<correspondencia> padrao::procurar(std::string_view s, std::size_t desde) const {
    return executar(s, desde, false);
}

std::optional<correspondencia> padrao::casar(std::string_view s) const {
    return executar(s, 0, true);
}

std::vector<correspondencia> padrao::todos(std::string_view s) const {
    std::vector<correspondencia> r;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        auto c = executar(s, pos, false);
        if (!c) break;
        pos = c->fim;
        if (c->fim == c->inicio) {
            // An empty match: step over one whole code point before searching again.
            if (pos >= s.size()) {
                r.push_back(std::move(*c));
                break;
            }
            ++pos;
            while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
        }
        r.push_back(std::move(*c));
    }
    return r;
}

std::string padrao::substituir(std::string_view s,
                               const std::function<std::string(const correspondencia&)>& f) const {
    std::string r;
    std::size_t copiado = 0;
    for (const auto& c : todos(s)) {
        r.append(s.substr(copiado, c.inicio - copiado));
        r.append(f(c));
        copiado = c.fim;
    }
    r.append(s.substr(copiado));
    return r;
}

std::string padrao::substituir(std::string_view s, std::string_view por) const {
    return substituir(s, [&](const correspondencia&) { return std::string(por); });
}

}  // namespace velmora::re
