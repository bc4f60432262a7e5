#include "Alocador.h"
#include "Context.h"
#include "WidgetsUserPort.h"
#include "uDataModulo.h"
#include "uInicializacao.h"
#include "uPrincipal.h"

#include <QApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    PreparaAlocador();
    QApplication app(argc, argv);

    // One copy of a program folder at a time: a lock in that folder, held until the process ends.
    const QString ExeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const auto mutex = TravaInstanciaUnica(QCoreApplication::applicationDirPath());
    if (!mutex) {
        QMessageBox::information(nullptr, ExeName, MensagemInstanciaDuplicada());
        return 0;
    }

    Context contexto;
    contexto.TituloAplicacao = QStringLiteral("KVT - Tabela de Orvelim - Bravelo");
    WidgetsUserPort port(contexto);
    Tdm data(contexto, QCoreApplication::applicationDirPath());
    TfPrincipal principal(contexto);
    port.setStatusLabel(principal.stMensagens);
    port.setMessageLabel(principal.stMsgCargaPesada);
    port.setProgressBar(principal.ProgressBar1);
    principal.show();
    // Ask for the focus: a desktop without a window manager never activates a new window by itself, and the
    // remaining start-up steps run when the window becomes active.
    principal.activateWindow();
    return app.exec();
}
