/*
 * Exercises DataSet, a table of typed fields, through value conversion in setValue and
 * insertRecord, index order and switching, filters, locate, bookmarks, cursor moves, before and
 * after hooks with vetoes, change logging, control signals, and a binary save and load format that
 * refuses damaged files. Most tests build the four-field table of makeTable, fill it with addRow,
 * and read it back two ways. column reads view positions through valueAt, while walk moves the
 * cursor with first and next, so an order or a filter has to hold for both. Data-driven tests pair
 * a _data method of rows with a body that QFETCHes them.
 */
#include "DataSet.h"
#include "FieldValue.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A table NOME (text 20), NUM (integer), VAL (float), DT (date), opened empty.
void makeTable(DataSet& t) {
    t.addField(FieldDef::of("NOME", FieldType::String, 20));
    t.addField(FieldDef::of("NUM", FieldType::Integer));
    t.addField(FieldDef::of("VAL", FieldType::Float));
    t.addField(FieldDef::of("DT", FieldType::Date));
    // All four fields are added before createDataSet opens the table, which starts with no rows
    // and no current index.
    t.createDataSet();
}

// Appends and posts one row. val and dt default to an empty QVariant, which setValue stores as an
// empty value, so most rows leave VAL and DT empty. A failed post prints lastError.
void addRow(DataSet& t, const QVariant& nome, const QVariant& num, const QVariant& val = {}, const QVariant& dt = {}) {
    QVERIFY(t.append());
    QVERIFY(t.setValue("NOME", nome));
    QVERIFY(t.setValue("NUM", num));
    QVERIFY(t.setValue("VAL", val));
    QVERIFY(t.setValue("DT", dt));
    QVERIFY2(t.post(), qPrintable(t.lastError()));
}

// Names that differ only in case, an empty name, and numbers that repeat: rows whose order an index must work out.
void addRowsToOrder(DataSet& t) {
    addRow(t, "b", 2);
    addRow(t, "A", 1);
    addRow(t, "a", 3);
    // An empty name with NUM 2 ties with b's number, and A and B tie at 1, so indexes have equals
    // to place.
    addRow(t, QVariant(), 2);
    addRow(t, "B", 1);
}

// The values of one field in view order, as text ("<null>" for empty values).
QStringList column(DataSet& t, const QString& field) {
    QStringList out;
    const int f = t.fieldIndex(field);
    for (int r = 0; r < t.recordCount(); ++r) {
        // valueAt reads by view position, so the list follows the current index and filter without
        // moving the cursor.
        const QVariant v = t.valueAt(r, f);
        out << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    }
    return out;
}

// Walks the table with first/next and collects a field's texts, the way the program's loops read it.
QStringList walk(DataSet& t, const QString& field) {
    QStringList out;
    t.first();
    while (!t.eof()) {
        // text gives an empty string for an empty value, where column gives <null>; indexOrder
        // maps one to the other before comparing.
        out << t.text(field);
        t.next();
    }
    return out;
}

} // namespace

// Each _data slot feeds the test slot of the same name; the other slots build their own tables.
class TestDataSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void convertsValues_data();
    void convertsValues();
    void cutsLongText();
    void indexOrder_data();
    void indexOrder();
    void orderWorkedOutElsewhere();
    void switchingIndexKeepsCurrentRow();
    void indexAddedWhileOpen();
    void replaceIndexes_data();
    void replaceIndexes();
    void editsKeepTheOrder();
    void filter_data();
    void filter();
    void filterOffShowsAll();
    void locate_data();
    void locate();
    void locateSeveralFields();
    void bookmarks();
    void navigation();
    void vetoes_data();
    void vetoes();
    void silentVetoIsToldApart();
    void eventsMayReadTheTable();
    void requiredFields();
    void changeCount_data();
    void changeCount();
    void removeMovesToNextRow();
    void signalsWhileDisabled();
    void saveLoadRoundTrip();
    void saveLoadEmptyTable();
    void loadRefusesDamagedFiles_data();
    void loadRefusesDamagedFiles();
    void loadRefusesHostileCounts_data();
    void loadRefusesHostileCounts();
    void bulkLoadWithIndex();
    void rowValuesInViewOrder();
    void storesEveryType_data();
    void storesEveryType();
    void insertRecordConverts_data();
    void insertRecordConverts();
    void recordTakenWhole();
    void repeatedTextsShareStorage();
    void textsOutliveEmptying();
};

void TestDataSet::convertsValues_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVariant>("stored");

    // Each row gives the field type, the value passed to setValue, whether it is accepted and the
    // QVariant then stored, with null meaning empty. Integers are stored as qint64 whatever type
    // they came from.
    QTest::newRow("text to integer") << int(FieldType::Integer) << QVariant("12") << true << QVariant(qint64(12));
    QTest::newRow("blank text to integer is empty") << int(FieldType::Integer) << QVariant("  ") << true << QVariant();
    QTest::newRow("word to integer") << int(FieldType::Integer) << QVariant("doze") << false << QVariant();
    QTest::newRow("fraction to integer") << int(FieldType::Integer) << QVariant(12.5) << false << QVariant();
    // 1 << 40 is 1099511627776, beyond what Integer accepts, while LargeInt on the next row takes
    // it unchanged.
    QTest::newRow("integer too big") << int(FieldType::Integer) << QVariant(qint64(1) << 40) << false << QVariant();
    QTest::newRow("large integer") << int(FieldType::LargeInt) << QVariant(qint64(1) << 40) << true
                                   << QVariant(qint64(1) << 40);
    // Text follows the pt-BR form, with a dot for thousands and a comma for decimals, so 1.234,56
    // becomes 1234.56 and 12.5 is refused.
    QTest::newRow("pt-BR number to float")
        << int(FieldType::Float) << QVariant("1.234,56") << true << QVariant(1234.56);
    QTest::newRow("dot decimal is not pt-BR") << int(FieldType::Float) << QVariant("12.5") << false << QVariant();
    QTest::newRow("int to float") << int(FieldType::Float) << QVariant(3) << true << QVariant(3.0);
    QTest::newRow("date text") << int(FieldType::Date) << QVariant("31/12/2023") << true
                               << QVariant(QDate(2023, 12, 31));
    // 31/02/2023 names no real day, so the text is refused.
    QTest::newRow("bad date text") << int(FieldType::Date) << QVariant("31/02/2023") << false << QVariant();
    QTest::newRow("date-time text") << int(FieldType::DateTime) << QVariant("01/02/2024 10:20:30") << true
                                    << QVariant(QDateTime(QDate(2024, 2, 1), QTime(10, 20, 30)));
    // A date put into a date-time field becomes the start of that day.
    QTest::newRow("date to date-time") << int(FieldType::DateTime) << QVariant(QDate(2024, 2, 1)) << true
                                       << QVariant(QDate(2024, 2, 1).startOfDay());
    QTest::newRow("S to boolean") << int(FieldType::Boolean) << QVariant("S") << true << QVariant(true);
    QTest::newRow("talvez to boolean") << int(FieldType::Boolean) << QVariant("talvez") << false << QVariant();
    // A number written into a text field uses the comma as its decimal mark, and empty text is
    // stored as an empty value.
    QTest::newRow("number to text") << int(FieldType::String) << QVariant(12.5) << true << QVariant("12,5");
    QTest::newRow("empty text is empty") << int(FieldType::String) << QVariant("") << true << QVariant();
    QTest::newRow("null is empty") << int(FieldType::Float) << QVariant() << true << QVariant();
}

