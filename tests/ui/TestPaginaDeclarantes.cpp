// The declarant page on its own: what its handlers do with the events around them.

#include "PaginaDeclarantes.h"

#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"

#include <QFocusEvent>
#include <QMetaObject>
#include <QtTest>

#include <memory>

class TestPaginaDeclarantes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_user = std::make_unique<ScriptedUserPort>();
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        InstalaEventosDeclarantes(dm->cdsDeclarantes);
    }
    void cleanup() {
        m_programa.reset();
        m_user.reset();
    }

    // A focus change of the register's edits is part of a click still being delivered (the press on "Gravar" takes
    // the focus from the name): its handlers show their hint and let no pending event run, or the rest of that click
    // would reach the button before its press and be lost.
    void focusHandlersLetNoEventRun_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("edicao");
        QTest::addColumn<QString>("status");
        QTest::newRow("CNPJ in") << int(QEvent::FocusIn) << "CNPJ"
                                 << "Informar o número do CNPJ";
        QTest::newRow("name in") << int(QEvent::FocusIn) << "XNOME"
                                 << "Informar nome do declarante";
        QTest::newRow("CNPJ out") << int(QEvent::FocusOut) << "CNPJ"
                                  << "";
        QTest::newRow("name out") << int(QEvent::FocusOut) << "XNOME"
                                  << "";
    }
    void focusHandlersLetNoEventRun() {
        QFETCH(int, tipo);
        QFETCH(QString, edicao);
        QFETCH(QString, status);
        PaginaDeclarantes pagina(m_programa->contexto());
        QLineEdit* e = edicao == "CNPJ" ? pagina.CNPJ : pagina.XNOME;
        bool rodou = false;
        QMetaObject::invokeMethod(
            this, [&] { rodou = true; }, Qt::QueuedConnection);
        QFocusEvent foco(QEvent::Type(tipo), Qt::MouseFocusReason);
        QCoreApplication::sendEvent(e, &foco);
        QVERIFY2(!rodou, "a pending event ran inside the focus handler");
        QCOMPARE(m_user->lastStatus(), status);
        QCoreApplication::processEvents();
        QVERIFY(rodou);
    }

private:
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
};

QTEST_MAIN(TestPaginaDeclarantes)
#include "TestPaginaDeclarantes.moc"
