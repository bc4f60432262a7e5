/*
 * Exercises IniFile through Qt Test cases, each working in a fresh QTemporaryDir so no case sees
 * another's file. The cases check that reads fall back to the caller's defaults when the file is
 * missing, garbled or unreadable, and that section and key names match ignoring case. They check
 * that writes keep unrelated lines, refuse names or values that would break the line layout, and
 * leave the earlier bytes in place when the folder or the device refuses them. They also fix the
 * form on disk: Windows-1252 bytes, CR LF line ends and mode 0600 after every write.
 */
#include "IniFile.h"

#include "AtomicWrite.h"
#include "FailDevice.h"
#include "FilePermissionsBind.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

// Each private slot is one test case; a slot named X_data adds rows that QFETCH reads in X, which
// then runs once per row.
class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingFileGivesDefaults();
    void writeThenReadIgnoringCase();
    void keepsOtherSectionsAndKeys();
    void typedValues_data();
    void typedValues();
    void garbledFileGivesDefaults();
    void refusesNamesThatBreakTheFile_data();
    void refusesNamesThatBreakTheFile();
    void failedWriteKeepsTheFile();
    void writesWindows1252WithCrLf();
    void writeFailingMidwayKeepsTheFile_data();
    void writeFailingMidwayKeepsTheFile();
    void undefinedBytesWrittenBack();
    void unreadableToldFromMissing_data();
    void unreadableToldFromMissing();
    void lineEndsReadAlike_data();
    void lineEndsReadAlike();
    void readableByOwnerOnly_data();
    void readableByOwnerOnly();
};

// The reads above must leave the file absent, so the first QFile::exists is false; only the write
// that follows creates it.
void TestIniFile::missingFileGivesDefaults() {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("CONFIG_KVT.ini"));
    QCOMPARE(ini.readString("PARAMETROS", "CodControleVersao"), QString());
    QCOMPARE(ini.readInteger("PARAMETROS", "IndexModoOperacao", 0), 0);
    QCOMPARE(ini.readInteger("x", "indexSeparadorDecimais", 1), 1);
    QCOMPARE(ini.readString("PATH", "PathPLX", "/opt/KRV/PLXKRV/"), QString("/opt/KRV/PLXKRV/"));
    QVERIFY(!ini.readDate("PARAMETROS", "DataComunicado").isValid());
    QVERIFY(!QFile::exists(ini.path()));
    QVERIFY(ini.writeInteger("PARAMETROS", "CodVer", 5));
    QVERIFY(QFile::exists(ini.path()));
}

// Writing under the upper-case spelling and then the mixed-case one must replace the single entry,
// not add a second.
void TestIniFile::writeThenReadIgnoringCase() {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("c.ini"));
    QVERIFY(ini.writeInteger("12345678000195", "INDEXMODOOPERACAO", 1));
    QCOMPARE(ini.readInteger("12345678000195", "indexModoOperacao", 0), 1);
    // The same key under a different section is a separate entry, so this read gets its default 0.
    QCOMPARE(ini.readInteger("parametros", "indexModoOperacao", 0), 0);  // sections never share keys
    QVERIFY(ini.writeInteger("12345678000195", "IndexModoOperacao", 0)); // same key, other spelling
    QCOMPARE(ini.readSection("12345678000195").size(), 1);
    // Proves the second write won: the stored value is 0, not the first write's 1 and not the
    // default 7.
    QCOMPARE(ini.readInteger("12345678000195", "indexmodooperacao", 7), 0);
}

// A hand-made file with a leading comment and a blank line between sections must survive writes to
// an existing section and a new one.
void TestIniFile::keepsOtherSectionsAndKeys() {
    QTemporaryDir dir;
    const QString path = dir.filePath("c.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("; comment\r\n[PARAMETROS]\r\nCodControleVersao=abc\r\n\r\n[PATH]\r\nPathPLX=/x/\r\n");
    f.close();
    IniFile ini(path);
    QVERIFY(ini.writeString("PARAMETROS", "CodVer", "3"));
    QVERIFY(ini.writeString("SOCKET_RESULT", "SocketResult_1", "ok"));
    QCOMPARE(ini.readString("PARAMETROS", "CodControleVersao"), QString("abc"));
    QCOMPARE(ini.readString("PARAMETROS", "CodVer"), QString("3"));
    QCOMPARE(ini.readString("path", "pathplx"), QString("/x/"));
    // Reopens the same QFile after close to read the bytes on disk. Only the prefix is compared:
    // the new key must follow the last key of its own section and come before the blank line,
    // while where SOCKET_RESULT lands is not checked.
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("; comment\r\n[PARAMETROS]\r\nCodControleVersao=abc\r\nCodVer=3\r\n"));
    QVERIFY(ini.deleteKey("PARAMETROS", "CodVer"));
    QVERIFY(!ini.valueExists("PARAMETROS", "CodVer"));
}

