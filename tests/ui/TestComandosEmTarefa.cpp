// The main window's commands, its controls, its register boxes and its price search while a task runs, reached by the
// routes that the task's watch over mouse and keys does not see: a menu item, a button, a tab, a list line or an
// option pressed or set through the accessibility interface (the route of screen readers and automation), text
// dropped on a box, text committed by an input method. None of them does anything under the task; once the task is
// over the same route works. And the boxes a task shows stand over the main window.

#include "BancadaDeJanela.h"
#include "Context.h"
#include "FieldDef.h"
#include "FechamentoPeloSistema.h"
#include "InstalaPaginas.h"
#include "MidiaDeTeste.h"
#include "PaginaMidias.h"
#include "PaginaPreparacao.h"
#include "TaskGuard.h"
#include "WidgetsUserPort.h"
#include "uDeclarantes.h"
#include "uSistema.h"
#include "uPrincipal.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QTabBar>
#include <QInputMethodEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <functional>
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
    std::unique_ptr<BancadaDeJanela> m_bancada;
    QStringList m_abertas; // the modal windows that opened, each closed at once

private Q_SLOTS:
    void init() {
        m_bancada = std::make_unique<BancadaDeJanela>();
        QVERIFY(m_bancada->valida());
        QVERIFY(m_bancada->abreJanela());
        m_abertas.clear();
        m_bancada->usuario.clear();
        m_bancada->vigiaModais([this](QWidget* modal) {
            m_abertas << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        });
    }

    void cleanup() { m_bancada.reset(); }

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
        TfPrincipal& w = *m_bancada->janela;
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
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n")));
        QVERIFY(m_bancada->usuario.questions.isEmpty());
        QCOMPARE(ctx().CONFIG->readString(QStringLiteral("PATH"), QStringLiteral("PathPLX")), pathPlx);

        // The same press with the task over reaches the command.
        alvo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(acionado->count(), 2);
        QTRY_VERIFY(!m_abertas.isEmpty() || !m_bancada->usuario.messages.isEmpty());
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
        TfPrincipal& w = *m_bancada->janela;
        DataSet& precos = m_bancada->dm->cdsDados;
        precos.close();
        precos.clearFields();
        precos.addField(FieldDef::of(QStringLiteral("XPROD"), FieldType::String, 40));
        precos.createDataSet();
        for (const QString& nome : {QStringLiteral("SEDAN"), QStringLiteral("PICAPE")}) {
            QVERIFY(precos.append());
            QVERIFY(precos.setValue(QStringLiteral("XPROD"), nome));
            QVERIFY(precos.post());
        }
        DataSet& cadastro = m_bancada->dm->cdsDeclarantes;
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

    void controlePelaAcessibilidade_data() {
        QTest::addColumn<QString>("controle");
        for (const char* controle :
             {"abas principais", "abas do cadastro", "lista de declarantes", "linha da lista", "modo", "formato",
              "separador", "filtro por CNPJ", "Exibir todos", "caixa do cadastro"})
            QTest::newRow(controle) << QString::fromUtf8(controle);
    }

    // A control changed through the accessibility interface during a task (a tab chosen, a list line selected, an
    // option button toggled, "Exibir todos" pressed, a register box given a text) shows what it showed before, and
    // nothing the task may read changes: the page, the declarant and its CNPJ, its options in the configuration, the
    // media list's filter. The same action once the task is over does change it.
    void controlePelaAcessibilidade() {
        QFETCH(QString, controle);
        TfPrincipal& w = *m_bancada->janela;
        PaginaDeclarantes* p = w.declarantes;
        PaginaMidias* midias = paginaMidiasDe(w);
        QVERIFY(midias);
        // Two declarants, each with a transmission file; the first one selected.
        CriaDiretorios(ctx());
        for (const QString& cnpj : {QStringLiteral("11222333000181"), QStringLiteral("44555666000149")})
            QVERIFY(!geraMidiaDeTeste(ctx(), nomeMidia(cnpj, QStringLiteral("20250301")), cnpj, QStringLiteral("POSTO"),
                                      corpoDeTeste(cnpj, QStringLiteral("POSTO"), QStringLiteral("MODO PRODUCAO"), 1))
                         .isEmpty());
        GeraListaDeclarantes(ctx());
        QCOMPARE(p->ListBoxDeclarantes->count(), 2);
        w.PageControl1->setVisible(true);
        p->ListBoxDeclarantes->setCurrentRow(0);
        QVERIFY(!ctx().ParametrosCadastro.CNPJ.isEmpty());
        QSignalSpy paginas(&w, &TfPrincipal::paginaPrincipalAlterada);

        // The action, and the state it would change.
        std::function<void()> age;
        std::function<QString()> estado;
        const auto aba = [](QTabWidget* abas, int indice) {
            return [abas, indice] {
                QAccessibleInterface* barra = QAccessible::queryAccessibleInterface(abas->tabBar());
                barra->child(indice)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            };
        };
        const auto opcao = [&](QButtonGroup* grupo, const QString& chave) {
            const int outra = grupo->checkedId() == 0 ? 1 : 0;
            age = [grupo, outra] {
                QAccessible::queryAccessibleInterface(grupo->button(outra))
                    ->actionInterface()
                    ->doAction(QAccessibleActionInterface::toggleAction());
            };
            estado = [this, grupo, chave] {
                return QStringLiteral("%1 %2 %3")
                    .arg(grupo->checkedId())
                    .arg(ctx().CONFIG->readInteger(ctx().ParametrosCadastro.CNPJ, chave, -1))
                    .arg(ctx().ModoOperacional);
            };
        };
        if (controle == QLatin1String("abas principais")) {
            age = aba(w.PageControl1, 2);
            estado = [&] { return QStringLiteral("%1 %2").arg(w.PageControl1->currentIndex()).arg(paginas.count()); };
        } else if (controle == QLatin1String("abas do cadastro")) {
            age = aba(p->PageControl2, 1);
            estado = [&] { return QStringLiteral("%1 %2").arg(p->PageControl2->currentIndex()).arg(p->paginaAtual()); };
        } else if (controle == QLatin1String("lista de declarantes") || controle == QLatin1String("linha da lista")) {
            if (controle == QLatin1String("lista de declarantes")) {
                age = [&] { p->ListBoxDeclarantes->setCurrentRow(1); };
            } else {
                // The line's own action selects it, and leaves the current line where it was.
                age = [&] {
                    QAccessibleInterface* linha =
                        QAccessible::queryAccessibleInterface(p->ListBoxDeclarantes)->child(1);
                    linha->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                };
            }
            estado = [&] {
                return QStringLiteral("%1 %2 %3 %4")
                    .arg(p->ListBoxDeclarantes->currentRow())
                    .arg(p->ListBoxDeclarantes->item(1)->isSelected())
                    .arg(ctx().ListBoxDeclarantes.ItemIndex)
                    .arg(ctx().ParametrosCadastro.CNPJ);
            };
        } else if (controle == QLatin1String("modo")) {
            opcao(p->rgModoOperacao, QStringLiteral("indexModoOperacao"));
        } else if (controle == QLatin1String("formato")) {
            opcao(p->rgTipoArquivo, QStringLiteral("indexOpcaoFormato"));
        } else if (controle == QLatin1String("separador")) {
            opcao(p->rgSeparadorDecimais, QStringLiteral("indexSeparadorDecimais"));
        } else if (controle == QLatin1String("caixa do cadastro")) {
            age = [&] { QAccessible::queryAccessibleInterface(p->XNOME)->setText(QAccessible::Value, "OUTRO"); };
            estado = [&] { return p->XNOME->text(); };
        } else {
            // The media page, its list filtered by the first CNPJ.
            w.PageControl1->setCurrentIndex(2);
            QCOMPARE(midias->ListaFiltroCNPJ->count(), 2);
            midias->ListaFiltroCNPJ->setCurrentRow(1);
            QVERIFY(midias->btExibirTodos->isEnabled());
            const DataSet& lista = ctx().dm->cdsArquivosTransmissiveis;
            estado = [&] {
                return QStringLiteral("%1 %2 %3")
                    .arg(midias->ListaFiltroCNPJ->currentRow())
                    .arg(lista.filtered())
                    .arg(lista.recordCount());
            };
            if (controle == QLatin1String("filtro por CNPJ")) {
                age = [&] { midias->ListaFiltroCNPJ->setCurrentRow(0); };
            } else {
                // The press is animated: the click comes a moment later.
                auto cliques = std::make_shared<QSignalSpy>(midias->btExibirTodos, &QAbstractButton::clicked);
                age = [midias, cliques] {
                    const qsizetype feitos = cliques->count();
                    QAccessible::queryAccessibleInterface(midias->btExibirTodos)
                        ->actionInterface()
                        ->doAction(QAccessibleActionInterface::pressAction());
                    QTRY_COMPARE(cliques->count(), feitos + 1);
                };
            }
        }
        m_bancada->usuario.clear(); // what the window's first activation told, offline
        const QString antes = estado();
        {
            const TaskGuard tarefa(ctx());
            QVERIFY(tarefa);
            age();
            QCOMPARE(estado(), antes);
        }
        QCOMPARE(estado(), antes);
        QVERIFY2(m_abertas.isEmpty(), qPrintable(m_abertas.join(", ")));
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n")));

        age();
        QVERIFY(estado() != antes);
    }

    void caixaDaTarefa_data() {
        QTest::addColumn<QString>("caixa");
        for (const char* caixa : {"mensagem", "pergunta", "entrada", "comunicado"})
            QTest::newRow(caixa) << QString::fromLatin1(caixa);
    }

    // A box that a task shows stands over the main window (the window manager keeps a window's transient above it,
    // whatever the user clicks), and the window system's close of the main window, made while the box waits for
    // its answer, is carried out once the task is over.
    void caixaDaTarefa() {
        QFETCH(QString, caixa);
        TfPrincipal& w = *m_bancada->janela;
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWindow* sobre = nullptr;
        bool fechou = false;
        m_bancada->vigiaModais([&](QWidget* aberta) {
            if (!fechou) {
                sobre = aberta->windowHandle() ? aberta->windowHandle()->transientParent() : nullptr;
                fechou = true;
                pedeFechamentoPeloSistema(w.windowHandle());
                return;
            }
            aberta->close();
        });
        {
            WidgetsUserPort janelas(ctx());
            const TaskGuard tarefa(ctx());
            QVERIFY(tarefa);
            if (caixa == QLatin1String("mensagem")) {
                janelas.message(QStringLiteral("Atenção!"), UserPort::Icon::Warning, QString());
            } else if (caixa == QLatin1String("pergunta")) {
                QVERIFY(!janelas.question(QStringLiteral("Prosseguir?"), QString(), true));
            } else if (caixa == QLatin1String("entrada")) {
                QString valor;
                QVERIFY(!janelas.input(QStringLiteral("Entrada"), QStringLiteral("Valor:"), valor));
            } else {
                janelas.notice(QStringLiteral("Comunicado"), QStringLiteral("https://example.invalid/"));
            }
            QVERIFY(fechou);
            QVERIFY(w.isVisible());
        }
        ctx().defineUsuario(&m_bancada->usuario);
        QCOMPARE(sobre, w.windowHandle());
        QTRY_VERIFY2(!w.isVisible(), "the close asked for during the box was lost");
    }

private:
    Context& ctx() const { return m_bancada->ctx; }
};

QTEST_MAIN(TestComandosEmTarefa)
#include "TestComandosEmTarefa.moc"
