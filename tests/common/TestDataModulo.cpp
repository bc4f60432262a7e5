/*
 * Drives Tdm, built over a Context and a program folder, through start-ups in temporary folders
 * and checks what it leaves in the Context, in the folder and in the messages that a
 * ScriptedUserPort collects. Most tests first run a whole start that saves a register of
 * transmissions, then damage, lock or replace files before a second Tdm starts on the same folder.
 * Each start has its own Context and Tdm, and nested blocks end one start before the next begins.
 * While a Tdm lives, ctx.dm points to it, and it is cleared when the Tdm goes. Tests that change
 * permissions put them back before any check can leave the function, and they skip where the
 * platform does not enforce them.
 */
#include "FormatoBR.h"

#include "Context.h"
#include "FilePermissionsBind.h"
#include "ScriptedUserPort.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uSistema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each slot makes its own QTemporaryDir, so no test sees files that another left behind.
class TestDataModulo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartInEmptyFolder();
    void tablesHaveTheirFields();
    void registerOfTransmissionsDependsOnVersionCode_data();
    void registerOfTransmissionsDependsOnVersionCode();
    void damagedRegisterIsKeptAside_data();
    void damagedRegisterIsKeptAside();
    void unreadableRegisterStaysInPlace();
    void readOnlyFolderIsReported_data();
    void readOnlyFolderIsReported();
    void programFolderThatCannotBeCreated();
    void perDeclarantOptionsStayApart();

private:
    // Appends and posts one transmission row with the given 40-character key, a fixed accented
    // name and one attempt; a refused step marks the running test failed through QVERIFY.
    static void addTransmission(DataSet& t, const QString& sha1);
    // A register of `rows` transmissions saved in `folder`, with a version code so that the next start keeps it.
    static void saveRegister(const QString& folder, int rows);
};

void TestDataModulo::addTransmission(DataSet& t, const QString& sha1) {
    QVERIFY(t.append());
    QVERIFY(t.setValue("CD_SHA1", sha1));
    QVERIFY(t.setValue("XNOME", "Comércio Ação Ltda"));
    QVERIFY(t.setValue("QT_TENTATIVAS", 1));
    QVERIFY(t.post());
}

// Runs a whole start and end of Tdm in the folder. Row i gets a key of forty copies of the letter
// 'A' + i, so with rows = 5 the keys run from AAAA… to EEEE… and are all distinct. The Context and
// Tdm end at return, so later starts find the files as they were saved.
void TestDataModulo::saveRegister(const QString& folder, int rows) {
    Context ctx;
    Tdm d(ctx, folder);
    // The version code is written before the rows are saved;
    // registerOfTransmissionsDependsOnVersionCode shows that the next start deletes a register
    // when no code is present.
    QVERIFY(ctx.CONFIG->writeString("PARAMETROS", "CodControleVersao", "v1"));
    for (int i = 0; i < rows; ++i)
        addTransmission(d.cdsTransmissoes_Realizadas, QString(40, QChar('A' + i)));
    QVERIFY(d.salvaTransmissoes());
}

// The folder lies two levels below the temporary directory and does not exist yet, so the start
// has to create both levels.
void TestDataModulo::firstStartInEmptyFolder() {
    QTemporaryDir dir;
    ScriptedUserPort user;
    const QString folder = dir.filePath("novo/programa");
    Context ctx;
    ctx.defineUsuario(&user);
    {
        Tdm d(ctx, folder);
        QCOMPARE(ctx.dm, &d);
        QCOMPARE(ctx.DirCorrente, folder + "/");
        QVERIFY(QDir(folder).exists());
        QCOMPARE(ctx.Parametros.ArquivoDeclarante_txt, folder + "/Declarantes.txt");
        QVERIFY(ctx.CONFIG);
        QCOMPARE(ctx.CONFIG->path(), folder + "/CONFIG_KVT.ini");
        // The configuration path is set, but a start that writes nothing leaves no file on disk.
        QVERIFY(!QFile::exists(ctx.CONFIG->path()));
        QVERIFY(d.cdsTransmissoes_Realizadas.isActive());
        QVERIFY(d.cdsTransmissoes_Realizadas.isEmpty());
        // cdsDados is not opened at start; the register of transmissions is open and empty.
        QVERIFY(!d.cdsDados.isActive());
    }
    // A first start in an empty folder sends no message to the user.
    QVERIFY(user.messages.isEmpty());
    QCOMPARE(ctx.dm, nullptr);
}

