#include "ProgramaAssociado.h"

#include "Context.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

bool AbreComProgramaDoSistema(const QString& arquivo, QString* erro, int limiteMs) {
    // On the heap: an opener still running at the limit must outlive this call, and a QProcess destroyed while its
    // program runs would kill it.
    auto* processo = new QProcess;
    processo->setProgram(QStringLiteral("xdg-open"));
    processo->setArguments({arquivo});
    // What the opener and the program it starts print goes where this program's output goes, so no pipe fills up.
    processo->setProcessChannelMode(QProcess::ForwardedChannels);
    processo->setStandardInputFile(QProcess::nullDevice());
    QEventLoop espera;
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, &espera, &QEventLoop::quit);
    QObject::connect(processo, &QProcess::finished, &espera, &QEventLoop::quit);
    QObject::connect(processo, &QProcess::errorOccurred, &espera, [&espera](QProcess::ProcessError falha) {
        if (falha == QProcess::FailedToStart)
            espera.quit();
    });
    processo->start();
    // A program that cannot be started has already said so when start() returns.
    if (processo->state() != QProcess::NotRunning) {
        limite.start(limiteMs);
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (processo->state() != QProcess::NotRunning) {
        QObject::connect(processo, &QProcess::finished, processo, &QObject::deleteLater);
        return true;
    }
    bool aberto = false;
    if (processo->error() == QProcess::FailedToStart) {
        if (erro)
            *erro = QStringLiteral("O abridor de arquivos do sistema (xdg-open) não foi encontrado ou não pôde ser "
                                   "iniciado.");
    } else if (processo->exitStatus() != QProcess::NormalExit) {
        if (erro)
            *erro = QStringLiteral("O abridor de arquivos do sistema (xdg-open) terminou de forma anormal.");
    } else if (processo->exitCode() != 0) {
        if (erro)
            *erro = QStringLiteral("O abridor de arquivos do sistema (xdg-open) terminou com o código %1.")
                        .arg(processo->exitCode());
    } else {
        aberto = true;
    }
    delete processo;
    return aberto;
}

bool AbreArquivoNoSistema(const Context& ctx, const QString& arquivo, QString* erro) {
    return ctx.AbreNoSistema ? ctx.AbreNoSistema(arquivo) : AbreComProgramaDoSistema(arquivo, erro);
}