void TestDataSet::convertsValues() {
    QFETCH(int, type);
    QFETCH(QVariant, in);
    QFETCH(bool, accepted);
    QFETCH(QVariant, stored);
    DataSet t;
    // FieldType(type) turns the int column back into the enum.
    t.addField(FieldDef::of("F", FieldType(type)));
    t.createDataSet();
    QVERIFY(t.append());
    // Because the field starts empty, a refused value has to leave it empty, which the check below
    // relies on.
    QVERIFY(t.setValue("F", QVariant()));
    QCOMPARE(t.setValue("F", in), accepted);
    if (!accepted) {
        QVERIFY(t.lastError().contains("'F'"));
        QVERIFY(t.value("F").isNull()); // the refused value left nothing behind
        return;
    }
    // An expected empty value is checked by nullness alone; a non-empty one is also compared as a
    // whole QVariant.
    QCOMPARE(t.value("F").isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(t.value("F"), stored);
    // The value keeps its nullness through the post.
    QVERIFY(t.post());
    QCOMPARE(t.value("F").isNull(), stored.isNull());
}

void TestDataSet::cutsLongText() {
    DataSet t;
    t.addField(FieldDef::of("CNPJ", FieldType::String, 5));
    t.createDataSet();
    QVERIFY(t.append());
    // A size-5 text field accepts seven characters without error and keeps only the first five.
    QVERIFY(t.setValue("CNPJ", "1234567"));
    QVERIFY(t.post());
    QCOMPARE(t.text("CNPJ"), QString("12345"));
}

void TestDataSet::indexOrder_data() {
    // fields are the index fields, descending reverses the whole index, descendingFields reverses
    // only the fields named, and caseInsensitive folds letter case. read is the field whose values
    // are compared.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("descendingFields");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("expected");

    // Rows (insertion order): b/2, A/1, a/3, <null>/2, B/1, c/<null>
    QTest::newRow("text ascending, case-sensitive, nulls first")
        << QStringList{"NOME"} << false << QStringList{} << false << "NOME"
        << QStringList{"<null>", "A", "B", "a", "b", "c"};
    // With case ignored, A and a compare equal and keep their arrival order (A came second, a
    // third), and b stays before B. The case-sensitive row before sorts capitals first: <null>, A,
    // B, a, b, c.
    QTest::newRow("text ascending, case-insensitive keeps insertion order of equals")
        << QStringList{"NOME"} << false << QStringList{} << true << "NOME"
        << QStringList{"<null>", "A", "a", "b", "B", "c"};
    // Descending reverses the letters but not the order of equals, so b still comes before B and A
    // before a, and the empty name moves to the end.
    QTest::newRow("text descending, case-insensitive") << QStringList{"NOME"} << true << QStringList{} << true << "NOME"
                                                       << QStringList{"c", "b", "B", "A", "a", "<null>"};
    // NUM descending gives 3 (a), then 2 (b, then the empty name, in arrival order), then 1 (A,
    // B), and the row with no NUM, c, comes last.
    QTest::newRow("integer descending, nulls last, equals stable")
        << QStringList{"NUM"} << true << QStringList{} << false << "NOME"
        << QStringList{"a", "b", "<null>", "A", "B", "c"};
    // NUM ascending puts c, which has no NUM, first. Within NUM 1 the names go descending, B then
    // A; within 2, b comes before the empty name; a stands alone at 3.
    QTest::newRow("two fields, second descending") << QStringList{"NUM", "NOME"} << false << QStringList{"NOME"} << true
                                                   << "NOME" << QStringList{"c", "B", "A", "b", "<null>", "a"};
    // One string, NUM;NOME, splits at the semicolon into two ascending fields: c, then A and B at
    // 1, then <null> and b at 2, then a at 3.
    QTest::newRow("field list in one text") << QStringList{"NUM;NOME"} << false << QStringList{} << false << "NOME"
                                            << QStringList{"c", "A", "B", "<null>", "b", "a"};
}

void TestDataSet::indexOrder() {
    QFETCH(QStringList, fields);
    QFETCH(bool, descending);
    QFETCH(QStringList, descendingFields);
    QFETCH(bool, caseInsensitive);
    QFETCH(QString, read);
    QFETCH(QStringList, expected);
    DataSet t;
    makeTable(t);
    addRowsToOrder(t);
    addRow(t, "c", QVariant());
    // The brace list fills, in order, the index's name, its fields, the whole-index descending
    // flag, the descending fields and the case flag.
    QVERIFY(t.addIndex({"IX", fields, descending, descendingFields, caseInsensitive}));
    QVERIFY(t.setIndexName("IX"));
    // column reads by position and walk by moving the cursor, and both have to give the expected
    // order.
    QCOMPARE(column(t, read), expected);
    QStringList walked = walk(t, read);
    // walk's empty strings become <null> so that they compare with column's output.
    walked.replaceInStrings(QRegularExpression("^$"), "<null>");
    QCOMPARE(walked, expected);
}

// The sort handed to an executor: meanwhile every row is there in stored order and the current row stays current;
// afterwards the index's order, kept as long as nothing changes.
void TestDataSet::orderWorkedOutElsewhere() {
    DataSet t;
    makeTable(t);
    addRow(t, "m", 2);
    addRow(t, "z", 1);
    addRow(t, "a", 3);
    QVERIFY(t.locate("NOME", "z"));
    QVERIFY(t.addIndex({"BY_NOME", {"NOME"}, false, {}, false}));
    QVERIFY(t.setIndexName("BY_NOME"));
    int chamadas = 0;
    // buildView passes the executor a callable that does the sort. This executor checks the table
    // mid-build and then runs the sort at once on the same thread.
    t.buildView([&](const std::function<void()>& ordena) {
        ++chamadas;
        QCOMPARE(column(t, "NOME"), (QStringList{"m", "z", "a"}));
        QCOMPARE(t.text("NOME"), QString("z"));
        ordena();
    });
    QCOMPARE(chamadas, 1);
    QCOMPARE(column(t, "NOME"), (QStringList{"a", "m", "z"}));
    QCOMPARE(t.text("NOME"), QString("z"));
    // z is the third of a, m, z, so recNo, which counts from 1, is 3.
    QCOMPARE(t.recNo(), 3);
    // Nothing changed since the last build, so buildView does not call the executor and the count
    // stays at 1.
    t.buildView([&](const std::function<void()>&) { ++chamadas; });
    QCOMPARE(chamadas, 1);
}

void TestDataSet::switchingIndexKeepsCurrentRow() {
    DataSet t;
    makeTable(t);
    addRow(t, "m", 2);
    addRow(t, "z", 1);
    addRow(t, "a", 3);
    t.addIndex({"BY_NOME", {"NOME"}, false, {}, false});
    t.addIndex({"BY_NUM_DESC", {"NUM"}, true, {}, false});
    // z is second in stored order; under BY_NOME (a, m, z) it moves to third, and the same row
    // stays current.
    QVERIFY(t.locate("NOME", "z"));
    QVERIFY(t.setIndexName("BY_NOME"));
    QCOMPARE(t.text("NOME"), QString("z"));
    QCOMPARE(t.recNo(), 3);
    QVERIFY(t.setIndexName("by_num_desc")); // index names ignore case
    QCOMPARE(t.text("NOME"), QString("z"));
    // BY_NUM_DESC orders NUM 3, 2, 1, which is also a, m, z, so z stays at position 3.
    QCOMPARE(t.recNo(), 3);
    QCOMPARE(column(t, "NOME"), (QStringList{"a", "m", "z"}));
    // An empty name goes back to the stored order m, z, a.
    QVERIFY(t.setIndexName(""));
    QCOMPARE(column(t, "NOME"), (QStringList{"m", "z", "a"}));
    QVERIFY(!t.setIndexName("NOPE"));
    QVERIFY(!t.lastError().isEmpty());
    // The unknown name fails and leaves the current index as it was, the empty one set just
    // before.
    QCOMPARE(t.indexName(), QString());
}

void TestDataSet::indexAddedWhileOpen() {
    // Sort indexes are added the first time a grid column is sorted, on an open table.
    DataSet t;
    makeTable(t);
    addRow(t, "x", 1);
    addRow(t, "y", 2);
    QVERIFY(t.addIndex({"NUM_DESC", {"NUM"}, true, {}, false}));
    QVERIFY(t.setIndexName("NUM_DESC"));
    QCOMPARE(column(t, "NUM"), (QStringList{"2", "1"}));
    // Replacing the current index's definition re-orders at once.
    QVERIFY(t.addIndex({"NUM_DESC", {"NUM"}, false, {}, false}));
    QCOMPARE(t.indexes().size(), 1);
    QCOMPARE(column(t, "NUM"), (QStringList{"1", "2"}));
    // New rows land in order while the view is in use.
    addRow(t, "z", 0);
    QCOMPARE(column(t, "NUM"), (QStringList{"0", "1", "2"}));
    // The new row is current after its post, wherever the index placed it.
    QCOMPARE(t.text("NOME"), QString("z"));
}

void TestDataSet::replaceIndexes_data() {
    QTest::addColumn<QStringList>("before"); // the current index's fields before, empty for insertion order
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("reordered"); // whether the rows show in another order, which the controls are told
    // Rows (insertion order): b/2, A/1, a/3, <null>/2, B/1
    QTest::newRow("the same order kept") << QStringList{"NOME"} << false << QStringList{"NOME"}
                                         << QStringList{"<null>", "A", "B", "a", "b"} << false;
    // Before the change, A and a are equal and keep arrival order (<null>, A, a, b, B);
    // case-sensitive NOME sorts capitals first, so the rows move.
    QTest::newRow("letter case makes another order")
        << QStringList{"NOME"} << true << QStringList{"NOME"} << QStringList{"<null>", "A", "B", "a", "b"} << true;
    QTest::newRow("another field") << QStringList{"NUM"} << false << QStringList{"NOME"}
                                   << QStringList{"<null>", "A", "B", "a", "b"} << true;
    // NUM alone keeps equals in arrival order: A and B at 1, b and the empty name at 2, a at 3.
    QTest::newRow("from insertion order")
        << QStringList{} << false << QStringList{"NUM"} << QStringList{"A", "B", "b", "<null>", "a"} << true;
    QTest::newRow("to insertion order") << QStringList{"NOME"} << false << QStringList{}
                                        << QStringList{"b", "A", "a", "<null>", "B"} << true;
    // No two names are equal, so NUM never decided anything; dropping it leaves the rows where
    // they were and emits no signal.
    QTest::newRow("a tie-breaker no two rows needed") << QStringList{"NOME", "NUM"} << false << QStringList{"NOME"}
                                                      << QStringList{"<null>", "A", "B", "a", "b"} << false;
    // Before the change, NOME broke the tie at NUM 2 and put the empty name ahead of b. After it,
    // arrival order puts b first, so the order changes.
    QTest::newRow("a tie-breaker that ordered equals") << QStringList{"NUM", "NOME"} << false << QStringList{"NUM"}
                                                       << QStringList{"A", "B", "b", "<null>", "a"} << true;
}

void TestDataSet::replaceIndexes() {
    // Whether the order was worked out before or not, the rows end in the order of the new index alone (equals in
    // their order of arrival), and the current row stays current.
    QFETCH(QStringList, before);
    QFETCH(bool, caseInsensitive);
    QFETCH(QStringList, after);
    QFETCH(QStringList, expected);
    QFETCH(bool, reordered);
    DataSet t;
    makeTable(t);
    addRowsToOrder(t);
    // OTHER is there to show that replaceIndexes leaves exactly one index behind.
    QVERIFY(t.addIndex({"OTHER", {"NUM"}, false, {}, false}));
    if (!before.isEmpty()) {
        QVERIFY(t.addIndex({"BEFORE", before, false, {}, caseInsensitive}));
        QVERIFY(t.setIndexName("BEFORE"));
    }
    QVERIFY(t.locate("NOME", "a"));
    // structureChanged is counted to see whether the controls are told that the order changed.
    QSignalSpy structure(&t, &DataSet::structureChanged);
    QVERIFY(t.replaceIndexes({"AFTER", after, false, {}, false}));
    QCOMPARE(structure.count(), reordered ? 1 : 0);
    QCOMPARE(t.text("NOME"), QString("a"));
    QCOMPARE(t.indexName(), QString("AFTER"));
    QCOMPARE(t.indexes().size(), 1);
    QCOMPARE(column(t, "NOME"), expected);
    // A blank name is refused, and the index set just before stays current.
    QVERIFY(!t.replaceIndexes({" ", {"NUM"}, false, {}, false}));
    QCOMPARE(t.indexName(), QString("AFTER"));
}

void TestDataSet::editsKeepTheOrder() {
    // Rows edited and added while the ordered view is in use end where a fresh sort puts them.
    DataSet t;
    makeTable(t);
    // Twelve rows named 0 to 11 get NUM i % 4, so each number from 0 to 3 is held by three rows.
    for (int i = 0; i < 12; ++i)
        addRow(t, QString::number(i), i % 4);
    t.addIndex({"IX", {"NUM"}, false, {}, false});
    t.setIndexName("IX");
    // Hiding NUM 3 removes rows 3, 7 and 11 and leaves nine.
    t.setFilter({{"NUM", FilterOp::NotEqual, 3}});
    t.setFiltered(true);
    QCOMPARE(t.recordCount(), 9);
    // Rows 7 and 11 are hidden, so locate fails and their edits are skipped, while 10 moves to 3
    // and leaves the view. Each pass also adds a row named with a plus sign, and only 10+ lands
    // hidden, so 9 − 1 + 5 = 13 rows are visible.
    const QList<QPair<QString, int>> edits = {{"5", 0}, {"0", 2}, {"10", 3}, {"7", 1}, {"11", 0}, {"4", 1}};
    for (const auto& e : edits) {
        if (t.locate("NOME", e.first)) { // rows the filter hides are left alone
            QVERIFY(t.edit());
            QVERIFY(t.setValue("NUM", e.second));
            QVERIFY(t.post());
        }
        addRow(t, e.first + "+", e.second);
    }
    const QStringList incremental = column(t, "NOME");
    // Clearing the index and setting it again forces a fresh sort, which is compared with the
    // order kept incrementally.
    t.setIndexName("");
    t.setIndexName("IX");
    QCOMPARE(incremental, column(t, "NOME"));
    QCOMPARE(incremental.size(), 13);
}

void TestDataSet::filter_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<QStringList>("expected"); // NOME of the rows that pass

    // Rows: "Óleo D'água" 10 1,5 / "ÓLEO diesel" 20 2,5 / "arroz_1" 10 <null> / <null> 30 3
    QTest::newRow("equal text, case-sensitive")
        << "NOME" << int(FilterOp::Equal) << QVariant("óleo diesel") << false << QStringList{};
    // With case ignored, ÓLEO matches óleo, accented capital included.
    QTest::newRow("equal text, case-insensitive")
        << "NOME" << int(FilterOp::Equal) << QVariant("óleo diesel") << true << QStringList{"ÓLEO diesel"};
    // % matches any run of characters, and an apostrophe in the pattern matches itself.
    QTest::newRow("like with apostrophe")
        << "NOME" << int(FilterOp::Like) << QVariant("%d'á%") << true << QStringList{"Óleo D'água"};
    QTest::newRow("like apostrophe alone is literal")
        << "NOME" << int(FilterOp::Like) << QVariant("%'%") << false << QStringList{"Óleo D'água"};
    QTest::newRow("like percent") << "NOME" << int(FilterOp::Like) << QVariant("óleo%") << true
                                  << QStringList{"Óleo D'água", "ÓLEO diesel"};
    QTest::newRow("like case-sensitive") << "NOME" << int(FilterOp::Like) << QVariant("ÓLEO%") << false
                                         << QStringList{"ÓLEO diesel"};
    // _ matches exactly one character: arroz__ has seven characters, like arroz_1, while arroz___
    // on the next row has eight and matches nothing.
    QTest::newRow("like underscore is one character")
        << "NOME" << int(FilterOp::Like) << QVariant("arroz__") << false << QStringList{"arroz_1"};
    QTest::newRow("like underscore needs a character")
        << "NOME" << int(FilterOp::Like) << QVariant("arroz___") << false << QStringList{};
    QTest::newRow("equal number") << "NUM" << int(FilterOp::Equal) << QVariant(10) << false
                                  << QStringList{"Óleo D'água", "arroz_1"};
    // Text given for a number field is converted first; text that cannot convert matches no row.
    QTest::newRow("equal number given as text")
        << "NUM" << int(FilterOp::Equal) << QVariant("20") << false << QStringList{"ÓLEO diesel"};
    QTest::newRow("number that does not convert matches nothing")
        << "NUM" << int(FilterOp::Equal) << QVariant("dez") << false << QStringList{};
    // The row with NUM 30 and no name passes, and both rows with NUM 10 drop out.
    QTest::newRow("not equal") << "NUM" << int(FilterOp::NotEqual) << QVariant(10) << false
                               << QStringList{"ÓLEO diesel", "<null>"};
    // VAL holds 1,5, 2,5, empty and 3. The pt-BR text 2,5 converts to 2.5, and arroz_1, whose VAL
    // is empty, passes none of these comparisons.
    QTest::newRow("less") << "VAL" << int(FilterOp::Less) << QVariant("2,5") << false << QStringList{"Óleo D'água"};
    QTest::newRow("less or equal") << "VAL" << int(FilterOp::LessOrEqual) << QVariant(2.5) << false
                                   << QStringList{"Óleo D'água", "ÓLEO diesel"};
    QTest::newRow("greater") << "NUM" << int(FilterOp::Greater) << QVariant(10) << false
                             << QStringList{"ÓLEO diesel", "<null>"};
    QTest::newRow("greater or equal") << "VAL" << int(FilterOp::GreaterOrEqual) << QVariant(2.5) << false
                                      << QStringList{"ÓLEO diesel", "<null>"};
    // An empty text condition matches the row whose name is empty.
    QTest::newRow("equal empty text") << "NOME" << int(FilterOp::Equal) << QVariant("") << false
                                      << QStringList{"<null>"};
    QTest::newRow("missing field matches nothing")
        << "NADA" << int(FilterOp::Equal) << QVariant(1) << false << QStringList{};
}

