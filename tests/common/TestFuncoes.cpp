/*
 * Qt Test cases for the general helpers declared in uFuncoes.h: date parsing, version strings and
 * comparison, file size and times, file listing, user and network identity, and resetting a
 * DataSet. Data-driven slots read rows from their _data partners, and the rest build their inputs
 * inline. File cases work inside a QTemporaryDir per slot, so no file outlives its slot.
 * dominioRede changes the USERDOMAIN environment variable and puts the saved value back
 * afterwards. The identity checks depend on the host, so they test properties such as length,
 * protocol and loopback rather than fixed values.
 */
#include "uFuncoes.h"

#include "DataSet.h"
#include "IniFile.h"
#include "uDataModulo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestFuncoes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stringToDate_data();
    void stringToDate();
    void versaoAtual();
    void versaoEmGrupos_data();
    void versaoEmGrupos();
    void formataVersao();
    void comparaVersoes_data();
    void comparaVersoes();
    void fileSizeSparseAbove2GiB();
    void fileSizeMissingHiddenFolder();
    void fileDates();
    void listarArquivos();
    void dominioRede();
    void userNameAndAddress();
    void configuredEnvironment_data();
    void configuredEnvironment();
    void limpaDataSet();
};

// Three layouts are accepted: day-first dd/mm/yyyy, ISO yyyy-mm-dd and eight digits yyyymmdd. Any
// text that fails gives a null QDate and "0000-00-00".
void TestFuncoes::stringToDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("iso");
    QTest::newRow("day first") << "29/02/2024" << QDate(2024, 2, 29) << "2024-02-29";
    QTest::newRow("iso") << "2024-02-29" << QDate(2024, 2, 29) << "2024-02-29";
    QTest::newRow("eight digits") << "20240229" << QDate(2024, 2, 29) << "2024-02-29";
    QTest::newRow("day first 01/02") << "01/02/2024" << QDate(2024, 2, 1) << "2024-02-01";
    QTest::newRow("iso non-existent") << "2024-02-30" << QDate() << "0000-00-00";
    QTest::newRow("day first non-existent") << "31/02/2024" << QDate() << "0000-00-00";
    QTest::newRow("not a leap year") << "29/02/2023" << QDate() << "0000-00-00";
    QTest::newRow("month 13") << "20241301" << QDate() << "0000-00-00";
    QTest::newRow("empty") << "" << QDate() << "0000-00-00";
    QTest::newRow("zeros") << "0000-00-00" << QDate() << "0000-00-00";
    // Eight characters, but not eight digits, so it is rejected rather than read as yyyymmdd.
    QTest::newRow("short slashes") << "2024/1/1" << QDate() << "0000-00-00";
    QTest::newRow("letters") << "abcdefgh" << QDate() << "0000-00-00";
    QTest::newRow("letters 10") << "2024-ab-01" << QDate() << "0000-00-00";
    QTest::newRow("10 without separator") << "2024020900" << QDate() << "0000-00-00";
    // Text of 11 or 9 characters is rejected, so blanks around a date are not trimmed away.
    QTest::newRow("blank around, 11") << " 01/02/2024" << QDate() << "0000-00-00";
    QTest::newRow("blank around, 9") << " 20240229" << QDate() << "0000-00-00";
    // Year 0 is rejected, while year 1 is accepted.
    QTest::newRow("year zero") << "00000101" << QDate() << "0000-00-00";
    QTest::newRow("year one") << "0001-01-01" << QDate(1, 1, 1) << "0001-01-01";
    // A blank inside an ISO field is read as a leading zero, so " 2" becomes month 2. A slash in
    // the same place is rejected.
    QTest::newRow("blank inside iso") << "2024- 2-29" << QDate(2024, 2, 29) << "2024-02-29";
    QTest::newRow("slash inside iso") << "2024-0/-29" << QDate() << "0000-00-00";
}

// Both helpers are checked on the same text, so a null date always pairs with "0000-00-00".
void TestFuncoes::stringToDate() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(QString, iso);
    QCOMPARE(RetornaStringToDate(text), date);
    QCOMPARE(RetornaStringDataFormato_AAAA_MM_DD(text), iso);
}

void TestFuncoes::versaoAtual() {
    // The build's own version, 1.1.0.8, in two-digit groups.
    QCOMPARE(VersaoAtual(), VersaoEmGrupos(QStringLiteral(KVT_VERSION)));
    // These checks pin one build version, so they must change whenever KVT_VERSION changes.
    QCOMPARE(QStringLiteral(KVT_VERSION), QStringLiteral("1.1.0.8"));
    QCOMPARE(VersaoAtual(), QStringLiteral("01.01.00.08"));
}