void TestDataModulo::tablesHaveTheirFields() {
    QTemporaryDir dir;
    Context ctx;
    Tdm d(ctx, dir.path());
    const DataSet& r = d.cdsDeclarantes;
    QCOMPARE(r.fieldCount(), 8);
    QVERIFY(r.hasField("CNPJ") && r.field(r.fieldIndex("CNPJ")).required);
    QCOMPARE(r.field(r.fieldIndex("XNOME")).size, 70);
    QCOMPARE(r.field(r.fieldIndex("XNOME")).displayLabel(), QString("Nome do declarante"));
    QVERIFY(!r.field(r.fieldIndex("ID")).visible);
    QCOMPARE(r.indexName(), QString("INDEX1"));
    const DataSet& m = d.cdsArquivosTransmissiveis;
    QCOMPARE(m.fieldCount(), 18);
    QCOMPARE(m.field(0).name, QString("FL_ENVIAR"));
    // Index 17 is the last of the 18 fields, and the expected label keeps its trailing space.
    QCOMPARE(m.field(17).displayLabel(), QString("Extensão Fonte "));
    QCOMPARE(m.field(m.fieldIndex("DT_ARQUIVO")).type, FieldType::DateTime);
    // The receipt's date carries no time of day: the list shows the date alone, the file's date with its time.
    const QDateTime recibo(QDate(2025, 3, 5), QTime(0, 0));
    QCOMPARE(FormatoBR::fieldText(m.field(m.fieldIndex("DT_PROTOCOLO")), recibo), QString("05/03/2025"));
    QCOMPARE(FormatoBR::fieldText(m.field(m.fieldIndex("DT_ARQUIVO")), recibo), QString("05/03/2025 00:00:00"));
    QCOMPARE(m.indexName(), QString("cdsArquivosTransmissiveisIndex1"));
    QCOMPARE(d.cdsTransmissoes_Realizadas.fieldCount(), 9);
    // Change logging is off for the transmissions and hints tables and on for the declarants
    // table.
    QVERIFY(!d.cdsTransmissoes_Realizadas.logChanges());
    QVERIFY(!d.cdsHints.logChanges());
    QVERIFY(d.cdsDeclarantes.logChanges());
}

void TestDataModulo::registerOfTransmissionsDependsOnVersionCode_data() {
    QTest::addColumn<QString>("code"); // "<unreadable>": the configuration file exists but cannot be read
    QTest::addColumn<bool>("kept");
    // "<CR>" means that the code is written and then the line ends are rewritten to a lone CR. An
    // empty code writes nothing.
    QTest::newRow("no code: deleted at start") << QString() << false;
    QTest::newRow("any code: kept and loaded") << QString("v1") << true;
    QTest::newRow("unreadable configuration: kept, loaded and said") << QString("<unreadable>") << true;
    QTest::newRow("code in a file with CR line ends: kept and loaded") << QString("<CR>") << true;
}

