#include "PedidoDeSaida.h"

void PedidoDeSaida::pede() {
    m_feito = true;
    Q_EMIT pedido();
}
