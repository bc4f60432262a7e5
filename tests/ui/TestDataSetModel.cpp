/*
 * Tests DataSetModel, the item model that shows a DataSet's visible fields as columns and its
 * records as rows. Before each test, init builds a seven-field table with two records. Each test
 * then wraps that table in a model and checks one thing: the column layout, the formatted text of
 * the cells, the signals sent as the table is sorted, edited, filtered and reshaped, moving the
 * table's current record from a model index, or rule consistency under Qt's model tester.
 */
#include "DataSetModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

class TestDataSetModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void columnsAreVisibleFields();
    void displayText_data();
    void displayText();
    void followsTheTable();
    void currentFromIndex();
    void consistentThroughChanges();

private:
    std::unique_ptr<DataSet> m_table;
};

void TestDataSetModel::init() {
    m_table = std::make_unique<DataSet>();
    DataSet& t = *m_table;
    // ID is hidden, so the model shows six of the seven fields: XNOME is column 0 and takes its
    // header from its label, while unlabelled QTD at column 2 shows its field name.
    t.addField(FieldDef::of("ID", FieldType::Integer).asHidden());
    t.addField(FieldDef::of("XNOME", FieldType::String, 0, "Nome do declarante"));
    t.addField(FieldDef::of("VALOR", FieldType::Float, 0, "Valor").withFormat("#,###,##0.00"));
    t.addField(FieldDef::of("QTD", FieldType::Float));
    t.addField(FieldDef::of("DT", FieldType::Date));
    t.addField(FieldDef::of("DTH", FieldType::DateTime));
    t.addField(FieldDef::of("CONT", FieldType::LargeInt).withFormat("#,##0"));
    t.createDataSet();
    // Record i holds VALOR 1234567.891*i, QTD 12.5*i, DT 2024-01-i and CONT 1000000*i, so the two
    // rows differ in every visible field.
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(t.append());
        t.setValue("ID", i);
        t.setValue("XNOME", QString("Empresa %1").arg(i));
        t.setValue("VALOR", 1234567.891 * i);
        t.setValue("QTD", 12.5 * i);
        t.setValue("DT", QDate(2024, 1, i));
        t.setValue("DTH", QDateTime(QDate(2024, 2, i), QTime(8, 9, 10)));
        t.setValue("CONT", qint64(1000000) * i);
        QVERIFY(t.post());
    }
}

void TestDataSetModel::columnsAreVisibleFields() {
    DataSetModel model(m_table.get());
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Nome do declarante"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString("QTD"));
    QCOMPARE(model.columnField(0), m_table->fieldIndex("XNOME"));
    // Column 6 is past the last of the six columns, so it maps to no field; fieldColumn matches
    // "valor" to VALOR regardless of case, and gives -1 for hidden ID.
    QCOMPARE(model.columnField(6), -1);
    QCOMPARE(model.fieldColumn("id"), -1);
    QCOMPARE(model.fieldColumn("valor"), 1);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

void TestDataSetModel::displayText_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // Expected text uses a dot for thousands and a comma for decimals: 1234567.891 with
    // "#,###,##0.00" rounds to 1.234.567,89, and row 1's 2469135.782 becomes 2.469.135,78.
    QTest::newRow("display format with thousands") << 0 << "VALOR"
                                                   << "1.234.567,89";
    QTest::newRow("display format, second row") << 1 << "VALOR"
                                                << "2.469.135,78";
    QTest::newRow("float without format") << 0 << "QTD"
                                          << "12,5";
    // Dates read day/month/year, so QDate(2024, 1, 2) shows as 02/01/2024.
    QTest::newRow("date") << 1 << "DT"
                          << "02/01/2024";
    QTest::newRow("date-time") << 0 << "DTH"
                               << "01/02/2024 08:09:10";
    QTest::newRow("integer with format") << 1 << "CONT"
                                         << "2.000.000";
}

void TestDataSetModel::displayText() {
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    DataSetModel model(m_table.get());
    QCOMPARE(model.data(model.index(row, model.fieldColumn(field))).toString(), expected);
}