void TestDataModulo::registerOfTransmissionsDependsOnVersionCode() {
    QFETCH(QString, code);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    ScriptedUserPort user;
    {
        Context ctx;
        ctx.defineUsuario(&user);
        Tdm d(ctx, dir.path());
        addTransmission(d.cdsTransmissoes_Realizadas, QString(40, 'A'));
        addTransmission(d.cdsTransmissoes_Realizadas, QString(40, 'B'));
        QVERIFY(d.salvaTransmissoes());
        // For the case with no code, nothing is written, so the configuration holds no
        // CodControleVersao.
        if (!code.isEmpty())
            QVERIFY(ctx.CONFIG->writeString("PARAMETROS", "CodControleVersao", code));
        if (code == "<CR>") {
            // The same file as an editor that ends lines with CR alone leaves it.
            QFile f(ctx.CONFIG->path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Each CR LF pair becomes a single CR, so the second start has to read its keys from a
            // file whose lines end in CR alone.
            const QByteArray bytes = f.readAll().replace("\r\n", "\r");
            f.close();
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
        }
    }
    const bool unreadable = code == "<unreadable>";
    if (unreadable) {
        // Permissions do not bind root: a folder in the file's place cannot be read by anyone.
        QVERIFY(QFile::remove(dir.filePath("CONFIG_KVT.ini")));
        QVERIFY(QDir(dir.path()).mkdir("CONFIG_KVT.ini"));
    }
    Context ctx;
    ctx.defineUsuario(&user);
    Tdm d(ctx, dir.path());
    // The register file and its rows must both survive, or both be gone, according to the case.
    QCOMPARE(QFile::exists(d.arquivoTransmissoes()), kept);
    QCOMPARE(d.cdsTransmissoes_Realizadas.recordCount(), kept ? 2 : 0);
    if (kept) {
        QVERIFY(d.cdsTransmissoes_Realizadas.locate("CD_SHA1", QString(40, 'B')));
        QCOMPARE(d.cdsTransmissoes_Realizadas.text("XNOME"), QString("Comércio Ação Ltda"));
    }
    if (unreadable) {
        // The unreadable case gives exactly one message, and it names both the configuration file
        // and the register, which was kept.
        QCOMPARE(user.messages.size(), 1);
        QVERIFY2(user.lastMessage().contains("CONFIG_KVT.ini"), qPrintable(user.lastMessage()));
        QVERIFY2(user.lastMessage().contains("Transmissoes.bin"), qPrintable(user.lastMessage()));
    } else {
        QVERIFY(user.messages.isEmpty());
    }
}

void TestDataModulo::damagedRegisterIsKeptAside_data() {
    QTest::addColumn<int>("damage"); // 0 truncated, 1 byte flipped, 2 not our format
    QTest::newRow("truncated") << 0;
    QTest::newRow("byte flipped") << 1;
    QTest::newRow("other format") << 2;
}

void TestDataModulo::damagedRegisterIsKeptAside() {
    QFETCH(int, damage);
    QTemporaryDir dir;
    ScriptedUserPort user;
    QByteArray original;
    // Five rows give a register with real content, so the half-way cut and the middle byte both
    // fall inside saved data.
    saveRegister(dir.path(), 5);
    const QString bin = dir.filePath("Transmissoes.bin");
    QFile f(bin);
    QVERIFY(f.open(QIODevice::ReadWrite));
    original = f.readAll();
    QByteArray damaged = original;
    // Damage 0 keeps the first half of the bytes, damage 1 flips bit 0x10 of the middle byte, and
    // damage 2 replaces the whole file with a short pipe-separated text.
    if (damage == 0)
        damaged.truncate(damaged.size() / 2);
    else if (damage == 1)
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
    else
        damaged = "CD_SHA1|XNOME|\r\nA|B|\r\n";
    f.resize(0);
    f.write(damaged);
    f.close();

    Context ctx;

    ctx.defineUsuario(&user);
    // The second start has to get past each damage: the table is open and empty, and one message
    // names Transmissoes.bin.
    Tdm d(ctx, dir.path());
    QVERIFY(d.cdsTransmissoes_Realizadas.isActive());
    QCOMPARE(d.cdsTransmissoes_Realizadas.recordCount(), 0);
    QCOMPARE(user.messages.size(), 1);
    QVERIFY(user.lastMessage().contains("Transmissoes.bin"));
    // The damaged bytes are preserved under another name, and saving no longer touches them.
    const QStringList aside = QDir(dir.path()).entryList({"Transmissoes.bin.danificado-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    // Start-up went on past the damaged register, since the declarants file path is still set.
    QCOMPARE(ctx.Parametros.ArquivoDeclarante_txt, dir.filePath("Declarantes.txt"));
}

void TestDataModulo::unreadableRegisterStaysInPlace() {
    QTemporaryDir dir;
    ScriptedUserPort user;
    saveRegister(dir.path(), 3);
    const QString bin = dir.filePath("Transmissoes.bin");
    QFile f(bin);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    // An empty permission set takes away every read and write right on the register.
    QVERIFY(QFile::setPermissions(bin, QFile::Permissions()));
    {
        FilePermissionsBind bind;
        QFile probe(bin);
        // If the file still opens, this process ignores file permissions, and the test is skipped
        // rather than failed.
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("file permissions do not bind here");
        Context ctx;
        ctx.defineUsuario(&user);
        Tdm d(ctx, dir.path());
        QVERIFY(d.cdsTransmissoes_Realizadas.isActive());
        QCOMPARE(user.messages.size(), 1);
        QVERIFY2(user.lastMessage().contains(bin) && user.lastMessage().contains("mantido sem alterações"),
                 qPrintable(user.lastMessage()));
        // Neither renamed as damaged nor replaced by the empty register at exit: unchanged, it has nothing to save;
        // with a row added, the save is refused and names the file.
        QString error;
        QVERIFY(d.salvaTransmissoes(&error));
        addTransmission(d.cdsTransmissoes_Realizadas, QString(40, QChar('Z')));
        QVERIFY(!d.salvaTransmissoes(&error));
        QVERIFY(error.contains(bin));
        // Listing files and system entries named Transmissoes.bin* finds only the register itself:
        // there is no renamed copy and nothing left over from the refused save.
        QCOMPARE(QDir(dir.path()).entryList({"Transmissoes.bin*"}, QDir::Files | QDir::System),
                 QStringList{"Transmissoes.bin"});
    }
    // Permissions come back so that the bytes can be compared and the temporary directory removed.
    QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), original);
}

void TestDataModulo::readOnlyFolderIsReported_data() {
    QTest::addColumn<QString>("arquivo");
    QTest::newRow("register of transmissions") << "Transmissoes.bin";
    QTest::newRow("configuration file") << "CONFIG_KVT.ini";
    QTest::newRow("declarant register") << "Declarantes.txt";
}

// A program folder that became read-only: each save of a file of the user's data fails with a message naming the
// file, and the copy already there stays as it was.
void TestDataModulo::readOnlyFolderIsReported() {
    QFETCH(QString, arquivo);
    QTemporaryDir dir;
    ScriptedUserPort user;
    // Saving a two-row register first creates Transmissoes.bin and, through the version code,
    // CONFIG_KVT.ini.
    saveRegister(dir.path(), 2);
    Context ctx;
    ctx.defineUsuario(&user);
    Tdm d(ctx, dir.path());
    DataSet& cadastro = d.cdsDeclarantes;
    // ConsiderarProcedimentoDados is off only around each post to the declarants table and is set
    // back on straight after.
    ctx.ConsiderarProcedimentoDados = false;
    QVERIFY(cadastro.append());
    QVERIFY(cadastro.setValue("ID", 1));
    QVERIFY(cadastro.setValue("CNPJ", "11222333000181"));
    QVERIFY(cadastro.setValue("XNOME", "COMERCIO"));
    QVERIFY(cadastro.post());
    ctx.ConsiderarProcedimentoDados = true;
    // Rewriting the declarants file makes the third file exist, so every case has an earlier copy
    // to compare against.
    QVERIFY(RegravaArquivoDeclarantes(ctx));
    const QString caminho = dir.filePath(arquivo);
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray antes = f.readAll();
    f.close();
    QVERIFY(!antes.isEmpty());
    // Something new to write in every file.
    addTransmission(d.cdsTransmissoes_Realizadas, QString(40, QChar('Z')));
    QVERIFY(cadastro.edit());
    QVERIFY(cadastro.setValue("XNOME", "COMERCIO NOVO"));
    ctx.ConsiderarProcedimentoDados = false;
    QVERIFY(cadastro.post());
    ctx.ConsiderarProcedimentoDados = true;

    // The folder's own permissions are saved to be restored. With only owner read and search left,
    // no entry in the folder can be created, renamed or removed.
    const QFile::Permissions permissoes = QFile::permissions(dir.path());
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QString erro;
    bool gravou = true;
    bool vale = true;
    {
        FilePermissionsBind bind;
        QFile sonda(dir.filePath("sonda"));
        // The probe shows whether folder permissions bind here; vale is false when a new file can
        // still be created.
        vale = !sonda.open(QIODevice::WriteOnly);
        if (vale) {
            if (arquivo == "Transmissoes.bin") {
                gravou = d.salvaTransmissoes(&erro);
            } else if (arquivo == "CONFIG_KVT.ini") {
                gravou = ctx.CONFIG->writeString("PARAMETROS", "Novo", "1");
                erro = ctx.CONFIG->lastError();
            } else {
                gravou = RegravaArquivoDeclarantes(ctx, &erro);
            }
        }
    }
    // Permissions are restored before any skip or check, because QSKIP and a failed check both
    // leave the function before the temporary directory is removed.
    QVERIFY(QFile::setPermissions(dir.path(), permissoes));
    if (!vale)
        QSKIP("folder permissions do not bind here");
    QVERIFY(!gravou);
    QVERIFY2(erro.contains(caminho), qPrintable(erro));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), antes);
    // filter keeps every name that contains arquivo, so a temporary or backup copy next to the
    // file would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(arquivo), QStringList{arquivo});
}

