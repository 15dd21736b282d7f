// MuPDF's table of built-in fonts, cut down to the fourteen standard PDF fonts (URW's) and
// one CJK font.
//
// Debian's libmupdf.a carries 41 MB of fonts, each in its own object, reached only through
// the font table's object (noto.o): Noto for a hundred scripts, Source Han Serif (26 MB)
// for CJK, Charis SIL for EPUB. A program that reads reports and writes a Latin summary
// needs the standard fonts: a PDF that names Helvetica or Arial without embedding it is
// read with them, and the summary is written in Helvetica. It also needs a CJK font: a
// report drawn with a CJK font that it does not embed (a Japanese "MS Gothic", say) loses
// its text without one, as MuPDF then decodes the font's two-byte codes as one-byte ones.
// Droid Sans Fallback (3.4 MB) is that font, as in MuPDF's own small builds (TOFU_NOTO,
// TOFU_SIL, TOFU_CJK_EXT). Defining here every function of the table keeps the linker from
// taking it, and the fonts it names, from the archive.
//
// What goes without: a character of the summary that neither font has (Arabic, Hebrew,
// Indic scripts, symbols, emoji; URW's fonts cover Latin, Greek and Cyrillic) is drawn as
// an empty glyph.

#include <mupdf/fitz.h>
#include <mupdf/ucdn.h>

#include <cstring>

