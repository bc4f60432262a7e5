#include "uHash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace {

QString textoHex(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex().toUpper());
}

QString digestArquivo(const QString& file, QCryptographicHash::Algorithm algorithm, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                         .arg(QDir::toNativeSeparators(file), f.errorString());
        return {};
    }
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&f)) {
        if (error)
            *error =
                QStringLiteral("Erro ao ler o arquivo \"%1\": %2").arg(QDir::toNativeSeparators(file), f.errorString());
        return {};
    }
    return textoHex(hash.result());
}

} // namespace

QString GeraMD5Arquivo(const QString& file, QString* error) {
    return digestArquivo(file, QCryptographicHash::Md5, error);
}

QString GeraMD5Texto(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(c.unicode() <= 127 ? char(c.unicode()) : '?');
    return textoHex(QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
}

QString GeraSHA1Arquivo(const QString& file, QString* error) {
    return digestArquivo(file, QCryptographicHash::Sha1, error);
}

QString GeraSHA1Dados(const QByteArray& data) {
    return textoHex(QCryptographicHash::hash(data, QCryptographicHash::Sha1));
}