void TestDataSet::filter() {
    QFETCH(QString, field);
    QFETCH(int, op);
    QFETCH(QVariant, value);
    QFETCH(bool, caseInsensitive);
    QFETCH(QStringList, expected);
    DataSet t;
    makeTable(t);
    addRow(t, QString("Óleo D'água"), 10, 1.5);
    addRow(t, QString("ÓLEO diesel"), 20, 2.5);
    addRow(t, "arroz_1", 10);
    addRow(t, QVariant(), 30, 3);
    // Case folding is set before the condition. The expected lists are in stored order because no
    // index is set.
    t.setFilterCaseInsensitive(caseInsensitive);
    t.setFilter({{field, FilterOp(op), value}});
    QCOMPARE(t.recordCount(), 4); // a filter does nothing until switched on
    t.setFiltered(true);
    QCOMPARE(column(t, "NOME"), expected);
    QCOMPARE(t.recordCount(), int(expected.size()));
}

void TestDataSet::filterOffShowsAll() {
    DataSet t;
    makeTable(t);
    addRow(t, "a", 1);
    addRow(t, "b", 2);
    addRow(t, "c", 1);
    // Both conditions have to hold, and only c has NUM 1 with a name other than a.
    t.setFilter({{"NUM", FilterOp::Equal, 1}, {"NOME", FilterOp::NotEqual, "a"}});
    t.setFiltered(true);
    QCOMPARE(column(t, "NOME"), (QStringList{"c"}));
    // An edited row that leaves the filter leaves the view.
    t.first();
    QVERIFY(t.edit());
    // Posted with NUM 5, c leaves the view, and the cursor sits at eof with no row.
    QVERIFY(t.setValue("NUM", 5));
    QVERIFY(t.post());
    QCOMPARE(t.recordCount(), 0);
    QVERIFY(t.eof());
    t.setFiltered(false);
    QCOMPARE(column(t, "NOME"), (QStringList{"a", "b", "c"}));
}

