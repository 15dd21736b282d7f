/*
 * Builds the dark look from one set of colours, in two forms that have to agree: a palette, and a
 * style sheet for the widgets under one named root. estilo fills the colours into a text template,
 * so a colour is changed at its constant and not in the rules. The font helpers start from the
 * application's or the system's font and set sizes in pixels. contraste measures how far apart two
 * colours are in brightness and depends on luminancia for it.
 */
#include "aparencia.h"

#include <QApplication>
#include <QFontDatabase>
#include <cmath>
#include <utility>

namespace aparencia {

namespace {

// The colours from here to COR_TRILHO are used by the style sheet alone; the palette does not know
// them.
const QColor COR_AZUL_SOB_O_CURSOR(0x14, 0x48, 0x70);
const QColor COR_AZUL_PRESSIONADO(0x10, 0x3a, 0x5c);
const QColor COR_AZUL_INATIVO(0x2c, 0x3e, 0x50);
// The three greys belong to buttons whose property "papel" is "secundario".
const QColor COR_CINZA(0x55, 0x55, 0x55);
const QColor COR_CINZA_SOB_O_CURSOR(0x77, 0x77, 0x77);
const QColor COR_CINZA_INATIVO(0x3d, 0x3d, 0x3d);
const QColor COR_ALCA(0x5a, 0x5d, 0x60);
const QColor COR_ALCA_SOB_O_CURSOR(0x6e, 0x71, 0x74);
// Background of the progress bar; the scroll bars have a transparent one instead.
const QColor COR_TRILHO(0x4a, 0x4d, 0x50);

// The widgets' style sheet; {raiz} is the root widget's name and every other {nome} a colour.
// NOTE: a button always has a 2 px border, transparent until it holds the keyboard focus,
// so that the ring does not change its size; the padding is 2 px less on each side for it.
const char* const MODELO_ESTILO = R"(
{raiz} { background: {fundo}; }
{raiz} QFrame[papel="quadro"] { background: {quadro}; border-radius: 6px; }
{raiz} QLabel { color: {texto}; background: transparent; }
{raiz} QLabel[papel="erro"] { color: {erro}; }
{raiz} QPushButton {
    background: {azul}; color: {texto}; border: 2px solid transparent; border-radius: 6px;
    padding: 3px 8px;
}
{raiz} QPushButton:hover { background: {azul_sob_o_cursor}; }
{raiz} QPushButton:pressed { background: {azul_pressionado}; }
{raiz} QPushButton:focus { border-color: {foco}; }
{raiz} QPushButton:disabled { background: {azul_inativo}; color: {texto_apagado}; }
{raiz} QPushButton[papel="secundario"] { background: {cinza}; }
{raiz} QPushButton[papel="secundario"]:hover { background: {cinza_sob_o_cursor}; }
{raiz} QPushButton[papel="secundario"]:disabled {
    background: {cinza_inativo}; color: {texto_apagado};
}
{raiz} QLineEdit {
    background: {campo}; color: {texto}; border: 2px solid {borda_campo}; border-radius: 6px;
    padding: 3px 6px;
}
{raiz} QLineEdit:focus { border-color: {foco}; }
{raiz} QPlainTextEdit, {raiz} QListWidget, {raiz} QTableWidget {
    background: {caixa}; color: {texto}; border: 2px solid transparent; border-radius: 6px;
    padding: 2px; selection-background-color: {azul}; selection-color: white;
    alternate-background-color: {quadro}; gridline-color: {quadro};
}
{raiz} QListWidget:focus, {raiz} QTableWidget:focus { border-color: {foco}; }
{raiz} QListWidget::item { padding: 2px 4px; }
{raiz} QListWidget::item:selected, {raiz} QTableWidget::item:selected {
    background: {azul}; color: white;
}
{raiz} QHeaderView::section {
    background: {campo}; color: {texto}; border: none; border-right: 1px solid {quadro};
    padding: 4px 6px; font-weight: bold;
}
{raiz} QTableCornerButton::section { background: {campo}; border: none; }
{raiz} QScrollArea { background: {fundo}; border: none; }
{raiz} QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
{raiz} QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }
{raiz} QScrollBar::handle { background: {alca}; border-radius: 4px; }
{raiz} QScrollBar::handle:hover { background: {alca_sob_o_cursor}; }
{raiz} QScrollBar::handle:vertical { min-height: 24px; }
{raiz} QScrollBar::handle:horizontal { min-width: 24px; }
{raiz} QScrollBar::add-line, {raiz} QScrollBar::sub-line { width: 0; height: 0; }
{raiz} QScrollBar::add-page, {raiz} QScrollBar::sub-page { background: none; }
{raiz} QProgressBar { background: {trilho}; border: none; border-radius: 4px; }
{raiz} QProgressBar::chunk { background: {azul}; border-radius: 4px; }
{raiz} QSplitter::handle { background: {fundo}; }
)";

