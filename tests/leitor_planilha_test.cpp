/*
 * Checks the spreadsheet reader by comparing the tabela it returns, or the erro it throws, with a
 * value written out in the test. Input comes from fixtures saved by other programs, from .xlsx
 * packages assembled out of XML strings, and from .xls files built byte by byte. For .xlsx,
 * pasta_com_aba makes the parts, gravar_zip packs them and ler_partes reads them back; for .xls,
 * livro_biff makes the record stream and composto_ole2 puts it in a container. Tests that write
 * files use relative names and create a teste::pasta_temporaria first, so that object must stay
 * ahead of the first write. Cell comparisons are strict about kind as well as value.
 */
#include "planilhas/leitor_planilha.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <bit>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoio.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora {

// Readable failure output: every cell with its kind.
void PrintTo(const tabela& t, std::ostream* os) {
    // The prefix tells apart cells whose text looks the same: the integer 6190 and the double 6190
    // are different values here, and a failure showing only the number would be puzzling.
    const auto celula_texto = [](const celula& c) -> std::string {
        if (vazia(c)) return "·";
        if (const auto* s = std::get_if<texto_compartilhado>(&c)) return "\"" + s->str() + "\"";
        if (std::holds_alternative<double>(c)) return "d:" + texto_de(c);
        if (std::holds_alternative<std::int64_t>(c)) return "i:" + texto_de(c);
        if (std::holds_alternative<bool>(c)) return "b:" + texto_de(c);
        // data_hora is the one kind left after the tests above. If celula gains another
        // alternative, std::get throws std::bad_variant_access here until a branch is added for
        // it.
        return "data:" + numeros::curto(std::get<data_hora>(c).serial);
    };
    *os << "\ncolunas:";
    // The brackets keep an unnamed column visible: it prints as an empty pair instead of nothing.
    for (const auto& c : t.colunas) *os << " [" << c << "]";
    for (const auto& l : t.linhas) {
        *os << "\n ";
        for (const auto& c : l) *os << " " << celula_texto(c);
    }
}

}  // namespace velmora