void TestDataSet::locate_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<int>("recNo"); // 0: not found

    // Rows in index order (NUM descending): "Beta" 3, "alfa" 2, "Alfabeto" 1
    QTest::newRow("found exact") << "NOME" << QVariant("alfa") << false << false << 2;
    QTest::newRow("case differs") << "NOME" << QVariant("ALFA") << false << false << 0;
    QTest::newRow("case ignored") << "NOME" << QVariant("ALFA") << true << false << 2;
    // Alfa as a case-sensitive prefix passes over alfa and finds Alfabeto, the third row.
    QTest::newRow("partial, first in current order") << "NOME" << QVariant("Alfa") << false << true << 3;
    // ALF with case ignored matches alfa at 2 before Alfabeto.
    QTest::newRow("partial, case ignored") << "NOME" << QVariant("ALF") << true << true << 2;
    QTest::newRow("not found") << "NOME" << QVariant("gama") << true << true << 0;
    QTest::newRow("integer") << "NUM" << QVariant(1) << false << false << 3;
    // The text 3 converts to the integer and finds Beta at 1.
    QTest::newRow("integer as text") << "NUM" << QVariant("3") << false << false << 1;
    QTest::newRow("integer not found") << "NUM" << QVariant(9) << false << false << 0;
}

void TestDataSet::locate() {
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, caseInsensitive);
    QFETCH(bool, partial);
    QFETCH(int, recNo);
    DataSet t;
    makeTable(t);
    addRow(t, "Alfabeto", 1);
    addRow(t, "alfa", 2);
    addRow(t, "Beta", 3);
    t.addIndex({"IX", {"NUM"}, true, {}, false});
    t.setIndexName("IX");
    // Starting at row 1 makes a failed locate show up as no move.
    t.first();
    QCOMPARE(t.locate(field, value, LocateOptions{caseInsensitive, partial}), recNo > 0);
    QCOMPARE(t.recNo(), recNo > 0 ? recNo : 1); // not found: no move
}

void TestDataSet::locateSeveralFields() {
    DataSet t;
    makeTable(t);
    addRow(t, "x", 1);
    addRow(t, "x", 2);
    addRow(t, "y", 2);
    // Fields and values pair by position, so x with 2 finds the second row, not the first x.
    QVERIFY(t.locate(QStringList{"NOME", "NUM"}, QVariantList{"x", 2}));
    QCOMPARE(t.recNo(), 2);
    // The field list may also come as one string separated by semicolons.
    QVERIFY(t.locate("NOME;NUM", QVariantList{"y", 2}));
    QCOMPARE(t.recNo(), 3);
    // Only the filtered rows are searched.
    t.setFilter({{"NUM", FilterOp::Equal, 1}});
    t.setFiltered(true);
    QVERIFY(!t.locate("NOME", "y"));
}

void TestDataSet::bookmarks() {
    DataSet t;
    makeTable(t);
    addRow(t, "c", 1);
    addRow(t, "a", 2);
    addRow(t, "b", 3);
    QVERIFY(t.locate("NOME", "a"));
    const Bookmark a = t.bookmark();
    QVERIFY(t.locate("NOME", "b"));
    const Bookmark b = t.bookmark();
    // The two bookmarks differ, and neither is negative.
    QVERIFY(a != b && a >= 0);
    t.addIndex({"IX", {"NOME"}, false, {}, false});
    t.setIndexName("IX");
    // Under NOME order a, b, c, last makes c current, and the bookmark still finds a, which is now
    // first.
    t.last();
    QVERIFY(t.gotoBookmark(a));
    QCOMPARE(t.text("NOME"), QString("a"));
    QCOMPARE(t.recNo(), 1);
    QVERIFY(t.gotoBookmark(b));
    // Removing b moves the cursor on to c and invalidates b's bookmark.
    QVERIFY(t.remove());
    QVERIFY(!t.bookmarkValid(b));
    QVERIFY(!t.gotoBookmark(b));
    QCOMPARE(t.text("NOME"), QString("c")); // no move on failure
    QVERIFY(t.bookmarkValid(a));
    // The bookmark -1 is refused.
    QVERIFY(!t.gotoBookmark(-1));
    // A row hidden by the filter cannot be gone to.
    t.setFilter({{"NOME", FilterOp::Equal, "c"}});
    t.setFiltered(true);
    // a still exists, but the filter hides it, so going to it fails.
    QVERIFY(!t.gotoBookmark(a));
}

void TestDataSet::navigation() {
    DataSet t;
    makeTable(t);
    // An empty table is at both ends at once, with recNo 0.
    QVERIFY(t.eof() && t.bof());
    QCOMPARE(t.recNo(), 0);
    addRow(t, "a", 1);
    addRow(t, "b", 2);
    t.first();
    QVERIFY(t.bof() && !t.eof());
    t.next();
    QCOMPARE(t.text("NOME"), QString("b"));
    QVERIFY(!t.bof() && !t.eof());
    t.next();
    QVERIFY(t.eof());
    // next past the last row sets eof but keeps b as the current row.
    QCOMPARE(t.text("NOME"), QString("b"));
    t.prior();
    t.prior();
    QVERIFY(t.bof());
    QCOMPARE(t.text("NOME"), QString("a"));
    // recNo counts from 1 and currentRow from 0, so recNo 2 is row 1; recNo 3 lies beyond the two
    // rows and is refused.
    QVERIFY(t.setRecNo(2));
    QCOMPARE(t.currentRow(), 1);
    QVERIFY(!t.setRecNo(3));
    // Moving while editing posts the edit first.
    QVERIFY(t.edit());
    QVERIFY(t.setValue("NOME", "bb"));
    t.first();
    QCOMPARE(t.state(), DataSet::State::Browse);
    QCOMPARE(column(t, "NOME"), (QStringList{"a", "bb"}));
}

void TestDataSet::vetoes_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("before insert") << "insert";
    QTest::newRow("before edit") << "edit";
    QTest::newRow("before post") << "post";
    QTest::newRow("before delete") << "delete";
}

void TestDataSet::vetoes() {
    QFETCH(QString, which);
    DataSet t;
    makeTable(t);
    addRow(t, "a", 1);
    // One refusal with a message, set on whichever before-hook the case names.
    const auto veto = [](DataSet&) { return Veto::refuse(QStringLiteral("Recusado.")); };
    bool afterRan = false;
    // After-hooks on all three operations record whether any of them ran.
    t.afterPost = [&](DataSet&) { afterRan = true; };
    t.afterDelete = [&](DataSet&) { afterRan = true; };
    t.afterInsert = [&](DataSet&) { afterRan = true; };
    if (which == "insert") {
        t.beforeInsert = veto;
        QVERIFY(!t.append());
        QCOMPARE(t.state(), DataSet::State::Browse);
    } else if (which == "edit") {
        t.beforeEdit = veto;
        QVERIFY(!t.edit());
        QCOMPARE(t.state(), DataSet::State::Browse);
    } else if (which == "post") {
        t.beforePost = veto;
        QVERIFY(t.edit());
        QVERIFY(t.setValue("NOME", "b"));
        QVERIFY(!t.post());
        QCOMPARE(t.state(), DataSet::State::Edit);
        QCOMPARE(t.value("NOME").toString(), QString("b")); // the edit buffer is kept
        // cancel brings back a, which the final check expects.
        t.cancel();
    } else {
        t.beforeDelete = veto;
        QVERIFY(!t.remove());
    }
    QCOMPARE(t.lastError(), QString("Recusado."));
    QVERIFY(!t.lastVetoSilent()); // the caller shows the message
    QVERIFY(!afterRan);
    QCOMPARE(column(t, "NOME"), (QStringList{"a"}));
}

void TestDataSet::silentVetoIsToldApart() {
    DataSet t;
    makeTable(t);
    addRow(t, "a", 1);
    bool recusa = true;
    // recusa switches the hook between refusing silently and allowing the post.
    t.beforePost = [&](DataSet&) { return recusa ? Veto::refuseSilently() : Veto::allow(); };
    QVERIFY(t.edit());
    QVERIFY(!t.post());
    // A silent refusal still leaves a message in lastError; lastVetoSilent marks it as one the
    // caller need not show.
    QVERIFY(t.lastVetoSilent());
    QVERIFY(!t.lastError().isEmpty());
    // A later refusal that is not a silent veto must be shown again: the flag does not outlive its refusal.
    t.cancel();
    t.close();
    QVERIFY(!t.append());
    QVERIFY(!t.lastVetoSilent());
    // A closed table refuses append with its own message, and the silent flag is cleared.
    QCOMPARE(t.lastError(), QStringLiteral("A tabela não está aberta."));
    // createDataSet reopens the table with its fields, and with recusa now false the hook allows
    // the post.
    t.createDataSet();
    recusa = false;
    addRow(t, "b", 2);
    QVERIFY(t.edit());
    QVERIFY(t.post());
    QVERIFY(!t.lastVetoSilent());
}