// Rows pair a stored text with what readInteger (default 42) and readBool (default true) return. A
// non-zero integer reads as true, 0 as false; text that does not parse as an integer, even empty
// text, yields both defaults, so "abc" gives 42 and true.
void TestIniFile::typedValues_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("asInteger");
    QTest::addColumn<bool>("asBool");
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("one") << "1" << 1 << true;
    QTest::newRow("other integer is true") << "2" << 2 << true;
    QTest::newRow("negative") << "-1" << -1 << true;
    QTest::newRow("not a number gives default") << "abc" << 42 << true;
    QTest::newRow("empty gives default") << "" << 42 << true;
}

void TestIniFile::typedValues() {
    QFETCH(QString, stored);
    QFETCH(int, asInteger);
    QFETCH(bool, asBool);
    QTemporaryDir dir;
    IniFile ini(dir.filePath("c.ini"));
    QVERIFY(ini.writeString("S", "k", stored));
    QCOMPARE(ini.readInteger("S", "k", 42), asInteger);
    QCOMPARE(ini.readBool("S", "k", true), asBool);
}

void TestIniFile::garbledFileGivesDefaults() {
    QTemporaryDir dir;
    const QString path = dir.filePath("c.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray junk;
    // Fills the file with 4096 bytes computed from the loop index, so the reads below must cope
    // with content that has no usable section.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 7919) % 256));
    f.write(junk);
    f.close();
    IniFile ini(path);
    QCOMPARE(ini.readInteger("PARAMETROS", "IndexFormato", 0), 0);
    QCOMPARE(ini.readString("PARAMETROS", "CodControleVersao"), QString());
    // A write still lands and reads back; the rest of the file is left as it was.
    QVERIFY(ini.writeDate("PARAMETROS", "DataComunicado", QDate(2026, 12, 13)));
    QCOMPARE(ini.readDate("PARAMETROS", "DataComunicado"), QDate(2026, 12, 13));
    // The stored text is day/month/four-digit year, as readDate parses it back.
    QCOMPARE(ini.readString("PARAMETROS", "DataComunicado"), QString("13/12/2026"));
}

// Each row carries something that, written as is, would split a line, move the split point of
// key=value, end a section header early or start a new one; the last row has no key at all.
void TestIniFile::refusesNamesThatBreakTheFile_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("line feed in value") << "S"
                                        << "k"
                                        << "a\nb";
    QTest::newRow("carriage return in value") << "S"
                                              << "k"
                                              << "a\rb";
    QTest::newRow("equals in key") << "S"
                                   << "RetornoDownload_a=b"
                                   << "v";
    QTest::newRow("bracket in key") << "S"
                                    << "k]"
                                    << "v";
    QTest::newRow("bracket in section") << "S]\r\n[T"
                                        << "k"
                                        << "v";
    QTest::newRow("empty key") << "S"
                               << ""
                               << "v";
}

void TestIniFile::refusesNamesThatBreakTheFile() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    IniFile ini(dir.filePath("c.ini"));
    // A valid entry written first lets the check below show that the refused write left the file
    // as it was.
    QVERIFY(ini.writeString("S", "keep", "1"));
    QVERIFY(!ini.writeString(section, key, value));
    QVERIFY(!ini.lastError().isEmpty());
    QCOMPARE(ini.readSection("S"), QStringList{"keep"});
}

void TestIniFile::failedWriteKeepsTheFile() {
    QTemporaryDir dir;
    {
        // A folder that cannot exist (its parent is a file): the write fails and says so.
        QFile blocker(dir.filePath("blocker"));
        // A plain file named blocker makes blocker/c.ini impossible, since its parent is not a
        // folder.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        IniFile nowhere(dir.filePath("blocker/c.ini"));
        QVERIFY(!nowhere.writeString("S", "k", "v"));
        QVERIFY(!nowhere.lastError().isEmpty());
        QCOMPARE(nowhere.readString("S", "k", "def"), QString("def"));
    }
    IniFile ini(dir.filePath("c.ini"));
    QVERIFY(ini.writeString("S", "k", "before"));
    // Removing owner write from the folder stops any new entry from being made in it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    bool escreveu = false;
    bool vale = true;
    {
        // A read-only folder, even to root.
        FilePermissionsBind bind;
        QFile sonda(dir.filePath("sonda"));
        // The probe tells whether the permission takes effect here; if the probe file can still be
        // created, the case is skipped instead of failing.
        vale = !sonda.open(QIODevice::WriteOnly);
        if (vale)
            escreveu = ini.writeString("S", "k", "after");
    }
    // Write permission is restored before QSKIP or any check can return, so QTemporaryDir can
    // still delete the folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!vale)
        QSKIP("folder permissions do not bind here");
    QVERIFY(!escreveu);
    // The error text names the file's path, and the earlier value still reads back.
    QVERIFY(ini.lastError().contains(ini.path()));
    QCOMPARE(ini.readString("S", "k"), QString("before"));
}