namespace {

using namespace velmora;
using leitor_planilha::ler_tabela;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The text goes in as a std::string and ends up in the alternative that PrintTo reads as
// texto_compartilhado, so expected texts compare with the ones the reader makes.
celula txt(const char* s) {
    return celula{std::string(s)};
}
// Integers and doubles are separate alternatives, and variant equality looks at the alternative
// before the value. inteiro(6190) is therefore not equal to real(6190.0), and tests must pick the
// kind the reader should give.
celula inteiro(std::int64_t v) {
    return celula{v};
}
celula real(double v) {
    return celula{v};
}
celula logico(bool v) {
    return celula{v};
}
// The serial counts days, with the time of day as the fraction: 44941.4375 is 2023-01-15 at 10:30,
// since 0.4375 of 24 hours is 10.5 hours.
celula data(double serial) {
    return celula{data_hora{serial}};
}
// A default-made cell, used as the expected value wherever the sheet has a gap, an empty text, an
// error value or a formula without a stored result.
const celula NADA{};

std::string planilha(const std::string& nome) {
    return teste::fixture("planilhas/" + nome);
}

// ---------------------------------------------------------------------------------------
// Hand-made workbooks: a few XML parts zipped with libzip, each test showing one thing.

const std::string NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Needed for the r:id attribute in workbook.xml, which ties a sheet to an entry of the
// relationships part.
const std::string NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Namespace of the elements inside the .rels part itself, not to be mixed up with NS_R, which
// belongs to the attribute pointing at them.
const std::string NS_PACOTE = "http://schemas.openxmlformats.org/package/2006/relationships";
// Ends in a slash because relacao appends the last word of the type, such as worksheet or styles.
const std::string TIPO = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

using partes = std::map<std::string, std::string>;

void gravar_zip(const std::string& caminho, const partes& p) {
    int e = 0;
    zip_t* z = zip_open(caminho.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    if (!z) throw std::runtime_error("zip_open falhou");
    for (const auto& [nome, conteudo] : p) {
        // The last argument 0 means libzip neither copies nor frees the buffer. It reads the bytes
        // during zip_close, so the strings in p must stay alive and unchanged until then;
        // iterating by reference over p keeps that true.
        zip_source_t* s = zip_source_buffer(z, conteudo.data(), conteudo.size(), 0);
        // On success the archive takes over the source. The result is the index of the new entry,
        // needed below to set its compression, or a negative number on failure.
        const zip_int64_t i = zip_file_add(z, nome.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (i < 0) throw std::runtime_error("zip_file_add falhou");
        // Level 1 is the quickest deflate setting, which matters for the test that packs 300 MiB
        // of blanks.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
    }
    // The archive is compressed and written only at this call, so errors of reading the buffers or
    // writing the file show up here and not in zip_file_add.
    if (zip_close(z) != 0) throw std::runtime_error("zip_close falhou");
}

// The values are pasted into single-quoted attributes without escaping, so none of them may hold a
// quote, an ampersand or an opening angle bracket. A relative target is resolved from the folder
// of the workbook, xl/.
std::string relacao(const std::string& id, const std::string& tipo, const std::string& alvo) {
    return "<Relationship Id='" + id + "' Type='" + TIPO + tipo + "' Target='" + alvo + "'/>";
}

// A workbook with one sheet "Plan1" whose sheetData holds `linhas`; shared strings and
// styles are added when given (the contents of <sst> and <styleSheet>).
partes pasta_com_aba(const std::string& linhas, const std::string& textos = {},
                     const std::string& estilos = {}) {
    // The keys are the full part names inside the package. Tests about broken packages start from
    // this valid set and erase or overwrite one key.
    partes p;
    p["xl/workbook.xml"] =
        "<workbook xmlns='" + NS + "' xmlns:r='" + NS_R +
        "'><sheets><sheet name='Plan1' sheetId='1' r:id='rId1'/></sheets></workbook>";
    // rId1 must match the r:id given to the sheet in workbook.xml above. The text and style parts
    // get a relationship only when they are present, so no entry points at a part that was not
    // made.
    std::string rels = relacao("rId1", "worksheet", "worksheets/sheet1.xml");
    if (!textos.empty()) {
        rels += relacao("rId2", "sharedStrings", "sharedStrings.xml");
        p["xl/sharedStrings.xml"] = "<sst xmlns='" + NS + "'>" + textos + "</sst>";
    }
    if (!estilos.empty()) {
        rels += relacao("rId3", "styles", "styles.xml");
        p["xl/styles.xml"] = "<styleSheet xmlns='" + NS + "'>" + estilos + "</styleSheet>";
    }
    p["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns='" + NS_PACOTE + "'>" + rels + "</Relationships>";
    p["xl/worksheets/sheet1.xml"] = "<?xml version='1.0' encoding='UTF-8'?>\n<worksheet xmlns='" +
                                    NS + "'><sheetData>" + linhas + "</sheetData></worksheet>";
    return p;
}

// The fixed name feita.xlsx is what the error tests look for in the message. With cabecalho_texto
// set, a header cell that is not text is an error instead of being turned into a name.
tabela ler_partes(const partes& p, bool cabecalho_texto = false) {
    gravar_zip("feita.xlsx", p);
    return ler_tabela("feita.xlsx", cabecalho_texto);
}

// ---------------------------------------------------------------------------------------
// Workbooks written by other software

// Expected content of calc.fods, as LibreOffice stores it in both formats.
tabela esperado_calc() {
    tabela t;
    t.colunas = {"CREDOR", "CPF/CNPJ", "Natureza da despesa", "Valor (R$)", "Data", "Pago",
                 "Dobro",  "Rótulo"};
    // The kinds matter as much as the numbers: 6190 and its double 12380 are integers, while
    // 1234.56 and 2469.12 are reals. The empty third row stays in the table, as wide as the
    // header, because a filled row follows it.
    t.linhas = {
        {txt("Águas Claras Ltda"), txt("12.345.678/0001-90"), txt("3.3.90.39 - Serviços — PJ"),
         real(1234.56), data(44941), logico(true), real(2469.12), txt("Águas Claras Ltda ok")},
        {txt("Empresa Rica S/A"), txt("98.765.432/0001-10"), txt("Locação"), inteiro(6190),
         data(44941.4375), logico(false), inteiro(12380), NADA},
        {NADA, NADA, NADA, NADA, NADA, NADA, NADA, NADA},
        {txt("Só nome"), NADA, NADA, real(-0.048), NADA, NADA, NADA, NADA},
    };
    return t;
}

TEST(leitor_planilha, xlsx_do_libreoffice) {
    // Shared strings with rich-text runs, a date and a date-time by custom format, booleans,
    // formulas with cached number and text results, an empty row and a gap inside a row.
    EXPECT_EQ(ler_tabela(planilha("calc.xlsx")), esperado_calc());
}

TEST(leitor_planilha, xls_do_libreoffice) {
    // A copy of the .xlsx expectation, so only the cells that differ between the two formats are
    // spelled out below.
    tabela esperado = esperado_calc();
    // BIFF stores every formula result as a double; LibreOffice stores no result at all for
    // a text formula in .xls, only the number 0, and that is what the file holds.
    esperado.linhas[1][6] = real(12380.0);
    esperado.linhas[0][7] = real(0.0);
    EXPECT_EQ(ler_tabela(planilha("calc.xls")), esperado);
}

TEST(leitor_planilha, xlsx_do_openpyxl) {
    // Inline strings, an empty text (read as missing), a formula that openpyxl stores
    // without a cached value, dates by custom formats and an empty row.
    tabela esperado;
    esperado.colunas = {"EMPRESA", "CNPJ", "SERVIÇO", "VALOR", "DATA", "ATIVO", "FÓRMULA"};
    // The blanks around the text in the last row must survive reading, and the empty row between
    // Beta and Gama is kept.
    esperado.linhas = {
        {txt("Águas — Ltda"), txt("12.345.678/0001-90"), txt("Limpeza"), inteiro(1500),
         data(44941.4375), logico(true), NADA},
        {txt("Beta"), NADA, txt("Vigilância"), real(0.048), data(44985), logico(false), NADA},
        {NADA, NADA, NADA, NADA, NADA, NADA, NADA},
        {txt("Gama"), NADA, txt("  espaços  "), real(-12.5), NADA, NADA, NADA},
    };
    EXPECT_EQ(ler_tabela(planilha("openpyxl.xlsx")), esperado);
}

TEST(leitor_planilha, sistema_de_datas_1904_da_o_mesmo_serial) {
    // A serial counted from 1904 is 1462 lower than one counted from 1900 for the same day, so
    // this moment is 43479.4375 in that system. The reader has to give the 1900 value, so callers
    // need not know which system a workbook uses.
    const tabela t = ler_tabela(planilha("openpyxl_1904.xlsx"));
    ASSERT_EQ(t.linhas.size(), 1u);
    EXPECT_EQ(t.linhas[0][0], data(44941.4375));
    EXPECT_EQ(texto_de(t.linhas[0][0]), "2023-01-15 10:30:00");
}

TEST(leitor_planilha, formato_e_decidido_pelo_conteudo_nao_pelo_sufixo) {
    teste::pasta_temporaria pasta;
    std::filesystem::copy_file(planilha("calc.xlsx"), "trocada.xls");
    std::filesystem::copy_file(planilha("calc.xls"), "trocada.xlsx");
    EXPECT_EQ(ler_tabela("trocada.xls"), esperado_calc());
    // Only the column names are compared, since the .xls holds two formula results in another
    // form, as xls_do_libreoffice shows.
    EXPECT_EQ(ler_tabela("trocada.xlsx").colunas, esperado_calc().colunas);
}

// ---------------------------------------------------------------------------------------
// A hand-made .xls: BIFF8 records in a minimal OLE2 container, for the formula results and
// error values that no tool at hand writes.

std::string le16(unsigned v) {
    // Low byte first: 0x0809 becomes the bytes 09 08. Only the low 16 bits are kept, so a record
    // payload measured with this must stay below 65536 bytes. The braces build a string of exactly
    // two characters, so zero bytes are not lost.
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Low half first, each half again low byte first: 0x12345678 becomes 78 56 34 12.
std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
// Writes the IEEE 754 bit pattern, not a rounded text, so the reader must get back the very same
// double. 1.0 gives six zero bytes, then F0 3F.
std::string le64(double d) {
    const auto b = std::bit_cast<std::uint64_t>(d);
    return le32(static_cast<std::uint32_t>(b)) + le32(static_cast<std::uint32_t>(b >> 32));
}
// Record layout shared by all BIFF data here: type, length, payload. The length counts the payload
// alone, without the four bytes of this header.
std::string registro(unsigned tipo, const std::string& dados) {
    return le16(tipo) + le16(dados.size()) + dados;
}

// FORMULA record with the 8 result bytes given; the formula itself is "=1".
std::string formula(unsigned linha, unsigned coluna, unsigned xf, const std::string& resultado) {
    // resultado must be exactly 8 bytes, or the fields after it shift. The closing 3 is the size
    // of the formula's token bytes, which end in a zero; hence the explicit length given to
    // std::string.
    return registro(0x0006, le16(linha) + le16(coluna) + le16(xf) + resultado + le16(0) + le32(0) +
                                le16(3) + std::string("\x1E\x01\x00", 3));
}
// Builds 8 bytes that stand where a double would. The two FF bytes at the end mark them as
// something else, and the first byte gives the kind: 0 for a text that follows in its own record,
// 1 for a boolean, 2 for an error code, 3 for an empty result. The boolean or error code is the
// third byte.
std::string resultado_especial(unsigned tipo, unsigned valor = 0) {
    return std::string(1, static_cast<char>(tipo)) + '\0' +
           std::string(1, static_cast<char>(valor)) + std::string(3, '\0') + "\xFF\xFF";
}

// A workbook stream: globals (code page, two cell formats, general and date 14, and
// `globais`), then one worksheet "Plan1" with `celulas`. BIFF8 unless `versao` is 0x0500.
std::string livro_biff(const std::string& celulas, const std::string& globais = {},
                       unsigned versao = 0x0600) {
    const bool biff8 = versao == 0x0600;
    // Both substreams open with this record; the type is 0x0005 for the globals and 0x0010 for a
    // worksheet. The version in it tells the reader which string layout and record forms follow.
    const auto bof = [&](unsigned tipo) {
        return registro(
            0x0809, le16(versao) + le16(tipo) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6));
    };
    // The position of a record here is the number cells use for their format: 0 is general, 1 is
    // the built-in date format 14. A cell written with 1 must come back as a date.
    const std::string xfs = registro(0x00E0, le16(0) + le16(0) + std::string(16, '\0')) +
                            registro(0x00E0, le16(0) + le16(14) + std::string(16, '\0'));
    // BIFF8 puts a flag byte between the length and the characters, the older version does not.
    // The lengths 7 and 6 are given because a plain literal would end at the zero byte.
    const std::string nome = biff8 ? std::string("\x05\x00Plan1", 7) : std::string("\x05Plan1", 6);
    const auto parte_global = [&](std::uint32_t inicio_aba) {
        return bof(0x0005) + registro(0x0042, le16(biff8 ? 1200 : 1252)) + xfs + globais +
               registro(0x0085, le32(inicio_aba) + std::string(2, '\0') + nome) +
               registro(0x000A, "");
    };
    // The dimensions give ends that are one past the last: 2 for rows 0 and 1, 8 for columns 0 to
    // 7, matching cabecalho_biff and one data row.
    const std::string aba = bof(0x0010) +
                            registro(0x0200, le32(0) + le32(2) + le16(0) + le16(8) + le16(0)) +
                            celulas + registro(0x000A, "");
    // The globals hold the stream offset at which the sheet begins, and that offset is the size of
    // the globals themselves. The first call, with 0, only measures them; the second writes the
    // real value. This works because le32 takes four bytes for any number, so the size does not
    // change.
    std::string fluxo = parte_global(static_cast<std::uint32_t>(parte_global(0).size())) + aba;
    // Rounds up to whole 512-byte sectors, as composto_ole2 expects: 5000 bytes become 5120, and
    // anything short becomes 4096, or eight sectors. The zeros come after the sheet's closing
    // record.
    fluxo.resize(std::max<std::size_t>(4096, (fluxo.size() + 511) / 512 * 512),
                 '\0');  // below 4096 bytes a
    return fluxo;        // stream is a mini stream
}

// Row 0 of eight numbers, so that the sheet has eight columns.
std::string cabecalho_biff() {
    // The numbers 0 to 7 are taken as column names, so the tests place their cells in row 1 and
    // find them in linhas[0]. Columns left unfilled there must come back as missing cells.
    std::string r;
    for (unsigned c = 0; c < 8; ++c) r += registro(0x0203, le16(0) + le16(c) + le16(0) + le64(c));
    return r;
}

// Gives the character data alone, two bytes per code unit, with no count or flag; the caller
// writes those.
std::string utf16(const std::u16string& s) {
    std::string r;
    for (char16_t c : s) r += le16(c);
    return r;
}

// One 512-byte-sector compound file: header, FAT (sector 0), directory (1), stream (2...).
std::string composto_ole2(const std::string& fluxo) {
    // The stream must be a multiple of 512 bytes, which livro_biff ensures; a partial last sector
    // would be left out of this count.
    const std::uint32_t setores = static_cast<std::uint32_t>(fluxo.size() / 512);
    // Among the fields, 9 is the sector size as a power of two (512), the first two ones are the
    // number of FAT sectors and the sector of the directory, and 4096 is the size below which
    // streams are stored as mini streams. The last zero is the first entry of the FAT sector list
    // and says that the FAT is in sector 0.
    std::string r = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0') +
                    le16(0x3E) + le16(3) + le16(0xFFFE) + le16(9) + le16(6) + std::string(6, '\0') +
                    le32(0) + le32(1) + le32(1) + le32(0) + le32(4096) + le32(0xFFFFFFFE) +
                    le32(0) + le32(0xFFFFFFFE) + le32(0) + le32(0);
    // Marks the other 108 entries of the list as unused and brings the header to exactly 512
    // bytes: 80 written above plus 108 times 4.
    for (int i = 1; i < 109; ++i) r += le32(0xFFFFFFFF);
    // Entry n describes sector n. Sector 0 is marked as holding the FAT, and sector 1, the
    // directory, is a chain of one.
    std::string fat = le32(0xFFFFFFFD) + le32(0xFFFFFFFE);
    // Stream sector i lies in file sector i + 2, so its entry names i + 3 as the next one, and the
    // last entry ends the chain. With eight sectors the entries are 3 to 9 and then the end mark.
    // One FAT sector has room for 128 entries, so the stream may have at most 126 sectors.
    for (std::uint32_t i = 0; i < setores; ++i) fat += le32(i + 1 == setores ? 0xFFFFFFFE : i + 3);
    while (fat.size() < 512) fat += le32(0xFFFFFFFF);
    // Makes one directory entry of exactly 128 bytes. The start sector lands at offset 0x74 of the
    // entry, a position the test of damaged files relies on.
    const auto entrada = [](const std::u16string& nome, int tipo, std::uint32_t filho,
                            std::uint32_t inicio, std::uint32_t tamanho) {
        std::string e;
        for (char16_t c : nome) e += le16(c);
        e.resize(64, '\0');
        // The name length is in bytes and includes the terminating zero: Workbook has 8
        // characters, so 2 * 9 = 18. The two FFFFFFFF values say that the entry has no siblings.
        e += le16(2 * (nome.size() + 1)) + static_cast<char>(tipo) + '\1' + le32(0xFFFFFFFF) +
             le32(0xFFFFFFFF) + le32(filho) + std::string(36, '\0') + le32(inicio) + le32(tamanho) +
             le32(0);
        return e;
    };
    // The root has type 5 and names entry 1 as its child; that entry is a stream, type 2,
    // beginning in sector 2. The reader finds the workbook data through this name.
    std::string dir =
        entrada(u"Root Entry", 5, 1, 0xFFFFFFFE, 0) +
        entrada(u"Workbook", 2, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(fluxo.size()));
    // A directory sector holds four entries. The zeros left in the last two mark them as unused.
    dir.resize(512, '\0');
    // The order must agree with the sector numbers used above: header, then FAT as 0, directory as
    // 1 and the stream from 2 on.
    return r + fat + dir + fluxo;
}

TEST(leitor_planilha, xls_resultados_de_formula_e_valores_de_erro) {
    teste::pasta_temporaria pasta;
    // A text result split over a CONTINUE record: 8-bit characters, then UTF-16.
    const std::string texto = registro(0x0207, le16(10) + '\0' + "A\xE7\xE3o ") +
                              registro(0x003C, std::string("\x01", 1) + le16(0x2014) + le16(' ') +
                                                   le16('f') + le16('i') + le16('m'));
    // The text record must directly follow the formula whose result it holds, which is why texto
    // comes right after the first formula. Column 2 has an error as its result and column 7 an
    // empty one, and both must read as missing. Column 3 uses format 1, so 45000.5 becomes a
    // date-time.
    const std::string celulas =
        cabecalho_biff() + formula(1, 0, 0, resultado_especial(0)) + texto +
        formula(1, 1, 0, resultado_especial(1, 1)) + formula(1, 2, 0, resultado_especial(2, 0x2A)) +
        formula(1, 3, 1, le64(45000.5)) +
        registro(0x0205, le16(1) + le16(4) + le16(0) + "\x2A\x01") +  // #N/A typed as a constant
        registro(0x0203, le16(1) + le16(5) + le16(0) + le64(1234.56)) +
        formula(1, 6, 0, le64(7.0)) + formula(1, 7, 0, resultado_especial(3));
    teste::gravar_arquivo("feita.xls", composto_ole2(livro_biff(celulas)));

    const tabela t = ler_tabela("feita.xls");
    ASSERT_EQ(t.linhas.size(), 1u);
    EXPECT_EQ(t.linhas[0],
              (std::vector<celula>{txt("Ação — fim"), logico(true), NADA, data(45000.5), NADA,
                                   real(1234.56), real(7.0), NADA}));
}

TEST(leitor_planilha, xls_textos_compartilhados_e_numeros_rk) {
    teste::pasta_temporaria pasta;
    // The second string is cut by a CONTINUE record and goes on in UTF-16; the third starts
    // right after it, in the CONTINUE record, with its own header.
    const std::string sst =
        registro(0x00FC, le32(3) + le32(3) + le16(4) + '\0' + "CNPJ" + le16(15) + '\0' + "Servi") +
        registro(0x003C, std::string("\x01", 1) + utf16(u"ço técnico") + le16(3) +
                             std::string("\x01", 1) + utf16(u"€ok"));
    // The cell stores only the position in the shared table, counted from 0, and always sits in
    // row 1.
    const auto rotulo = [](unsigned coluna, std::uint32_t i) {
        return registro(0x00FD, le16(1) + le16(coluna) + le16(0) + le32(i));
    };
    // An RK number keeps flags in its two lowest bits: 2 means a whole number, 1 means divide by
    // 100. So 6190 shifted by two with flag 2 is the integer 6190, and 123456 with flag 3 is
    // 1234.56. Without flags the value is the top of a double, and 0x3FE00000 is 0.5. In the
    // record for several cells, the first column, 5, comes first and the last, 6, closes it; each
    // value has its own format number before it.
    const std::string celulas =
        cabecalho_biff() + rotulo(0, 0) + rotulo(1, 1) + rotulo(2, 2) +
        registro(0x027E, le16(1) + le16(3) + le16(0) + le32((6190u << 2) | 2)) +  // whole RK
        registro(0x027E,
                 le16(1) + le16(4) + le16(0) + le32((123456u << 2) | 3)) +  // whole RK / 100
        registro(0x00BD, le16(1) + le16(5) + le16(1) + le32((45000u << 2) | 2) +
                             le16(0) +                     // MULRK: a date
                             le32(0x3FE00000) + le16(6));  // and 0.5
    teste::gravar_arquivo("feita.xls", composto_ole2(livro_biff(celulas, sst)));
    const tabela t = ler_tabela("feita.xls");
    ASSERT_EQ(t.linhas.size(), 1u);
    EXPECT_EQ(t.linhas[0],
              (std::vector<celula>{txt("CNPJ"), txt("Serviço técnico"), txt("€ok"), inteiro(6190),
                                   real(1234.56), data(45000), real(0.5), NADA}));
}

TEST(leitor_planilha, xls_do_excel_95_em_windows_1252) {
    teste::pasta_temporaria pasta;
    // In Windows-1252 the bytes 93 and 94 are curly quotes and 97 is a long dash. In Latin-1 they
    // are control characters, so a mix-up of the two code pages shows in the result.
    const std::string texto = "A\xE7\xE3o \x93x\x94 \x97 R$";
    // Texts of this older version have a 16-bit length followed by the bytes, with no flag byte.
    // The formula's text result takes the same form, and its last byte, 80, must come back as the
    // euro sign.
    const std::string celulas =
        cabecalho_biff() +
        registro(0x0204, le16(1) + le16(0) + le16(0) + le16(texto.size()) + texto) +
        formula(1, 1, 0, resultado_especial(0)) + registro(0x0207, le16(3) + "ok\x80") +
        registro(0x027E, le16(1) + le16(2) + le16(0) + le32((6190u << 2) | 2));
    teste::gravar_arquivo("antiga.xls", composto_ole2(livro_biff(celulas, {}, 0x0500)));
    const tabela t = ler_tabela("antiga.xls");
    ASSERT_EQ(t.linhas.size(), 1u);
    EXPECT_EQ(t.linhas[0], (std::vector<celula>{txt("Ação “x” — R$"), txt("ok€"), inteiro(6190),
                                                NADA, NADA, NADA, NADA, NADA}));
}

TEST(leitor_planilha, xls_danificado_ou_protegido) {
    teste::pasta_temporaria pasta;
    // Each case is a whole file in memory with a piece of the message it must cause. The name is
    // only for the trace shown on failure.
    struct caso {
        const char* nome;
        std::string bytes;
        const char* mensagem;
    };
    std::string fora = composto_ole2(livro_biff(cabecalho_biff()));
    // Skips the header, the FAT and the root entry, 512 + 512 + 128 bytes, and reaches the start
    // sector in the entry of the stream. Its low byte goes from 2 to 127, while the file has ten
    // sectors.
    fora[512 + 512 + 128 + 0x74] = '\x7F';  // the stream now starts past the end of the file
    std::string cortado = composto_ole2(livro_biff(cabecalho_biff()));
    cortado[1024 + 512 + 2] = '\x7F';  // the first record's length runs past the stream
    // 109 FAT sectors declared, all of them the one FAT sector, in a file of ten sectors.
    std::string fat_repetida = composto_ole2(livro_biff(cabecalho_biff()));
    // 0x2C is where the header keeps the number of FAT sectors, and 0x4C is where its list of them
    // begins. That list has room for 109 entries, so the loop fills it completely with sector 0.
    fat_repetida.replace(0x2C, 4, le32(109));
    for (int i = 0; i < 109; ++i) fat_repetida.replace(0x4C + 4 * i, 4, le32(0));
    // Where a message has a reason in parentheses, it shows which check refused the file, so a
    // case that fails for another reason does not pass. The shared text number 7 has no table at
    // all behind it, and the record 0x002F is the one that announces encryption.
    const caso casos[] = {
        {"FAT com mais setores que o arquivo", fat_repetida,
         "não é uma planilha Excel (.xlsx ou .xls) válida ou está danificado (FAT)"},
        {"setor fora do arquivo", fora,
         "não é uma planilha Excel (.xlsx ou .xls) válida ou está danificado"},
        {"registro além do fluxo", cortado, "o arquivo .xls está danificado"},
        {"texto compartilhado inexistente",
         composto_ole2(livro_biff(cabecalho_biff() +
                                  registro(0x00FD, le16(1) + le16(0) + le16(0) + le32(7)))),
         "o arquivo .xls está danificado (texto compartilhado inexistente)"},
        {"registro FORMAT mais curto que o início do seu texto",
         composto_ole2(livro_biff(cabecalho_biff(), registro(0x041E, std::string(1, '\x01')))),
         "o arquivo .xls está danificado (texto cortado)"},
        {"com senha",
         composto_ole2(livro_biff(cabecalho_biff(), registro(0x002F, std::string(54, '\0')))),
         "protegida por senha"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        teste::gravar_arquivo("ruim.xls", c.bytes);
        // Both parts are required: the quoted file name, so the user knows which file is at fault,
        // and the reason.
        EXPECT_THAT([] { ler_tabela("ruim.xls"); },
                    ThrowsMessage<erro>(AllOf(HasSubstr("'ruim.xls'"), HasSubstr(c.mensagem))));
    }
}

// ---------------------------------------------------------------------------------------
// Round trip with our writer

TEST(leitor_planilha, ida_e_volta_com_o_gravador) {
    teste::pasta_temporaria pasta;
    tabela t;
    t.colunas = {"EMPRESA", "VALOR", "CÓDIGO", "ATIVO", "OBSERVAÇÃO"};
    // The texts hold characters that XML must escape, a line break and blanks at both ends, all of
    // which writer and reader must carry through together. -0.048 and 0.3 have no exact binary
    // form, so they come back equal only if enough digits are written.
    t.linhas = {
        {txt("Ação & “Cia” — <Ltda>"), real(1234.56), inteiro(6190), logico(true), NADA},
        {txt("Linha\nquebrada"), real(-0.048), inteiro(-7), logico(false),
         txt("Sem correspondência")},
        {txt("  com espaços  "), real(0.3), inteiro(0), NADA, txt("")},
    };
    xlsx::salvar("ida.xlsx", {xlsx::aba_de_tabela("Dados", t)});

    tabela esperado = t;
    esperado.linhas[2][4] = NADA;  // an empty text is stored as no cell and comes back missing
    EXPECT_EQ(ler_tabela("ida.xlsx"), esperado);
}

// ---------------------------------------------------------------------------------------
// Cells, rows and values

TEST(leitor_planilha, celulas_sao_postas_pela_referencia) {
    teste::pasta_temporaria pasta;
    // A cell without r takes the next column, a row without r the next row; gaps are
    // missing; a styled empty cell and trailing empty rows do not widen or lengthen.
    const tabela t = ler_partes(pasta_com_aba(
        "<row r='1'><c r='A1' t='inlineStr'><is><t>A</t></is></c>"
        "<c r='C1' t='inlineStr'><is><t>C</t></is></c></row>"
        "<row><c><v>1</v></c><c r='C2'><v>3</v></c><c><v>4</v></c><c r='F2' s='0'/></row>"
        "<row r='5'><c r='B5' t='b'><v>1</v></c></row>"
        "<row r='9'><c r='A9' s='0'/></row>"));
    // The second row has no number and becomes row 2; its cells fall in A, C and, after C, D. That
    // fills column D, so the table is four wide although the header stops at C, and B and D get
    // empty names. Row 5 leaves rows 3 and 4 as missing ones, while F2 and row 9 have only a style
    // and add nothing.
    tabela esperado;
    esperado.colunas = {"A", "", "C", ""};
    esperado.linhas = {
        {inteiro(1), NADA, inteiro(3), inteiro(4)},
        {NADA, NADA, NADA, NADA},
        {NADA, NADA, NADA, NADA},
        {NADA, logico(true), NADA, NADA},
    };
    EXPECT_EQ(t, esperado);
}

TEST(leitor_planilha, tipos_de_celula) {
    teste::pasta_temporaria pasta;
    struct caso {
        // Takes one of two forms. Plain content goes inside a cell without attributes. Text with a
        // leading blank starts with the attributes and leaves off its final angle bracket, which
        // the loop below adds.
        const char* xml;
        celula esperado;
    };
    // Digits alone give an integer; a decimal point or an exponent gives a real, even for 6190.0.
    // Twenty nines do not fit in 64 bits and become the double 1e20. 1900-03-01 is 61 because
    // serial 60 belongs to a 29 February 1900 that spreadsheets count. In texts, _x005F_ stands
    // for an underscore and so protects the escape after it, two escapes can form one surrogate
    // pair, and phonetic readings are left out.
    const caso casos[] = {
        {"<v>6190</v>", inteiro(6190)},
        {"<v>-7</v>", inteiro(-7)},
        {"<v>6190.0</v>", real(6190.0)},
        {"<v>0.048</v>", real(0.048)},
        {"<v>1E3</v>", real(1000.0)},
        {"<v> 2.5e-1 </v>", real(0.25)},
        {"<v>0.30000000000000004</v>", real(0.1 + 0.2)},
        {"<v>99999999999999999999</v>", real(1e20)},
        {"<v></v>", NADA},
        {"", NADA},
        {" t='n'><v>12</v", inteiro(12)},
        {" t='e'><v>#N/A</v", NADA},
        {" t='str'><f>A1</f><v>calculado</v", txt("calculado")},
        {" t='str'><f>A1</f><v></v", NADA},
        {" t='b'><v>0</v", logico(false)},
        {" t='d'><v>2023-01-15T10:30:00</v", data(44941.4375)},
        {" t='d'><v>1900-03-01</v", data(61)},
        {" t='inlineStr'><is><t>simples</t></is", txt("simples")},
        {" t='inlineStr'><is><r><t>Ri</t></r><r><rPr><b/></rPr><t>co</t></r>"
         "<rPh sb='0' eb='1'><t>ヨミ</t></rPh></is",
         txt("Rico")},
        {" t='inlineStr'><is><t>a_x000D_\nb _x005F_x0041_ _xD83D__xDE00_</t></is",
         txt("a\r\nb _x0041_ 😀")},
        {" t='s'><v>0</v", txt("compartilhado")},
        {" t='s'><v>1</v", txt("Rico")},
        {" t='s'><v>2</v", NADA},
    };
    // The cases of type s refer to these by position: 0 is plain, 1 is made of two runs plus a
    // phonetic reading to be ignored, and 2 is empty and must read as a missing cell.
    const std::string textos =
        "<si><t>compartilhado</t></si>"
        "<si><r><t>Ri</t></r><r><t>co</t></r><rPh sb='0' eb='1'><t>ヨミ</t></rPh><phoneticPr "
        "fontId='1'/></si>"
        "<si><t/></si>";
    std::string linhas = "<row r='1'>";
    std::string linha2 = "<row r='2'>";
    // Neither row gives cell references, so header cell i and value cell i both fall in column i
    // by their order alone. The index of a case is then the index of its column.
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        linhas += "<c t='inlineStr'><is><t>c" + std::to_string(i) + "</t></is></c>";
        const std::string c = casos[i].xml;
        // The blank decides the form: attribute cases continue the opening tag and get the missing
        // bracket, the others are wrapped in a complete cell.
        linha2 += c.starts_with(' ') ? "<c" + c + "></c>" : "<c>" + c + "</c>";
    }
    // A last filled column keeps the row as wide as the cases.
    linhas += "<c t='inlineStr'><is><t>fim</t></is></c></row>";
    linha2 += "<c><v>0</v></c></row>";
    const tabela t = ler_partes(pasta_com_aba(linhas + linha2, textos));
    ASSERT_EQ(t.linhas.size(), 1u);
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].xml);
        // at() throws if the row came back narrower than the cases, instead of reading past its
        // end.
        EXPECT_EQ(t.linhas[0].at(i), casos[i].esperado) << texto_de(t.linhas[0].at(i));
    }
}

TEST(leitor_planilha, datas_pelo_formato_numerico_da_celula) {
    teste::pasta_temporaria pasta;
    struct caso {
        int id;
        const char* codigo;  // nullptr: a built-in format
        bool data;
    };
    // What counts is a date or time letter in the first section of the code. Letters in quotes,
    // after a backslash or after an asterisk are plain text or filling, colours and currency tags
    // in brackets do not count, and the E of an exponent is no date part. In 177 the date stands
    // in the second section, so the value stays a number; [h] in 166 does count as time.
    const caso casos[] = {
        {0, nullptr, false},
        {14, nullptr, true},
        {22, nullptr, true},
        {27, nullptr, true},
        {45, nullptr, true},
        {47, nullptr, true},
        {58, nullptr, true},
        {2, nullptr, false},
        {10, nullptr, false},
        {49, nullptr, false},
        {59, nullptr, false},
        {44, nullptr, false},
        {164, "dd/mm/yyyy", true},
        {165, "[$-416]d\\ mmm\\ yy;@", true},
        {166, "[h]:mm:ss", true},
        {167, "mm:ss", true},
        {168, "General", false},
        {169, "0 \"dias\"", false},
        {170, "#,##0.00 \"R$\"", false},
        {171, "[Red]0.00;[Blue]-0.00", false},
        {172, "[$R$-416] #,##0.00", false},
        {173, "0.00_);\\(0.00\\)", false},
        {174, "\\d0", false},
        {175, "0.00E+00", false},
        {176, "*d0", false},
        {177, "0;dd/mm/yyyy", false},
        {20, "0.00", false},  // a custom code given to a built-in id wins
    };
    std::string formatos = "<numFmts>";
    std::string xfs = "<cellXfs>";
    std::string cabecalho = "<row r='1'>";
    std::string valores = "<row r='2'>";
    // The codes go into an attribute delimited by double quotes, so quotes inside them must be
    // replaced. No other character is escaped, so a new code holding an ampersand or an opening
    // angle bracket needs more here.
    const auto escapar = [](std::string s) {
        std::string r;
        for (char c : s) r += c == '"' ? std::string("&quot;") : std::string(1, c);
        return r;
    };
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        if (casos[i].codigo)
            formatos += "<numFmt numFmtId='" + std::to_string(casos[i].id) + "' formatCode=\"" +
                        escapar(casos[i].codigo) + "\"/>";
        // Every case adds one entry, built-in formats included, so that entry i belongs to case i
        // and can be used as the style number of its cell.
        xfs += "<xf numFmtId='" + std::to_string(casos[i].id) + "'/>";
        cabecalho += "<c t='inlineStr'><is><t>f" + std::to_string(i) + "</t></is></c>";
        valores += "<c s='" + std::to_string(i) + "'><v>45000</v></c>";
    }
    // A style index past cellXfs is taken as the general format.
    cabecalho += "<c t='inlineStr'><is><t>fora</t></is></c>";
    valores += "<c s='999'><v>45000</v></c>";
    // The list of cell style formats before cellXfs also has an xf entry, with a date format. If
    // the reader counted it, all style numbers would be off by one and the expected kinds would no
    // longer match.
    const std::string estilos = formatos +
                                "</numFmts><cellStyleXfs><xf numFmtId='14'/></cellStyleXfs>" + xfs +
                                "</cellXfs>";
    const tabela t =
        ler_partes(pasta_com_aba(cabecalho + "</row>" + valores + "</row>", {}, estilos));
    ASSERT_EQ(t.linhas.size(), 1u);
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(std::to_string(casos[i].id) + " " + (casos[i].codigo ? casos[i].codigo : ""));
        // The stored number is 45000 for all columns; only the format decides whether it comes
        // back as a date or as an integer.
        EXPECT_EQ(t.linhas[0].at(i), casos[i].data ? data(45000) : inteiro(45000));
    }
    EXPECT_EQ(t.linhas[0].back(), inteiro(45000));
}