void TestDataSet::eventsMayReadTheTable() {
    DataSet t;
    makeTable(t);
    t.addIndex({"IX", {"NUM"}, true, {}, false});
    t.setIndexName("IX");
    QStringList seen;
    qint64 nextId = 0;
    // afterInsert numbers each new row, so um gets 1, proibido 2 and dois 3, even though proibido
    // is cancelled.
    t.afterInsert = [&](DataSet& d) { d.setValue("NUM", ++nextId); };
    t.beforePost = [&](DataSet& d) {
        seen << "before:" + d.text("NOME");
        return d.text("NOME") == "proibido" ? Veto::refuse(QStringLiteral("Nome proibido.")) : Veto::allow();
    };
    // afterPost already counts the new row: 1 after um, 2 after dois.
    t.afterPost = [&](DataSet& d) { seen << "after:" + d.text("NOME") + "/" + QString::number(d.recordCount()); };
    t.beforeDelete = [&](DataSet& d) {
        seen << "delete:" + d.text("NOME");
        return Veto::allow();
    };
    // After the refused insert is cancelled only um remains, at recNo 1.
    t.afterCancel = [&](DataSet& d) { seen << "cancel:" + QString::number(d.recNo()); };
    QVERIFY(t.append());
    t.setValue("NOME", "um");
    QVERIFY(t.post());
    QVERIFY(t.append());
    t.setValue("NOME", "proibido");
    QVERIFY(!t.post());
    QCOMPARE(t.lastError(), QString("Nome proibido."));
    t.cancel();
    QVERIFY(t.append());
    t.setValue("NOME", "dois");
    QVERIFY(t.post());
    // remove takes the current row, dois, which its post left current.
    QVERIFY(t.remove());
    QCOMPARE(seen, (QStringList{"before:um", "after:um/1", "before:proibido", "cancel:1", "before:dois", "after:dois/2",
                                "delete:dois"}));
    QCOMPARE(column(t, "NOME"), (QStringList{"um"}));
}

void TestDataSet::requiredFields() {
    DataSet t;
    t.addField(FieldDef::of("CNPJ", FieldType::String, 14).asRequired());
    FieldDef nome = FieldDef::of("XNOME", FieldType::String, 70).asRequired();
    nome.label = "Nome do declarante";
    t.addField(nome);
    t.createDataSet();
    QVERIFY(t.append());
    // Required fields are checked in field order, so the first message names CNPJ although XNOME
    // is empty too.
    QVERIFY(!t.post());
    QCOMPARE(t.lastError(), QString("O campo 'CNPJ' deve ter um valor."));
    QCOMPARE(t.state(), DataSet::State::Insert);
    t.setValue("CNPJ", "123");
    // Empty text counts as no value, and the message uses the label instead of XNOME.
    t.setValue("XNOME", "");
    QVERIFY(!t.post());
    QCOMPARE(t.lastError(), QString("O campo 'Nome do declarante' deve ter um valor."));
    t.setValue("XNOME", "Empresa");
    QVERIFY(t.post());
    QCOMPARE(t.recordCount(), 1);
}

void TestDataSet::changeCount_data() {
    QTest::addColumn<bool>("log");
    QTest::addColumn<int>("expected");
    // Two appends, one posted edit and one delete make four logged changes; with logging off
    // nothing is counted.
    QTest::newRow("log on") << true << 4;
    QTest::newRow("log off") << false << 0;
}

void TestDataSet::changeCount() {
    QFETCH(bool, log);
    QFETCH(int, expected);
    DataSet t;
    makeTable(t);
    t.setLogChanges(log);
    addRow(t, "a", 1);
    addRow(t, "b", 2);
    QVERIFY(t.edit());
    t.setValue("NUM", 3);
    QVERIFY(t.post());
    QVERIFY(t.edit());
    t.cancel(); // a cancelled edit is no change
    QVERIFY(t.remove());
    QCOMPARE(t.changeCount(), expected);
    // mergeChangeLog brings the count back to 0.
    t.mergeChangeLog();
    QCOMPARE(t.changeCount(), 0);
}

void TestDataSet::removeMovesToNextRow() {
    DataSet t;
    makeTable(t);
    for (int i = 1; i <= 5; ++i)
        addRow(t, QString::number(i), i);
    // Deleting while walking: every even row goes, the odd ones stay in order.
    t.first();
    while (!t.eof()) {
        // remove already moves to the next row, so next is called only when a row stays; calling
        // it after remove would skip a row. Rows 2 and 4 go.
        if (t.value("NUM").toInt() % 2 == 0)
            QVERIFY(t.remove());
        else
            t.next();
    }
    QCOMPARE(column(t, "NOME"), (QStringList{"1", "3", "5"}));
    t.last();
    // Removing 5, the last row, leaves 3 current and sets eof, since no row follows.
    QVERIFY(t.remove());
    QCOMPARE(t.text("NOME"), QString("3"));
    QVERIFY(t.eof());
}

void TestDataSet::signalsWhileDisabled() {
    DataSet t;
    makeTable(t);
    QSignalSpy structure(&t, &DataSet::structureChanged);
    QSignalSpy rows(&t, &DataSet::rowsChanged);
    QSignalSpy state(&t, &DataSet::stateChanged);
    // disableControls nests: two calls need two enableControls before anything is emitted.
    t.disableControls();
    t.disableControls();
    addRow(t, "a", 1);
    t.enableControls();
    addRow(t, "b", 2);
    // One enable leaves one level still disabled, so even the second row emits nothing.
    QCOMPARE(structure.count() + rows.count() + state.count(), 0);
    t.enableControls();
    // The second enable reports everything as one structureChanged, with no rowsChanged.
    QCOMPARE(structure.count(), 1);
    QCOMPARE(rows.count(), 0);
    t.enableControls(); // unbalanced: nothing more
    QCOMPARE(structure.count(), 1);
    addRow(t, "c", 3);
    // Once enabled, an append and post emit at least one rowsChanged and two stateChanged.
    QVERIFY(rows.count() >= 1);
    QVERIFY(state.count() >= 2);
    // Nothing changed while disabled: nothing emitted at the end.
    const int before = structure.count();
    t.disableControls();
    t.enableControls();
    QCOMPARE(structure.count(), before);
    // A walk over the rows only moves the current record: that is all the controls are told, once, at the end.
    QSignalSpy current(&t, &DataSet::currentChanged);
    t.disableControls();
    for (t.first(); !t.eof(); t.next()) {
    }
    t.first();
    QCOMPARE(current.count(), 0);
    t.enableControls();
    QCOMPARE(structure.count(), before);
    QCOMPARE(current.count(), 1);
    // The single currentChanged carries 0, the row that first() left current.
    QCOMPARE(current.at(0).at(0).toInt(), 0);
    // Rows added while disabled: the structure, then the current record.
    t.disableControls();
    addRow(t, "d", 4);
    t.enableControls();
    // One structureChanged and one more currentChanged cover the whole disabled stretch.
    QCOMPARE(structure.count(), before + 1);
    QCOMPARE(current.count(), 2);
}

void TestDataSet::saveLoadRoundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Transmissoes.bin");
    DataSet t("origem");
    t.addField(FieldDef::of("TXT", FieldType::String, 30).asRequired());
    t.addField(FieldDef::of("INT", FieldType::Integer));
    t.addField(FieldDef::of("BIG", FieldType::LargeInt));
    t.addField(FieldDef::of("FLT", FieldType::Float));
    t.addField(FieldDef::of("DT", FieldType::Date));
    t.addField(FieldDef::of("DTH", FieldType::DateTime));
    t.addField(FieldDef::of("BOOL", FieldType::Boolean));
    // A hidden field with a label, display format and width checks that field settings are saved,
    // not only values.
    FieldDef hidden = FieldDef::of("OCULTO", FieldType::String, 2);
    hidden.visible = false;
    hidden.label = "Rótulo";
    hidden.displayFormat = "#,##0.00";
    hidden.displayWidth = 7;
    t.addField(hidden);
    t.addIndex({"INDEX1", {"INT"}, true, {}, false});
    // An index with a descending field and case folding checks that index options make the round
    // trip.
    t.addIndex({"OUTRO", {"TXT", "DT"}, false, {"DT"}, true});
    t.createDataSet();
    t.setIndexName("INDEX1");
    // Milliseconds in local time and a value in UTC check that date-times keep both their
    // precision and their time spec.
    const QDateTime local(QDate(2024, 3, 4), QTime(5, 6, 7, 8));
    const QDateTime utc(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    QVERIFY(t.append());
    // Accents, both kinds of quote, an apostrophe and a character outside Latin-1 test how text is
    // encoded.
    t.setValue("TXT", QString("Ação çãõ D'água \"x\" €"));
    t.setValue("INT", -7);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the value survives only
    // if it is stored as an integer.
    t.setValue("BIG", qint64(9007199254740993));
    t.setValue("FLT", 0.1);
    t.setValue("DT", QDate(1900, 1, 1));
    t.setValue("DTH", local);
    t.setValue("BOOL", true);
    t.setValue("OCULTO", "ab");
    QVERIFY(t.post());
    // The second row leaves BIG, FLT, DT and OCULTO empty, so empty values make the round trip
    // too.
    QVERIFY(t.append());
    t.setValue("TXT", "nulos");
    t.setValue("INT", 3);
    t.setValue("DTH", utc);
    t.setValue("BOOL", false);
    QVERIFY(t.post());
    QVERIFY2(t.saveToFile(path), qPrintable(t.lastError()));

    DataSet u;
    // u starts with no fields; loading brings in the fields, the indexes, the current index and
    // the rows.
    QVERIFY2(u.loadFromFile(path), qPrintable(u.lastError()));
    QVERIFY(u.isActive());
    QCOMPARE(u.fieldCount(), t.fieldCount());
    for (int i = 0; i < t.fieldCount(); ++i) {
        QCOMPARE(u.field(i).name, t.field(i).name);
        QCOMPARE(int(u.field(i).type), int(t.field(i).type));
        QCOMPARE(u.field(i).size, t.field(i).size);
        QCOMPARE(u.field(i).required, t.field(i).required);
        QCOMPARE(u.field(i).visible, t.field(i).visible);
        QCOMPARE(u.field(i).label, t.field(i).label);
        QCOMPARE(u.field(i).displayFormat, t.field(i).displayFormat);
        QCOMPARE(u.field(i).displayWidth, t.field(i).displayWidth);
    }
    QCOMPARE(u.indexes().size(), 2);
    QCOMPARE(u.indexes().at(1).fields, (QStringList{"TXT", "DT"}));
    QCOMPARE(u.indexes().at(1).descendingFields, QStringList{"DT"});
    QVERIFY(u.indexes().at(1).caseInsensitive);
    QCOMPARE(u.indexName(), QString("INDEX1"));
    QCOMPARE(u.recordCount(), 2);
    for (int r = 0; r < 2; ++r)
        for (int f = 0; f < t.fieldCount(); ++f) {
            const QVariant a = t.valueAt(r, f);
            const QVariant b = u.valueAt(r, f);
            // Nullness is compared separately from the value.
            QCOMPARE(b.isNull(), a.isNull());
            QCOMPARE(b, a);
        }
    u.first();
    // The UTC row was posted second, but under INDEX1 (INT descending) its 3 sorts ahead of -7, so
    // first() lands on it.
    QCOMPARE(u.value("DTH").toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(u.value("DTH").toDateTime(), utc);
    // A freshly loaded table has no changes pending.
    QCOMPARE(u.changeCount(), 0);
}

void TestDataSet::saveLoadEmptyTable() {
    QTemporaryDir dir;
    const QString path = dir.filePath("vazia.bin");
    DataSet t;
    makeTable(t);
    QVERIFY(t.saveToFile(path));
    DataSet u;
    makeTable(u);
    addRow(u, "será trocado", 1);
    // Loading replaces the row already in u with the saved table's none.
    QVERIFY(u.loadFromFile(path));
    QCOMPARE(u.recordCount(), 0);
    QCOMPARE(u.fieldCount(), 4);
    QVERIFY(u.eof());
}

void TestDataSet::loadRefusesDamagedFiles_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    // Each case names a kind of damage and a word that the error message has to contain.
    QTest::newRow("missing") << "missing"
                             << "não existe";
    QTest::newRow("empty") << "empty"
                           << "vazio";
    // In the layout written by loadRefusesHostileCounts, the magic takes bytes 0–7, the version
    // 8–11, the payload size 12–19 and the SHA-1 20–39, so cutting at 10 stops inside the version.
    QTest::newRow("truncated in the header") << "cut:10"
                                             << "incompleto";
    QTest::newRow("truncated in the rows") << "cut:-3"
                                           << "incompleto";
    QTest::newRow("wrong magic") << "flip:0"
                                 << "não é uma tabela";
    // Byte 11 is the low byte of the big-endian version.
    QTest::newRow("wrong version") << "flip:11"
                                   << "versão";
    // The byte before last lies in the rows, so only the checksum catches the flip; byte 25, on
    // the row below, lies inside the SHA-1 itself.
    QTest::newRow("bit flipped in the rows") << "flip:-2"
                                             << "soma de verificação";
    QTest::newRow("bit flipped in the checksum") << "flip:25"
                                                 << "soma de verificação";
    // One extra NUL byte makes the file longer than the payload size it states.
    QTest::newRow("trailing bytes") << "append"
                                    << "danificado";
    QTest::newRow("other file") << "text"
                                << "não é uma tabela";
}

