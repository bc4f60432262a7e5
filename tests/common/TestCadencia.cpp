#include "Cadencia.h"

#include "Context.h"
#include "ForaDaJanela.h"
#include "ScriptedUserPort.h"

#include <QMetaObject>
#include <QtTest>

#include <atomic>
#include <new>
#include <stdexcept>
#include <utility>

// The cadence of a long task: how often the bar moves and the event loop turns, and which values are never skipped.
class TestCadencia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void barStartsAndEndsWhereTheTaskDoes();
    void newMaximumShownAtOnce();
    void barMovesAgainAfterItsInterval();
    void lastValueShownWhenTheTaskStopsShort();
    void loopTurnsAtFirstAndAfterItsInterval();
    void loopTurnsWhileWorkRunsElsewhere();
    void failureOfTheWorkComesBack();
};

using Par = std::pair<int, int>;

void TestCadencia::barStartsAndEndsWhereTheTaskDoes() {
    Context ctx;
    ScriptedUserPort usuario(ctx);
    Cadencia cadencia(&ctx);
    const int total = 100000;
    for (int i = 0; i <= total; ++i)
        cadencia.progresso(i, total);
    QCOMPARE(usuario.progresses.first(), Par(0, total));
    QCOMPARE(usuario.progresses.last(), Par(total, total));
    // A bar moved for every row would be asked 100,001 times; a handful of moves fits in the time this loop takes.
    QVERIFY2(usuario.progresses.size() < 1000, qPrintable(QString::number(usuario.progresses.size())));
}

void TestCadencia::newMaximumShownAtOnce() {
    Context ctx;
    ScriptedUserPort usuario(ctx);
    Cadencia cadencia(&ctx);
    cadencia.progresso(5, 10);
    cadencia.progresso(6, 20);
    cadencia.progresso(0, 0);
    QCOMPARE(usuario.progresses, (QList<Par>{{5, 10}, {6, 20}, {0, 0}}));
}

void TestCadencia::barMovesAgainAfterItsInterval() {
    Context ctx;
    ScriptedUserPort usuario(ctx);
    Cadencia cadencia(&ctx);
    cadencia.progresso(1, 10);
    QTest::qSleep(Cadencia::BarraMs + 5);
    cadencia.progresso(2, 10);
    QCOMPARE(usuario.progresses, (QList<Par>{{1, 10}, {2, 10}}));
}

void TestCadencia::lastValueShownWhenTheTaskStopsShort() {
    Context ctx;
    ScriptedUserPort usuario(ctx);
    Cadencia cadencia(&ctx);
    for (int i = 1; i <= 500; ++i)
        cadencia.progresso(i, 1000);
    cadencia.mostraUltimo();
    QCOMPARE(usuario.progresses.last(), Par(500, 1000));
    const qsizetype vezes = usuario.progresses.size();
    cadencia.mostraUltimo(); // already shown: the bar is not asked again
    QCOMPARE(usuario.progresses.size(), vezes);
}

void TestCadencia::loopTurnsAtFirstAndAfterItsInterval() {
    Cadencia cadencia(nullptr);
    int vezes = 0;
    QMetaObject::invokeMethod(
        this, [&vezes] { ++vezes; }, Qt::QueuedConnection);
    cadencia.turno();
    QCOMPARE(vezes, 1);
    QMetaObject::invokeMethod(
        this, [&vezes] { ++vezes; }, Qt::QueuedConnection);
    QTest::qSleep(Cadencia::TurnoMs + 5);
    cadencia.turno();
    QCOMPARE(vezes, 2);
}

// The work runs on another thread and this one turns its event loop until it ends: a call queued here meanwhile
// runs before the work is over.
void TestCadencia::loopTurnsWhileWorkRunsElsewhere() {
    std::atomic<bool> chamado{false};
    std::atomic<bool> vistoPeloTrabalho{false};
    bool outraThread = false;
    const Qt::HANDLE daqui = QThread::currentThreadId();
    QMetaObject::invokeMethod(
        this, [&chamado] { chamado = true; }, Qt::QueuedConnection);
    ForaDaJanela([&] {
        outraThread = QThread::currentThreadId() != daqui;
        QDeadlineTimer limite(5000);
        while (!chamado.load() && !limite.hasExpired())
            QThread::msleep(1);
        vistoPeloTrabalho = chamado.load();
    });
    QVERIFY(outraThread);
    QVERIFY(vistoPeloTrabalho.load());
}

// What the work throws on its thread reaches the caller, a full memory named as such for the user.
void TestCadencia::failureOfTheWorkComesBack() {
    bool lancada = false;
    try {
        ForaDaJanela([] { throw std::bad_alloc(); });
    } catch (const std::bad_alloc&) {
        lancada = true;
    }
    QVERIFY(lancada);
    QString erro;
    QVERIFY(!TentaForaDaJanela([] { throw std::bad_alloc(); }, &erro));
    QCOMPARE(erro, QStringLiteral("Memória insuficiente para concluir a operação."));
    QVERIFY(!TentaForaDaJanela([] { throw std::runtime_error("disco cheio"); }, &erro));
    QCOMPARE(erro, QStringLiteral("disco cheio"));
    QVERIFY(TentaForaDaJanela([] {}, &erro));
}

QTEST_MAIN(TestCadencia)
#include "TestCadencia.moc"