TEST(leitor_planilha, primeira_aba_pela_ordem_da_pasta_nao_pelo_nome_da_parte) {
    teste::pasta_temporaria pasta;
    // The first sheet in order is a chart sheet (no cells), then "Resumo", stored as the
    // second worksheet part and reached by an absolute target; "Dados" is sheet1.xml.
    partes p;
    p["xl/workbook.xml"] = "<workbook xmlns='" + NS + "' xmlns:r='" + NS_R +
                           "'><workbookPr/><sheets>"
                           "<sheet name='Gráfico' sheetId='3' r:id='rId9'/>"
                           "<sheet name='Resumo' sheetId='2' r:id='rId7'/>"
                           "<sheet name='Dados' sheetId='1' r:id='rId3'/></sheets></workbook>";
    // A target with a leading slash counts from the root of the package, the others from xl/, and
    // the single dot in the middle must be dropped to find the part. Sheets are linked by r:id, so
    // neither sheetId nor the number in the part name tells their order.
    p["xl/_rels/workbook.xml.rels"] = "<Relationships xmlns='" + NS_PACOTE + "'>" +
                                      relacao("rId3", "worksheet", "worksheets/sheet1.xml") +
                                      relacao("rId7", "worksheet", "/xl/worksheets/./sheet2.xml") +
                                      relacao("rId9", "chartsheet", "chartsheets/sheet1.xml") +
                                      "</Relationships>";
    const auto aba = [](const std::string& texto) {
        return "<worksheet xmlns='" + NS +
               "'><sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>" + texto +
               "</t></is></c></row></sheetData></worksheet>";
    };
    p["xl/worksheets/sheet1.xml"] = aba("Dados");
    p["xl/worksheets/sheet2.xml"] = aba("Resumo");
    p["xl/chartsheets/sheet1.xml"] = "<chartsheet xmlns='" + NS + "'/>";
    // Getting Dados would mean that the part name was followed, and an empty list that the chart
    // sheet was read as if it were a worksheet.
    EXPECT_EQ(ler_partes(p).colunas, std::vector<std::string>{"Resumo"});
}

