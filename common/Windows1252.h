#pragma once

#include <QByteArray>
#include <QString>

// The program's text files are Windows-1252 bytes. A character the code page lacks becomes "?".
QByteArray toWindows1252(QStringView text);
QString fromWindows1252(QByteArrayView bytes);
// True when the character has a Windows-1252 byte.
bool isWindows1252(QChar c);
