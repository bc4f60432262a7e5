#pragma once

#include "UserPort.h"

#include <QDialog>
#include <QLabel>
#include <QTextEdit>

// The announcement window: the revenue office's notice, the version in use and the link to the update page.
class TfMensagem : public QDialog {
    Q_OBJECT
public:
    // `enderecoAtualizacao`: the update page the link opens; `usuario` is told what to do before it opens.
    TfMensagem(UserPort& usuario, const QString& enderecoAtualizacao, QWidget* parent = nullptr);

    QTextEdit* richMsg = nullptr; // the notice, read-only, wrapped, scrolled vertically
    QLabel* labVersao = nullptr;  // "Versão em uso: " + the running version
    QLabel* labLink = nullptr;    // "Acessar página de atualização "; its tool tip holds the page's address

    // The user clicked the link: told to end this version first, then the page opens in the browser.
    void labLinkClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UserPort& m_usuario;
};