TEST(leitor_planilha, espacos_de_nomes_prefixados_ou_estritos) {
    teste::pasta_temporaria pasta;
    struct caso {
        const char* nome;
        std::string ns;
        std::string prefixo;
    };
    // The first case binds the usual namespace to a prefix; the second uses the namespace of the
    // strict variant of the format as the default one. A reader that compares raw element names or
    // knows a single namespace fails one of them.
    const caso casos[] = {
        {"prefixo x:", NS, "x:"},
        {"estrito", "http://purl.oclc.org/ooxml/spreadsheetml/main", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The declaration needs the prefix without its colon: x: becomes xmlns:x, while an empty
        // prefix gives a plain xmlns.
        const std::string decl =
            c.prefixo.empty()
                ? "xmlns='" + c.ns + "'"
                : "xmlns:" + c.prefixo.substr(0, c.prefixo.size() - 1) + "='" + c.ns + "'";
        const std::string x = c.prefixo;
        partes p = pasta_com_aba("");
        // The namespace of r:id and that of the relationships part stay the same in both cases;
        // only the spreadsheet elements change.
        p["xl/workbook.xml"] = "<" + x + "workbook " + decl + " xmlns:r='" + NS_R + "'><" + x +
                               "sheets><" + x + "sheet name='P' sheetId='1' r:id='rId1'/></" + x +
                               "sheets></" + x + "workbook>";
        p["xl/_rels/workbook.xml.rels"] = "<Relationships xmlns='" + NS_PACOTE + "'>" +
                                          relacao("rId1", "worksheet", "worksheets/sheet1.xml") +
                                          relacao("rId2", "sharedStrings", "sharedStrings.xml") +
                                          "</Relationships>";
        p["xl/sharedStrings.xml"] = "<" + x + "sst " + decl + "><" + x + "si><" + x + "t>Nome</" +
                                    x + "t></" + x + "si></" + x + "sst>";
        // An element of another namespace named like a cell is not a cell.
        p["xl/worksheets/sheet1.xml"] =
            "<" + x + "worksheet " + decl + " xmlns:o='urn:outro'><" + x + "sheetData><" + x +
            "row r='1'><" + x + "c r='A1' t='s'><" + x + "v>0</" + x + "v></" + x +
            "c><o:c r='B1'><o:v>9</o:v></o:c></" + x + "row><" + x + "row r='2'><" + x +
            "c r='A2'><" + x + "v>42</" + x + "v></" + x + "c></" + x + "row></" + x +
            "sheetData></" + x + "worksheet>";
        // One column only: the cell at B1 belongs to the other namespace, and had it been counted
        // the table would have a second column.
        tabela esperado;
        esperado.colunas = {"Nome"};
        esperado.linhas = {{inteiro(42)}};
        EXPECT_EQ(ler_partes(p), esperado);
    }
}

// ---------------------------------------------------------------------------------------
// Header row and empty sheets

TEST(leitor_planilha, cabecalho_que_nao_e_texto) {
    teste::pasta_temporaria pasta;
    const partes p = pasta_com_aba(
        "<row r='1'><c r='A1' t='inlineStr'><is><t>CREDOR</t></is></c><c r='C1'><v>6190</v></c>"
        "<c r='D1' t='b'><v>1</v></c></row><row r='2'><c r='A2'><v>1</v></c></row>");
    // Without the strict flag, the gap at B1 gives an empty name, the number its digits and the
    // boolean the text True.
    EXPECT_EQ(ler_partes(p).colunas, (std::vector<std::string>{"CREDOR", "", "6190", "True"}));
    // The first header that is neither text nor a gap is C1, and the message must give its letter,
    // its position, the sheet and the value.
    EXPECT_THAT([&] { ler_partes(p, true); },
                ThrowsMessage<erro>(AllOf(HasSubstr("'feita.xlsx'"), HasSubstr("coluna C (3)"),
                                          HasSubstr("aba 'Plan1'"), HasSubstr("6190"))));
}

TEST(leitor_planilha, aba_vazia_e_aba_so_com_cabecalho) {
    teste::pasta_temporaria pasta;
    // A sheet without rows is a valid, empty table and not an error.
    const tabela vazia = ler_partes(pasta_com_aba(""));
    EXPECT_TRUE(vazia.colunas.empty());
    EXPECT_TRUE(vazia.linhas.empty());

    // Row 2 exists but has no cells, so it does not become a data row. The header is text, so the
    // strict flag has nothing to refuse.
    const tabela so_cabecalho = ler_partes(
        pasta_com_aba("<row r='1'><c t='inlineStr'><is><t>A</t></is></c></row><row r='2'/>"), true);
    EXPECT_EQ(so_cabecalho.colunas, std::vector<std::string>{"A"});
    EXPECT_TRUE(so_cabecalho.linhas.empty());
}

// ---------------------------------------------------------------------------------------
// Bad and hostile input: always erro naming the file, never a crash

TEST(leitor_planilha, arquivo_que_nao_e_planilha) {
    teste::pasta_temporaria pasta;
    teste::gravar_arquivo("texto.xlsx", "CREDOR;CNPJ\nA;1\n");
    teste::gravar_arquivo("vazio.xlsx", "");
    // Has the right OLE2 signature followed by filler, so it passes a check of the first bytes and
    // must be refused when the container itself is read.
    teste::gravar_arquivo(
        "ole.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'));
    // A sound zip archive that lacks the parts of an Excel workbook, so being a zip must not be
    // enough.
    gravar_zip("outro.zip", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}});
    for (const char* nome : {"texto.xlsx", "vazio.xlsx", "ole.xls", "outro.zip"}) {
        SCOPED_TRACE(nome);
        EXPECT_THAT([&] { ler_tabela(nome); },
                    ThrowsMessage<erro>(
                        AllOf(HasSubstr(std::string("'") + nome + "'"),
                              HasSubstr("não é uma planilha Excel (.xlsx ou .xls) válida"))));
    }
    EXPECT_THAT(
        [] { ler_tabela("nao_existe.xlsx"); },
        ThrowsMessage<erro>(AllOf(HasSubstr("'nao_existe.xlsx'"), HasSubstr("inexistente"))));
    // A folder can have a name ending in .xlsx, and it gets a message of its own instead of the
    // one about an invalid workbook.
    std::filesystem::create_directory("pasta.xlsx");
    EXPECT_THAT([] { ler_tabela("pasta.xlsx"); }, ThrowsMessage<erro>(HasSubstr("é uma pasta")));
}

