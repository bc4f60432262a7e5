#include "FechamentoPeloSistema.h"

#include <QWindow>

// Qt's entry point for the platform plugins' events has no header in the development package; the one function used
// here is declared as Qt declares it (a member of that class, instantiated and exported by Qt Gui).
class QWindowSystemInterface {
public:
    struct DefaultDelivery {};
    template <typename Delivery> static bool handleCloseEvent(QWindow* window);
};

void pedeFechamentoPeloSistema(QWindow* janela) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::DefaultDelivery>(janela);
}
