/*
 * Tests the atomic save helpers: single files through saveBytes and saveThroughFailDevice, pairs
 * through savePair and recoverPair, exports through saveExport, and the removal of temporary files
 * that interrupted writes left behind. Each test lays out files in a QTemporaryDir, makes a write
 * fail partway, and then checks three things: the earlier contents are still there, the error
 * names both the cause and the path, and no extra file is left in the folder. Writes fail either
 * through a FailDevice cut at a byte limit or on a real 256 KiB tmpfs filled to the last byte.
 * That tmpfs is mounted once, on the first row of fullDiskKeepsEarlierFiles. m_tentado and
 * m_motivo record the outcome for the later rows and for cleanupTestCase, which unmounts the tmpfs
 * only when the mount succeeded.
 */
#include "AtomicWrite.h"

#include "ArquivosDeTeste.h"
#include "FailDevice.h"
#include "IniFile.h"
#include "uCompacta.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Writes `text` into a /proc file of this process; false when it cannot.
bool escreveProc(const char* caminho, const QByteArray& texto) {
    // Opened write-only, so a file that is absent or may not be written gives fd < 0 and the
    // function returns false.
    const int fd = ::open(caminho, O_WRONLY);
    if (fd < 0)
        return false;
    // Counts as success only when one write call takes the whole text; a short write returns false
    // just like an error does.
    const bool ok = ::write(fd, texto.constData(), size_t(texto.size())) == texto.size();
    ::close(fd);
    return ok;
}

// Mounts a small tmpfs on `pasta`, visible to this process only (a mount namespace of its own, with a user
// namespace first when the process lacks the right). Empty on success, else why it could not.
QString montaDiscoPequeno(const QString& pasta, int kilobytes) {
    // Read before unshare: once the process is in a new user namespace, getuid reports the
    // overflow id until uid_map is written, so the real ids must be taken first.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // A mount namespace alone needs CAP_SYS_ADMIN. When that fails, a new user namespace is
    // created as well, and inside it the process holds that capability.
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return QStringLiteral("sem namespace de montagem: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        // The kernel refuses an unprivileged write to gid_map until setgroups is set to deny; the
        // result of this write is not checked.
        escreveProc("/proc/self/setgroups", "deny");
        // Maps id 0 inside the namespace to the caller's real id, one id only: uid 1000 gives the
        // text "0 1000 1".
        if (!escreveProc("/proc/self/uid_map", QByteArray::number(0) + ' ' + QByteArray::number(uid) + " 1") ||
            !escreveProc("/proc/self/gid_map", QByteArray::number(0) + ' ' + QByteArray::number(gid) + " 1"))
            return QStringLiteral("mapeamento de usuário recusado");
    }
    // Makes every mount below / private, recursively, so that the tmpfs mounted next does not
    // propagate to the namespace the process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("propagação privada recusada: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    // With 256 kilobytes, the options become "size=256k".
    const QByteArray opcoes = "size=" + QByteArray::number(kilobytes) + "k";
    if (mount("tmpfs", QFile::encodeName(pasta).constData(), "tmpfs", 0, opcoes.constData()) != 0)
        return QStringLiteral("tmpfs recusado: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return {};
}

// Fills the file system of `pasta` up to the last byte.
void encheDisco(const QString& pasta) {
    // Unbuffered, so each write reaches the file system at once and the write that finds no space
    // is the one that reports it, rather than a later flush.
    QFile enchimento(pasta + QStringLiteral("/enchimento"));
    QVERIFY(enchimento.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray bloco(4096, 'x');
    // Whole 4 KiB blocks first, until one does not fit entirely; then single bytes take whatever
    // space is left.
    while (enchimento.write(bloco) == bloco.size()) {
    }
    while (enchimento.write("x", 1) == 1) {
    }
}

} // namespace

// Test class for the atomic writes. m_ponto is the folder the small tmpfs is mounted on, m_motivo
// holds the mount outcome (empty on success, otherwise the reason it failed), and m_tentado makes
// sure the mount is attempted only once per run.
class TestAtomicWrite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savesWholeFile();
    void failureMidwayKeepsEarlierFile_data();
    void failureMidwayKeepsEarlierFile();
    void pairFailureKeepsEarlierPair_data();
    void pairFailureKeepsEarlierPair();
    void pairReplacesBoth();
    void recoverSettlesKilledPair_data();
    void recoverSettlesKilledPair();
    void removesOnlyInterruptedWrites();
    void exportCopiesNamedApart();
    // Last: it moves this process into a mount namespace of its own.
    void fullDiskKeepsEarlierFiles_data();
    void fullDiskKeepsEarlierFiles();
    void cleanupTestCase();

private:
    QTemporaryDir m_ponto;
    QString m_motivo = QStringLiteral("não tentado");
    bool m_tentado = false;
};