void TestDataModulo::programFolderThatCannotBeCreated() {
    QTemporaryDir dir;
    // A plain file named arquivo sits where the program folder's parent should be, so
    // arquivo/programa cannot be created.
    QFile blocker(dir.filePath("arquivo"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScriptedUserPort user;
    Context ctx;
    ctx.defineUsuario(&user);
    Tdm d(ctx, dir.filePath("arquivo/programa"));
    QCOMPARE(user.messages.size(), 1);
    QVERIFY(user.lastMessage().startsWith("Erro: Create-CONFIG.Ini - Ocorreu um erro ao criar o arquivo CONFIG.INI!"));
    // Start-up goes on: the tables are open and reads give their defaults.
    QVERIFY(d.cdsDeclarantes.isActive());
    // Start-up continues after the error: reads return the given default, and writes return false.
    QCOMPARE(ctx.CONFIG->readInteger("PARAMETROS", "IndexModoOperacao", 0), 0);
    QVERIFY(!ctx.CONFIG->writeInteger("PARAMETROS", "CodVer", 1));
}

void TestDataModulo::perDeclarantOptionsStayApart() {
    QTemporaryDir dir;
    Context ctx;
    Tdm d(ctx, dir.path());
    // The two CNPJs serve as section names in the configuration.
    const QString a = "11222333000181", b = "11444777000161";
    QCOMPARE(ctx.CONFIG->readInteger(a, "indexSeparadorDecimais", 1), 1);
    QVERIFY(ctx.CONFIG->writeInteger(a, "indexSeparadorDecimais", 0));
    QVERIFY(ctx.CONFIG->writeInteger(b, "indexSeparadorDecimais", 2));
    QCOMPARE(ctx.CONFIG->readInteger(a, "indexSeparadorDecimais", 1), 0);
    // Keys match without regard to case, so INDEXSEPARADORDECIMAIS reads the 2 written under
    // indexSeparadorDecimais.
    QCOMPARE(ctx.CONFIG->readInteger(b, "INDEXSEPARADORDECIMAIS", 1), 2);
    // The PARAMETROS section never got this key, so reading it returns the default 1.
    QCOMPARE(ctx.CONFIG->readInteger("PARAMETROS", "indexSeparadorDecimais", 1), 1);
}

// Creates a QCoreApplication rather than a GUI application and runs every slot.
QTEST_GUILESS_MAIN(TestDataModulo)
#include "TestDataModulo.moc"