void TestDataSet::loadRefusesDamagedFiles() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.bin");
    {
        DataSet t;
        makeTable(t);
        addRow(t, "linha", 1, 2.5, QDate(2024, 1, 2));
        addRow(t, "outra", 2);
        QVERIFY(t.saveToFile(path));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // The number after the colon is an offset, and a negative one counts from the end, so cut:-3
    // keeps all but the last three bytes. Cases without a colon get 0, which they do not use.
    const int arg = damage.section(':', 1).toInt();
    const int at = arg < 0 ? int(bytes.size()) + arg : arg;
    if (damage == "missing")
        QFile::remove(path);
    else if (damage == "empty")
        bytes.clear();
    else if (damage.startsWith("cut"))
        bytes.truncate(at);
    else if (damage.startsWith("flip"))
        bytes[at] = char(bytes.at(at) ^ 0x01);
    else if (damage == "append")
        bytes.append('\0');
    else if (damage == "text")
        bytes = "CNPJ|XNOME\r\n12|Empresa\r\n";
    // Only the missing case leaves no file on disk.
    if (damage != "missing") {
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
    }

    // The table that refuses the file keeps what it had.
    DataSet u;
    u.addField(FieldDef::of("CNPJ", FieldType::String, 14));
    u.addIndex({"IX", {"CNPJ"}, true, {}, false});
    u.createDataSet();
    u.setIndexName("IX");
    QVERIFY(u.append());
    u.setValue("CNPJ", "111");
    QVERIFY(u.post());
    QVERIFY(!u.loadFromFile(path));
    QVERIFY2(u.lastError().contains(reason), qPrintable(u.lastError()));
    // Every refusal names the file's path.
    QVERIFY(u.lastError().contains(path));
    QCOMPARE(u.fieldCount(), 1);
    QCOMPARE(u.indexName(), QString("IX"));
    QCOMPARE(u.recordCount(), 1);
    QCOMPARE(u.text("CNPJ"), QString("111"));
}

// Payloads whose checksum is right but whose counts claim more than the file holds.
void TestDataSet::loadRefusesHostileCounts_data() {
    QTest::addColumn<QByteArray>("payload");
    // build writes a payload through a big-endian QDataStream, the same byte order as the header
    // written below.
    const auto build = [](const std::function<void(QDataStream&)>& body) {
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setByteOrder(QDataStream::BigEndian);
        body(s);
        return bytes;
    };
    // One text field "A" of size 0, no indexes, no current index.
    const auto oneField = [](QDataStream& s) {
        s << quint32(1) << quint32(1);
        s.writeRawData("A", 1);
        s << quint8(0) << qint32(0) << quint8(2) << quint32(0) << qint32(0) << quint32(0) << quint32(0) << quint32(0);
        s << quint32(0) << quint32(0);
    };
    // Each payload states a count far larger than the bytes that follow it, such as 0xFFFFFFFF
    // fields or a name of 0x7FFFFFFF bytes.
    QTest::newRow("field count") << build([](QDataStream& s) { s << quint32(0xFFFFFFFF); });
    QTest::newRow("field name length") << build([](QDataStream& s) { s << quint32(1) << quint32(0x7FFFFFFF); });
    QTest::newRow("row count") << build([&](QDataStream& s) {
        oneField(s);
        s << quint32(0xFFFFFFFF) << quint8(0) << quint8(0);
    });
    // With no fields, the two zeros after the field count stand where oneField writes no indexes
    // and no current index, and then comes a row count of 0xFFFFFFFF.
    QTest::newRow("rows without fields") << build(
        [](QDataStream& s) { s << quint32(0) << quint32(0) << quint32(0) << quint32(0xFFFFFFFF); });
    QTest::newRow("value length") << build([&](QDataStream& s) {
        oneField(s);
        // A flag of 1, as in the sound payload below, comes before a length and its bytes; here
        // the length is 0x7FFFFFFF with one byte behind it.
        s << quint32(1) << quint8(1) << quint32(0x7FFFFFFF) << quint8('x');
    });
    QTest::newRow("index field count") << build([](QDataStream& s) {
        s << quint32(0) << quint32(1) << quint32(1);
        s.writeRawData("I", 1);
        // One index, named I, claims 0x40000000 fields.
        s << quint32(0x40000000);
    });
    QTest::newRow("unknown field type") << build([](QDataStream& s) {
        s << quint32(1) << quint32(1);
        s.writeRawData("A", 1);
        s << quint8(99) << qint32(0) << quint8(2) << quint32(0) << qint32(0) << quint32(0) << quint32(0) << quint32(0)
          << quint32(0) << quint32(0) << quint32(0);
    });
    QTest::newRow("value flag") << build([&](QDataStream& s) {
        oneField(s);
        // One row whose value flag, 7, is neither the 1 used for a value nor the 0 written in the
        // row-count case.
        s << quint32(1) << quint8(7);
    });
}

