// The .xlsx reader on arbitrary bytes, and the expense spreadsheet extractor on what it
// reads: a workbook either reads or fails with erro; cells are finite, rows as wide as the
// header, and every amount extracted is finite and rounded to cents.
//
// Bytes that begin like a zip are the file itself, so the zip layer meets damage too. Any
// other bytes list the package's parts, "name\ncontent" joined by NUL bytes, and are packed
// here into a sound zip: a mutation of a compressed part would only ever fail the zip's
// checksum, while a stored part built here lets every mutation reach the XML readers.

#include <zip.h>

#include <memory>
#include <string_view>

#include "apoio_fuzz.h"

namespace {

constexpr std::string_view ASSINATURA_ZIP{"PK\x03\x04", 4};

// Packs the parts into `caminho`, each stored uncompressed; false when libzip refuses the
// set (two parts of one name, a name it will not take), which leaves nothing to read.
bool empacotar(const std::string& caminho, std::string_view partes) {
    int codigo = 0;
    zip_t* z = zip_open(caminho.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
    if (!z) velmora::fuzz::falha("zip_open falhou ao montar o pacote");
    bool ok = true;
    for (;;) {
        const auto fim = partes.find('\0');
        const std::string_view parte = partes.substr(0, fim);
        const auto quebra = parte.find('\n');
        const std::string nome(parte.substr(0, quebra));
        const std::string_view conteudo =
            quebra == std::string_view::npos ? std::string_view{} : parte.substr(quebra + 1);
        zip_source_t* fonte = zip_source_buffer(z, conteudo.data(), conteudo.size(), 0);
        const zip_int64_t i = fonte ? zip_file_add(z, nome.c_str(), fonte, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            zip_source_free(fonte);
            ok = false;
            break;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        if (fim == std::string_view::npos) break;
        partes.remove_prefix(fim + 1);
    }
    if (!ok || zip_close(z) != 0) {
        zip_discard(z);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    using namespace velmora;
    fuzz::pasta_de_trabalho();
    const std::string caminho = "entrada.xlsx";
    const std::string_view bytes = fuzz::como_texto(dados, tamanho);
    if (bytes.starts_with(ASSINATURA_ZIP))
        fuzz::gravar(caminho, dados, tamanho);
    else if (!empacotar(caminho, bytes))
        return 0;
    fuzz::ler_como_planilha(caminho);
    return 0;
}
