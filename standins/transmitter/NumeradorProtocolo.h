#pragma once

#include <QDateTime>
#include <QString>

// Hands out receipt numbers that never repeat, also across runs and between runs started at the same time: the
// last number issued is kept in a small state file, read and rewritten under a lock file. A number is the issuing
// second (yyyyMMddhhmmss) followed by a three-digit serial; when more than a thousand receipts fall in one second,
// or the clock goes back, the next number is simply the last one plus one. Seventeen digits until the year 9999.
class NumeradorProtocolo {
public:
    explicit NumeradorProtocolo(const QString& arquivoEstado);

    // Reserves the next number for a receipt issued at `agora`. False, with the reason in `erro`, when the state
    // file cannot be locked, read or written: a number that might repeat is never issued.
    bool proximo(const QDateTime& agora, QString* numero, QString* erro);

    QString arquivoEstado() const { return m_arquivoEstado; }

private:
    QString m_arquivoEstado;
};
