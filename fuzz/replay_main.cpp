// Runs fuzz inputs without libFuzzer: every file named on the command line, and every file
// directly in every folder named there, goes once through LLVMFuzzerTestOneInput, in name
// order. CTest runs it over fuzz/corpus/<alvo>/, so every input a fuzzer ever kept, and every
// crash ever found, is run again by every build. A finding aborts the process.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Absolute paths first: a target may change the working directory on its first input.
    std::vector<fs::path> entradas;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        const fs::path p = fs::absolute(argv[i]);
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> pasta;
            for (const auto& e : fs::directory_iterator(p, ec))
                if (e.is_regular_file()) pasta.push_back(e.path());
            std::sort(pasta.begin(), pasta.end());
            entradas.insert(entradas.end(), pasta.begin(), pasta.end());
        } else if (fs::is_regular_file(p, ec)) {
            entradas.push_back(p);
        } else {
            std::fprintf(stderr, "replay: não encontrado: %s\n", argv[i]);
            return 2;
        }
    }
    if (entradas.empty()) {
        std::fprintf(stderr, "replay: nenhuma entrada (uso: %s PASTA_OU_ARQUIVO...)\n", argv[0]);
        return 2;
    }
    for (const auto& p : entradas) {
        // Named before it runs, so that a crash shows which input caused it.
        std::fprintf(stderr, "replay: %s\n", p.c_str());
        std::ifstream in(p, std::ios::binary);
        const std::string dados{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(dados.data()), dados.size());
    }
    std::fprintf(stderr, "replay: %zu entrada(s) sem falha\n", entradas.size());
    return 0;
}