TEST(leitor_planilha, zip_danificado) {
    teste::pasta_temporaria pasta;
    const std::string inteiro_ = teste::ler_arquivo(planilha("calc.xlsx"));
    // A zip archive keeps its central directory at the end, so the first half alone has no index
    // of its entries.
    teste::gravar_arquivo("truncado.xlsx", inteiro_.substr(0, inteiro_.size() / 2));
    EXPECT_THAT([] { ler_tabela("truncado.xlsx"); },
                ThrowsMessage<erro>(AllOf(HasSubstr("'truncado.xlsx'"), HasSubstr("danificado"))));

    // A sheet whose checksum in the central directory no longer matches its bytes.
    gravar_zip("estragado.xlsx", pasta_com_aba("<row r='1'><c><v>1</v></c></row>"));
    std::string bytes = teste::ler_arquivo("estragado.xlsx");
    const std::string nome = "xl/worksheets/sheet1.xml";
    // The part name occurs first in the local header, before the data, and again in the central
    // directory. The second search starts one character after the first hit to reach the latter.
    const auto central = bytes.find(nome, bytes.find(nome) + 1);
    ASSERT_NE(central, std::string::npos);
    // The fixed part of a central directory header is 46 bytes long and the name follows it.
    // Checking the signature confirms the position before a byte is changed, so a different layout
    // stops the test here.
    ASSERT_EQ(bytes.substr(central - 46, 4), "PK\x01\x02");
    bytes[central - 46 + 16] ^= 0x01;  // first byte of the CRC-32
    teste::gravar_arquivo("estragado.xlsx", bytes);
    EXPECT_THAT([] { ler_tabela("estragado.xlsx"); },
                ThrowsMessage<erro>(AllOf(HasSubstr("'estragado.xlsx'"), HasSubstr("danificado"),
                                          HasSubstr("xl/worksheets/sheet1.xml"))));
}

