// The media viewer's window on a file the program generated and sent: what the pages show, the receipt button and
// its preview, the keys, the sheet's menu and the row shown as text. With KVT_SCREENSHOT_DIR set, each page is saved
// there as the user would see it.

#include "uVisualizaConsulta.h"

#include "ArquivosDeTeste.h"
#include "Context.h"
#include "DataSetModel.h"
#include "MidiaRealDeTeste.h"
#include "VisaoLinhas.h"
#include "Windows1252.h"
#include "uVisualizaTexto.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QMenu>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <limits>
#include <memory>

namespace {

// A surface that keeps each text drawn on it, with whether its font was bold, and draws nothing.
class TextosDesenhados : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &m_motor; }
    QList<std::pair<QString, bool>> textos() const { return m_motor.textos; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 500;
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    struct Motor : QPaintEngine {
        QList<std::pair<QString, bool>> textos;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            textos.append({item.text().trimmed(), item.font().bold()});
        }
        Type type() const override { return User; }
    };
    mutable Motor m_motor;
};

} // namespace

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

    // Shows the viewer and waits for its showing's load, which starts once the window is on screen.
    static bool mostraCarregado(TfVisualizaConsulta& w) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        return QTest::qWaitFor([&w] { return w.logica.carregado; }, 5000);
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
        QVERIFY(mostraCarregado(w));
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" - Visualizador de resultados de consulta")));
        QCOMPARE(w.stArquivoSelecionado->text(), QStringLiteral("Mídia selecionada: ") + m_midia->nomeMidia);
        QCOMPARE(w.PageControl1->currentIndex(), 1);
        QVERIFY(w.PageControl1->isTabVisible(1));
        QVERIFY(w.PageControl1->isTabVisible(2));
        // The page shown takes the keys, its caret at the start; its tab's caption is bold, the others' regular.
        QCOMPARE(w.focusWidget(), w.reDadosTexto);
        QCOMPARE(w.reDadosTexto->cursor(), VisaoLinhas::Posicao{});
        TextosDesenhados abas;
        w.PageControl1->tabBar()->render(&abas);
        QVERIFY(abas.textos().contains(std::pair(QStringLiteral("Texto"), true)));
        QVERIFY(abas.textos().contains(std::pair(QStringLiteral("XML"), false)));
        QVERIFY(!abas.textos().contains(std::pair(QStringLiteral("XML"), true)));
        // The XML page's box is filled when the page is first shown: until then the file's text is held nowhere.
        QCOMPARE(w.reXML->linhasMostradas(), 0);
        QCOMPARE(w.reDadosTexto->linhasMostradas(), w.logica.linhasTexto.size());
        QVERIFY(w.logica.linhasTexto.contains(QStringLiteral("Quantidade de registros.......: 3")));
        QVERIFY(!w.stMsgTexto->isVisible());
        QCOMPARE(w.modelo->rowCount(), 3);
        fotografa(&w, QStringLiteral("visualizador-texto"));
        w.PageControl1->setCurrentIndex(0);
        QVERIFY(w.reXML->linhasMostradas() > 0);
        // What a screen reader reads there is the file's text.
        QAccessibleInterface* acessoXml = QAccessible::queryAccessibleInterface(w.reXML);
        QVERIFY(acessoXml && acessoXml->textInterface());
        QCOMPARE(acessoXml->text(QAccessible::Name), QStringLiteral("XML"));
        QAccessibleTextInterface* xml = acessoXml->textInterface();
        QCOMPARE(xml->text(0, xml->characterCount()) + QLatin1Char('\n'),
                 fromWindows1252(leArquivo(m_midia->arquivoVisualizacao)).remove(QLatin1Char('\r')));
        w.reXML->selecionaTudo();
        QVERIFY(w.reXML->textoSelecionado().contains(QStringLiteral("<listaProdutos>")));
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
        QCOMPARE(w.reDadosTexto->linhasMostradas(), 0);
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
        QVERIFY(mostraCarregado(w));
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
        QVERIFY(mostraCarregado(w));
        usuario.clear();
        QTest::mouseClick(w.btGerarProtocolo, Qt::LeftButton); // outside the office's network: refused, no preview
        QVERIFY(usuario.lastMessage().startsWith(QStringLiteral("Arquivo não transmitido!")));
        QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &w);
        w.close();
    }

    // A span of the text page, from a place to another (line, column), chosen by the mouse or the keys, copies
    // exactly its text: the part of the first line from the column, the lines between, the last line to its column.
    void textPageCopiesTheSpanSelected_data() {
        QTest::addColumn<QString>("gesto");
        QTest::addColumn<QPoint>("de");
        QTest::addColumn<QPoint>("ate");
        QTest::newRow("within a line, dragged") << "arrasto" << QPoint(3, 1) << QPoint(12, 1);
        QTest::newRow("across lines, dragged") << "arrasto" << QPoint(5, 0) << QPoint(4, 2);
        QTest::newRow("across lines, dragged backwards") << "arrasto" << QPoint(7, 3) << QPoint(2, 1);
        QTest::newRow("across lines, shift+click") << "shift-clique" << QPoint(9, 1) << QPoint(20, 4);
        QTest::newRow("within a line, shift+keys") << "teclas" << QPoint(3, 1) << QPoint(12, 1);
        QTest::newRow("across lines, shift+keys") << "teclas" << QPoint(5, 0) << QPoint(4, 2);
    }
    void textPageCopiesTheSpanSelected() {
        QFETCH(QString, gesto);
        QFETCH(QPoint, de);
        QFETCH(QPoint, ate);
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        TfVisualizaConsulta w(m_midia->contexto());
        w.Prepara(m_midia->arquivoVisualizacao, m_midia->transmitido);
        w.resize(1200, 760);
        QVERIFY(mostraCarregado(w));
        const QStringList linhas = w.logica.linhasTexto.lista();
        QVERIFY(linhas.size() > 5);
        // The expected text, from the lines themselves.
        const QPoint ini =
            std::min(de, ate, [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
        const QPoint fim = ini == de ? ate : de;
        QStringList partes;
        for (int l = ini.y(); l <= fim.y(); ++l)
            partes << linhas[l].mid(l == ini.y() ? ini.x() : 0,
                                    l == fim.y() ? fim.x() - (l == ini.y() ? ini.x() : 0) : -1);
        const QString esperado = partes.join(QLatin1Char('\n'));
        QVERIFY(!esperado.isEmpty());

        VisaoLinhas* v = w.reDadosTexto;
        QWidget* area = v->viewport();
        v->setFocus();
        const QPoint p0 = v->pontoDe({de.y(), de.x()});
        const QPoint p1 = v->pontoDe({ate.y(), ate.x()});
        if (gesto == QLatin1String("arrasto")) {
            QTest::mousePress(area, Qt::LeftButton, {}, p0);
            QMouseEvent move(QEvent::MouseMove, p1, area->mapToGlobal(p1), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(area, &move);
            QTest::mouseRelease(area, Qt::LeftButton, {}, p1);
        } else if (gesto == QLatin1String("shift-clique")) {
            QTest::mouseClick(area, Qt::LeftButton, {}, p0);
            QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, p1);
        } else {
            QTest::mouseClick(area, Qt::LeftButton, {}, p0);
            for (int i = de.y(); i < ate.y(); ++i)
                QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
            QTest::keyClick(v, Qt::Key_Home, Qt::ShiftModifier);
            for (int i = 0; i < ate.x(); ++i)
                QTest::keyClick(v, Qt::Key_Right, Qt::ShiftModifier);
        }
        QApplication::clipboard()->clear();
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), esperado);
        w.close();
    }

    // Ctrl+A then Ctrl+C on the text page copies the whole text view, every line.
    void textPageSelectAllCopiesEveryLine() {
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        TfVisualizaConsulta w(m_midia->contexto());
        w.Prepara(m_midia->arquivoVisualizacao, m_midia->transmitido);
        QVERIFY(mostraCarregado(w));
        QWidget* texto = w.reDadosTexto;
        texto->setFocus();
        QApplication::clipboard()->clear();
        QTest::keyClick(texto, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(texto, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), w.logica.linhasTexto.lista().join(QLatin1Char('\n')));
        w.close();
    }

    // Enter (and the keypad's Enter) on a cell of the sheet, a line of the text or the XML leaves the viewer open,
    // with the sheet's filter in place.
    void enterLeavesTheViewerOpen_data() {
        QTest::addColumn<int>("pagina");
        QTest::addColumn<int>("tecla");
        QTest::newRow("XML, Return") << 0 << int(Qt::Key_Return);
        QTest::newRow("XML, Enter") << 0 << int(Qt::Key_Enter);
        QTest::newRow("Texto, Return") << 1 << int(Qt::Key_Return);
        QTest::newRow("Texto, Enter") << 1 << int(Qt::Key_Enter);
        QTest::newRow("Planilha, Return") << 2 << int(Qt::Key_Return);
        QTest::newRow("Planilha, Enter") << 2 << int(Qt::Key_Enter);
    }
    void enterLeavesTheViewerOpen() {
        QFETCH(int, pagina);
        QFETCH(int, tecla);
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        TfVisualizaConsulta w(m_midia->contexto());
        w.Prepara(m_midia->arquivoVisualizacao, m_midia->transmitido);
        QVERIFY(mostraCarregado(w));
        QVERIFY(w.logica.carregado);
        w.PageControl1->setCurrentIndex(pagina);
        QWidget* alvo = pagina == 0   ? static_cast<QWidget*>(w.reXML)
                        : pagina == 1 ? static_cast<QWidget*>(w.reDadosTexto)
                                      : static_cast<QWidget*>(w.gradePlanDados);
        alvo->setFocus();
        if (pagina == 2)
            w.gradePlanDados->setCurrentIndex(w.modelo->index(1, 1));
        QTest::keyClick(alvo, Qt::Key(tecla), tecla == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY(w.isVisible());
        QVERIFY(w.logica.carregado);
        w.close();
    }

    // The showing's load starts once the window is on screen: its first progress step is seen by the user.
    void loadStartsOnceTheWindowIsExposed() {
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        struct Observador : ScriptedUserPort {
            QWidget* janela = nullptr;
            int expostoNoPrimeiro = -1; // -1: no step yet
            void progress(int value, int maximum) override {
                if (expostoNoPrimeiro < 0)
                    expostoNoPrimeiro = janela->windowHandle() && janela->windowHandle()->isExposed() ? 1 : 0;
                ScriptedUserPort::progress(value, maximum);
            }
        } observador;
        Context& ctx = m_midia->contexto();
        TfVisualizaConsulta w(ctx);
        observador.janela = &w;
        ctx.defineUsuario(&observador);
        w.Prepara(m_midia->arquivoVisualizacao, m_midia->transmitido);
        const bool carregou = mostraCarregado(w);
        ctx.defineUsuario(&m_midia->user());
        QVERIFY(carregou);
        QCOMPARE(w.modelo->rowCount(), 3);
        QCOMPARE(observador.expostoNoPrimeiro, 1);
        w.close();
    }
};

QTEST_MAIN(TestVisualizaConsulta)
#include "TestVisualizaConsulta.moc"
