#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The program's text files are Windows-1252 bytes. A character the code page lacks becomes "?". The five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as U+0081 and so on and write back as themselves.
QByteArray toWindows1252(QStringView text);
QString fromWindows1252(QByteArrayView bytes);
// True when the character has a Windows-1252 byte.
bool isWindows1252(QChar c);

// The lines of a text file. CR LF, LF and a lone CR each end a line, as editors on every system leave them; a last
// piece without line end is a line too.
QStringList textLines(QStringView text);
