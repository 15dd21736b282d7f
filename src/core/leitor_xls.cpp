// Reading legacy .xls (BIFF inside an OLE2 container) through FreeXL.

#include "leitor_planilha_interno.h"

#include <freexl.h>

#include "texto.h"

namespace velmora::leitor_planilha::detalhe {

namespace {

std::string motivo_freexl(int codigo) {
    switch (codigo) {
        case FREEXL_FILE_NOT_FOUND: return "o arquivo não pôde ser aberto";
        case FREEXL_INSUFFICIENT_MEMORY: return "memória insuficiente";
        case FREEXL_CRAFTED_FILE:
            return "o arquivo está gravemente danificado ou foi adulterado; ele foi recusado por segurança";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida (ou está protegido por senha)";
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER: return "a planilha usa uma codificação de texto não suportada";
        default:
            return "o arquivo não é uma planilha Excel (.xlsx ou .xls) válida ou está danificado (código FreeXL " +
                   std::to_string(codigo) + ")";
    }
}

// Closes the handle however the reading ends.
class pasta_xls {
public:
    explicit pasta_xls(const std::string& caminho) {
        const void* h = nullptr;
        const int r = freexl_open(caminho.c_str(), &h);
        // NOTE: on failure FreeXL has already freed what it allocated; the handle is not closed.
        if (r != FREEXL_OK) falhar(caminho, motivo_freexl(r));
        m_h = h;
    }
    ~pasta_xls() { freexl_close(m_h); }
    pasta_xls(const pasta_xls&) = delete;
    pasta_xls& operator=(const pasta_xls&) = delete;
    const void* h() const { return m_h; }

private:
    const void* m_h = nullptr;
};

}  // namespace

void ler_xls(const std::string& caminho, grade& g) {
    const pasta_xls pasta(caminho);
    const void* h = pasta.h();
    const auto verificar = [&](int r) {
        if (r != FREEXL_OK) falhar(caminho, motivo_freexl(r));
    };

    unsigned int info = 0;
    verificar(freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info));
    if (info == FREEXL_BIFF_OBFUSCATED) falhar(caminho, "a planilha está protegida por senha");
    verificar(freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &info));
    if (info == 0) falhar(caminho, "a pasta de trabalho não tem nenhuma aba de planilha");
    verificar(freexl_select_active_worksheet(h, 0));
    const char* nome = nullptr;
    if (freexl_get_worksheet_name(h, 0, &nome) == FREEXL_OK && nome) g.nomear_aba(texto::utf8_valido(nome));

    unsigned int linhas = 0;
    unsigned short colunas = 0;
    verificar(freexl_worksheet_dimensions(h, &linhas, &colunas));
    for (unsigned int l = 0; l < linhas; ++l) {
        for (unsigned short c = 0; c < colunas; ++c) {
            FreeXL_CellValue v;
            verificar(freexl_get_cell_value(h, l, c, &v));
            const auto posicao = [&] { return letras_coluna(c) + std::to_string(l + 1); };
            switch (v.type) {
                case FREEXL_CELL_NULL: break;
                case FREEXL_CELL_INT: g.por(l, c, celula{std::int64_t{v.value.int_value}}); break;
                case FREEXL_CELL_DOUBLE: g.por(l, c, celula{v.value.double_value}); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    if (v.value.text_value && *v.value.text_value)
                        g.por(l, c, celula{texto::utf8_valido(v.value.text_value)});
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    // FreeXL hands dates over as text ("2023-01-15 10:20:30"); they go back
                    // to the serial that the sheet stored, as in .xlsx.
                    const auto serial = serial_de_iso(v.value.text_value ? v.value.text_value : "");
                    if (!serial)
                        falhar(caminho, "data inválida na célula " + posicao() + " da aba '" +
                                            (nome ? nome : "") + "'");
                    g.por(l, c, data_hora{*serial});
                    break;
                }
                default:
                    falhar(caminho, "tipo de célula desconhecido na célula " + posicao());
            }
        }
    }
}

}  // namespace velmora::leitor_planilha::detalhe
