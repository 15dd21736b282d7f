/*
 * Builds the whole CSV in memory as one string and leaves writing it to the caller; report texts
 * pass first through texto_seguro and then, like every other field, through campo.
 */
#include "reinf/nao_declarados.h"

#include "base/datas.h"
#include "reinf/r4020.h"

namespace velmora::nao_declarados {

namespace {

const std::string BOM = "\xEF\xBB\xBF";
const std::string FIM_DE_LINHA = "\r\n";
// Holds the field separator, so a row with two or more reasons gets its last field quoted by
// campo.
const std::string SEPARADOR_MOTIVOS = "; ";

// NOTE: names and services come from the reports; "=HYPERLINK(…)" as a supplier's name must
// stay text when the file is opened in a spreadsheet program.
std::string texto_seguro(const std::string& s) {
    if (!s.empty() &&
        (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r'))
        return "'" + s;
    return s;
}

std::string campo(const std::string& s) {
    // Inner quotes are doubled: A "B";C becomes "A ""B"";C", while a plain text returns unchanged.
    if (s.find_first_of(";\"\r\n") == std::string::npos) return s;
    std::string r = "\"";
    for (const char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

}  // namespace

const std::vector<std::string>& colunas() {
    static const std::vector<std::string> c{"CNPJ",  "FORNECEDOR", "SERVIÇO", "DATA",
                                            "VALOR", "IRRF",       "MOTIVO"};
    return c;
}

std::string csv(const std::vector<pagamentos::pagamento>& ps) {
    std::string r = BOM;
    const auto linha = [&r](const std::vector<std::string>& campos) {
        // The ";" goes before each field but the first, so an empty field still keeps its column.
        for (std::size_t i = 0; i < campos.size(); ++i) r += (i ? ";" : "") + campo(campos[i]);
        r += FIM_DE_LINHA;
    };
    linha(colunas());
    for (const auto& p : ps) {
        std::string motivos;
        for (const auto& m : p.motivos) motivos += (motivos.empty() ? "" : SEPARADOR_MOTIVOS) + m;
        // Keep this order in step with colunas(), as nothing checks it; the amounts skip
        // texto_seguro, which would turn a leading "-" into text.
        linha({texto_seguro(p.cnpj), texto_seguro(p.fornecedor), texto_seguro(p.servico),
               p.data ? datas::br(*p.data) : std::string(), r4020::valor_reinf(p.valor),
               p.irrf ? r4020::valor_reinf(*p.irrf) : std::string(), motivos});
    }
    return r;
}

}  // namespace velmora::nao_declarados