// Relative luminance, from 0 for black to 1 for white. The weights add up to 1, so a grey has the
// luminance of its single channel value.
double luminancia(const QColor& c) {
    const auto canal = [](double v) {
        // Undoes the sRGB encoding, which is linear near black and a power curve above. COR_FUNDO
        // has channels of 36/255, about 0.141, which become about 0.018.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
}

}  // namespace

// setColor without a group sets the colour for the active, inactive and disabled states together.
// The disabled exceptions therefore come last; placed earlier, they would be overwritten.
QPalette paleta_escura() {
    QPalette p;
    p.setColor(QPalette::Window, COR_FUNDO);
    p.setColor(QPalette::WindowText, COR_TEXTO);
    p.setColor(QPalette::Base, COR_CAIXA);
    p.setColor(QPalette::AlternateBase, COR_QUADRO);
    p.setColor(QPalette::Text, COR_TEXTO);
    p.setColor(QPalette::Button, COR_CAMPO);
    p.setColor(QPalette::ButtonText, COR_TEXTO);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, COR_QUADRO);
    p.setColor(QPalette::ToolTipText, COR_TEXTO);
    p.setColor(QPalette::PlaceholderText, COR_TEXTO_APAGADO);
    p.setColor(QPalette::Highlight, COR_AZUL);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // 50% brighter than the accent, to stand out as text on the dark background: the blue channel
    // goes from 165 to about 247.
    p.setColor(QPalette::Link, COR_AZUL.lighter(150));
    for (const auto papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, papel, COR_TEXTO_APAGADO);
    // A selection in a disabled widget turns grey instead of keeping the accent blue.
    p.setColor(QPalette::Disabled, QPalette::Highlight, COR_CAMPO);
    return p;
}

// The rules reach a widget by object name, so the root must carry the name `raiz` for the sheet to
// apply. Pressed follows hover in the template because, between rules of equal weight, the later
// one wins and a pressed button is usually under the cursor too.
QString estilo(const QString& raiz) {
    // A placeholder added to the template needs an entry here, or it stays in the sheet as plain
    // text and spoils its rule. The pairs hold references, which is sound because the colours are
    // namespace constants that outlive the call.
    const std::pair<const char*, const QColor&> cores[] = {
        {"{fundo}", COR_FUNDO},
        {"{quadro}", COR_QUADRO},
        {"{caixa}", COR_CAIXA},
        {"{campo}", COR_CAMPO},
        {"{borda_campo}", COR_BORDA_CAMPO},
        {"{texto}", COR_TEXTO},
        {"{texto_apagado}", COR_TEXTO_APAGADO},
        {"{azul}", COR_AZUL},
        {"{azul_sob_o_cursor}", COR_AZUL_SOB_O_CURSOR},
        {"{azul_pressionado}", COR_AZUL_PRESSIONADO},
        {"{azul_inativo}", COR_AZUL_INATIVO},
        {"{cinza}", COR_CINZA},
        {"{cinza_sob_o_cursor}", COR_CINZA_SOB_O_CURSOR},
        {"{cinza_inativo}", COR_CINZA_INATIVO},
        {"{alca}", COR_ALCA},
        {"{alca_sob_o_cursor}", COR_ALCA_SOB_O_CURSOR},
        {"{trilho}", COR_TRILHO},
        {"{foco}", COR_FOCO},
        {"{erro}", COR_ERRO},
    };
    QString s = MODELO_ESTILO;
    // With "rolagem", "{raiz} QLabel" becomes "#rolagem QLabel", which matches the labels at any
    // depth below that widget.
    s.replace("{raiz}", "#" + raiz);
    // The order of the entries does not matter: the closing brace is part of the name, so "{azul}"
    // does not match inside "{azul_inativo}". COR_AZUL goes in as "#1f6aa5".
    for (const auto& [nome, cor] : cores) s.replace(nome, cor.name());
    return s;
}

// Works on a copy, so the application's own font keeps its size. The pixel size replaces any point
// size it had.
QFont fonte(int pixels, bool negrito) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

QFont fonte_monoespacada() {
    // The system's fixed font is not always fixed: where Noto Sans Mono is installed,
    // fontconfig offers it and Qt finds glyphs of other widths in it. The log's columns
    // (the progress figures, the conference counts) line up only in a truly fixed font.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Tried in order of preference, and the first that passes wins. When none does, the system's
    // font chosen above stays.
    for (const char* familia : {"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Courier New"}) {
        // Being installed is not enough; the font database must also report the family as fixed
        // pitch.
        if (QFontDatabase::hasFamily(familia) && QFontDatabase::isFixedPitch(familia)) {
            f = QFont(familia);
            break;
        }
    }
    // The hint guides Qt to another monospaced font if the family cannot be matched. Hint and size
    // are set after the loop because choosing a family replaces the whole font object.
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(FONTE);
    return f;
}

// The order of the arguments does not matter, as the lighter colour always goes on top. White on
// black gives 1.05 / 0.05 = 21, two equal colours give 1, and white on COR_FUNDO about 15.5. The
// added 0.05 also keeps black from causing a division by zero.
double contraste(const QColor& a, const QColor& b) {
    const double la = luminancia(a), lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace aparencia
