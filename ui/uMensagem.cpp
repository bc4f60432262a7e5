/*
 * A fixed-size notice dialog: a read-only text area, a footer with the running version and a label
 * that acts as a link. The label's tool tip stores the update address. The dialog filters the
 * label's mouse events and, on release, tells the user to end this version before it opens that
 * address.
 */
#include "uMensagem.h"

#include "UserPort.h"
#include "uFuncoes.h"
#include "uVersaoAplicativo.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

TfMensagem::TfMensagem(UserPort& usuario, const QString& enderecoAtualizacao, QWidget* parent)
    : QDialog(parent), m_usuario(usuario) {
    setObjectName(QStringLiteral("fMensagem"));
    setWindowTitle(QStringLiteral("Mensagem"));
    // No minimise or maximise buttons: only the title, the close button and the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowSystemMenuHint);
    setFixedSize(900, 550);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(15, 15, 15, 0);
    richMsg = new QTextEdit;
    richMsg->setObjectName(QStringLiteral("richMsg"));
    richMsg->setReadOnly(true);
    richMsg->setFrameStyle(QFrame::NoFrame);
    richMsg->setFocusPolicy(Qt::NoFocus);
    richMsg->setLineWrapMode(QTextEdit::WidgetWidth);
    richMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    richMsg->setAcceptRichText(false);
    QFont fonte(QStringLiteral("Tahoma"));
    fonte.setPixelSize(13);
    richMsg->setFont(fonte);
    richMsg->setStyleSheet(QStringLiteral("QTextEdit { color: rgb(0, 0, 128); background: palette(button); }"));
    // The viewport is filtered too, but eventFilter acts only on labLink, so its events go on to
    // QDialog::eventFilter.
    richMsg->viewport()->installEventFilter(this);
    v->addWidget(richMsg, 1);

    auto* rodape = new QWidget;
    rodape->setFixedHeight(24);
    auto* h = new QHBoxLayout(rodape);
    h->setContentsMargins(0, 0, 0, 0);
    QFont fonteRodape(QStringLiteral("Tahoma"));
    fonteRodape.setPixelSize(11);
    labVersao = new QLabel(QStringLiteral("Versão em uso: ") + VersaoAtual());
    labVersao->setFont(fonteRodape);
    labVersao->setAlignment(Qt::AlignCenter);
    labVersao->setStyleSheet(QStringLiteral("color: blue"));
    h->addWidget(labVersao);
    labLink = new QLabel(QStringLiteral("Acessar página de atualização "));
    labLink->setAlignment(Qt::AlignCenter);
    labLink->setStyleSheet(QStringLiteral("color: blue"));
    labLink->setCursor(Qt::PointingHandCursor);
    // The address is kept only here; labLinkClick reads the tool tip back as the URL.
    labLink->setToolTip(enderecoAtualizacao);
    labLink->installEventFilter(this);
    h->addWidget(labLink, 1);
    v->addWidget(rodape);
}

void TfMensagem::labLinkClick() {
    m_usuario.message(QStringLiteral("Ao optar por atualizar, finalize esta versão antes de clicar no link para "
                                     "atualização na página KRV-QZ a ser direcionada a seguir."));
    QDesktopServices::openUrl(QUrl(labLink->toolTip()));
}

bool TfMensagem::eventFilter(QObject* watched, QEvent* event) {
    // Releasing any mouse button over the label counts as a click, and returning true keeps the
    // label from seeing that release.
    if (watched == labLink && event->type() == QEvent::MouseButtonRelease) {
        labLinkClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
