// The main window's commands, its register boxes and its price search while a task runs, reached by the routes that
// the task's watch over mouse and keys does not see: a menu item or a button pressed through the accessibility
// interface (the route of screen readers and automation), text dropped on a box, text committed by an input method.
// None of them does anything under the task; once the task is over the same route works.

#include "Context.h"
#include "FieldDef.h"
#include "InstalaPaginas.h"
#include "PaginaMidias.h"
#include "PaginaPreparacao.h"
#include "ScriptedUserPort.h"
#include "TaskGuard.h"
#include "uDataModulo.h"
#include "uPrincipal.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QInputMethodEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The menu bar's item named `nome` (without its "&"), as the accessibility interface offers it.
QAccessibleInterface* itemDoMenu(QMenuBar* barra, const QString& nome) {
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(barra);
    for (int i = 0; menu && i < menu->childCount(); ++i) {
        QAccessibleInterface* item = menu->child(i);
        if (item && item->text(QAccessible::Name).remove(QLatin1Char('&')) == nome)
            return item;
    }
    return nullptr;
}

QAction* acaoDoMenu(QMenuBar* barra, const QString& nome) {
    for (QAction* a : barra->actions())
        if (a->text().remove(QLatin1Char('&')) == nome)
            return a;
    return nullptr;
}

