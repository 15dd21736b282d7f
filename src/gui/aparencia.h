#pragma once

// The program's look, shared by the main window and its dialogs: the dark Fusion palette with
// the blue accent, the fonts and the widgets' style sheet.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace aparencia {

inline const QColor COR_FUNDO(0x24, 0x24, 0x24);
inline const QColor COR_QUADRO(0x2b, 0x2b, 0x2b);
inline const QColor COR_CAIXA(0x1d, 0x1e, 0x1e);
inline const QColor COR_CAMPO(0x34, 0x36, 0x38);
inline const QColor COR_BORDA_CAMPO(0x56, 0x5b, 0x5e);
inline const QColor COR_TEXTO(0xdc, 0xe4, 0xee);
inline const QColor COR_TEXTO_APAGADO(0x7d, 0x82, 0x88);
inline const QColor COR_AZUL(0x1f, 0x6a, 0xa5);
/// The keyboard focus ring: light amber, at least 3:1 against every background it borders.
inline const QColor COR_FOCO(0xff, 0xd1, 0x66);
/// Text of an error inside a dialog.
inline const QColor COR_ERRO(0xff, 0x8a, 0x80);

/// Font size in logical pixels of ordinary text.
inline constexpr int FONTE = 14;

/// The palette every window of the program uses.
QPalette paleta_escura();

/// The style sheet for the widgets under the widget named `raiz`.
QString estilo(const QString& raiz);

/// The application's font at `pixels` logical pixels.
QFont fonte(int pixels, bool negrito = false);

/// Consolas where the system has it, else the system's fixed-width font, at FONTE.
QFont fonte_monoespacada();

/// Contrast ratio between two colours, from 1 to 21 (WCAG relative luminance).
double contraste(const QColor& a, const QColor& b);

}  // namespace aparencia
