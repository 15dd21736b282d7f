#pragma once

// File names between Qt and the core. The core takes and gives UTF-8 paths; on Linux that
// is also the file system's own spelling, which QFile::encodeName gives byte for byte
// (names that are not valid UTF-8 included). On Windows QFile::encodeName would give the
// local code page, where accents are lost, so UTF-8 is asked for directly.

#include <QFile>
#include <QString>
#include <string>

inline std::string caminho_nativo(const QString& caminho) {
#ifdef Q_OS_WIN
    return caminho.toUtf8().toStdString();
#else
    return QFile::encodeName(caminho).toStdString();
#endif
}

inline QString caminho_qt(const char* caminho) {
#ifdef Q_OS_WIN
    return QString::fromUtf8(caminho);
#else
    return QFile::decodeName(caminho);
#endif
}
