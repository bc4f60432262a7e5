/*
 * Small file helpers for the tests: whole-file read and write through QFile, and zlib
 * decompression done by an external python3 process, which gives a reader independent of the
 * program.
 */
#include "ArquivosDeTeste.h"

#include <QFile>
#include <QProcess>

QByteArray leArquivo(const QString& caminho) {
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
}

bool gravaArquivo(const QString& caminho, const QByteArray& bytes) {
    QFile arquivo(caminho);
    return arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) && arquivo.write(bytes) == bytes.size();
}

QByteArray descomprimePython(const QString& zib) {
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys,zlib;sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))"),
         zib});
    // waitForFinished(-1) waits with no time limit. A process that could not start or that exits
    // non-zero yields the error text instead of data.
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        return QByteArray("python failed: ") + python.readAllStandardError();
    return python.readAllStandardOutput();
}