TEST(leitor_planilha, partes_que_faltam) {
    teste::pasta_temporaria pasta;
    struct caso {
        const char* nome;
        partes p;
        const char* mensagem;
    };
    // Each variation takes the complete workbook and spoils one thing, so the message can only
    // come from that.
    partes sem_aba = pasta_com_aba("");
    sem_aba.erase("xl/worksheets/sheet1.xml");
    partes sem_relacoes = pasta_com_aba("");
    sem_relacoes.erase("xl/_rels/workbook.xml.rels");
    partes sem_relacao = pasta_com_aba("");
    sem_relacao["xl/_rels/workbook.xml.rels"] = "<Relationships xmlns='" + NS_PACOTE + "'/>";
    partes sem_abas = pasta_com_aba("");
    sem_abas["xl/workbook.xml"] = "<workbook xmlns='" + NS + "'><sheets/></workbook>";
    partes fora_do_pacote = pasta_com_aba("");
    // The target climbs above the root of the package. The message must quote it as written.
    fora_do_pacote["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns='" + NS_PACOTE + "'>" +
        relacao("rId1", "worksheet", "../../etc/passwd") + "</Relationships>";
    // The first case has a sheet but no workbook.xml, the part that leads to the sheets. The
    // messages name the part or the relationship, so the user can tell these cases apart.
    const caso casos[] = {
        {"sem workbook.xml",
         {{"xl/worksheets/sheet1.xml", "<worksheet/>"}},
         "falta a parte xl/workbook.xml"},
        {"sem a aba", sem_aba, "falta a parte xl/worksheets/sheet1.xml"},
        {"sem relações", sem_relacoes, "falta a parte xl/_rels/workbook.xml.rels"},
        {"relação ausente", sem_relacao, "relação 'rId1', que não existe"},
        {"nenhuma aba", sem_abas, "não tem nenhuma aba"},
        {"alvo fora do pacote", fora_do_pacote, "local inválido ('../../etc/passwd')"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_THAT([&] { ler_partes(c.p); },
                    ThrowsMessage<erro>(AllOf(HasSubstr("'feita.xlsx'"), HasSubstr(c.mensagem))));
    }
}

TEST(leitor_planilha, xml_invalido_diz_a_parte_e_a_linha) {
    teste::pasta_temporaria pasta;
    EXPECT_THAT(
        [] { ler_partes(pasta_com_aba("<row r='1'><c r='A1'><v>1</v></row>")); },
        ThrowsMessage<erro>(AllOf(HasSubstr("'feita.xlsx'"),
                                  HasSubstr("XML inválido em xl/worksheets/sheet1.xml, linha 2 "
                                            "(uma marca de fechamento não corresponde à de "
                                            "abertura)"))));
    // The reason is told in Portuguese, never in the parser's English.
    EXPECT_THAT([] { ler_partes(pasta_com_aba("<row r='1'><c r='A1'><v>1<</v></c></row>")); },
                ThrowsMessage<erro>(HasSubstr("(caractere ou marcação inválida)")));
}

TEST(leitor_planilha, valores_e_referencias_invalidos) {
    teste::pasta_temporaria pasta;
    struct caso {
        std::string linhas;
        const char* mensagem;
    };
    // A sheet ends at column XFD, the 16384th, and at row 1048576, so XFE1 and A1048577 are each
    // one step too far, and rows start at 1, which rules out A0. The very long references would
    // overflow a plain integer conversion and must still give a message. Numbers use a decimal
    // point, so 1,5 is refused instead of being cut to 1.
    const caso casos[] = {
        {"<row r='1'><c r='XFE1'><v>1</v></c></row>",
         "'XFE1' de xl/worksheets/sheet1.xml passa do limite"},
        {"<row r='1'><c r='A1048577'><v>1</v></c></row>",
         "'A1048577' de xl/worksheets/sheet1.xml passa do limite"},
        {"<row r='1'><c r='ZZZZZZZZZZZZ99999999999999999999'><v>1</v></c></row>",
         "passa do limite"},
        {"<row r='99999999999'><c><v>1</v></c></row>", "número de linha inválido '99999999999'"},
        {"<row r='1'><c r='1A'><v>1</v></c></row>", "referência de célula inválida '1A'"},
        {"<row r='1'><c r='A0'><v>1</v></c></row>", "referência de célula inválida 'A0'"},
        // 16384 columns by 1048576 rows is far past the bound on cells.
        {"<row r='1'><c r='XFD1'><v>1</v></c></row><row r='1048576'><c "
         "r='A1048576'><v>1</v></c></row>",
         "grande demais"},
        {"<row r='1'><c r='A1'><v>R$ 12</v></c></row>",
         "valor numérico inválido 'R$ 12' na célula A1"},
        {"<row r='1'><c r='B2'><v>1,5</v></c></row>", "valor numérico inválido '1,5' na célula B2"},
        {"<row r='1'><c r='A1' t='b'><v>sim</v></c></row>", "valor lógico inválido 'sim'"},
        {"<row r='1'><c r='A1' t='d'><v>2023-02-30</v></c></row>", "data inválida '2023-02-30'"},
        {"<row r='1'><c r='A1' t='x'><v>1</v></c></row>", "tipo de célula desconhecido 'x'"},
        {"<row r='1'><c r='C3' t='s'><v>5</v></c></row>",
         "texto compartilhado nº '5' não existe (há 1) na célula C3"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linhas);
        // The shared table holds a single text, which is the count of 1 quoted in the message for
        // index 5.
        EXPECT_THAT([&] { ler_partes(pasta_com_aba(c.linhas, "<si><t>um</t></si>")); },
                    ThrowsMessage<erro>(AllOf(HasSubstr("'feita.xlsx'"), HasSubstr(c.mensagem))));
    }
}

TEST(leitor_planilha, doctype_com_entidades_e_recusado) {
    teste::pasta_temporaria pasta;
    // Billion laughs: each entity expands to ten of the previous one.
    std::string dtd = "<!DOCTYPE worksheet [<!ENTITY l0 'ha'>";
    // Entity l1 stands for ten copies of l0, l2 for a hundred, and l9 for a thousand million,
    // about 2 GB of text from a few hundred bytes. The inner lambda is called on the spot and
    // returns the ten references for one level.
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY l" + std::to_string(i) + " '" + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
            return s;
        }() + "'>";
    dtd += "]>";
    partes p = pasta_com_aba("");
    p["xl/worksheets/sheet1.xml"] =
        "<?xml version='1.0'?>" + dtd + "<worksheet xmlns='" + NS +
        "'><sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>&l9;</t></is></c>"
        "</row></sheetData></worksheet>";
    // The expected message names the DOCTYPE, so the refusal must come from the declaration itself
    // and not from running out of memory or time while expanding the entity.
    EXPECT_THAT(
        [&] { ler_partes(p); },
        ThrowsMessage<erro>(AllOf(HasSubstr("'feita.xlsx'"), HasSubstr("xl/worksheets/sheet1.xml"),
                                  HasSubstr("DOCTYPE"))));
}

TEST(leitor_planilha, bomba_zip_para_no_limite) {
    teste::pasta_temporaria pasta;
    // 300 MiB of blanks inside the sheet compress to well under a megabyte.
    partes p = pasta_com_aba("");
    // 300 shifted by 20 is 314572800 bytes, above the 256 MiB at which reading a part must stop.
    p["xl/worksheets/sheet1.xml"] = "<worksheet xmlns='" + NS + "'><sheetData>" +
                                    std::string(300u << 20, ' ') + "</sheetData></worksheet>";
    gravar_zip("bomba.xlsx", p);
    // Frees the 300 MiB before the reader runs. This can be done only after gravar_zip has
    // returned, because libzip reads directly from these strings until the archive is closed.
    p.clear();
    // Confirms that the file on disk is below 2 MiB, so the limit that stops the reading has to be
    // one on the unpacked size.
    ASSERT_LT(std::filesystem::file_size("bomba.xlsx"), 2u << 20);
    EXPECT_THAT(
        [] { ler_tabela("bomba.xlsx"); },
        ThrowsMessage<erro>(AllOf(HasSubstr("'bomba.xlsx'"), HasSubstr("xl/worksheets/sheet1.xml"),
                                  HasSubstr("256 MiB"))));
}

}  // namespace

