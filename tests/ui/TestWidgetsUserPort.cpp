#include "WidgetsUserPort.h"

#include "BancadaDeJanela.h"
#include "Context.h"
#include "FonteXml.h"
#include "TaskGuard.h"
#include "uDataModulo.h"
#include "uGravaValorCampo.h"
#include "uImportacao.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Counts the Esc presses and the paintings that reach one widget.
class Observador : public QObject {
public:
    int esc = 0;
    int pinturas = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++esc;
        else if (event->type() == QEvent::Paint)
            ++pinturas;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The user seam on real widgets under the offscreen platform: real key events and message boxes answered by clicks.
class TestWidgetsUserPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escBelongsToItsTask_data();
    void escBelongsToItsTask();
    void escCancelsAGuardedTask();
    void messageLineIsApartFromTheStatusLine();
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
        auto* caixa = qobject_cast<QMessageBox*>(BancadaDeJanela::caixaAberta());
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

// While a window's task runs, its controls take no clicks and its keys go nowhere but to the task: Esc still calls
// the task off (the question comes, Yes cancels), and the window is still painted.
void TestWidgetsUserPort::escCancelsAGuardedTask() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    Context ctx;
    std::unique_ptr<Tdm> dm = FonteXml::preparaAmbiente(ctx, pasta.path(), FonteXml::Catalogo);
    QVERIFY(ctx.CONFIG->writeInteger(FonteXml::Cnpj, "indexOpcaoFormato", 1)); // ".XML"
    ctx.conjuntoTiposCombXml = QString::fromLatin1(ConjuntoTiposCombustivel);
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".xml"));
    QVERIFY(FonteXml::grava(ctx.DirImportacao + "/" + nome, FonteXml::gera(6)));

    QWidget janela;
    auto* barra = new QProgressBar(&janela);
    auto* outraTarefa = new QPushButton(QStringLiteral("Outra tarefa"), &janela);
    int outras = 0;
    connect(outraTarefa, &QPushButton::clicked, &janela, [&] { ++outras; });
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    outraTarefa->setFocus();
    Observador observador;
    outraTarefa->installEventFilter(&observador);
    WidgetsUserPort usuario(ctx);
    usuario.setProgressBar(barra);

    QStringList vistas;
    QTimer respostas;
    respostas.setInterval(5);
    connect(&respostas, &QTimer::timeout, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(BancadaDeJanela::caixaAberta());
        if (!caixa || !caixa->isVisible())
            return;
        vistas << caixa->text();
        if (QAbstractButton* sim = caixa->button(QMessageBox::Yes))
            QTest::mouseClick(sim, Qt::LeftButton);
        else
            QTest::keyClick(caixa, Qt::Key_Escape);
    });
    respostas.start();

    // At the importer's first progress the user clicks the button, presses Esc and the button is to be repainted.
    bool agiu = false;
    int pinturasAntes = 0;
    connect(barra, &QProgressBar::valueChanged, &janela, [&] {
        if (barra->maximum() == 0 || agiu)
            return;
        agiu = true;
        pinturasAntes = observador.pinturas;
        QTest::mouseClick(outraTarefa, Qt::LeftButton);
        QTest::keyClick(outraTarefa, Qt::Key_Escape);
        outraTarefa->update();
    });

    TJanelaImportacao importacao;
    importacao.escolheArquivo = [&](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    TResultadoImportacao r;
    int pinturasDurante = 0;
    {
        const TaskGuard tarefa(ctx);
        QVERIFY(tarefa);
        QVERIFY(ctx.TarefaEmCurso);
        QVERIFY(!TaskGuard(ctx)); // a second command finds the task held
        r = sbImportarFormatoSelecionadoClick(ctx, importacao);
        pinturasDurante = observador.pinturas - pinturasAntes;
    }
    respostas.stop();
    QVERIFY(!ctx.TarefaEmCurso);

    QVERIFY(agiu);
    QCOMPARE(outras, 0);
    QCOMPARE(observador.esc, 0);
    QVERIFY(pinturasDurante > 0);
    QCOMPARE(vistas.count(QStringLiteral("Confirma cancelamento?")), 1);
    QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());

    // Once the task is over the button works again.
    QTest::mouseClick(outraTarefa, Qt::LeftButton);
    QCOMPARE(outras, 1);
}

// The main window's message line shows its own text beside the status line's, and hides while it has none.
void TestWidgetsUserPort::messageLineIsApartFromTheStatusLine() {
    Context ctx;
    WidgetsUserPort port(ctx);
    QWidget janela;
    auto* mensagem = new QLabel(&janela);
    auto* status = new QLabel(&janela);
    port.setMessageLabel(mensagem);
    port.setStatusLabel(status);
    janela.show();
    port.mainMessage(QStringLiteral("Importando Itens. Aguarde..."));
    port.status(QStringLiteral("Importando dados de fonte.xlsx..."));
    QCOMPARE(mensagem->text(), QStringLiteral("Importando Itens. Aguarde..."));
    QVERIFY(mensagem->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Importando dados de fonte.xlsx..."));
    port.mainMessage({});
    port.status({});
    QVERIFY(!mensagem->isVisible());
}

QTEST_MAIN(TestWidgetsUserPort)
#include "TestWidgetsUserPort.moc"
