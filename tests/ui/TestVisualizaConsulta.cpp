// The media viewer's window on a file the program generated and sent: what the pages show, the receipt button and
// its preview, the keys, the sheet's menu and the row shown as text. With KVT_SCREENSHOT_DIR set, each page is saved
// there as the user would see it.

#include "uVisualizaConsulta.h"

#include "Context.h"
#include "DataSetModel.h"
#include "MidiaRealDeTeste.h"
#include "uVisualizaTexto.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

class TestVisualizaConsulta : public QObject {
    Q_OBJECT

    std::unique_ptr<MidiaRealDeTeste> m_midia;

    // Runs `acao`, answering the next modal window with `responde` once it is up.
    static void comModal(const std::function<void()>& acao, const std::function<void(QWidget*)>& responde) {
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && !qobject_cast<TfVisualizaConsulta*>(modal)) {
                timer.stop();
                responde(modal);
            }
        });
        timer.start();
        acao();
        timer.stop();
    }

    static void fotografa(QWidget* janela, const QString& nome) {
        const QString pasta = qEnvironmentVariable("KVT_SCREENSHOT_DIR");
        if (!pasta.isEmpty())
            janela->grab().save(pasta + QLatin1Char('/') + nome + QStringLiteral(".png"));
    }

private Q_SLOTS:
    void init() {
        m_midia = std::make_unique<MidiaRealDeTeste>();
        QVERIFY(m_midia->isValid());
    }
    void cleanup() { m_midia.reset(); }

    void showsTheFileOnItsThreePages() {
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        ScriptedUserPort& usuario = m_midia->user();
        usuario.clear();

        TfVisualizaConsulta w(m_midia->contexto());
        w.Prepara(m_midia->arquivoVisualizacao, m_midia->transmitido);
        QCOMPARE(w.btGerarProtocolo->text(), QStringLiteral("Protocolo da Transmissão"));
        w.resize(1200, 760);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" - Visualizador de resultados de consulta")));
        QCOMPARE(w.stArquivoSelecionado->text(), QStringLiteral("Mídia selecionada: ") + m_midia->nomeMidia);
        QCOMPARE(w.PageControl1->currentIndex(), 1);
        QVERIFY(w.PageControl1->isTabVisible(1));
        QVERIFY(w.PageControl1->isTabVisible(2));
        // The XML page's box is filled when the page is first shown: until then the file's text is held nowhere.
        QVERIFY(w.reXML->document()->isEmpty());
        QStringList mostradas;
        for (int i = 0; i < w.reDadosTexto->model()->rowCount(); ++i)
            mostradas << w.reDadosTexto->model()->index(i, 0).data().toString();
        QCOMPARE(mostradas, w.logica.linhasTexto.lista());
        QVERIFY(mostradas.contains(QStringLiteral("Quantidade de registros.......: 3")));
        QVERIFY(!w.stMsgTexto->isVisible());
        QCOMPARE(w.modelo->rowCount(), 3);
        fotografa(&w, QStringLiteral("visualizador-texto"));
        w.PageControl1->setCurrentIndex(0);
        QVERIFY(w.reXML->toPlainText().contains(QStringLiteral("<listaProdutos>")));
        fotografa(&w, QStringLiteral("visualizador-xml"));
        w.PageControl1->setCurrentIndex(2);
        fotografa(&w, QStringLiteral("visualizador-planilha"));

        // Keys: Ctrl+Delete refused anywhere, Delete on the sheet refused, Esc leaves the viewer open.
        w.gradePlanDados->setFocus();
        w.gradePlanDados->setCurrentIndex(w.modelo->index(1, 1));
        QTest::keyClick(w.gradePlanDados, Qt::Key_Delete);
        QCOMPARE(usuario.lastMessage(), QStringLiteral("Exclusão não permitida por esse método!"));
        QTest::keyClick(w.reXML, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(usuario.lastMessage(), QStringLiteral("Ação não permitida neste contexto!"));
        QCOMPARE(w.logica.cdsDadosTempo.recordCount(), 3);
        QTest::keyClick(w.gradePlanDados, Qt::Key_Escape);
        QVERIFY(w.isVisible());

        // The current row as text, in the text viewer.
        QString mostrado;
        comModal([&] { w.ExibirLinha1->trigger(); },
                 [&](QWidget* modal) {
                     auto* texto = qobject_cast<TfVisualizaTexto*>(modal);
                     QVERIFY(texto);
                     mostrado = texto->Memo1->toPlainText();
                     texto->close();
                 });
        QCOMPARE(mostrado, w.logica.LinhaComoTexto().join(QLatin1Char('\n')));
        QVERIFY(mostrado.contains(QStringLiteral(": P000002")));

        // The receipt's preview.
        QString titulo;
        comModal([&] { QTest::mouseClick(w.btGerarProtocolo, Qt::LeftButton); },
                 [&](QWidget* modal) {
                     auto* previa = qobject_cast<QPrintPreviewDialog*>(modal);
                     QVERIFY(previa);
                     titulo = previa->windowTitle();
                     fotografa(previa, QStringLiteral("visualizador-protocolo"));
                     previa->reject();
                 });
        QCOMPARE(titulo, QStringLiteral("Report Preview"));
        QCOMPARE(usuario.statuses.value(usuario.statuses.size() - 2), QStringLiteral("Gerando Resumo/Protocolo..."));

        // Closing and showing another file loads it again.
        QTest::mouseClick(w.btFechar, Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.reDadosTexto->model()->rowCount(), 0);
    }

    // "Exportar para arquivo .CSV": the name from the save dialog, the file written, and "Sim" to "open now?" hands it
    // to the desktop, which is reported when it opens nothing.
    void csvExportOpensTheFileOnYes() {
        QString erro;
        QVERIFY2(m_midia->gera(2, true, erro), qPrintable(erro));
        Context& ctx = m_midia->contexto();
        ScriptedUserPort& usuario = m_midia->user();
        TfVisualizaConsulta w(ctx);
        w.Prepara(m_midia->arquivoVisualizacao, m_midia->transmitido);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        usuario.clear();
        usuario.answers = {true};
        QStringList entregues;
        ctx.AbreNoSistema = [&entregues](const QString& arquivo) {
            entregues << arquivo;
            return false;
        };
        const QString escolhido = ctx.DirCorrente + QStringLiteral("planilha.csv");
        comModal([&] { w.ExportarCsv1->trigger(); },
                 [&](QWidget* modal) {
                     auto* dialogo = qobject_cast<QFileDialog*>(modal);
                     QVERIFY(dialogo);
                     // Typed into the name box, in the folder the dialog opened on, as a user would.
                     dialogo->setDirectory(QFileInfo(escolhido).absolutePath());
                     auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                     QVERIFY(nome);
                     nome->setText(QFileInfo(escolhido).fileName());
                     static_cast<QDialog*>(dialogo)->accept(); // its own accept: the name is checked
                 });
        ctx.AbreNoSistema = nullptr;
        QVERIFY(QFileInfo(escolhido).isFile());
        QCOMPARE(usuario.questions.size(), 1);
        QVERIFY(usuario.questions.first().endsWith(QStringLiteral("Deseja abrir esse arquivo agora?")));
        QCOMPARE(entregues, QStringList{escolhido});
        QCOMPARE(usuario.messages, QStringList{QStringLiteral("Não foi possível abrir o arquivo ") + escolhido +
                                               QStringLiteral(" com o programa associado a ele no sistema.")});
        w.close();
    }

    void untransmittedFileButtonAndRefusal() {
        QString erro;
        QVERIFY2(m_midia->gera(2, false, erro), qPrintable(erro));
        ScriptedUserPort& usuario = m_midia->user();
        TfVisualizaConsulta w(m_midia->contexto());
        w.Prepara(m_midia->arquivoVisualizacao, false);
        QCOMPARE(w.btGerarProtocolo->text(), QStringLiteral("Resumo Mídia"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        usuario.clear();
        QTest::mouseClick(w.btGerarProtocolo, Qt::LeftButton); // outside the office's network: refused, no preview
        QVERIFY(usuario.lastMessage().startsWith(QStringLiteral("Arquivo não transmitido!")));
        QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &w);
        w.close();
    }
};

QTEST_MAIN(TestVisualizaConsulta)
#include "TestVisualizaConsulta.moc"