void TestAtomicWrite::cleanupTestCase() {
    // Unmounts only a mount that was both attempted and successful. MNT_DETACH detaches it even
    // while it is still busy, which uncovers the plain folder that m_ponto later removes.
    if (m_tentado && m_motivo.isEmpty())
        umount2(QFile::encodeName(m_ponto.path()).constData(), MNT_DETACH);
}

void TestAtomicWrite::savesWholeFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    QString erro;
    // The second save must replace the first one completely, and only a.txt may remain: no
    // temporary copy is left beside it.
    QVERIFY2(saveBytes(path, "primeiro", &erro), qPrintable(erro));
    QVERIFY2(saveBytes(path, "segundo", &erro), qPrintable(erro));
    QCOMPARE(leArquivo(path), QByteArray("segundo"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.txt"});
}

void TestAtomicWrite::failureMidwayKeepsEarlierFile_data() {
    QTest::addColumn<qint64>("limite");
    QTest::addColumn<int>("tamanho");
    // limite is the number of bytes the FailDevice accepts before it fails: 0 refuses the first
    // write, 50 cuts a 100-byte file in the middle, and 300000 cuts a 1000000-byte file.
    QTest::newRow("nothing taken") << qint64(0) << 100;
    QTest::newRow("small file, cut midway") << qint64(50) << 100;
    QTest::newRow("large file, cut midway") << qint64(300000) << 1000000;
}

void TestAtomicWrite::failureMidwayKeepsEarlierFile() {
    QFETCH(qint64, limite);
    QFETCH(int, tamanho);
    QTemporaryDir dir;
    const QString path = dir.filePath("Declarantes.txt");
    QVERIFY(gravaArquivo(path, "anterior"));
    const QByteArray novo(tamanho, 'n');
    QString erro;
    QVERIFY(!saveThroughFailDevice(
        path, limite, [&novo](QIODevice& d, QString* e) { return writeAll(d, novo, e); }, &erro));
    // Whatever point the failure hits, the target still reads "anterior". Only Declarantes.txt
    // remains in the folder, so the partial copy has been removed.
    QCOMPARE(leArquivo(path), QByteArray("anterior"));
    QVERIFY2(erro.contains(QStringLiteral("No space left on device")), qPrintable(erro));
    QVERIFY2(erro.contains(QDir::toNativeSeparators(path)), qPrintable(erro));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Declarantes.txt"});
}

void TestAtomicWrite::pairFailureKeepsEarlierPair_data() {
    QTest::addColumn<int>("parte");
    QTest::addColumn<qint64>("limite");
    // parte chooses which member of the pair fails: 0 is the xml, 1 is the zib. The second-member
    // row only fails after the first member has been fully written.
    QTest::newRow("first refused at once") << 0 << qint64(0);
    QTest::newRow("first cut midway") << 0 << qint64(3);
    QTest::newRow("second cut midway") << 1 << qint64(3);
}

void TestAtomicWrite::pairFailureKeepsEarlierPair() {
    QFETCH(int, parte);
    QFETCH(qint64, limite);
    QTemporaryDir dir;
    const QString xml = dir.filePath("m.xml"), zib = dir.filePath("m.zib");
    QVERIFY(gravaArquivo(xml, "xml anterior"));
    QVERIFY(gravaArquivo(zib, "zib anterior"));
    std::unique_ptr<FailDevice> falha;
    // failPart builds the device wrapper that savePair applies to its parts, so that part `parte`
    // fails after `limite` bytes.
    const PairDeviceWrap envolve = failPart(parte, limite, falha);
    // Captures the bytes by value, so the returned writer remains valid after the temporary
    // QByteArray argument is gone.
    const auto escreve = [](const QByteArray& b) {
        return [b](QIODevice& d, QString* e) { return writeAll(d, b, e); };
    };
    QString erro;
    QVERIFY(!savePair(xml, escreve("xml novo"), zib, escreve("zib novo"), &erro, envolve));
    QCOMPARE(leArquivo(xml), QByteArray("xml anterior"));
    QCOMPARE(leArquivo(zib), QByteArray("zib anterior"));
    QVERIFY2(erro.contains(QStringLiteral("No space left on device")), qPrintable(erro));
    // The error must name the member that failed, not merely the first path of the pair.
    QVERIFY2(erro.contains(QDir::toNativeSeparators(parte == 0 ? xml : zib)), qPrintable(erro));
    // Both earlier files stay, and no temporary or set-aside copy is left next to them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"m.xml", "m.zib"}));
}

void TestAtomicWrite::pairReplacesBoth() {
    QTemporaryDir dir;
    const QString xml = dir.filePath("m.xml"), zib = dir.filePath("m.zib");
    // Only m.xml exists beforehand, so this also checks that savePair creates a zib that did not
    // exist yet.
    QVERIFY(gravaArquivo(xml, "xml anterior"));
    const auto escreve = [](const QByteArray& b) {
        return [b](QIODevice& d, QString* e) { return writeAll(d, b, e); };
    };
    QString erro;
    QVERIFY2(savePair(xml, escreve("xml novo"), zib, escreve("zib novo"), &erro), qPrintable(erro));
    QCOMPARE(leArquivo(xml), QByteArray("xml novo"));
    QCOMPARE(leArquivo(zib), QByteArray("zib novo"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"m.xml", "m.zib"}));
}

