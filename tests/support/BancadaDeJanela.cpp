#include "BancadaDeJanela.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

BancadaDeJanela::BancadaDeJanela() {
    ctx.defineUsuario(&usuario);
    if (pasta.isValid())
        dm = std::make_unique<Tdm>(ctx, pasta.path());
    m_modais.setInterval(20);
    QObject::connect(&m_modais, &QTimer::timeout, [this] {
        if (QWidget* caixa = caixaAberta(); caixa && m_aoVer)
            m_aoVer(caixa);
    });
}

BancadaDeJanela::~BancadaDeJanela() {
    m_modais.stop();
    janela.reset();
    dm.reset();
    ctx.defineUsuario(nullptr);
}

TfPrincipal& BancadaDeJanela::criaJanela() {
    janela = std::make_unique<TfPrincipal>(ctx);
    return *janela;
}

bool BancadaDeJanela::abreJanela() {
    criaJanela().show();
    return QTest::qWaitForWindowExposed(janela.get());
}

void BancadaDeJanela::vigiaModais(std::function<void(QWidget*)> aoVer) {
    m_aoVer = std::move(aoVer);
    m_modais.start();
}

QWidget* BancadaDeJanela::caixaAberta() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // A task's boxes are shown over their window without blocking it: such a box is the active window.
    QWidget* ativa = QApplication::activeWindow();
    return qobject_cast<QDialog*>(ativa) && ativa->isVisible() ? ativa : nullptr;
}
