#pragma once

#include <QByteArray>
#include <QString>

class NumeradorProtocolo;

// The receipt written into arquivo/cabecalho/protocolo of a transmitted file.
struct Protocolo {
    QString data;   // dd/mm/yyyy
    QString hora;   // hh:mm:ss
    QString numero; // digits only
};

// Checks one transmission file as the revenue office does and, when it passes, writes the receipt into it.
class Transmissor {
public:
    // Larger files are refused unread; a real transmission file stays far below this.
    static constexpr qint64 kTamanhoMaximo = qint64(1) << 30;

    explicit Transmissor(NumeradorProtocolo& numerador);

    // True when the file was accepted and now holds `protocolo`. False with the reason in `motivo` when it was
    // refused; a refused file is left exactly as it was.
    bool transmite(const QString& caminho, Protocolo* protocolo, QString* motivo);

    // The integrity value of a transmission file's bytes: without the line of `verificador_integridade` that follows
    // the line `<complemento></complemento>`, and with the three values of `protocolo` blanked, the SHA-1 of what is
    // left as 40 upper-case hexadecimal digits. `declarado` receives the value the file carries. False, with the
    // reason in `motivo`, when the header is not laid out as a transmission file's.
    static bool calculaVerificador(const QByteArray& bytes, QByteArray* calculado, QByteArray* declarado,
                                   QString* motivo);

private:
    NumeradorProtocolo& m_numerador;
};
