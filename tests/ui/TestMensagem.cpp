#include "uMensagem.h"

#include "Context.h"
#include "WidgetsUserPort.h"
#include "uFuncoes.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

class TestMensagem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The window as the notice needs it: its caption, its fixed size, the version in use and the update page's
    // address behind the link; the notice cannot take the focus.
    void janela() {
        SilentUserPort usuario;
        TfMensagem m(usuario, QStringLiteral("http://127.0.0.1/empresas/sistemas/orvelim/"));
        QCOMPARE(m.windowTitle(), QString("Mensagem"));
        QCOMPARE(m.minimumSize(), QSize(900, 550));
        QCOMPARE(m.maximumSize(), QSize(900, 550));
        QCOMPARE(m.labVersao->text(), "Versão em uso: " + VersaoAtual());
        QCOMPARE(m.labLink->text(), QString("Acessar página de atualização "));
        QCOMPARE(m.labLink->toolTip(), QString("http://127.0.0.1/empresas/sistemas/orvelim/"));
        QVERIFY(m.richMsg->isReadOnly());
        QCOMPARE(m.richMsg->focusPolicy(), Qt::NoFocus);
        QCOMPARE(m.richMsg->lineWrapMode(), QTextEdit::WidgetWidth);
    }

    // The widgets' user seam shows a notice in that window, modally, with the text as it came.
    void avisoNaJanela() {
        Context ctx;
        WidgetsUserPort port(ctx);
        QString visto;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            if (auto* janela = qobject_cast<TfMensagem*>(QApplication::activeModalWidget())) {
                modal = true;
                visto = janela->richMsg->toPlainText();
                janela->close();
            }
        });
        port.notice(QStringLiteral("Prezado declarante,\nprimeira linha\nsegunda linha"), QStringLiteral("http://x/"));
        QVERIFY(modal);
        QCOMPARE(visto, QString("Prezado declarante,\nprimeira linha\nsegunda linha"));
    }
};

QTEST_MAIN(TestMensagem)
#include "TestMensagem.moc"
