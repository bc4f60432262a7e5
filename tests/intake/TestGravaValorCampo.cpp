// The value rules of the date and date-time columns, one value at a time into a small table of their own.

#include "uGravaValorCampo.h"

#include "Context.h"
#include "DataSet.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uProcesso.h"

#include <QtTest>

#include <memory>

// Each data row writes one string through GravaValorCampo into a fresh one-row table, then checks
// the stored value and the process error count.
class TestGravaValorCampo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every row: it rebuilds the two-column table with one appended record and opens
    // the process on a report file, so no row sees another row's value or errors.
    void init() {
        m_user = std::make_unique<ScriptedUserPort>();
        m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
        QVERIFY(m_programa->isValid());
        // The DataSet member lasts across rows, so it is closed and its fields cleared before the
        // columns are added again.
        m_tabela.close();
        m_tabela.clearFields();
        FieldDef data;
        data.name = QStringLiteral("DT_TABELA");
        data.type = FieldType::Date;
        QVERIFY(m_tabela.addField(data));
        FieldDef momento;
        momento.name = QStringLiteral("DH_TABELA");
        momento.type = FieldType::DateTime;
        QVERIFY(m_tabela.addField(momento));
        m_tabela.createDataSet();
        QVERIFY(m_tabela.append());
        // A new TProcesso resets erros, which each row compares against 0 or 1.
        m_processo = TProcesso();
        QVERIFY(ComandaProcesso(cpAbre, m_processo, m_programa->filePath(QStringLiteral("relatorio.txt"))));
    }
    // Closes the process before releasing the program whose path it was opened on.
    void cleanup() {
        ComandaProcesso(cpFecha, m_processo);
        m_programa.reset();
        m_user.reset();
    }

    void dateColumn_data() {
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QDate>("guardada"); // invalid: refused with one error line
        QTest::newRow("day-first") << "15/03/2024" << QDate(2024, 3, 15);
        QTest::newRow("year-first") << "2024-03-15" << QDate(2024, 3, 15);
        QTest::newRow("eight digits") << "20240315" << QDate(2024, 3, 15);
        QTest::newRow("the day after day zero") << "31/12/1899" << QDate(1899, 12, 31);
        // This is the boundary pair: 31/12/1899 is expected to be stored, while 30/12/1899 and
        // anything earlier are expected to be refused.
        QTest::newRow("day zero") << "30/12/1899" << QDate();
        QTest::newRow("before day zero") << "1800-01-01" << QDate();
        // A well-formed but nonexistent date must be refused rather than rolled into March.
        QTest::newRow("no date") << "31/02/2024" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void dateColumn() {
        QFETCH(QString, valor);
        QFETCH(QDate, guardada);
        grava(QStringLiteral("DT_TABELA"), valor);
        QCOMPARE(m_processo.erros, guardada.isValid() ? 0 : 1);
        // A refused value is expected to leave the field reading back as an invalid QDate.
        QCOMPARE(m_tabela.value(QStringLiteral("DT_TABELA")).toDate(), guardada);
    }

    void dateTimeColumn_data() {
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QDateTime>("guardado"); // invalid: refused with one error line
        QTest::newRow("full") << "15/03/2024 17:08:09" << QDateTime(QDate(2024, 3, 15), QTime(17, 8, 9));
        QTest::newRow("date only") << "15/03/2024" << QDateTime(QDate(2024, 3, 15), QTime(0, 0));
        // Day, month and hour may have one digit and seconds may be left out; the test expects
        // missing time parts to be zero.
        QTest::newRow("single digits, no seconds") << "5/3/2024 7:08" << QDateTime(QDate(2024, 3, 5), QTime(7, 8));
        QTest::newRow("two-digit year") << "15/03/24 10:00:00" << QDateTime(QDate(2024, 3, 15), QTime(10, 0));
        QTest::newRow("hour 25") << "15/03/2024 25:00:00" << QDateTime();
        // The date column accepts the year-first form, but this column is expected to refuse it.
        QTest::newRow("year first") << "2024-03-15 10:00:00" << QDateTime();
    }
    void dateTimeColumn() {
        QFETCH(QString, valor);
        QFETCH(QDateTime, guardado);
        grava(QStringLiteral("DH_TABELA"), valor);
        QCOMPARE(m_processo.erros, guardado.isValid() ? 0 : 1);
        QCOMPARE(m_tabela.value(QStringLiteral("DH_TABELA")).toDateTime(), guardado);
    }

private:
    // Each call gets a new Context and a Run bound to m_processo, so errors are counted on the
    // shared process. QVERIFY requires a true return even for refused values.
    void grava(const QString& campo, QString valor) {
        Context ctx;
        Run run(m_processo);
        QVERIFY(GravaValorCampo(ctx, run, m_tabela, campo, valor, QStringLiteral("Item 1")));
    }

    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
    DataSet m_tabela;
    TProcesso m_processo;
};

QTEST_GUILESS_MAIN(TestGravaValorCampo)
#include "TestGravaValorCampo.moc"
