/*
 * Issues receipt numbers by reading the last number from a state file, raising it to at least the
 * current second times a thousand, and writing it back. All of this runs under a lock file so that
 * concurrent callers take turns.
 */
#include "NumeradorProtocolo.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>

namespace {
// The state file holds one line of digits; anything longer is not ours.
constexpr qint64 kTamanhoMaximoEstado = 64;
} // namespace

NumeradorProtocolo::NumeradorProtocolo(const QString& arquivoEstado) : m_arquivoEstado(arquivoEstado) {}

bool NumeradorProtocolo::proximo(const QDateTime& agora, QString* numero, QString* erro) {
    // The lock is held for the whole read, compute and write, and is released when it goes out of
    // scope on every return.
    QLockFile trava(m_arquivoEstado + QStringLiteral(".lock"));
    if (!trava.lock()) {
        *erro = QStringLiteral("não foi possível travar o registro de protocolos %1").arg(m_arquivoEstado);
        return false;
    }

    qint64 ultimo = 0;
    QFile estado(m_arquivoEstado);
    if (estado.exists()) {
        if (!estado.open(QIODevice::ReadOnly)) {
            *erro = QStringLiteral("não foi possível ler o registro de protocolos %1: %2")
                        .arg(m_arquivoEstado, estado.errorString());
            return false;
        }
        // Only the first 64 bytes are read; a missing or empty file counts as last number 0.
        const QByteArray texto = estado.read(kTamanhoMaximoEstado).trimmed();
        estado.close();
        bool ok = false;
        ultimo = texto.toLongLong(&ok);
        if (!texto.isEmpty() && (!ok || ultimo < 0)) {
            // A damaged register could make numbers repeat: refuse rather than guess.
            *erro = QStringLiteral("registro de protocolos %1 danificado").arg(m_arquivoEstado);
            return false;
        }
    }

    const qint64 base = agora.toString(QStringLiteral("yyyyMMddHHmmss")).toLongLong() * 1000;
    // A stamp of second S gives base S×1000; while the stored number is below it the series
    // restarts at the base, otherwise last plus one follows, so a clock set back never repeats a
    // number.
    const qint64 proximoNumero = std::max(ultimo + 1, base);

    // QSaveFile writes to a temporary file and replaces the state file only on commit, so a failed
    // write leaves the previous number in place.
    QSaveFile gravacao(m_arquivoEstado);
    if (!gravacao.open(QIODevice::WriteOnly) || gravacao.write(QByteArray::number(proximoNumero) + '\n') < 0 ||
        !gravacao.commit()) {
        *erro = QStringLiteral("não foi possível gravar o registro de protocolos %1: %2")
                    .arg(m_arquivoEstado, gravacao.errorString());
        return false;
    }
    *numero = QString::number(proximoNumero);
    return true;
}