void TestDataSet::loadRefusesHostileCounts() {
    QFETCH(QByteArray, payload);
    QTemporaryDir dir;
    const QString path = dir.filePath("hostil.bin");
    QByteArray file;
    {
        // The file layout: magic, version, payload size, SHA-1 of the payload, payload.
        QDataStream s(&file, QIODevice::WriteOnly);
        s.setByteOrder(QDataStream::BigEndian);
        s.writeRawData("KVTTAB\r\n", 8);
        s << quint32(1) << quint64(payload.size());
        // The SHA-1 is computed over the hostile payload itself, so the file passes the checksum
        // and the loader goes on to read the counts.
        const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
        s.writeRawData(digest.constData(), int(digest.size()));
        s.writeRawData(payload.constData(), int(payload.size()));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    DataSet u;
    makeTable(u);
    addRow(u, "fica", 1);
    QVERIFY(!u.loadFromFile(path));
    QVERIFY2(u.lastError().contains("danificado"), qPrintable(u.lastError()));
    // The refused load leaves u with its four fields and its one row.
    QCOMPARE(u.fieldCount(), 4);
    QCOMPARE(column(u, "NOME"), QStringList{"fica"});

    // The same layout with a sound payload loads, so the refusals above come from the counts.
    QByteArray sound;
    {
        QDataStream s(&sound, QIODevice::WriteOnly);
        s.setByteOrder(QDataStream::BigEndian);
        s << quint32(1) << quint32(1);
        s.writeRawData("A", 1);
        s << quint8(0) << qint32(0) << quint8(2) << quint32(0) << qint32(0) << quint32(0) << quint32(0) << quint32(0);
        // No indexes, no current index, and one row whose single value is the two bytes ok.
        s << quint32(0) << quint32(0) << quint32(1) << quint8(1) << quint32(2);
        s.writeRawData("ok", 2);
    }
    // The first 12 bytes, magic and version, are reused, while the size, digest and payload are
    // rebuilt for the sound payload.
    QByteArray good = file.left(12);
    {
        QDataStream s(&good, QIODevice::WriteOnly | QIODevice::Append);
        s.setByteOrder(QDataStream::BigEndian);
        s << quint64(sound.size());
    }
    good += QCryptographicHash::hash(sound, QCryptographicHash::Sha1) + sound;
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(good);
    f.close();
    QVERIFY2(u.loadFromFile(path), qPrintable(u.lastError()));
    QCOMPARE(column(u, "A"), QStringList{"ok"});
}

void TestDataSet::bulkLoadWithIndex() {
    // Many appends under an active index with a listener on the rows: the order comes out right and every row
    // is there (the view is rebuilt once, when read).
    DataSet t;
    makeTable(t);
    t.addIndex({"IX", {"NUM"}, true, {}, false});
    t.setIndexName("IX");
    int changes = 0;
    connect(&t, &DataSet::rowsChanged, this, [&] { ++changes; });
    // 7919 shares no factor with 20000, so (i * 7919) % n runs through each number from 0 to n − 1
    // exactly once, in scattered order.
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        t.append();
        t.setValue("NUM", (i * 7919) % n);
        t.post();
    }
    // Each of the n posts emits one rowsChanged.
    QCOMPARE(changes, n);
    QCOMPARE(t.recordCount(), n);
    // NUM is field 1, and descending order puts n − 1 first and 0 last.
    QCOMPARE(t.valueAt(0, 1).toInt(), n - 1);
    QCOMPARE(t.valueAt(n - 1, 1).toInt(), 0);
}

void TestDataSet::rowValuesInViewOrder() {
    // The stored row read in place matches value() row by row under an index and a filter; out of range is empty.
    DataSet t;
    makeTable(t);
    addRow(t, "b", 2, 2.5);
    addRow(t, "a", 3);
    addRow(t, "c", 1, 0.5);
    t.addIndex({"IX", {"NUM"}, true, {}, false});
    t.setIndexName("IX");
    t.setFilter({{"NOME", FilterOp::NotEqual, "c"}});
    // NUM descending orders the rows a, b, c, and the filter then drops c.
    t.setFiltered(true);
    QStringList lidos;
    for (t.first(); !t.eof(); t.next()) {
        // rowAt takes a view position, here the cursor's, and reads that row without moving the
        // cursor.
        const RowView linha = t.rowAt(t.currentRow());
        QVERIFY(linha.exists());
        QCOMPARE(linha.fieldCount(), t.fieldCount());
        for (int f = 0; f < t.fieldCount(); ++f)
            QCOMPARE(linha.value(f), t.value(f));
        lidos << linha.text(0);
    }
    QCOMPARE(lidos, QStringList({"a", "b"}));
    QVERIFY(!t.rowAt(-1).exists());
    QVERIFY(!t.rowAt(t.recordCount()).exists());
    // An out-of-range row reads every field as empty.
    QVERIFY(t.rowAt(-1).isNull(0));
    t.close();
    // A closed table has no rows to read.
    QVERIFY(!t.rowAt(0).exists());
}

void TestDataSet::storesEveryType_data() {
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QVariant>("value"); // as setValue stores it; null for an empty value
    const QDate day(2024, 2, 29);
    // Three date-times, in UTC, in local time and at a fixed offset of −3 hours, check that the
    // time spec is stored as well as the instant.
    const QList<std::pair<FieldType, QVariant>> values = {
        {FieldType::String, QVariant(QStringLiteral("Ação ;\"x\""))},
        {FieldType::Integer, QVariant(qlonglong(-42))},
        {FieldType::LargeInt, QVariant(qlonglong(5000000000LL))},
        {FieldType::Float, QVariant(2.5)},
        {FieldType::Date, QVariant(day)},
        {FieldType::DateTime, QVariant(QDateTime(day, QTime(13, 45, 10), Qt::UTC))},
        {FieldType::DateTime, QVariant(QDateTime(day, QTime(23, 59, 59)))},
        {FieldType::DateTime, QVariant(QDateTime(day, QTime(1, 2, 3), Qt::OffsetFromUTC, -3 * 3600))},
        {FieldType::Boolean, QVariant(true)},
        {FieldType::Boolean, QVariant(false)},
    };
    for (const auto& [type, value] : values) {
        // Row names join the type name and the value's text, and each value also gets a twin row
        // with an empty value.
        const QString name = FieldValue::typeName(type) + QLatin1Char(' ') + value.toString();
        QTest::newRow(qPrintable(name)) << type << value;
        QTest::newRow(qPrintable(name + QStringLiteral(" empty"))) << type << QVariant();
    }
}

void TestDataSet::storesEveryType() {
    // A value of every type, and an empty one, enters a row by post, by a worker's record and by a load, comes out as
    // the same QVariant, orders and filters as before, and stays whole when rows around it go.
    QFETCH(FieldType, type);
    QFETCH(QVariant, value);
    const auto define = [type](DataSet& t) {
        t.addField(FieldDef::of("K", FieldType::Integer));
        t.addField(FieldDef::of("V", type));
        t.addField(FieldDef::of("T", FieldType::String));
        t.createDataSet();
    };
    // Plain equality would accept a value of another type, or another time spec at the same
    // instant, so same also checks the type id and the time spec.
    const auto same = [](const QVariant& got, const QVariant& want) {
        return got.isNull() == want.isNull() && got.typeId() == want.typeId() && got == want &&
               (got.typeId() != QMetaType::QDateTime || got.toDateTime().timeSpec() == want.toDateTime().timeSpec());
    };
    DataSet t;
    define(t);
    // IV is added but not made current, so the rows keep arrival order until it is set.
    t.addIndex({"IV", {"V"}, false, {}, false});
    QVERIFY(t.append());
    QVERIFY(t.setValue("K", 3));
    QVERIFY(t.setValue("V", value));
    QVERIFY(t.setValue("T", "depois"));
    QVERIFY(t.post());
    DataSet worker;
    define(worker);
    QVERIFY(worker.append());
    QVERIFY(worker.setValue("K", 1));
    QVERIFY(worker.setValue("V", value));
    QVERIFY(worker.setValue("T", "antes"));
    // takeRecord hands over the worker's unposted row, insertRecord puts t into insert with it,
    // and the post stores K 1.
    QVERIFY(t.insertRecord(worker.takeRecord()));
    QVERIFY(t.post());
    QVERIFY(t.append());
    QVERIFY(t.setValue("K", 2));
    QVERIFY(t.setValue("T", "vazio"));
    QVERIFY(t.post());
    // Arrival order is K 3, 1, 2, and K 2 never gets a V.
    QCOMPARE(t.recordCount(), 3);

    // Each row's values as value(), valueAt() and the row read in place give them: K, V, T.
    const auto check = [&](DataSet& d, const QList<int>& keys) {
        QCOMPARE(d.recordCount(), keys.size());
        int r = 0;
        for (d.first(); !d.eof(); d.next(), ++r) {
            const int k = keys.at(r);
            // K 2 always has an empty V; the other rows hold value.
            const QVariant want = k == 2 ? QVariant() : value;
            QCOMPARE(d.value("K"), QVariant(qlonglong(k)));
            QVERIFY2(same(d.value("V"), want), qPrintable(d.text("V")));
            QVERIFY(same(d.valueAt(r, 1), want));
            const RowView row = d.rowAt(r);
            QVERIFY(same(row.value(1), want));
            QCOMPARE(row.isNull(1), want.isNull());
            QCOMPARE(row.text(2), QString(k == 1 ? "antes" : k == 2 ? "vazio" : "depois"));
            // The field's text has to equal FieldValue::plainText for the expected value.
            QCOMPARE(d.text("V"), FieldValue::plainText(type, want));
        }
    };
    check(t, {3, 1, 2});

    // An empty value comes first; equal values keep their order.
    QVERIFY(t.setIndexName("IV"));
    // With a real value, K 2's empty V sorts first and 3 and 1 keep arrival order; with an empty
    // value every V ties and nothing moves.
    check(t, value.isNull() ? QList<int>{3, 1, 2} : QList<int>{2, 3, 1});
    QVERIFY(t.setIndexName(""));

    t.setFilter({{"V", FilterOp::Equal, value}});
    t.setFiltered(true);
    // Equal to an empty value matches all three empty rows, and NotEqual then matches none; with a
    // real value, the empty K 2 counts as not equal.
    check(t, value.isNull() ? QList<int>{3, 1, 2} : QList<int>{3, 1});
    t.setFilter({{"V", FilterOp::NotEqual, value}});
    check(t, value.isNull() ? QList<int>{} : QList<int>{2});
    t.setFiltered(false);

    QTemporaryDir dir;
    const QString path = dir.filePath("t.bin");
    QVERIFY2(t.saveToFile(path), qPrintable(t.lastError()));
    DataSet loaded;
    QVERIFY2(loaded.loadFromFile(path), qPrintable(loaded.lastError()));
    // The current index was cleared before saving, so the loaded table shows arrival order.
    check(loaded, {3, 1, 2});

    // An edit empties the value and gives it back; removing rows leaves the others whole.
    QVERIFY(t.locate("K", 3));
    QVERIFY(t.edit());
    QVERIFY(t.setValue("V", QVariant()));
    QVERIFY(t.post());
    // With no index, K 3 is row 0, so rowAt(0) shows the emptied V.
    QVERIFY(t.rowAt(0).isNull(1));
    QVERIFY(t.edit());
    QVERIFY(t.setValue("V", value));
    QVERIFY(t.post());
    QVERIFY(t.locate("K", 2));
    QVERIFY(t.remove());
    check(t, {3, 1});
    // With no index, first() lands on K 3, which leaves only K 1.
    t.first();
    QVERIFY(t.remove());
    check(t, {1});
}