// A value with accented letters must reach disk as single Windows-1252 bytes with CR LF line ends
// and decode back to the same QString.
void TestIniFile::writesWindows1252WithCrLf() {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("c.ini"));
    QVERIFY(ini.writeString("PARAMETROS", "UltimaPasta", "/tmp/Importação"));
    QFile f(ini.path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[PARAMETROS]\r\nUltimaPasta=/tmp/Importa\xe7\xe3o\r\n"));
    QCOMPARE(ini.readString("PARAMETROS", "UltimaPasta"), QString("/tmp/Importação"));
}

// limite is how many bytes the failing device takes before it fails: none, a few inside the first
// line, or most of the file.
void TestIniFile::writeFailingMidwayKeepsTheFile_data() {
    QTest::addColumn<qint64>("limite");
    QTest::newRow("nothing taken") << qint64(0);
    QTest::newRow("cut in the first line") << qint64(5);
    QTest::newRow("cut before the last line") << qint64(30);
}

void TestIniFile::writeFailingMidwayKeepsTheFile() {
    QFETCH(qint64, limite);
    QTemporaryDir dir;
    IniFile ini(dir.filePath("CONFIG_KVT.ini"));
    QVERIFY(ini.writeString("PARAMETROS", "CodControleVersao", "7"));
    QVERIFY(ini.writeString("PATH", "PathPLX", "/opt/KRV/PLXKRV/"));
    QFile antes(ini.path());
    QVERIFY(antes.open(QIODevice::ReadOnly));
    const QByteArray anterior = antes.readAll();
    antes.close();

    QString erro;
    // The lambda sends the rewrite through the writeString overload that takes a device, then
    // copies lastError out so the helper can report it.
    QVERIFY(!saveThroughFailDevice(
        ini.path(), limite,
        [&ini](QIODevice& d, QString* e) {
            const bool ok = ini.writeString("PARAMETROS", "CodControleVersao", "8", d);
            *e = ini.lastError();
            return ok;
        },
        &erro));
    // The error must carry both the system's disk-full message and the native path, and the file
    // on disk must match the bytes saved before.
    QVERIFY2(erro.contains(QStringLiteral("No space left on device")), qPrintable(erro));
    QVERIFY2(erro.contains(QDir::toNativeSeparators(ini.path())), qPrintable(erro));
    QFile depois(ini.path());
    QVERIFY(depois.open(QIODevice::ReadOnly));
    QCOMPARE(depois.readAll(), anterior);
    QCOMPARE(ini.readString("PARAMETROS", "CodControleVersao"), QString("7"));
}

// Bytes that Windows-1252 leaves undefined must come back unchanged when the file is rewritten for
// an unrelated key; the new section follows after a blank line.
void TestIniFile::undefinedBytesWrittenBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath("c.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[PATH]\r\nPathPLX=/opt/\x81\x8d\x8f\x90\x9d/\r\n");
    f.close();
    IniFile ini(path);
    QVERIFY(ini.writeString("PARAMETROS", "CodVer", "1"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(),
             QByteArray("[PATH]\r\nPathPLX=/opt/\x81\x8d\x8f\x90\x9d/\r\n\r\n[PARAMETROS]\r\nCodVer=1\r\n"));
}

// Only a folder in the file's place or a file without read permission count as unreadable; a
// missing file counts as empty.
void TestIniFile::unreadableToldFromMissing_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("missing") << "missing";
    QTest::newRow("readable") << "readable";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("no read permission") << "permission";
}

