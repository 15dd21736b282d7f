// reinf: the EFD-Reinf events R-4020 of result workbooks, signed with the body's certificate
// or left for the transmission software to sign.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/arquivos.h"
#include "base/texto.h"
#include "comum.h"
#include "reinf/declaracao.h"
#include "reinf/senha.h"

namespace {

namespace declaracao = velmora::declaracao;

// The defaults named here are not set in this program: executar overwrites a field of the request
// when its option is given, and otherwise leaves the value declaracao::pedido starts with.
constexpr const char* AJUDA =
    "Uso: reinf [--contribuinte ARQUIVO] [--certificado ARQUIVO.pfx] [--percentuais ARQUIVO]\n"
    "            [--saida PASTA] [--sem-comprovantes] RESULTADO.xlsx...\n"
    "\n"
    "Gera os eventos R-4020 da EFD-Reinf (pagamentos a pessoas jurídicas, com o IR retido) das\n"
    "planilhas de resultado RESULTADO.xlsx: um evento por mês e por CNPJ do fornecedor, em\n"
    "\"resultados/reinf/AAAA-MM/R-4020-{cnpj}.xml\", os lotes de até 50 eventos para envio\n"
    "(\"lote-{n}.xml\") e o resumo do mês (\"resumo.xlsx\"); o comprovante anual de cada\n"
    "fornecedor em \"resultados/reinf/AAAA/comprovante-{cnpj}.pdf\". O que não pode ser\n"
    "declarado (fornecedor sem CNPJ ou com CNPJ inválido, registro sem serviço canônico ou sem\n"
    "natureza do rendimento, grupo 0000, valor sem data, registro marcado para revisão) fica\n"
    "em \"resultados/reinf/nao-declarados.csv\", com o motivo. A pasta de um mês gerado de\n"
    "novo é substituída por inteiro: dê de uma vez todas as planilhas do mês.\n"
    "\n"
    "Opções:\n"
    "  --contribuinte ARQUIVO  dados do órgão pagador (padrão entrada/contribuinte.xlsx,\n"
    "                          colunas ITEM e VALOR: CNPJ do órgão, Natureza jurídica,\n"
    "                          CNPJ do estabelecimento, Ambiente)\n"
    "  --certificado ARQUIVO   certificado A1 do órgão (.pfx ou .p12) para assinar os eventos;\n"
    "                          a senha é pedida no terminal, sem eco, ou lida como uma linha\n"
    "                          da entrada padrão quando ela não é um terminal. Sem certificado,\n"
    "                          os eventos saem sem assinatura, para o programa de transmissão\n"
    "                          assinar\n"
    "  --percentuais ARQUIVO   tabela de percentuais com a coluna NATUREZA DO RENDIMENTO\n"
    "                          (padrão entrada/percentuais.xlsx)\n"
    "  --saida PASTA           pasta dos resultados, onde fica \"reinf\" (padrão \"resultados\")\n"
    "  --sem-comprovantes      gera só os eventos, os lotes e os resumos, sem os comprovantes\n"
    "                          anuais (que, gerados depois, tomam cada mês do seu resumo)\n"
    "  -h, --help              mostra esta ajuda\n"
    "  --version               mostra a versão e onde estão as licenças\n"
    "  --                      o que vem depois são planilhas, mesmo que comecem por '-'\n"
    "\n"
    "Código de saída: 0 quando os arquivos foram gravados (mesmo com valores não declarados,\n"
    "que o registro e nao-declarados.csv listam), 1 quando um erro impediu a gravação (dados\n"
    "do órgão, tabela, planilha ou certificado ilegíveis, senha incorreta: nada é gravado),\n"
    "2 para uso incorreto.\n";

// The result is the exit status for wrong usage, kept apart from the 1 that apps::executar gives
// when the work itself fails.
int uso_incorreto(const std::string& motivo) {
    std::fprintf(stderr, "reinf: %s\n", velmora::texto::seguro(motivo).c_str());
    std::fputs("Use 'reinf --help' para ver como usar.\n", stderr);
    return 2;
}

// Handed to both preparar and gravar as the place for their log lines. The flush makes the lines
// of the first step appear before the password is asked.
void imprimir(const std::string& linha) {
    std::fwrite(linha.data(), 1, linha.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool comeca(const std::string& s, const char* prefixo) {
    return s.rfind(prefixo, 0) == 0;
}

// "--opcao ARQUIVO" or "--opcao=ARQUIVO"; nullopt when `a` is not this option.
std::optional<std::string> valor_de(const char* opcao, int& i, int argc, char** argv, bool& falta) {
    // Works on the argument at i and moves i onto the value when that is a separate argument. When
    // the option does not match, i and falta stay as they were, so calls for different options can
    // be chained.
    const std::string a = argv[i];
    if (a == opcao) {
        if (i + 1 >= argc) {
            // A missing value is reported through falta together with an empty string, not
            // nullopt: the caller's chain then stops at this option instead of going on to call it
            // unknown.
            falta = true;
            return std::string();
        }
        return std::string(argv[++i]);
    }
    // The '=' is part of the comparison, so "--saidas=x" is not taken for --saida, while
    // "--saida=x" yields "x".
    const std::string com_igual = std::string(opcao) + "=";
    if (comeca(a, com_igual.c_str())) return a.substr(com_igual.size());
    return std::nullopt;
}

int executar(int argc, char** argv) {
    declaracao::pedido pedido;
    // Empty means no signing, whether the option is absent or written as "--certificado=".
    std::string certificado;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool falta = false;
        if (a == "-h" || a == "--help") {
            std::fputs(AJUDA, stdout);
            return 0;
        } else if (a == "--version") {
            return velmora::apps::mostrar_versao();
        } else if (auto v = valor_de("--contribuinte", i, argc, argv, falta)) {
            pedido.contribuinte = *v;
        } else if (auto c = valor_de("--certificado", i, argc, argv, falta)) {
            certificado = *c;
        } else if (auto p = valor_de("--percentuais", i, argc, argv, falta)) {
            pedido.percentuais = *p;
        } else if (auto s = valor_de("--saida", i, argc, argv, falta)) {
            // When --saida is the last argument the value is empty as well; testing falta leaves
            // that case to the message about a missing argument below.
            if (s->empty() && !falta) return uso_incorreto("a pasta de --saida está vazia");
            pedido.pasta_resultados = *s;
        } else if (a == "--sem-comprovantes") {
            pedido.comprovantes = false;
        } else if (a == "--") {
            // Leaves i at argc, so nothing after "--" is compared with the options.
            for (++i; i < argc; ++i) pedido.planilhas.emplace_back(argv[i]);
        } else if (comeca(a, "-") && a.size() > 1) {
            return uso_incorreto("opção desconhecida: " + a);
        } else {
            pedido.planilhas.push_back(a);
        }
        // One check serves the four options that take a value. `a` still holds the option itself,
        // so the message names it.
        if (falta) return uso_incorreto("falta o argumento depois de " + a);
    }
    // Just the number of workbooks is checked here; a workbook that cannot be read shows up in the
    // steps below and ends with status 1.
    if (pedido.planilhas.empty())
        return uso_incorreto("informe ao menos uma planilha de resultado");

    return velmora::apps::executar([&] {
        // Everything that can fail without the certificate fails before the password is asked.
        const declaracao::preparo preparo = declaracao::preparar(pedido, imprimir);
        // Stays empty without --certificado. It is declared outside the block because gravar
        // receives a pointer into it, which must be valid for that whole call.
        std::optional<velmora::assinatura::certificado> cert;
        if (!certificado.empty()) {
            // Comes before the prompt, so that nobody types a password for a path this check
            // refuses.
            velmora::arquivos::exigir_comum(certificado, "Não foi possível ler o certificado");
            // The password lives in this block alone and is destroyed before gravar runs, which
            // gets the loaded certificate instead. The prompt shows the file name without its
            // folder, made fit for a terminal.
            const velmora::senha::segredo senha = velmora::senha::ler(
                "Senha do certificado " +
                velmora::texto::seguro(velmora::texto::nome_arquivo(certificado)) + ": ");
            cert = velmora::assinatura::carregar(certificado, senha);
        }
        // The last step on purpose: an exception from the preparation, the password or the
        // certificate skips it, and apps::executar turns that exception into status 1. A null
        // pointer asks for events without a signature.
        declaracao::gravar(preparo, cert ? &*cert : nullptr, imprimir);
        return 0;
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Must stay alive until executar returns, because argv now points into the strings it owns.
    const velmora::apps::entrada_utf8 entrada(argc, argv);
    return executar(argc, argv);
}