TEST(leitor_planilha, aba_pelo_nome) {
    teste::pasta_temporaria tmp;
    xlsx::salvar("duas.xlsx",
                 {xlsx::aba_de_tabela("Primeira", tabela{{"A"}, {{1.5}}}),
                  xlsx::aba_de_tabela("Conferência", tabela{{"B", "C"}, {{2.5, {}}}})});
    // The second sheet is found by its name, accent included, and the empty cell in its last
    // column comes back as missing without making the row shorter.
    EXPECT_EQ(leitor_planilha::ler_aba("duas.xlsx", "Conferência"),
              (tabela{{"B", "C"}, {{2.5, {}}}}));
    // ler_tabela takes the first sheet, so naming that sheet must give the same table.
    EXPECT_EQ(leitor_planilha::ler_aba("duas.xlsx", "Primeira"), ler_tabela("duas.xlsx"));
    // Names are matched exactly: the lower-case initial is enough for the sheet not to be found,
    // and the message repeats the name as it was asked for.
    EXPECT_THAT([] { leitor_planilha::ler_aba("duas.xlsx", "conferência"); },
                ThrowsMessage<erro>(HasSubstr("não tem a aba 'conferência'")));
    // Reading by name works for .xlsx only, so an .xls file gets a message saying so instead of
    // one about a missing sheet.
    EXPECT_THAT([] { leitor_planilha::ler_aba(teste::fixture("planilhas/calc.xls"), "Plan1"); },
                ThrowsMessage<erro>(HasSubstr("só é lida de planilhas .xlsx")));
}