void TestIniFile::unreadableToldFromMissing() {
    QFETCH(QString, caso);
    QTemporaryDir dir;
    const QString path = dir.filePath("CONFIG_KVT.ini");
    if (caso == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (caso != "missing") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[PARAMETROS]\r\nCodControleVersao=7\r\n");
        f.close();
        if (caso == "permission")
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }
    // Unreadable even to root: its capability to read past permissions is off meanwhile.
    std::optional<FilePermissionsBind> bind;
    if (caso == "permission") {
        bind.emplace();
        QFile sonda(path);
        // If the file still opens for reading, permissions do not take effect here and the row is
        // skipped.
        if (sonda.open(QIODevice::ReadOnly))
            QSKIP("file permissions do not bind here");
    }
    IniFile ini(path);
    const bool ilegivel = caso == "folder" || caso == "permission";
    QCOMPARE(ini.unreadable(), ilegivel);
    QCOMPARE(ini.readString("PARAMETROS", "CodControleVersao"), caso == "readable" ? QString("7") : QString());
    if (ilegivel)
        QVERIFY(!ini.writeString("PARAMETROS", "CodVer", "1")); // never rewritten from nothing
}

// Each row writes the same settings with one kind of line end, all three kinds of which must read
// alike.
void TestIniFile::lineEndsReadAlike_data() {
    QTest::addColumn<QByteArray>("fim"); // the line end of the file as an editor left it
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
}

void TestIniFile::lineEndsReadAlike() {
    QFETCH(QByteArray, fim);
    QTemporaryDir dir;
    const QString path = dir.filePath("CONFIG_KVT.ini");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[PATH]" + fim + "PathPLX=/opt/x/" + fim + fim + "[PARAMETROS]" + fim + "CodVer=7" + fim +
                "CodControleVersao=v1" + fim);
    }
    IniFile ini(path);
    QCOMPARE(ini.readString("PARAMETROS", "CodControleVersao"), QString("v1"));
    QCOMPARE(ini.readInteger("PARAMETROS", "CodVer", 0), 7);
    QCOMPARE(ini.readString("PATH", "PathPLX"), QString("/opt/x/"));
    // readSection keeps the order the keys have in the file.
    QCOMPARE(ini.readSection("PARAMETROS"), QStringList({"CodVer", "CodControleVersao"}));
    // A write keeps every setting and leaves the file with the program's own line ends.
    QVERIFY(ini.writeInteger("PARAMETROS", "CodVer", 8));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // After one write every line end is CR LF and the blank line between sections remains.
    QCOMPARE(f.readAll(),
             QByteArray("[PATH]\r\nPathPLX=/opt/x/\r\n\r\n[PARAMETROS]\r\nCodVer=8\r\nCodControleVersao=v1\r\n"));
}

// antes is an octal mode applied to the file before the first write; -1 writes no earlier file.
void TestIniFile::readableByOwnerOnly_data() {
    QTest::addColumn<int>("antes"); // the mode of the earlier file; -1: no earlier file
    QTest::newRow("new file") << -1;
    QTest::newRow("earlier file readable by all") << 0644;
    QTest::newRow("earlier file writable by all") << 0666;
    QTest::newRow("earlier file owner-only") << 0600;
}

// The file holds the web service's password: nobody but its owner reads it, also after it is rewritten.
void TestIniFile::readableByOwnerOnly() {
    QFETCH(int, antes);
    QTemporaryDir dir;
    const QString path = dir.filePath("CONFIG_KVT.ini");
    // encodeName gives the path as the bytes the POSIX chmod and stat calls take.
    const QByteArray nome = QFile::encodeName(path);
    if (antes >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[PARAMETROS]\r\nCodVer=1\r\n");
        f.close();
        QCOMPARE(::chmod(nome.constData(), mode_t(antes)), 0);
    }
    IniFile ini(path);
    QVERIFY2(ini.writeString("SERVICO", "SenhaMiravex", "segredo"), qPrintable(ini.lastError()));
    // Checks the mode twice: after the first write, and again after the rewrite made at the end of
    // the first pass.
    for (int vez = 0; vez < 2; ++vez) {
        struct stat info {};
        QCOMPARE(::stat(nome.constData(), &info), 0);
        // Masking with 07777 drops the file-type bits and keeps permission and special bits, which
        // must be exactly 0600 whatever the earlier mode was.
        QCOMPARE(int(info.st_mode & 07777), 0600);
        QVERIFY(ini.writeInteger("PARAMETROS", "CodVer", 2)); // a rewrite keeps it so
    }
    QCOMPARE(ini.readString("SERVICO", "SenhaMiravex"), QString("segredo"));
}

// Builds main with a QCoreApplication and no GUI; the moc include is needed because the Q_OBJECT
// class lives in this .cpp.
QTEST_GUILESS_MAIN(TestIniFile)
#include "TestIniFile.moc"
