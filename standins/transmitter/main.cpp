// Stand-in for the revenue office's transmitter: takes the transmission files named on the command line, checks each
// one and writes the office's receipt into those it accepts.

#include "NumeradorProtocolo.h"
#include "Transmissor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {

void escreve(FILE* saida, const QString& texto) {
    std::fputs((texto + QLatin1Char('\n')).toLocal8Bit().constData(), saida);
    std::fflush(saida);
}

// The register of issued numbers lives beside the program; when the program's folder is not writable (installed by
// another user), in the user's own data folder.
QString arquivoEstado() {
    const QString nome = QStringLiteral("PlxKrv.seq");
    const QString pastaPrograma = QCoreApplication::applicationDirPath();
    if (QFileInfo(pastaPrograma).isWritable())
        return pastaPrograma + QLatin1Char('/') + nome;
    const QString pastaUsuario = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(pastaUsuario);
    return pastaUsuario + QLatin1Char('/') + nome;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication aplicacao(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PlxKrv"));

    if (argc < 2) {
        escreve(stderr, QStringLiteral("uso: PlxKrv.exe <arquivo xml> [<arquivo xml> ...]"));
        return 2;
    }

    NumeradorProtocolo numerador(arquivoEstado());
    Transmissor transmissor(numerador);
    bool todos = true;
    for (int i = 1; i < argc; ++i) {
        // Raw argv: the paths exactly as handed over, whatever Qt makes of its own options.
        const QString caminho = QFile::decodeName(argv[i]);
        Protocolo protocolo;
        QString motivo;
        if (transmissor.transmite(caminho, &protocolo, &motivo)) {
            escreve(stdout, QStringLiteral("%1: transmitido, protocolo %2 de %3 %4")
                                .arg(caminho, protocolo.numero, protocolo.data, protocolo.hora));
        } else {
            todos = false;
            escreve(stderr, QStringLiteral("%1: recusado: %2").arg(caminho, motivo));
        }
    }
    return todos ? 0 : 1;
}
