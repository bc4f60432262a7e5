#pragma once

#include "Context.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uPrincipal.h"

#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

// What a test of the main window stands on: a temporary program folder, the scripted user installed on a context,
// the data module opened there, the main window once the test opens it, and a watch that looks at the open modal
// window (or the box a task shows) every 20 ms. Made in a test's init() and dropped in its cleanup(), it takes
// everything down in order: the window, the data module, the context, the user, the folder.
class BancadaDeJanela {
public:
    BancadaDeJanela();
    ~BancadaDeJanela();
    BancadaDeJanela(const BancadaDeJanela&) = delete;
    BancadaDeJanela& operator=(const BancadaDeJanela&) = delete;

    // False when the temporary folder could not be made.
    bool valida() const { return pasta.isValid(); }

    // The main window made on the context, not yet shown.
    TfPrincipal& criaJanela();
    // The main window made, shown and exposed; false when it never was.
    bool abreJanela();

    // The user's way out of the main window named by `pedido`: "fechamento" (the window system's close), "Finalizar"
    // (the tool bar's button) or "Sair" (the menu's item), each done as the user does it. Empty when the window
    // lacks that control.
    std::function<void()> pedidoDeSaida(const QString& pedido);

    // From now on every 20 ms `aoVer` gets the window the user would answer now, when there is one: the open modal
    // window, or else the box a task shows over its window.
    void vigiaModais(std::function<void(QWidget*)> aoVer);
    void paraDeVigiar() { m_modais.stop(); }
    // The window the user would answer now: the open modal window, or else the active one when it is a dialog (the
    // box a task shows over its window), or null.
    static QWidget* caixaAberta();

    QTemporaryDir pasta;
    ScriptedUserPort usuario;
    Context ctx;
    std::unique_ptr<Tdm> dm;
    std::unique_ptr<TfPrincipal> janela;

private:
    QTimer m_modais;
    std::function<void(QWidget*)> m_aoVer;
};
