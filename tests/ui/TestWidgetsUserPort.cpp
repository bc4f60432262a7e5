#include "WidgetsUserPort.h"

#include "Context.h"
#include "FonteXml.h"
#include "uDataModulo.h"
#include "uGravaValorCampo.h"
#include "uImportacao.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The user seam on real widgets under the offscreen platform: real key events and message boxes answered by clicks.
class TestWidgetsUserPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escBelongsToItsTask_data();
    void escBelongsToItsTask();
};

void TestWidgetsUserPort::escBelongsToItsTask_data() {
    QTest::addColumn<QString>("onde");   // where Esc is pressed: "mensagem" or "menu" before the import, "durante" it
    QTest::addColumn<bool>("naoComEsc"); // "Confirma cancelamento?" answered No with the Esc key, else Yes
    QTest::newRow("Esc on a message before the import") << "mensagem" << false;
    QTest::newRow("Esc on a menu before the import") << "menu" << false;
    QTest::newRow("Esc during the import") << "durante" << false;
    QTest::newRow("Esc during the import, then No with Esc") << "durante" << true;
}

// An Esc that closed a message box or a menu before an import does not call the import off: it runs to its end
// without asking.
// An Esc pressed while the import runs still asks "Confirma cancelamento?", and Yes calls it off; the Esc that says No
// to that question answers it alone, and the import goes on to its end without asking again.
void TestWidgetsUserPort::escBelongsToItsTask() {
    QFETCH(QString, onde);
    QFETCH(bool, naoComEsc);
    const bool durante = onde == QLatin1String("durante");
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    Context ctx;
    std::unique_ptr<Tdm> dm = FonteXml::preparaAmbiente(ctx, pasta.path(), FonteXml::Catalogo);
    QVERIFY(!ctx.NodeEstruTab.isNull());
    QVERIFY(ctx.CONFIG->writeInteger(FonteXml::Cnpj, "indexOpcaoFormato", 1)); // ".XML"
    ctx.conjuntoTiposCombXml = QString::fromLatin1(ConjuntoTiposCombustivel);
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".xml"));
    QVERIFY(FonteXml::grava(ctx.DirImportacao + "/" + nome, FonteXml::gera(6)));

    QWidget janela;
    auto* barra = new QProgressBar(&janela);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    WidgetsUserPort usuario(ctx);
    usuario.setProgressBar(barra);

    // The boxes are answered as a user would: a question with its Yes button, a message with the Esc key.
    QStringList vistas;
    QTimer respostas;
    respostas.setInterval(5);
    connect(&respostas, &QTimer::timeout, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caixa || !caixa->isVisible())
            return;
        vistas << caixa->text();
        if (naoComEsc && caixa->text() == QStringLiteral("Confirma cancelamento?"))
            QTest::keyClick(caixa, Qt::Key_Escape);
        else if (QAbstractButton* sim = caixa->button(QMessageBox::Yes))
            QTest::mouseClick(sim, Qt::LeftButton);
        else
            QTest::keyClick(caixa, Qt::Key_Escape);
    });
    respostas.start();

    bool escEnviado = false;
    if (durante) {
        // The Esc key once the importer shows its first progress.
        connect(barra, &QProgressBar::valueChanged, &janela, [&] {
            if (barra->maximum() > 0 && !escEnviado) {
                escEnviado = true;
                QTest::keyClick(&janela, Qt::Key_Escape);
            }
        });
    } else if (onde == QLatin1String("menu")) {
        // A menu of the window closed with Esc: a window of the program's own, not one of the port's boxes.
        QMenu menu(&janela);
        menu.addAction(QStringLiteral("Item"));
        menu.popup(janela.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu.isVisible());
    } else {
        usuario.message(QStringLiteral("Aviso"), UserPort::Icon::Information, QString());
        QCOMPARE(vistas, QStringList{QStringLiteral("Aviso")});
        vistas.clear();
    }

    TJanelaImportacao importacao;
    importacao.escolheArquivo = [&](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(ctx, importacao);
    respostas.stop();

    QCOMPARE(vistas.value(0).left(21), QStringLiteral("Arquivo selecionado: "));
    QCOMPARE(escEnviado, durante);
    QCOMPARE(vistas.count(QStringLiteral("Confirma cancelamento?")), durante ? 1 : 0);
    if (durante && !naoComEsc) {
        QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());
        QVERIFY(ctx.dm->cdsDados.recordCount() < 6);
    } else {
        QCOMPARE(r.statusFinal, StatusImportacaoSucesso());
        QCOMPARE(ctx.dm->cdsDados.recordCount(), 6);
        QVERIFY(r.tabelaGravada);
    }
}

QTEST_MAIN(TestWidgetsUserPort)
#include "TestWidgetsUserPort.moc"
