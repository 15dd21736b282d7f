#include "base/re.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "base/da_thread.h"
#include "base/erro.h"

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
    return da_thread::objeto<recursos_da_thread>();
}

/// A compiled pattern and whether JIT code serves it.
struct compilado {
    pcre2_code* codigo = nullptr;
    bool jit = false;
};

/// `expressao` compiled with `flags`; nullptr code when it does not compile.
compilado compilar(std::string_view expressao, uint32_t flags, int& erro, PCRE2_SIZE& pos) {
    compilado c;
    c.codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expressao.data()), expressao.size(),
                             flags, &erro, &pos, nullptr);
    // Without JIT the interpreter serves.
    if (c.codigo) c.jit = pcre2_jit_compile(c.codigo, PCRE2_JIT_COMPLETE) == 0;
    return c;
}

}  // namespace

struct padrao::impl {
    compilado livre;
    // NOTE: JIT code cannot anchor at match time, so an anchored match would fall back to
    // the interpreter, several times slower; the pattern is compiled a second time with
    // the anchor built in (the same matches), on the first anchored match.
    compilado ancorado;
    std::once_flag ancorado_feito;
    std::string expressao;
    uint32_t flags = 0;
    uint32_t n_grupos = 0;
    ~impl() {
        pcre2_code_free(livre.codigo);
        pcre2_code_free(ancorado.codigo);
    }

    const compilado& para_casar() {
        std::call_once(ancorado_feito, [this] {
            int erro = 0;
            PCRE2_SIZE pos = 0;
            ancorado = compilar(expressao, flags | PCRE2_ANCHORED, erro, pos);
        });
        return ancorado;
    }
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
    m->livre = compilar(expressao, flags, erro, pos);
    if (!m->livre.codigo) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(erro, msg, sizeof msg);
        throw std::logic_error("padrão inválido '" + std::string(expressao) +
                               "': " + reinterpret_cast<const char*>(msg));
    }
    pcre2_pattern_info(m->livre.codigo, PCRE2_INFO_CAPTURECOUNT, &m->n_grupos);
    if (m->n_grupos + 1 > MAX_GRUPOS) throw std::logic_error("padrão com grupos demais");
    m->expressao = expressao;
    m->flags = flags;
}

padrao::~padrao() = default;
padrao::padrao(padrao&&) noexcept = default;
padrao& padrao::operator=(padrao&&) noexcept = default;

bool padrao::executar(correspondencia& c, std::string_view s, std::size_t desde,
                      bool ancorado) const {
    auto& r = recursos();
    pcre2_match_data* dados = r.dados;
    const compilado* cod = &m->livre;
    uint32_t opcoes = 0;
    if (ancorado) {
        cod = &m->para_casar();
        // Should the anchored twin not compile, the interpreter anchors at match time.
        if (!cod->codigo) cod = &m->livre, opcoes = PCRE2_ANCHORED;
    }
    const auto sujeito = reinterpret_cast<PCRE2_SPTR>(s.data());
    // pcre2_jit_match skips pcre2_match's argument checks, which hold here: the subject is
    // a valid view, and MATCH_INVALID_UTF lets the JIT code take any bytes.
    const int rc =
        cod->jit && opcoes == 0
            ? pcre2_jit_match(cod->codigo, sujeito, s.size(), desde, 0, dados, r.contexto)
            : pcre2_match(cod->codigo, sujeito, s.size(), desde, opcoes, dados, r.contexto);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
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
    return true;
}

std::optional<correspondencia> padrao::executar(std::string_view s, std::size_t desde,
                                                bool ancorado) const {
    correspondencia c;
    if (!executar(c, s, desde, ancorado)) return std::nullopt;
    return c;
}

std::optional<correspondencia> padrao::procurar(std::string_view s, std::size_t desde) const {
    return executar(s, desde, false);
}

std::optional<correspondencia> padrao::casar(std::string_view s) const {
    return executar(s, 0, true);
}

template <class F>
void padrao::percorrer(std::string_view s, F&& f) const {
    // One match object for the whole walk: its groups are allocated once, not per match.
    correspondencia c;
    std::size_t pos = 0;
    while (pos <= s.size() && executar(c, s, pos, false)) {
        f(c);
        pos = c.fim;
        if (c.fim == c.inicio) {
            // An empty match: step over one whole code point before searching again.
            if (pos >= s.size()) break;
            ++pos;
            while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
        }
    }
}

void padrao::cada(std::string_view s, const std::function<void(const correspondencia&)>& f) const {
    percorrer(s, f);
}

std::vector<correspondencia> padrao::todos(std::string_view s) const {
    std::vector<correspondencia> r;
    percorrer(s, [&](const correspondencia& c) { r.push_back(c); });
    return r;
}

std::string padrao::substituir(std::string_view s,
                               const std::function<std::string(const correspondencia&)>& f) const {
    std::string r;
    std::size_t copiado = 0;
    percorrer(s, [&](const correspondencia& c) {
        r.append(s.substr(copiado, c.inicio - copiado));
        r.append(f(c));
        copiado = c.fim;
    });
    r.append(s.substr(copiado));
    return r;
}

std::string padrao::substituir(std::string_view s, std::string_view por) const {
    std::string r;
    std::size_t copiado = 0;
    percorrer(s, [&](const correspondencia& c) {
        r.append(s.substr(copiado, c.inicio - copiado));
        r.append(por);
        copiado = c.fim;
    });
    r.append(s.substr(copiado));
    return r;
}

}  // namespace velmora::re
