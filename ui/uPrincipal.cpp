#include "uPrincipal.h"

#include "uSistema.h"

#include <QApplication>

TfPrincipal* fPrincipal = nullptr;

TfPrincipal::TfPrincipal(QWidget* parent) : QMainWindow(parent) {
    fPrincipal = this;
    setWindowTitle(QApplication::applicationDisplayName());
    Parametros.Hoje = QDateTime::currentDateTime();
    CriaDiretorios();
    resize(1024, 700);
}