// Text that reaches a box without keys: dropped on it, or committed by an input method.
void entregaTexto(QWidget* caixa, const QString& texto, bool arrastado) {
    if (arrastado) {
        QMimeData dados;
        dados.setText(texto);
        QDragEnterEvent entrada(QPoint(4, 4), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(caixa, &entrada);
        QDragMoveEvent movimento(QPoint(4, 4), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(caixa, &movimento);
        QDropEvent soltura(QPointF(4, 4), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(caixa, &soltura);
    } else {
        QInputMethodEvent composicao;
        composicao.setCommitString(texto);
        QCoreApplication::sendEvent(caixa, &composicao);
    }
}

} // namespace

class TestComandosEmTarefa : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_pasta;
    std::unique_ptr<ScriptedUserPort> m_usuario;
    std::unique_ptr<Context> m_ctx;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<TfPrincipal> m_janela;
    QTimer m_modais;
    QStringList m_abertas; // the modal windows that opened, each closed at once

    void fechaModal() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            m_abertas << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    }

private Q_SLOTS:
    void init() {
        m_pasta = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pasta->isValid());
        m_usuario = std::make_unique<ScriptedUserPort>();
        m_ctx = std::make_unique<Context>();
        m_ctx->defineUsuario(m_usuario.get());
        m_dm = std::make_unique<Tdm>(*m_ctx, m_pasta->path());
        m_janela = std::make_unique<TfPrincipal>(*m_ctx);
        m_janela->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
        m_abertas.clear();
        m_usuario->clear();
        m_modais.setInterval(20);
        connect(&m_modais, &QTimer::timeout, this, &TestComandosEmTarefa::fechaModal, Qt::UniqueConnection);
        m_modais.start();
    }

    void cleanup() {
        m_modais.stop();
        m_janela.reset();
        m_dm.reset();
        m_ctx.reset();
        m_usuario.reset();
        m_pasta.reset();
    }

    void comandoPelaAcessibilidade_data() {
        QTest::addColumn<QString>("comando");
        QTest::newRow("Sobre") << QStringLiteral("Sobre");
        QTest::newRow("Versões") << QStringLiteral("Versões");
        QTest::newRow("Local PLXKRV") << QStringLiteral("Local PLXKRV");
        QTest::newRow("Descomprimir") << QStringLiteral("Descomprimir");
    }

    // Pressed during a task, the command opens nothing, asks nothing and writes nothing; pressed after it, it runs.
    void comandoPelaAcessibilidade() {
        QFETCH(QString, comando);
        TfPrincipal& w = *m_janela;
        QAccessibleInterface* alvo = nullptr;
        std::unique_ptr<QSignalSpy> acionado;
        if (comando == QLatin1String("Descomprimir")) {
            PaginaMidias* midias = paginaMidiasDe(w);
            QVERIFY(midias);
            midias->btDescomprimir->setVisible(true); // a staff workstation's page
            alvo = QAccessible::queryAccessibleInterface(midias->btDescomprimir);
            acionado = std::make_unique<QSignalSpy>(midias->btDescomprimir, &QAbstractButton::clicked);
        } else {
            alvo = itemDoMenu(w.menuBar(), comando);
            QAction* acao = acaoDoMenu(w.menuBar(), comando);
            QVERIFY(acao);
            acionado = std::make_unique<QSignalSpy>(acao, &QAction::triggered);
        }
        QVERIFY(alvo);
        QVERIFY(alvo->actionInterface());
        const QString pathPlx = ctx().CONFIG->readString(QStringLiteral("PATH"), QStringLiteral("PathPLX"));
        {
            const TaskGuard tarefa(ctx());
            QVERIFY(tarefa);
            alvo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_COMPARE(acionado->count(), 1);
            QTest::qWait(50); // the modal watch looks at least twice
        }
        QVERIFY2(m_abertas.isEmpty(), qPrintable(m_abertas.join(", ")));
        QVERIFY2(m_usuario->messages.isEmpty(), qPrintable(m_usuario->messages.join("\n")));
        QVERIFY(m_usuario->questions.isEmpty());
        QCOMPARE(ctx().CONFIG->readString(QStringLiteral("PATH"), QStringLiteral("PathPLX")), pathPlx);

        // The same press with the task over reaches the command.
        alvo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(acionado->count(), 2);
        QTRY_VERIFY(!m_abertas.isEmpty() || !m_usuario->messages.isEmpty());
    }

    void textoSemTeclado_data() {
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<bool>("arrastado");
        for (const QString& caixa : {QStringLiteral("CNPJ"), QStringLiteral("XNOME"), QStringLiteral("pesquisa")}) {
            QTest::newRow(qPrintable(caixa + QStringLiteral(" solto"))) << caixa << true;
            QTest::newRow(qPrintable(caixa + QStringLiteral(" compondo"))) << caixa << false;
        }
    }

    // Text that reaches the register's boxes or the price search during a task edits no row and filters nothing; the
    // box shows what it showed before. After the task the same text does edit and filter.
    void textoSemTeclado() {
        QFETCH(QString, caixa);
        QFETCH(bool, arrastado);
        TfPrincipal& w = *m_janela;
        DataSet& precos = m_dm->cdsDados;
        precos.close();
        precos.clearFields();
        precos.addField(FieldDef::of(QStringLiteral("XPROD"), FieldType::String, 40));
        precos.createDataSet();
        for (const QString& nome : {QStringLiteral("SEDAN"), QStringLiteral("PICAPE")}) {
            QVERIFY(precos.append());
            QVERIFY(precos.setValue(QStringLiteral("XPROD"), nome));
            QVERIFY(precos.post());
        }
        DataSet& cadastro = m_dm->cdsDeclarantes;
        QVERIFY(cadastro.append()); // a row being typed
        PaginaPreparacao* preparacao = paginaPreparacaoDe(w);
        QVERIFY(preparacao);
        QLineEdit* alvo = caixa == QLatin1String("CNPJ")    ? w.declarantes->CNPJ
                          : caixa == QLatin1String("XNOME") ? w.declarantes->XNOME
                                                            : preparacao->btPesquisarDados;
        QVERIFY(alvo->isEnabled());
        const auto editado = [&] {
            return caixa == QLatin1String("pesquisa") ? precos.filtered() : !cadastro.value(caixa).toString().isEmpty();
        };
        {
            const TaskGuard tarefa(ctx());
            QVERIFY(tarefa);
            entregaTexto(alvo, QStringLiteral("SED"), arrastado);
            QVERIFY(!editado());
            QCOMPARE(alvo->text(), QString());
        }
        QCOMPARE(cadastro.state(), DataSet::State::Insert);
        QCOMPARE(precos.recordCount(), 2);

        entregaTexto(alvo, QStringLiteral("SED"), arrastado);
        QVERIFY(editado());
        QCOMPARE(alvo->text(), QStringLiteral("SED"));
    }

private:
    Context& ctx() const { return *m_ctx; }
};

QTEST_MAIN(TestComandosEmTarefa)
#include "TestComandosEmTarefa.moc"
