#pragma once

// Shared by the fuzz targets: turning bytes into the inputs of the readers, and the checks
// whose failure is a finding. A finding aborts, so that libFuzzer keeps the input and the
// corpus replay fails.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/erro.h"
#include "base/modelo.h"
#include "base/numeros.h"
#include "base/saida.h"
#include "extracao/acumulacao.h"
#include "extracao/extrator_excel.h"
#include "planilhas/leitor_planilha.h"

namespace velmora::fuzz {

/// Stops the process with the property that does not hold.
[[noreturn]] inline void falha(std::string_view propriedade) {
    std::fprintf(stderr, "\nPROPRIEDADE VIOLADA: %.*s\n", static_cast<int>(propriedade.size()),
                 propriedade.data());
    std::abort();
}

inline void exigir(bool ok, std::string_view propriedade) {
    if (!ok) falha(propriedade);
}

inline std::string_view como_texto(const std::uint8_t* dados, std::size_t tamanho) {
    return {reinterpret_cast<const char*>(dados), tamanho};
}

/// The bytes cut at every '\n', as a report's line list: no line holds a line feed, and a
/// trailing '\n' leaves an empty last line (empty lines are part of what readers get).
inline std::vector<std::string> linhas(const std::uint8_t* dados, std::size_t tamanho) {
    std::vector<std::string> r;
    std::string_view resto = como_texto(dados, tamanho);
    for (;;) {
        const auto p = resto.find('\n');
        r.emplace_back(resto.substr(0, p));
        if (p == std::string_view::npos) return r;
        resto.remove_prefix(p + 1);
    }
}

/// Makes a fresh folder under the system's temporary folder the working directory, once per
/// process: the readers create "resultados" and temporary inputs there, never in the folder
/// the fuzzer was started from. Paths given to the fuzzer must therefore be absolute.
inline void pasta_de_trabalho() {
    static const bool feito = [] {
        std::string modelo =
            (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) falha("mkdtemp falhou");
        std::filesystem::current_path(modelo);
        static const std::string pasta = modelo;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(pasta, ec);
        });
        return true;
    }();
    (void)feito;
}

/// Writes the bytes to `nome` in the working directory and returns that name.
inline std::string gravar(const std::string& nome, const std::uint8_t* dados, std::size_t tamanho) {
    std::FILE* f = std::fopen(nome.c_str(), "wb");
    if (!f) falha("não foi possível gravar a entrada temporária");
    if (tamanho > 0 && std::fwrite(dados, 1, tamanho, f) != tamanho) falha("fwrite falhou");
    std::fclose(f);
    return nome;
}

/// An amount as the extractors must give it: finite and already a whole number of cents.
inline bool valor_de_registro(double v) {
    return std::isfinite(v) && numeros::arredondar2(v) == v;
}

/// Every record amount finite and rounded to cents; every printed total finite; every record
/// and printed total exactly what its contributions sum to.
inline void conferir_resultado(const resultado_extracao& r) {
    for (const auto& f : r.registros)
        exigir(valor_de_registro(f.valor), "valor de registro finito e arredondado a centavos");
    for (const auto& [chave, total] : r.totais_pdf)
        exigir(std::isfinite(total), "total impresso finito");
    const std::string divergencia = acumulacao::divergencia_de_contribuicoes(r);
    if (!divergencia.empty()) falha("origens somam o registro: " + divergencia);
}

/// A table read from a workbook: every row as wide as the header, every number and date
/// finite.
inline void conferir_planilha(const tabela& t) {
    for (const auto& l : t.linhas) {
        exigir(l.size() == t.colunas.size(), "linha tão larga quanto o cabeçalho");
        for (const auto& c : l) {
            if (const auto v = numero(c)) exigir(std::isfinite(*v), "número finito na planilha");
            if (const auto* d = std::get_if<data_hora>(&c))
                exigir(std::isfinite(d->serial), "data finita na planilha");
        }
    }
}

/// The same checks on a records table (VALOR of every row).
inline void conferir_tabela(const tabela& t) {
    const auto c = t.coluna(COL_VALOR);
    exigir(c.has_value(), "tabela de registros com a coluna VALOR");
    for (const auto& l : t.linhas) {
        const auto v = numero(l[*c]);
        exigir(v && valor_de_registro(*v), "VALOR finito e arredondado a centavos");
    }
}

/// Reads the workbook at `caminho` both ways the system does, with all the checks above:
/// as the rate table is read (any header cell named by its text), and as an expense
/// spreadsheet (text headers, then the records). Only erro may leave the readers.
inline void ler_como_planilha(const std::string& caminho) {
    const saida::silencio silencio;
    try {
        conferir_planilha(leitor_planilha::ler_tabela(caminho));
        conferir_resultado(extrator_excel::extrair_fornecedores(caminho));
    } catch (const erro&) {
    }
}

}  // namespace velmora::fuzz