// Each dot-separated group is padded to two digits. A missing group or one that is not a number
// becomes 00, so the output always has four groups.
void TestFuncoes::versaoEmGrupos_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1.1.0.8") << "1.1.0.8"
                             << "01.01.00.08";
    QTest::newRow("10.2.0.15") << "10.2.0.15"
                               << "10.02.00.15";
    // Only the last two digits of a group are kept, so 105 becomes 05.
    QTest::newRow("105 keeps two digits") << "1.105.0.0"
                                          << "01.05.00.00";
    QTest::newRow("missing groups") << "2.3"
                                    << "02.03.00.00";
    QTest::newRow("empty") << ""
                           << "00.00.00.00";
    QTest::newRow("letters") << "a.b.c.d"
                             << "00.00.00.00";
}

void TestFuncoes::versaoEmGrupos() {
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QCOMPARE(VersaoEmGrupos(version), expected);
}

// A dot is placed after each of the first three characters, so each group is a single digit. "11"
// leaves the last two groups empty, and an empty input gives only the three dots.
void TestFuncoes::formataVersao() {
    QCOMPARE(FormataVersao(QStringLiteral("1108")), QStringLiteral("1.1.0.8"));
    QCOMPARE(FormataVersao(QStringLiteral("11")), QStringLiteral("1.1.."));
    QCOMPARE(FormataVersao(QString()), QStringLiteral("..."));
}

void TestFuncoes::comparaVersoes_data() {
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("running");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("newer");
    QTest::newRow("next build") << "01.01.00.09"
                                << "01.01.00.08" << 1 << true;
    QTest::newRow("same") << "01.01.00.08"
                          << "01.01.00.08" << 0 << false;
    QTest::newRow("one digit per group, newer") << "1.1.0.9"
                                                << "01.01.00.08" << 1 << true;
    QTest::newRow("one digit per group, older") << "1.1.0.7"
                                                << "01.01.00.08" << -1 << false;
    QTest::newRow("one digit per group, same") << "1.1.0.8"
                                               << "01.01.00.08" << 0 << false;
    QTest::newRow("group above 9") << "01.01.00.10"
                                   << "01.01.00.09" << 1 << true;
    QTest::newRow("major wins") << "02.00.00.00"
                                << "01.99.99.99" << 1 << true;
    QTest::newRow("older") << "01.00.09.99"
                           << "01.01.00.08" << -1 << false;
    QTest::newRow("missing group is zero") << "1.1"
                                           << "01.01.00.00" << 0 << false;
    // An empty version, or any group that is not a number, gives 0 even when the first group is
    // larger, as with 9 against 01. Such a value is never reported as newer.
    QTest::newRow("empty never newer") << ""
                                       << "01.01.00.08" << 0 << false;
    QTest::newRow("letters never newer") << "9.x.0.0"
                                         << "01.01.00.08" << 0 << false;
}

void TestFuncoes::comparaVersoes() {
    QFETCH(QString, published);
    QFETCH(QString, running);
    QFETCH(int, order);
    QFETCH(bool, newer);
    QCOMPARE(ComparaVersoes(published, running), order);
    QCOMPARE(VersaoMaisNova(published, running), newer);
}

void TestFuncoes::fileSizeSparseAbove2GiB() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("grande.xml"));
    // 3 << 30 is 3221225472, so the size is 3221225479 bytes. The file is only resized, never
    // written.
    const qint64 size = (qint64(3) << 30) + 7; // 3 GiB and 7 bytes, past every 32-bit limit
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
    f.close();
    QCOMPARE(xFileSize(path), size);
    // The size exceeds 2147483647, so it has not been cut to 32 bits.
    QVERIFY(xFileSize(path) > std::numeric_limits<qint32>::max());
    // 2 << 30 is 2147483648, one past the largest qint32.
    const qint64 exact2GiB = qint64(2) << 30;
    QVERIFY(QFile::resize(path, exact2GiB));
    QCOMPARE(xFileSize(path), exact2GiB);
}

void TestFuncoes::fileSizeMissingHiddenFolder() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QFile visible(tmp.filePath(QStringLiteral("a.txt")));
    QVERIFY(visible.open(QIODevice::WriteOnly));
    QCOMPARE(visible.write("12345"), 5);
    visible.close();
    QFile hidden(tmp.filePath(QStringLiteral(".oculto.txt")));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    QCOMPARE(hidden.write("12345"), 5);
    hidden.close();
    QCOMPARE(xFileSize(visible.fileName()), qint64(5));
    // A file whose name starts with a dot gets -1, the same as a missing file, a folder or an
    // empty path.
    QCOMPARE(xFileSize(hidden.fileName()), qint64(-1));
    QCOMPARE(xFileSize(tmp.filePath(QStringLiteral("nada.txt"))), qint64(-1));
    QCOMPARE(xFileSize(tmp.path()), qint64(-1));
    QCOMPARE(xFileSize(QString()), qint64(-1));
}

