#include "WidgetsUserPort.h"
#include "uDataModulo.h"
#include "uPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    // One copy at a time: a lock named after the executable in the temporary folder.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QLockFile lock(QDir::temp().filePath(exe + QStringLiteral(".lock")));
    if (!lock.tryLock(0)) {
        QMessageBox::information(nullptr, exe,
                                 QStringLiteral("Já existe uma instância deste aplicativo (%1) em uso no momento!")
                                     .arg(exe + QStringLiteral(".exe")));
        return 0;
    }

    QApplication::setApplicationDisplayName(QStringLiteral("KVT - Tabela de Orvelim - Bravelo"));
    WidgetsUserPort port;
    Tdm data(QCoreApplication::applicationDirPath());
    TfPrincipal window;
    window.show();
    return app.exec();
}