void TestDataSet::insertRecordConverts_data() {
    QTest::addColumn<QVariantList>("record");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVariantList>("stored");
    // NOME (text 20), NUM (integer), VAL (float), DT (date)
    const QDate day(2024, 5, 1);
    // record lists values for NOME, NUM, VAL and DT in field order, and stored is what each field
    // reads after the post.
    QTest::newRow("stored forms") << QVariantList{"a", qlonglong(1), 1.5, day} << true
                                  << QVariantList{"a", qlonglong(1), 1.5, day};
    // 7 becomes text, an int becomes LongLong, the pt-BR 2,5 becomes a double and 01/05/2024
    // becomes the date.
    QTest::newRow("other types") << QVariantList{7, int(8), "2,5", "01/05/2024"} << true
                                 << QVariantList{"7", qlonglong(8), 2.5, day};
    QTest::newRow("empty text") << QVariantList{QString(""), QVariant(), QVariant(), QVariant()} << true
                                << QVariantList{QVariant(), QVariant(), QVariant(), QVariant()};
    // A record shorter than the field list leaves the other fields empty, and 25 characters are
    // cut to NOME's 20.
    QTest::newRow("long text") << QVariantList{QString(25, 'x')} << true
                               << QVariantList{QString(20, 'x'), QVariant(), QVariant(), QVariant()};
    QTest::newRow("not a number") << QVariantList{"a", "abc"} << false << QVariantList{};
    // 1 << 40 is beyond what the Integer field accepts, as in convertsValues.
    QTest::newRow("out of range") << QVariantList{"a", qlonglong(1) << 40} << false << QVariantList{};
}

void TestDataSet::insertRecordConverts() {
    // A record handed in whole holds what setValue would have stored; one that does not convert is refused.
    QFETCH(QVariantList, record);
    QFETCH(bool, accepted);
    QFETCH(QVariantList, stored);
    DataSet t;
    makeTable(t);
    QCOMPARE(t.insertRecord(record), accepted);
    if (!accepted) {
        QVERIFY(!t.lastError().isEmpty());
        // A refused record leaves no row and no insert in progress.
        QCOMPARE(t.state(), DataSet::State::Browse);
        QCOMPARE(t.recordCount(), 0);
        return;
    }
    QVERIFY(t.post());
    for (int f = 0; f < t.fieldCount(); ++f) {
        // Type ids are compared as well, so 8 has to come out as LongLong, not int.
        QCOMPARE(t.value(f).typeId(), stored.at(f).typeId());
        QCOMPARE(t.value(f), stored.at(f));
    }
}

void TestDataSet::recordTakenWhole() {
    // A worker's record enters whole: it reads before it is posted, takes changes, is held to required values and is
    // dropped by cancel; one from a table of other fields enters by its values, converted.
    DataSet worker;
    makeTable(worker);
    // Each call appends on the worker, sets two fields and takes the record without posting it.
    const auto record = [&worker](const QVariant& nome, const QVariant& num) {
        worker.append();
        worker.setValue("NOME", nome);
        worker.setValue("NUM", num);
        return worker.takeRecord();
    };
    DataSet t;
    // In t, NOME is required, so a record with an empty NOME can enter but cannot be posted.
    t.addField(FieldDef::of("NOME", FieldType::String, 20).asRequired());
    t.addField(FieldDef::of("NUM", FieldType::Integer));
    t.addField(FieldDef::of("VAL", FieldType::Float));
    t.addField(FieldDef::of("DT", FieldType::Date));
    t.createDataSet();

    QVERIFY(t.insertRecord(record("a", 1)));
    QCOMPARE(t.state(), DataSet::State::Insert);
    QCOMPARE(t.value("NOME"), QVariant("a"));
    // Before the post, NUM already reads as LongLong, as setValue would store it.
    QCOMPARE(t.value("NUM").typeId(), int(QMetaType::LongLong));
    QVERIFY(t.isNull("VAL"));
    QVERIFY(t.post());

    QVERIFY(t.insertRecord(record("b", 2)));
    // The inserted record still takes changes, so NUM 2 becomes 5.
    QVERIFY(t.setValue("NUM", 5));
    QCOMPARE(t.value("NOME"), QVariant("b"));
    QVERIFY(t.post());

    QVERIFY(t.insertRecord(record("c", 3)));
    // cancel drops c, which never appears in the table.
    t.cancel();

    QVERIFY(t.insertRecord(record(QVariant(), 4)));
    QVERIFY(!t.post());
    QVERIFY(t.lastError().contains("NOME"));
    QVERIFY(t.setValue("NOME", "d"));
    QVERIFY(t.post());

    DataSet other;
    other.addField(FieldDef::of("A", FieldType::String));
    other.addField(FieldDef::of("B", FieldType::String));
    other.createDataSet();
    other.append();
    other.setValue("A", "e");
    other.setValue("B", "x");
    // x cannot become a NUM, so the record is refused and t stays in browse.
    QVERIFY(!t.insertRecord(other.takeRecord()));
    QCOMPARE(t.state(), DataSet::State::Browse);
    other.append();
    other.setValue("A", "e");
    other.setValue("B", "6");
    // A and B map by position onto NOME and NUM, and 6 converts to an integer.
    QVERIFY(t.insertRecord(other.takeRecord()));
    QVERIFY(t.post());

    QCOMPARE(column(t, "NOME"), QStringList({"a", "b", "d", "e"}));
    QCOMPARE(column(t, "NUM"), QStringList({"1", "5", "4", "6"}));
    QCOMPARE(t.valueAt(3, 1).typeId(), int(QMetaType::LongLong));

    // A row being edited is handed out as it stands.
    t.first();
    QVERIFY(t.edit());
    QVERIFY(t.setValue("NUM", 9));
    // The record taken during the edit carries NUM 9 and enters as a new fifth row, while the
    // first row still reads 1.
    QVERIFY(t.insertRecord(t.takeRecord()));
    QVERIFY(t.post());
    QCOMPARE(column(t, "NUM"), QStringList({"1", "5", "4", "6", "9"}));
}

void TestDataSet::repeatedTextsShareStorage() {
    // Texts equal to the row above's, however they were made, are held once; others are not.
    DataSet t;
    makeTable(t);
    for (const char* nome : {"unidade", "unidade", "outra", "unidade"}) {
        QVERIFY(t.append());
        QVERIFY(t.setValue("NOME", QString::fromLatin1(nome)));
        QVERIFY(t.post());
    }
    // dados gives the address of a row's text characters, so equal addresses mean shared storage.
    const auto dados = [&](int r) { return t.rowAt(r).text(0).constData(); };
    QCOMPARE(dados(1), dados(0));
    QVERIFY(dados(2) != dados(1));
    // Row 3 equals row 0 but not row 2 just above it, so it gets storage of its own.
    QVERIFY(dados(3) != dados(2));
    QCOMPARE(t.valueAt(3, 0).toString(), QStringLiteral("unidade"));
}

void TestDataSet::textsOutliveEmptying() {
    // Texts read out of rows stay whole when the rows go, at once or in pieces, and the table takes the same texts
    // again.
    DataSet t;
    makeTable(t);
    for (int i = 0; i < 5000; ++i)
        addRow(t, QStringLiteral("nome %1").arg(i % 7), i);
    // 4999 % 7 is 1, so the last row is named nome 1, and row 10 gives 10 % 7 = 3, nome 3.
    const QString kept = t.valueAt(4999, 0).toString();
    const QString viewed = t.rowAt(10).text(0);
    int pieces = 0;
    // The callback runs once per piece removed, and each run already sees no rows; these 5000 rows
    // give three pieces.
    t.emptyDataSet([&] {
        ++pieces;
        QCOMPARE(t.recordCount(), 0);
    });
    QCOMPARE(pieces, 3);
    QCOMPARE(kept, QStringLiteral("nome 1"));
    QCOMPARE(viewed, QStringLiteral("nome 3"));
    addRow(t, kept, 1);
    addRow(t, viewed, 2);
    QCOMPARE(column(t, "NOME"), QStringList({"nome 1", "nome 3"}));
    // emptyDataSet also runs without a callback, and the table takes the same text again
    // afterwards.
    t.emptyDataSet();
    QCOMPARE(t.recordCount(), 0);
    addRow(t, kept, 3);
    QCOMPARE(t.text("NOME"), kept);
}

// Creates a QCoreApplication rather than a GUI application and runs every slot.
QTEST_GUILESS_MAIN(TestDataSet)
#include "TestDataSet.moc"