namespace {

// The fonts as Debian's build embeds them (objcopy): a start and an end symbol each.
#define VELMORA_SIMBOLO(nome, ponta) "_binary_resources_fonts_urw_" #nome "_" #ponta
#define VELMORA_FONTE(nome)                                                             \
    extern "C" const unsigned char nome##_inicio __asm__(VELMORA_SIMBOLO(nome, start)); \
    extern "C" const unsigned char nome##_fim __asm__(VELMORA_SIMBOLO(nome, end));
VELMORA_FONTE(NimbusMonoPS_Regular_cff)
VELMORA_FONTE(NimbusMonoPS_Italic_cff)
VELMORA_FONTE(NimbusMonoPS_Bold_cff)
VELMORA_FONTE(NimbusMonoPS_BoldItalic_cff)
VELMORA_FONTE(NimbusSans_Regular_cff)
VELMORA_FONTE(NimbusSans_Italic_cff)
VELMORA_FONTE(NimbusSans_Bold_cff)
VELMORA_FONTE(NimbusSans_BoldItalic_cff)
VELMORA_FONTE(NimbusRoman_Regular_cff)
VELMORA_FONTE(NimbusRoman_Italic_cff)
VELMORA_FONTE(NimbusRoman_Bold_cff)
VELMORA_FONTE(NimbusRoman_BoldItalic_cff)
VELMORA_FONTE(StandardSymbolsPS_cff)
VELMORA_FONTE(Dingbats_cff)
#undef VELMORA_FONTE
#undef VELMORA_SIMBOLO
extern "C" const unsigned char cjk_inicio __asm__(
    "_binary_resources_fonts_droid_DroidSansFallback_ttf_start");
extern "C" const unsigned char cjk_fim __asm__(
    "_binary_resources_fonts_droid_DroidSansFallback_ttf_end");

constexpr int NEGRITO = 1;
constexpr int ITALICO = 2;

struct fonte {
    const char* familia;
    int estilo;
    const unsigned char* inicio;
    const unsigned char* fim;
};

#define VELMORA_DADOS(nome) &nome##_inicio, &nome##_fim
// MuPDF's own table, its names and aliases, less every font that is not URW's.
const fonte FONTES[] = {
    // Courier
    {"Courier", 0, VELMORA_DADOS(NimbusMonoPS_Regular_cff)},
    {"Nimbus Mono", 0, VELMORA_DADOS(NimbusMonoPS_Regular_cff)},
    {"Courier", ITALICO, VELMORA_DADOS(NimbusMonoPS_Italic_cff)},
    {"Nimbus Mono", ITALICO, VELMORA_DADOS(NimbusMonoPS_Italic_cff)},
    {"Courier", NEGRITO, VELMORA_DADOS(NimbusMonoPS_Bold_cff)},
    {"Nimbus Mono", NEGRITO, VELMORA_DADOS(NimbusMonoPS_Bold_cff)},
    {"Courier", NEGRITO | ITALICO, VELMORA_DADOS(NimbusMonoPS_BoldItalic_cff)},
    {"Nimbus Mono", NEGRITO | ITALICO, VELMORA_DADOS(NimbusMonoPS_BoldItalic_cff)},
    // Helvetica
    {"Helvetica", 0, VELMORA_DADOS(NimbusSans_Regular_cff)},
    {"Arial", 0, VELMORA_DADOS(NimbusSans_Regular_cff)},
    {"Nimbus Sans", 0, VELMORA_DADOS(NimbusSans_Regular_cff)},
    {"Helvetica", ITALICO, VELMORA_DADOS(NimbusSans_Italic_cff)},
    {"Arial", ITALICO, VELMORA_DADOS(NimbusSans_Italic_cff)},
    {"Nimbus Sans", ITALICO, VELMORA_DADOS(NimbusSans_Italic_cff)},
    {"Helvetica", NEGRITO, VELMORA_DADOS(NimbusSans_Bold_cff)},
    {"Arial", NEGRITO, VELMORA_DADOS(NimbusSans_Bold_cff)},
    {"Nimbus Sans", NEGRITO, VELMORA_DADOS(NimbusSans_Bold_cff)},
    {"Helvetica", NEGRITO | ITALICO, VELMORA_DADOS(NimbusSans_BoldItalic_cff)},
    {"Arial", NEGRITO | ITALICO, VELMORA_DADOS(NimbusSans_BoldItalic_cff)},
    {"Nimbus Sans", NEGRITO | ITALICO, VELMORA_DADOS(NimbusSans_BoldItalic_cff)},
    // Times
    {"Times", 0, VELMORA_DADOS(NimbusRoman_Regular_cff)},
    {"Times New Roman", 0, VELMORA_DADOS(NimbusRoman_Regular_cff)},
    {"Nimbus Roman", 0, VELMORA_DADOS(NimbusRoman_Regular_cff)},
    {"Times", ITALICO, VELMORA_DADOS(NimbusRoman_Italic_cff)},
    {"Times Roman", ITALICO, VELMORA_DADOS(NimbusRoman_Italic_cff)},
    {"Times New Roman", ITALICO, VELMORA_DADOS(NimbusRoman_Italic_cff)},
    {"Nimbus Roman", ITALICO, VELMORA_DADOS(NimbusRoman_Italic_cff)},
    {"Times", NEGRITO, VELMORA_DADOS(NimbusRoman_Bold_cff)},
    {"Times Roman", NEGRITO, VELMORA_DADOS(NimbusRoman_Bold_cff)},
    {"Times New Roman", NEGRITO, VELMORA_DADOS(NimbusRoman_Bold_cff)},
    {"Nimbus Roman", NEGRITO, VELMORA_DADOS(NimbusRoman_Bold_cff)},
    {"Times", NEGRITO | ITALICO, VELMORA_DADOS(NimbusRoman_BoldItalic_cff)},
    {"Times Roman", NEGRITO | ITALICO, VELMORA_DADOS(NimbusRoman_BoldItalic_cff)},
    {"Times New Roman", NEGRITO | ITALICO, VELMORA_DADOS(NimbusRoman_BoldItalic_cff)},
    {"Nimbus Roman", NEGRITO | ITALICO, VELMORA_DADOS(NimbusRoman_BoldItalic_cff)},
    // Symbol and Dingbats
    {"Symbol", 0, VELMORA_DADOS(StandardSymbolsPS_cff)},
    {"Standard Symbols PS", 0, VELMORA_DADOS(StandardSymbolsPS_cff)},
    {"ZapfDingbats", 0, VELMORA_DADOS(Dingbats_cff)},
    {"Dingbats", 0, VELMORA_DADOS(Dingbats_cff)},
};
#undef VELMORA_DADOS

const unsigned char* por_familia(int* tamanho, const char* familia, int estilo) {
    for (const fonte& f : FONTES) {
        if (f.estilo == estilo && fz_strcasecmp(f.familia, familia) == 0) {
            *tamanho = static_cast<int>(f.fim - f.inicio);
            return f.inicio;
        }
    }
    *tamanho = 0;
    return nullptr;
}

const unsigned char* nenhuma(int* tamanho, int* subfonte) {
    *tamanho = 0;
    if (subfonte) *subfonte = 0;
    return nullptr;
}

// The CJK font, for every language (one face covers Chinese, Japanese and Korean).
const unsigned char* fonte_cjk(int* tamanho, int* subfonte) {
    *tamanho = static_cast<int>(&cjk_fim - &cjk_inicio);
    if (subfonte) *subfonte = 0;
    return &cjk_inicio;
}

}  // namespace

