/*
 * Test bench for the main window. The constructor installs the scripted user on the context and
 * opens the data module in the temporary folder. A 20 ms timer hands whatever box the user would
 * answer to the callback set by vigiaModais. pedidoDeSaida turns a named way out into a callable
 * that acts on the real controls, and the destructor takes everything down in a fixed order.
 */
#include "BancadaDeJanela.h"

#include "FechamentoPeloSistema.h"

#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

BancadaDeJanela::BancadaDeJanela() {
    ctx.defineUsuario(&usuario);
    // When the temporary folder is invalid, dm stays null and valida() reports false.
    if (pasta.isValid())
        dm = std::make_unique<Tdm>(ctx, pasta.path());
    m_modais.setInterval(20);
    QObject::connect(&m_modais, &QTimer::timeout, [this] {
        if (QWidget* caixa = caixaAberta(); caixa && m_aoVer)
            m_aoVer(caixa);
    });
}

BancadaDeJanela::~BancadaDeJanela() {
    // The timer stops first so that no callback fires on a window that is being destroyed. The
    // window goes before the data module, and both go before the user is removed from the context.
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

std::function<void()> BancadaDeJanela::pedidoDeSaida(const QString& pedido) {
    TfPrincipal* w = janela.get();
    if (!w)
        return {};
    const auto acao = [](QWidget* dono, const QString& texto) -> QAction* {
        for (QAction* a : dono->actions())
            if (a->text() == texto)
                return a;
        return nullptr;
    };
    if (pedido == QLatin1String("fechamento"))
        return [w] { pedeFechamentoPeloSistema(w->windowHandle()); };
    if (pedido == QLatin1String("Finalizar")) {
        QToolBar* barra = w->findChild<QToolBar*>();
        QWidget* finalizar = barra ? barra->widgetForAction(acao(barra, QStringLiteral("&Finalizar"))) : nullptr;
        if (!finalizar)
            return {};
        return [finalizar] { QTest::mouseClick(finalizar, Qt::LeftButton); };
    }
    if (pedido == QLatin1String("Sair")) {
        QAction* sair = acao(w->menuBar(), QStringLiteral("&Sair"));
        if (!sair)
            return {};
        return [w, sair] {
            // The click lands at the centre of the item's rectangle in the menu bar, where a user
            // would click it.
            QTest::mouseClick(w->menuBar(), Qt::LeftButton, {}, w->menuBar()->actionGeometry(sair).center());
        };
    }
    return {};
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
    // A visible active dialog counts even when it is not modal. Any other active window gives
    // null.
    return qobject_cast<QDialog*>(ativa) && ativa->isVisible() ? ativa : nullptr;
}