void TestAtomicWrite::recoverSettlesKilledPair_data() {
    // What a process killed after each step of savePair leaves, and the pair that must come out of it.
    QTest::addColumn<QStringList>("presentes"); // file names present, each holding its own name
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("zib");
    // Until the new xml is in place, the earlier pair is restored (a set-aside .anterior goes back
    // to m.xml); once the new xml is in place, the new zib must follow it.
    QTest::newRow("both new files written")
        << QStringList{"m.xml", "m.zib", "m.xml.novo", "m.zib.novo"} << QByteArray("m.xml") << QByteArray("m.zib");
    QTest::newRow("earlier first file set aside") << QStringList{"m.xml.anterior", "m.zib", "m.xml.novo", "m.zib.novo"}
                                                  << QByteArray("m.xml.anterior") << QByteArray("m.zib");
    QTest::newRow("new first file in place") << QStringList{"m.xml.anterior", "m.zib", "m.xml", "m.zib.novo"}
                                             << QByteArray("m.xml") << QByteArray("m.zib.novo");
    QTest::newRow("both in place, earlier copy left")
        << QStringList{"m.xml.anterior", "m.zib", "m.xml"} << QByteArray("m.xml") << QByteArray("m.zib");
}

void TestAtomicWrite::recoverSettlesKilledPair() {
    QFETCH(QStringList, presentes);
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, zib);
    QTemporaryDir dir;
    for (const QString& nome : presentes)
        QVERIFY(gravaArquivo(dir.filePath(nome), nome.toLatin1()));
    // Each file holds its own name, so the comparisons below reveal which file ended up under
    // which name.
    QVERIFY(recoverPair(dir.filePath("m.xml"), dir.filePath("m.zib")));
    QCOMPARE(leArquivo(dir.filePath("m.xml")), xml);
    QCOMPARE(leArquivo(dir.filePath("m.zib")), zib);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"m.xml", "m.zib"}));
    // With nothing left to settle, a second call returns false.
    QVERIFY(!recoverPair(dir.filePath("m.xml"), dir.filePath("m.zib")));
}