extern "C" {

// The PDF name must match exactly; only then is the table asked for the data.
const unsigned char* fz_lookup_base14_font(fz_context*, const char* nome, int* tamanho) {
    struct base14 {
        const char* nome;
        const char* familia;
        int estilo;
    };
    static const base14 NOMES[] = {
        {"Courier", "Courier", 0},
        {"Courier-Oblique", "Courier", ITALICO},
        {"Courier-Bold", "Courier", NEGRITO},
        {"Courier-BoldOblique", "Courier", NEGRITO | ITALICO},
        {"Helvetica", "Helvetica", 0},
        {"Helvetica-Oblique", "Helvetica", ITALICO},
        {"Helvetica-Bold", "Helvetica", NEGRITO},
        {"Helvetica-BoldOblique", "Helvetica", NEGRITO | ITALICO},
        {"Times-Roman", "Times", 0},
        {"Times-Italic", "Times", ITALICO},
        {"Times-Bold", "Times", NEGRITO},
        {"Times-BoldItalic", "Times", NEGRITO | ITALICO},
        {"Symbol", "Symbol", 0},
        {"ZapfDingbats", "ZapfDingbats", 0},
    };
    for (const base14& b : NOMES)
        if (std::strcmp(nome, b.nome) == 0) return por_familia(tamanho, b.familia, b.estilo);
    *tamanho = 0;
    return nullptr;
}

const unsigned char* fz_lookup_builtin_font(fz_context*, const char* familia, int negrito,
                                            int italico, int* tamanho) {
    return por_familia(tamanho, familia, (negrito ? NEGRITO : 0) | (italico ? ITALICO : 0));
}

const unsigned char* fz_lookup_cjk_font(fz_context*, int, int* tamanho, int* subfonte) {
    return fonte_cjk(tamanho, subfonte);
}

const unsigned char* fz_lookup_cjk_font_by_language(fz_context*, const char*, int* tamanho,
                                                    int* subfonte) {
    return fonte_cjk(tamanho, subfonte);
}

// The language's CJK ordering, which MuPDF also uses apart from any font.
int fz_lookup_cjk_ordering_by_language(const char* lingua) {
    struct ordem {
        const char* lingua;
        int valor;
    };
    static const ordem ORDENS[] = {
        {"zh-Hant", FZ_ADOBE_CNS}, {"zh-TW", FZ_ADOBE_CNS}, {"zh-HK", FZ_ADOBE_CNS},
        {"zh-Hans", FZ_ADOBE_GB},  {"zh-CN", FZ_ADOBE_GB},  {"ja", FZ_ADOBE_JAPAN},
        {"ko", FZ_ADOBE_KOREA},
    };
    for (const ordem& o : ORDENS)
        if (std::strcmp(lingua, o.lingua) == 0) return o.valor;
    return -1;
}

// The fallback for a character the font in use lacks: the CJK font for the CJK scripts.
const unsigned char* fz_lookup_noto_font(fz_context*, int escrita, int, int* tamanho,
                                         int* subfonte) {
    switch (escrita) {
        case UCDN_SCRIPT_HAN:
        case UCDN_SCRIPT_HANGUL:
        case UCDN_SCRIPT_HIRAGANA:
        case UCDN_SCRIPT_KATAKANA:
        case UCDN_SCRIPT_BOPOMOFO:
            return fonte_cjk(tamanho, subfonte);
        default:
            return nenhuma(tamanho, subfonte);
    }
}

const unsigned char* fz_lookup_noto_math_font(fz_context*, int* tamanho) {
    return nenhuma(tamanho, nullptr);
}

const unsigned char* fz_lookup_noto_music_font(fz_context*, int* tamanho) {
    return nenhuma(tamanho, nullptr);
}

const unsigned char* fz_lookup_noto_symbol1_font(fz_context*, int* tamanho) {
    return nenhuma(tamanho, nullptr);
}

const unsigned char* fz_lookup_noto_symbol2_font(fz_context*, int* tamanho) {
    return nenhuma(tamanho, nullptr);
}

const unsigned char* fz_lookup_noto_emoji_font(fz_context*, int* tamanho) {
    return nenhuma(tamanho, nullptr);
}

}  // extern "C"
