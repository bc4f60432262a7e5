#include "FechamentoPeloSistema.h"

#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

void pedeFechamentoPeloSistema(QWindow* janela) {
    QWindowSystemInterface::handleCloseEvent(janela);
}