void TestDataSetModel::followsTheTable() {
    DataSetModel model(m_table.get());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Switching to index IX resets the model once, and row 0 then shows Empresa 2, so this index
    // puts ID 2 before ID 1.
    m_table->addIndex({"IX", {"ID"}, true, {}, false});
    QVERIFY(m_table->setIndexName("IX"));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("Empresa 2"));
    // first() is the ID 2 record at row 0; its posted edit arrives through dataChanged without a
    // reset.
    m_table->first();
    QVERIFY(m_table->edit());
    m_table->setValue("XNOME", "Outra");
    QVERIFY(m_table->post());
    QVERIFY(changed.count() >= 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("Outra"));
    // The new record has ID 9 and no XNOME, and it lands at row 0 under IX, which is why that cell
    // reads empty.
    QVERIFY(m_table->append());
    m_table->setValue("ID", 9);
    QVERIFY(m_table->post());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString());
    m_table->setFilter({{"ID", FilterOp::Equal, 1}});
    m_table->setFiltered(true);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("Empresa 1"));
    // Hiding a field is a change of structure.
    m_table->setFieldDisplay("XNOME", [](FieldDef& f) { f.visible = false; });
    QCOMPARE(model.columnCount(), 5);
    // Nothing reaches the grid while controls are disabled; one reset at the end.
    const int resets = reset.count();
    // While controls are disabled the model keeps its old one-row view even though the filter is
    // off; enableControls sends a single reset that brings in all three rows.
    m_table->disableControls();
    m_table->setFiltered(false);
    QCOMPARE(model.rowCount(), 1);
    m_table->enableControls();
    QCOMPARE(reset.count(), resets + 1);
    QCOMPARE(model.rowCount(), 3);
    m_table->close();
    QCOMPARE(model.rowCount(), 0);
}

void TestDataSetModel::currentFromIndex() {
    DataSetModel model(m_table.get());
    m_table->first();
    // Row 1 becomes the current record; recNo counts from 1, so it reads 2 and stays 2 after the
    // invalid index is refused.
    QVERIFY(model.setCurrentFromIndex(model.index(1, 0)));
    QCOMPARE(m_table->text("XNOME"), QString("Empresa 2"));
    QVERIFY(!model.setCurrentFromIndex(QModelIndex()));
    QCOMPARE(m_table->recNo(), 2);
}

// Qt's model tester checks every signal and answer of the model against the model rules while the table is
// sorted, edited, grown, shrunk, filtered, reshaped, emptied, closed and swapped; a breach fails the test.
void TestDataSetModel::consistentThroughChanges() {
    DataSetModel model(m_table.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_table->addIndex({"IX", {"ID"}, true, {}, false});
    QVERIFY(m_table->setIndexName("IX"));
    m_table->first();
    QVERIFY(m_table->edit());
    m_table->setValue("XNOME", "Outra");
    QVERIFY(m_table->post());
    // Rows go 2 to 5 here, 4 after the remove, 1 under the filter, then 5 again once ID 6 is
    // appended while controls are disabled.
    for (int i = 3; i <= 5; ++i) {
        QVERIFY(m_table->append());
        m_table->setValue("ID", i);
        QVERIFY(m_table->post());
    }
    QCOMPARE(model.rowCount(), 5);
    m_table->first();
    QVERIFY(m_table->remove());
    QCOMPARE(model.rowCount(), 4);
    m_table->setFilter({{"ID", FilterOp::Equal, 1}});
    m_table->setFiltered(true);
    QCOMPARE(model.rowCount(), 1);
    m_table->setFiltered(false);
    m_table->setFieldDisplay("VALOR", [](FieldDef& f) { f.visible = false; });
    QCOMPARE(model.columnCount(), 5);
    m_table->disableControls();
    QVERIFY(m_table->append());
    m_table->setValue("ID", 6);
    QVERIFY(m_table->post());
    m_table->enableControls();
    QCOMPARE(model.rowCount(), 5);
    m_table->emptyDataSet();
    QCOMPARE(model.rowCount(), 0);
    m_table->close();
    DataSet outra;
    outra.addField(FieldDef::of("XNOME", FieldType::String));
    outra.createDataSet();
    QVERIFY(outra.append());
    outra.setValue("XNOME", "Uma");
    QVERIFY(outra.post());
    // Swapping to a one-field, one-row table reshapes the model; a null data set leaves it with no
    // rows.
    model.setDataSet(&outra);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 1);
    model.setDataSet(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestDataSetModel)
#include "TestDataSetModel.moc"