// An export's temporary copy bears a name no user's file has, so that the copy a killed export left is removed by the
// next export into the folder, while the copy of an export still running and every other file stay.
void TestAtomicWrite::exportCopiesNamedApart() {
    QTemporaryDir dir;
    const QString path = dir.filePath("grade.csv");
    QVERIFY(gravaArquivo(path, "anterior"));
    // Owner read and write only, so that the permission check later shows the replacement keeps
    // the permissions of the file it replaces.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Names that look similar to a temporary copy but do not have its exact form: a different
    // separator, a six-character suffix without the marker, and a backup. All of them must
    // survive.
    const QStringList ficam{"grade.csv", "grade.csv.backup", "grade.csv.aB3xYz", "grade.kvt-parcial-csv"};
    for (const QString& nome : ficam.mid(1))
        QVERIFY(gravaArquivo(dir.filePath(nome), "do usuário"));
    // The leftover of a killed export: the target name, then .kvt-parcial-, then six letters or
    // digits.
    QVERIFY(gravaArquivo(dir.filePath("grade.csv.kvt-parcial-Q1w2E3"), "sobra de uma exportação interrompida"));
    QString copia;
    QStringList removidasDurante;
    QString erro;
    QVERIFY2(saveExport(
                 path,
                 [&](QIODevice& d, QString* e) {
                     // The device handed to the writer is expected to be the QFile of the
                     // temporary copy; its name is checked against the naming pattern below.
                     const auto* arquivo = qobject_cast<QFile*>(&d);
                     copia = arquivo ? QFileInfo(arquivo->fileName()).fileName() : QString();
                     // Another export into the same folder meanwhile leaves this one's copy alone.
                     removidasDurante = removeInterruptedExports(dir.path());
                     return writeAll(d, "novo", e);
                 },
                 &erro),
             qPrintable(erro));
    QVERIFY2(QRegularExpression("^grade\\.csv\\.kvt-parcial-[A-Za-z0-9]{6}$").match(copia).hasMatch(),
             qPrintable(copia));
    QVERIFY(removidasDurante.isEmpty());
    QCOMPARE(leArquivo(path), QByteArray("novo"));
    // For a file the process owns, Qt reports the User flags together with the Owner flags, so
    // read and write appear twice.
    QCOMPARE(QFile::permissions(path),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Hidden is included so that a temporary copy whose name starts with a dot would also be
    // counted.
    QStringList restantes = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    restantes.sort();
    QStringList esperados = ficam;
    esperados.sort();
    QCOMPARE(restantes, esperados);

    // A failed export leaves no copy either.
    QVERIFY(!saveExport(
        path, [](QIODevice&, QString* e) { return *e = "recusado", false; }, &erro));
    // The error puts the target path first and ends with the message the writer gave.
    QVERIFY2(erro.contains(path) && erro.endsWith("recusado"), qPrintable(erro));
    QCOMPARE(leArquivo(path), QByteArray("novo"));
    restantes = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    restantes.sort();
    QCOMPARE(restantes, esperados);
}

void TestAtomicWrite::removesOnlyInterruptedWrites() {
    QTemporaryDir dir;
    const QStringList sobras{"Declarantes.txt.aB3xYz", "KVT_1.zib.Q1w2E3"};
    const QStringList ficam{"Declarantes.txt", "Transmissoes.bin.danificado-20250101-101010",
                            "nota.doc.aB3xYz", "KVT_1.zib",
                            "KVT_1.zib.novo",  "notas.txt.backup",
                            "x.zib.Q1w2E3"};
    for (const QString& nome : sobras + ficam)
        QVERIFY(gravaArquivo(dir.filePath(nome), "x"));
    // Only a listed name followed by a six-character suffix is removed. The pattern kvt*.ZIB
    // matches KVT_1.zib regardless of case, while x.zib, nota.doc and notas.txt are not listed, so
    // their suffixed copies stay; .novo and the danificado suffix do not have the six-character
    // form either.
    QStringList removidos = removeInterruptedWrites(dir.path(), {"Declarantes.txt", "kvt*.ZIB"});
    removidos.sort();
    QStringList esperados = sobras;
    esperados.sort();
    QCOMPARE(removidos, esperados);
    QStringList restantes = QDir(dir.path()).entryList(QDir::Files);
    restantes.sort();
    QStringList esperadosRestantes = ficam;
    esperadosRestantes.sort();
    QCOMPARE(restantes, esperadosRestantes);
}

void TestAtomicWrite::fullDiskKeepsEarlierFiles_data() {
    QTest::addColumn<QString>("escritor");
    QTest::addColumn<int>("tamanho");
    // escritor chooses the writer under test: saveBytes, IniFile, Comprimir, or savePair.
    QTest::newRow("small file") << "bytes" << 100;
    QTest::newRow("large file") << "bytes" << 200000;
    QTest::newRow("configuration file") << "ini" << 100;
    QTest::newRow("compressed copy") << "zib" << 100;
    QTest::newRow("pair") << "par" << 100;
}

void TestAtomicWrite::fullDiskKeepsEarlierFiles() {
    QFETCH(QString, escritor);
    QFETCH(int, tamanho);
    // Only the first row attempts the mount; the other rows reuse the reason that attempt
    // recorded.
    if (!m_tentado) {
        m_tentado = true;
        m_motivo = montaDiscoPequeno(m_ponto.path(), 256);
    }
    if (!m_motivo.isEmpty())
        QSKIP(qPrintable(QStringLiteral("não foi possível montar um disco pequeno: ") + m_motivo));
    const QString pasta = m_ponto.path();
    // Removes the previous row's files, the filler among them, so that each row starts with free
    // space for its earlier files.
    for (const QString& nome : QDir(pasta).entryList(QDir::Files))
        QFile::remove(pasta + '/' + nome);
    const QString alvo = pasta + QStringLiteral("/CONFIG_KVT.ini");
    const QString par = pasta + QStringLiteral("/m.zib");
    const QByteArray anterior = "[PARAMETROS]\r\nCodControleVersao=7\r\n";
    QVERIFY(gravaArquivo(alvo, anterior));
    QVERIFY(gravaArquivo(par, "zib anterior"));
    // The source is kept outside the full tmpfs, so that only the writing can run out of space,
    // never the reading.
    const QString fonte = QDir::tempPath() + QStringLiteral("/fonte-disco-cheio.txt");
    QVERIFY(gravaArquivo(fonte, QByteArray(tamanho, 'f')));
    // Filled only after the earlier files are written, so the save under test is the first write
    // that finds no room.
    encheDisco(pasta);

    const QByteArray novo(tamanho, 'n');
    const auto escreve = [&novo](QIODevice& d, QString* e) { return writeAll(d, novo, e); };
    QString erro;
    bool ok = true;
    if (escritor == "bytes") {
        ok = saveBytes(alvo, novo, &erro);
    } else if (escritor == "ini") {
        IniFile ini(alvo);
        ok = ini.writeString("PARAMETROS", "Longo", QString(tamanho, 'v'));
        erro = ini.lastError();
    } else if (escritor == "zib") {
        ok = Comprimir(fonte, alvo, &erro);
    } else {
        ok = savePair(alvo, escreve, par, escreve, &erro);
    }
    // Removed before the checks, because a failing QVERIFY returns from the test and would leave
    // the file behind.
    QFile::remove(fonte);
    QVERIFY(!ok);
    QCOMPARE(leArquivo(alvo), anterior);
    QCOMPARE(leArquivo(par), QByteArray("zib anterior"));
    // The message must state in Portuguese that space ran out, instead of passing along an unknown
    // errno text.
    QVERIFY2(erro.contains(QStringLiteral("espaço insuficiente")), qPrintable(erro));
    QVERIFY2(!erro.contains(QStringLiteral("Unknown error")), qPrintable(erro));
}

QTEST_GUILESS_MAIN(TestAtomicWrite)
#include "TestAtomicWrite.moc"