void TestFuncoes::fileDates() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("fonte.xml"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QCOMPARE(f.write("x"), 1);
    QVERIFY(f.flush());
    // A write time far from now, with odd seconds, shows the value is read back from the file system.
    const QDateTime written(QDate(2021, 3, 4), QTime(5, 6, 7, 500));
    QVERIFY(f.setFileTime(written, QFileDevice::FileModificationTime));
    f.close();
    // 07.500 comes back as 06: the seconds are rounded down to an even number and the milliseconds
    // dropped.
    QCOMPARE(DataDoArquivo(path), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 6)));

    // Some file systems record no birth time, and then DataDeCriacao must equal DataDoArquivo.
    const QDateTime birth = QFileInfo(path).fileTime(QFileDevice::FileBirthTime);
    const QDateTime created = DataDeCriacao(path);
    QVERIFY(created.isValid());
    if (birth.isValid()) {
        QCOMPARE(created.date(), birth.toLocalTime().date());
        // A gap of up to 2 seconds is allowed because the even-second rounding can move the value
        // by that much.
        QVERIFY(qAbs(created.secsTo(birth.toLocalTime())) <= 2);
    } else {
        QCOMPARE(created, DataDoArquivo(path));
    }
    // The creation time also has even seconds and no milliseconds.
    QCOMPARE(created.time().second() % 2, 0);
    QCOMPARE(created.time().msec(), 0);

    // A missing file or an empty path gives an invalid QDateTime from both helpers.
    QVERIFY(!DataDoArquivo(tmp.filePath(QStringLiteral("nada"))).isValid());
    QVERIFY(!DataDeCriacao(tmp.filePath(QStringLiteral("nada"))).isValid());
    QVERIFY(!DataDoArquivo(QString()).isValid());
}

void TestFuncoes::listarArquivos() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QDir dir(tmp.path());
    QVERIFY(dir.mkpath(QStringLiteral("sub")));
    // Each QFile is closed when it goes out of scope at the end of its iteration, leaving empty
    // files. Only two top-level names match KVT*.zib without regard to case: outro.zib and
    // KVT_c.xml do not, and sub/KVT_d.zib lies below the top level.
    for (const char* name : {"KVT_b.zib", "kvt_a.ZIB", "outro.zib", "KVT_c.xml", "sub/KVT_d.zib"}) {
        QFile f(tmp.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The list is not cleared: matches are appended after the entry it already holds.
    QStringList lista{QStringLiteral("antes")};
    ListarArquivos(tmp.path() + QStringLiteral("/KVT*.zib"), false, lista);
    // QStringList comparison checks order, so the full paths must come sorted without regard to
    // case: kvt_a before KVT_b.
    QCOMPARE(lista, (QStringList{QStringLiteral("antes"), tmp.path() + QStringLiteral("/kvt_a.ZIB"),
                                 tmp.path() + QStringLiteral("/KVT_b.zib")}));

    QStringList comSub;
    ListarArquivos(tmp.path() + QStringLiteral("/KVT*.zib"), true, comSub);
    // With the recursive flag the match in sub is added, making three.
    QCOMPARE(comSub.size(), 3);
    QVERIFY(comSub.contains(tmp.path() + QStringLiteral("/sub/KVT_d.zib")));

    // No match, a missing folder and an empty pattern all leave the list exactly as it was.
    QStringList vazia{QStringLiteral("x")};
    ListarArquivos(tmp.path() + QStringLiteral("/*.nada"), false, vazia);
    ListarArquivos(tmp.path() + QStringLiteral("/naoexiste/*.zib"), false, vazia);
    ListarArquivos(QString(), false, vazia);
    QCOMPARE(vazia, QStringList{QStringLiteral("x")});
}

void TestFuncoes::dominioRede() {
    const QByteArray saved = qgetenv("USERDOMAIN");
    // qgetenv cannot tell an unset variable from an empty one, so whether it was set is recorded
    // separately for the restore.
    const bool wasSet = qEnvironmentVariableIsSet("USERDOMAIN");
    qputenv("USERDOMAIN", "REDEKRV");
    QCOMPARE(DominioRede(), QStringLiteral("REDEKRV"));
    qputenv("USERDOMAIN", QByteArray(40, 'D'));
    // A value of 40 characters is cut to its first 30.
    QCOMPARE(DominioRede(), QString(30, QLatin1Char('D')));
    qunsetenv("USERDOMAIN");
    // When the variable is unset, the literal text "%USERDOMAIN%" is returned.
    QCOMPARE(DominioRede(), QStringLiteral("%USERDOMAIN%"));
    // A variable that was unset before stays unset after the unset call above.
    if (wasSet)
        qputenv("USERDOMAIN", saved);
}

void TestFuncoes::userNameAndAddress() {
    const QString user = UserName();
    QVERIFY(!user.isEmpty());
    // The user name must not be empty and must be at most 20 characters.
    QVERIFY(user.size() <= 20);
    const QString ip = IP_Local();
    // IP_Local returns either nothing or an IPv4 address that is not loopback.
    if (!ip.isEmpty()) {
        QHostAddress a(ip);
        QCOMPARE(a.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!a.isLoopback());
    }
    bool anyNonLoopback = false;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        anyNonLoopback = anyNonLoopback || (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback());
    // On a host with no IPv4 address other than loopback, IP_Local must return an empty string.
    if (!anyNonLoopback)
        QCOMPARE(ip, QString());
}

// Each row names a key written under the AMBIENTE section and the value written for it.
void TestFuncoes::configuredEnvironment_data() {
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("valor");
    QTest::newRow("login") << "UserName"
                           << "fulano.krv";
    QTest::newRow("domain") << "DominioRede"
                            << "KRVNET";
    QTest::newRow("address") << "IP_Local"
                             << "10.1.2.3";
}

// The identity comes from the system only: a value written into the configuration file changes none of it.
void TestFuncoes::configuredEnvironment() {
    QFETCH(QString, chave);
    QFETCH(QString, valor);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    IniFile ini(tmp.filePath(QStringLiteral("CONFIG_KVT.ini")));
    // The three values are read before the write, so comparing them afterwards shows the write
    // changed nothing.
    const QString usuario = UserName(), dominio = DominioRede(), endereco = IP_Local();
    QVERIFY(ini.writeString(QStringLiteral("AMBIENTE"), chave, valor));
    QCOMPARE(UserName(), usuario);
    QCOMPARE(DominioRede(), dominio);
    QCOMPARE(IP_Local(), endereco);
    // None of the three may equal the written value either, so a match by coincidence would also
    // fail.
    QVERIFY(UserName() != valor && DominioRede() != valor && IP_Local() != valor);
}

// The dataset is given fields, an index, an active index name, one record and an active filter, so
// that LimpaDataSet has every kind of state to clear.
void TestFuncoes::limpaDataSet() {
    DataSet ds(QStringLiteral("cdsDados"));
    QVERIFY(ds.addField(FieldDef::of(QStringLiteral("CNPJ"), FieldType::String, 14)));
    QVERIFY(ds.addField(FieldDef::of(QStringLiteral("QT"), FieldType::Integer)));
    IndexDef idx;
    idx.name = QStringLiteral("IDX");
    idx.fields = QStringList{QStringLiteral("CNPJ")};
    QVERIFY(ds.addIndex(idx));
    ds.createDataSet();
    QVERIFY(ds.setIndexName(QStringLiteral("IDX")));
    QVERIFY(ds.append());
    QVERIFY(ds.setValue(QStringLiteral("CNPJ"), QStringLiteral("11222333000181")));
    QVERIFY(ds.post());
    // The filter and the filtered flag are set so that their reset can be checked below.
    ds.setFilter(Filter{FilterCondition{QStringLiteral("CNPJ"), FilterOp::Equal, QStringLiteral("x")}});
    ds.setFiltered(true);

    // After the call the dataset is closed, with no fields, no index name and no filter.
    LimpaDataSet(ds);
    QVERIFY(!ds.isActive());
    QCOMPARE(ds.fieldCount(), 0);
    QCOMPARE(ds.indexName(), QString());
    QVERIFY(!ds.filtered());
    QVERIFY(ds.filter().isEmpty());

    // Defined anew, it opens empty.
    QVERIFY(ds.addField(FieldDef::of(QStringLiteral("NOVO"), FieldType::String, 5)));
    ds.createDataSet();
    QVERIFY(ds.isActive());
    // The record posted before the reset does not come back.
    QCOMPARE(ds.recordCount(), 0);
}

// QTEST_GUILESS_MAIN supplies a main without a GUI application object. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFuncoes)
#include "TestFuncoes.moc"
