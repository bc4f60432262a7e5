/*
 * Tests the program's downloads, site addresses, network time limit and connection check against
 * servers on the loopback interface. initTestCase builds one HTTP server for the whole class: it
 * serves a small catalog and a 3 MB binary from a temporary folder, plus error pages and a
 * redirect, on a port the system picks. Tests that need misbehaving servers build their own
 * short-lived ones, such as streaming, silent or closed-port servers. Settings go into
 * CONFIG_KVT.ini inside the program folder through setConfig, and cleanup deletes that file after
 * each test function so one test's settings never reach the next. Failure cases check both that an
 * earlier copy of the target survives and that no leftover file matching the target's name plus a
 * suffix remains beside it.
 */
#include "uRede.h"

#include "Context.h"
#include "ArquivosDeTeste.h"
#include "FileSizeLimit.h"
#include "IniFile.h"
#include "LoopbackSite.h"
#include "ScriptedUserPort.h"
#include "SilentSite.h"
#include "StreamingSite.h"
#include "uDataModulo.h"
#include "uLeiautes.h"
#include "uSistema.h"
#include "uVersaoAplicativo.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <zlib.h>

namespace {

// A gzip stream that inflates to `megabytes` MB of zeros: one compressed megabyte repeated (a full flush makes each
// copy stand alone), so that making it costs the compression of one megabyte.
QByteArray bombaGzip(int megabytes) {
    // Zeros compress to a tiny block, so each deflate call below fits easily in the 64 KB output
    // buffer the lambda allocates.
    const QByteArray zeros(1024 * 1024, '\0');
    z_stream z{};
    // Window bits 15 + 16 ask zlib for a gzip wrapper (header and CRC/size trailer) instead of raw
    // zlib. If init fails, the empty result makes the caller's isEmpty check fail.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Feeds one input through deflate and keeps only the bytes written, by trimming what is left
    // of avail_out from the buffer.
    const auto comprime = [&z](const QByteArray& entrada, int flush) {
        QByteArray saida(64 * 1024, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entrada.constData()));
        z.avail_in = uInt(entrada.size());
        z.next_out = reinterpret_cast<Bytef*>(saida.data());
        z.avail_out = uInt(saida.size());
        deflate(&z, flush);
        // Shrinks the buffer by the unused space. For example, 64 KB with 65,000 bytes unused
        // leaves 536 bytes of real output.
        saida.resize(saida.size() - qsizetype(z.avail_out));
        return saida;
    };
    const QByteArray inicio = comprime(zeros, Z_FULL_FLUSH); // the gzip header and the first megabyte
    // After the full flush the compressor has no history left, so the same megabyte compresses to
    // the same bytes and can be pasted any number of times.
    const QByteArray megabyte = comprime(zeros, Z_FULL_FLUSH);
    // The trailer zlib writes here describes only the two megabytes actually fed in, so its 8
    // bytes (CRC-32 and length) are cut off and rebuilt for the full count.
    QByteArray fim = comprime({}, Z_FINISH); // the last block and a trailer for two megabytes, replaced below
    deflateEnd(&z);
    fim.chop(8);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    const uLong crcMegabyte = crc;
    QByteArray bomba = inicio;
    // Starts at 1 because inicio already carries the first megabyte. Each copy extends the running
    // CRC with crc32_combine instead of hashing gigabytes.
    for (int i = 1; i < megabytes; ++i) {
        bomba += megabyte;
        crc = crc32_combine(crc, crcMegabyte, z_off_t(zeros.size()));
    }
    bomba += fim;
    // gzip stores the length modulo 2^32. For the 4096 MB bomb this is 4,294,967,296 bytes, which
    // truncates to 0, exactly what a decoder expects.
    const quint32 tamanho = quint32(quint64(megabytes) * quint64(zeros.size()));
    // Appends the CRC and then the length, each as four little-endian bytes, as the gzip trailer
    // requires.
    for (const quint32 valor : {quint32(crc), tamanho})
        for (int b = 0; b < 4; ++b)
            bomba += char((valor >> (8 * b)) & 0xFF);
    return bomba;
}

} // namespace

// Qt Test class. Each private slot is a test, run in declaration order, and a slot with a _data
// twin runs once per row of that table.
class TestRede : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;    // program folder and download targets
    QTemporaryDir m_served; // what the loopback server serves
    Context m_ctx;          // the program folder is m_dir
    QHttpServer m_server;
    // Stays 0 until listen succeeds; initTestCase treats 0 as failure to bind.
    quint16 m_port = 0;
    QByteArray m_catalog;
    QByteArray m_binary;

    // No trailing slash: callers append paths that begin with '/'.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString target(const QString& name) const { return m_dir.filePath(name); }

    // A failing QVERIFY2 here records the failure and returns from this helper only, so the
    // calling test keeps running.
    void setConfig(const QString& key, const QString& value) {
        IniFile ini(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
        QVERIFY2(ini.writeString(QStringLiteral("SITES"), key, value), qPrintable(ini.lastError()));
    }

private Q_SLOTS:
    // Keeps every test starting from an unset configuration, which siteAddress and
    // timeoutSetting's "unset" row rely on.
    void cleanup() { QFile::remove(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini")); }

    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_served.isValid());
        // The trailing slash matters because the code builds file paths by appending names
        // straight onto DirCorrente.
        m_ctx.DirCorrente = m_dir.path() + QLatin1Char('/');

        m_catalog =
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<leiautes><segmento codigo=\"04\"/></leiautes>\r\n";
        // Over 3 MB and not a round size, so the download must cross many read buffers and end on
        // a partial one.
        m_binary.resize(3 * 1024 * 1024 + 17);
        // The pattern varies byte by byte, for example index 7 gives (917 + 1) & 0xFF = 150, so a
        // dropped, repeated or shifted chunk changes the comparison.
        for (qsizetype i = 0; i < m_binary.size(); ++i)
            m_binary[i] = char((i * 131 + i / 7) & 0xFF);
        QVERIFY(gravaArquivo(m_served.filePath("kvt_qz_leiautes.xml"), m_catalog));
        QVERIFY(gravaArquivo(m_served.filePath("instalador.exe"), m_binary));

        const QString served = m_served.path() + QLatin1Char('/');
        // A name with no matching file makes fromFile answer 404, which the "404 from the file
        // route" row expects.
        m_server.route("/files/<arg>",
                       [served](const QString& name) { return QHttpServerResponse::fromFile(served + name); });
        m_server.route("/erro500", [] {
            return QHttpServerResponse("text/html", QByteArray("<html>Internal error</html>"),
                                       QHttpServerResponse::StatusCode::InternalServerError);
        });
        m_server.route("/pagina404", [] {
            return QHttpServerResponse("text/html", QByteArray("<html><body>Página não encontrada</body></html>"),
                                       QHttpServerResponse::StatusCode::NotFound);
        });
        // A 302 with a relative Location pointing at the catalog; the "redirect followed" row
        // expects the catalog's bytes.
        m_server.route("/movido", [] {
            QHttpServerResponse r(QHttpServerResponse::StatusCode::Found);
            r.setHeader("Location", "/files/kvt_qz_leiautes.xml");
            return r;
        });
        m_server.route("/", [] { return QHttpServerResponse("text/html", QByteArray("<html>site</html>")); });
        // Port 0 lets the system pick a free port, so parallel runs do not collide.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void downloadsOverHttp_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expectedFrom");
        QTest::newRow("catalog") << QStringLiteral("/files/kvt_qz_leiautes.xml") << QStringLiteral("catalog");
        QTest::newRow("binary, several MB") << QStringLiteral("/files/instalador.exe") << QStringLiteral("binary");
        QTest::newRow("redirect followed") << QStringLiteral("/movido") << QStringLiteral("catalog");
    }
    void downloadsOverHttp() {
        QFETCH(QString, path);
        QFETCH(QString, expectedFrom);
        const QString file = target(QStringLiteral("baixado.bin"));
        // Removing the target first means a copy left over from an earlier row cannot make the
        // comparison pass.
        QFile::remove(file);
        QString error;
        QVERIFY2(DownloadArquivo(m_ctx, base() + path, file, &error), qPrintable(error));
        // The redirect row names "catalog" because the redirect lands on the catalog file.
        QVERIFY(leArquivo(file) == (expectedFrom == QLatin1String("catalog") ? m_catalog : m_binary));
    }

    void failuresLeaveNoFile_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("404 from the file route") << QStringLiteral("/files/nao_existe.xml") << QStringLiteral("404");
        QTest::newRow("404 with an error page") << QStringLiteral("/pagina404") << QStringLiteral("404");
        QTest::newRow("500 with an error page") << QStringLiteral("/erro500") << QStringLiteral("500");
        QTest::newRow("refused connection") << QStringLiteral("refused") << QString();
        QTest::newRow("unsupported scheme") << QStringLiteral("ftp://127.0.0.1/x.xml") << QStringLiteral("ftp");
        QTest::newRow("not an address") << QStringLiteral("kvt_qz_leiautes.xml") << QString();
    }
    void failuresLeaveNoFile() {
        QFETCH(QString, url);
        QFETCH(QString, inMessage);
        // "refused" becomes a loopback port where nothing listens. Paths starting with '/' go to
        // the shared server, and the ftp URL and the bare file name are passed through unchanged.
        if (url == QLatin1String("refused")) {
            const quint16 port = LoopbackSite::closedPort();
            QVERIFY(port != 0);
            url = QStringLiteral("http://127.0.0.1:%1/files/kvt_qz_leiautes.xml").arg(port);
        } else if (url.startsWith(QLatin1Char('/'))) {
            url = base() + url;
        }
        const QString file = target(QStringLiteral("falha.xml"));
        QFile::remove(file);
        QString error;
        QVERIFY(!DownloadArquivo(m_ctx, url, file, &error));
        QVERIFY(!error.isEmpty());
        // An empty expected fragment means only that some message exists; the refused and
        // bare-name rows don't pin down its wording.
        if (!inMessage.isEmpty())
            QVERIFY2(error.contains(inMessage), qPrintable(error));
        QVERIFY(!QFile::exists(file));
        // Hidden files are included so that a partial or temporary file beside the target,
        // whatever its suffix, would also fail the test.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("falha.xml*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void existingTargetKeptOnFailure_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("404") << QStringLiteral("/pagina404");
        QTest::newRow("refused") << QStringLiteral("refused");
        QTest::newRow("missing local file") << QStringLiteral("file");
    }
    void existingTargetKeptOnFailure() {
        QFETCH(QString, url);
        if (url == QLatin1String("refused"))
            url = QStringLiteral("http://127.0.0.1:%1/x.xml").arg(LoopbackSite::closedPort());
        else if (url == QLatin1String("file"))
            url = QUrl::fromLocalFile(m_served.filePath("nao_existe.xml")).toString();
        else
            url = base() + url;
        const QString file = target(QStringLiteral("anterior.xml"));
        QVERIFY(gravaArquivo(file, "previous copy"));
        // Omits the error argument, so the download must also work when no message is wanted.
        QVERIFY(!DownloadArquivo(m_ctx, url, file));
        QCOMPARE(leArquivo(file), QByteArray("previous copy"));
    }

    void existingTargetReplacedOnSuccess() {
        const QString file = target(QStringLiteral("substituido.xml"));
        // The old content is larger than the catalog, so a write that didn't truncate would leave
        // a tail and fail the comparison.
        QVERIFY(gravaArquivo(file, QByteArray(100000, 'x')));
        QVERIFY(DownloadArquivo(m_ctx, base() + QStringLiteral("/files/kvt_qz_leiautes.xml"), file));
        QVERIFY(leArquivo(file) == m_catalog);
    }

    void fileUrl() {
        const QString file = target(QStringLiteral("local.exe"));
        QFile::remove(file);
        QString error;
        QVERIFY2(
            DownloadArquivo(m_ctx, QUrl::fromLocalFile(m_served.filePath("instalador.exe")).toString(), file, &error),
            qPrintable(error));
        QVERIFY(leArquivo(file) == m_binary);

        const QString missing = target(QStringLiteral("ausente.xml"));
        QVERIFY(!DownloadArquivo(m_ctx, QUrl::fromLocalFile(m_served.filePath("nao_existe.xml")).toString(), missing,
                                 &error));
        // The message must name the missing source so the user can see which file was absent.
        QVERIFY(error.contains(QLatin1String("nao_existe.xml")));
        QVERIFY(!QFile::exists(missing));
        // A folder is not a file.
        QVERIFY(!DownloadArquivo(m_ctx, QUrl::fromLocalFile(m_served.path()).toString(), missing, &error));
        QVERIFY(!QFile::exists(missing));
    }

    // A body past the download's limit, announced or not, or one without end, is cut off there: the download fails
    // naming the limit, and the earlier copy stays. A body of exactly the limit arrives.
    void sizeLimit_data() {
        // The column is qint64 so sizes past 2 GB stay expressible, although these rows stay far
        // below.
        QTest::addColumn<qint64>("size"); // -1: without end
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("arrives");
        const qint64 limit = 64 * 1024;
        QTest::newRow("without end") << qint64(-1) << false << false;
        QTest::newRow("one byte past, unannounced") << limit + 1 << false << false;
        // 200 times the limit is 13,107,200 bytes, under the 16 MB bound checked at the end, so
        // that bound mainly guards the endless row.
        QTest::newRow("far past, announced") << 200 * limit << true << false;
        QTest::newRow("exactly the limit") << limit << false << true;
        QTest::newRow("exactly the limit, announced") << limit << true << true;
    }
    void sizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, announced);
        QFETCH(bool, arrives);
        StreamingSite site(size, announced);
        QVERIFY(site.isListening());
        const QString file = target(QStringLiteral("limitado.xml"));
        QVERIFY(gravaArquivo(file, "previous copy"));
        QString error;
        // The fifth argument is the limit in bytes, the same 64 KB as the table's rows.
        QCOMPARE(DownloadArquivo(m_ctx, site.baseUrl() + QStringLiteral("/files/x.xml"), file, &error, 64 * 1024),
                 arrives);
        // Exactly one entry, the target itself: success replaces it and failure keeps it, and
        // neither leaves a partial file.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("limitado.xml*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("limitado.xml")});
        if (arrives) {
            // The sending server fills its body with 'x', so a correct download is size copies of
            // that byte.
            QCOMPARE(leArquivo(file), QByteArray(size, 'x'));
            return;
        }
        QVERIFY2(error.contains(QLatin1String("limite de 64 KB")), qPrintable(error));
        QCOMPARE(leArquivo(file), QByteArray("previous copy"));
        // The server was stopped by the client, not by its own bound.
        QVERIFY2(site.bytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(site.bytesSent())));
    }

    // A download that has not finished within its time fails as a time-out, whether no byte comes for the time limit
    // or bytes trickle in all along (each one progress, so only the deadline from the start stops it): one message,
    // and the earlier copy stays.
    void timeOut_data() {
        // Milliseconds the server waits between single bytes of the body.
        QTest::addColumn<int>("intervalMs"); // between the body's bytes
        QTest::newRow("bytes trickle in all along") << 200;
        // Ten minutes, far past the one-second limit, so no body byte ever arrives.
        QTest::newRow("no byte after the headers") << 10 * 60 * 1000;
    }
    void timeOut() {
        QFETCH(int, intervalMs);
        // One second. The trickle row would take 8 seconds, so only an overall deadline, not an
        // idle timer, can stop it in time.
        setConfig(QStringLiteral("TempoLimite"), QStringLiteral("1"));
        StreamingSite site(40); // forty bytes: eight seconds at the trickle
        QVERIFY(site.isListening());
        site.setTrickle(intervalMs);
        const QString url = site.baseUrl() + QStringLiteral("/files/lento.xml");
        const QString file = target(QStringLiteral("lento.xml"));
        QVERIFY(gravaArquivo(file, "previous copy"));
        QString error;
        FalhaDownload falha = FalhaDownload::Nenhuma;
        // LimiteArquivoDoSite is the normal site size limit. The last argument receives the
        // failure kind, so the test can tell a time-out from other errors.
        QVERIFY(!DownloadArquivo(m_ctx, url, file, &error, LimiteArquivoDoSite, 0, &falha));
        // The whole message is compared so that both rows yield the same single sentence, with
        // nothing appended from the network layer.
        QCOMPARE(error, QStringLiteral("O download de \"%1\" foi interrompido: o tempo limite para este download se "
                                       "esgotou.")
                            .arg(url));
        QCOMPARE(falha, FalhaDownload::TempoEsgotado);
        QCOMPARE(leArquivo(file), QByteArray("previous copy"));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("lento.xml*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("lento.xml")});
    }

    // A compressed answer that inflates to gigabytes fails on its content as soon as the network layer refuses it,
    // instead of waiting for the time limit (the default minute); the earlier copy stays.
    void compressedBomb() {
        StreamingSite site;
        QVERIFY(site.isListening());
        // 4096 MB once inflated, that is 4 GB, while the compressed stream is only a few
        // megabytes.
        const QByteArray bomba = bombaGzip(4096);
        QVERIFY(!bomba.isEmpty());
        site.setBody(QStringLiteral("/files/bomba.xml"), bomba, "Content-Encoding: gzip\r\n");
        const QString file = target(QStringLiteral("bomba.xml"));
        QVERIFY(gravaArquivo(file, "previous copy"));
        QString error;
        FalhaDownload falha = FalhaDownload::Nenhuma;
        QVERIFY(!DownloadArquivo(m_ctx, site.baseUrl() + QStringLiteral("/files/bomba.xml"), file, &error,
                                 LimiteArquivoDoSite, 0, &falha));
        // Either outcome counts, because the network layer may refuse the stream first or the size
        // limit may trip first.
        QVERIFY2(falha == FalhaDownload::Outra || falha == FalhaDownload::Limite, qPrintable(error));
        // The user reads why, in the program's language.
        QVERIFY2(error.contains(QStringLiteral("conteúdo compactado (gzip)")) ||
                     error.contains(QStringLiteral("passa do limite")),
                 qPrintable(error));
        // The earlier copy survives whichever of the two failures occurred.
        QCOMPARE(leArquivo(file), QByteArray("previous copy"));
    }

    // A local file past the limit is not copied either.
    void localFileOverTheLimit() {
        const QString file = target(QStringLiteral("local_limitado.exe"));
        QVERIFY(gravaArquivo(file, "previous copy"));
        QString error;
        // The 3 MB binary against a 1 MB limit; the copy must be refused before it replaces the
        // target.
        QVERIFY(!DownloadArquivo(m_ctx, QUrl::fromLocalFile(m_served.filePath("instalador.exe")).toString(), file,
                                 &error, 1024 * 1024));
        QVERIFY2(error.contains(QLatin1String("limite de 1 MB")), qPrintable(error));
        QCOMPARE(leArquivo(file), QByteArray("previous copy"));
    }

    // A disk that fills up during a download gives the system's reason (EFBIG where a file size limit stands for the
    // full disk), never "Unknown error", and the earlier copy stays.
    void fullDiskSaysWhy_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("http") << QStringLiteral("http");
        QTest::newRow("local file") << QStringLiteral("file");
    }
    void fullDiskSaysWhy() {
        QFETCH(QString, source);
        // The same 3 MB binary, fetched over HTTP or copied from a local file.
        const QString url = source == QLatin1String("http")
                                ? base() + QStringLiteral("/files/instalador.exe")
                                : QUrl::fromLocalFile(m_served.filePath("instalador.exe")).toString();
        const QString file = target(QStringLiteral("disco_cheio.exe"));
        QVERIFY(gravaArquivo(file, "previous copy"));
        QString error;
        bool ok = true;
        {
            // The inner block lifts the process's file size cap right after the download, so the
            // reads and checks below run uncapped. The 3 MB binary passes the 1 MB cap partway
            // through writing.
            FileSizeLimit limit(1024 * 1024);
            QVERIFY(limit.active());
            ok = DownloadArquivo(m_ctx, url, file, &error);
        }
        QVERIFY(!ok);
        QVERIFY2(error.contains(QLatin1String("disco_cheio.exe")), qPrintable(error));
        // "large" comes from the system's text for the file-too-large error that the cap provokes.
        QVERIFY2(error.contains(QLatin1String("large")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("Unknown error")), qPrintable(error));
        QCOMPARE(leArquivo(file), QByteArray("previous copy"));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("disco_cheio.exe*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("disco_cheio.exe")});
    }

    void limitText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // The site limit is expected to print as "8 MB".
        QTest::newRow("megabytes") << LimiteArquivoDoSite << QStringLiteral("8 MB");
        QTest::newRow("kilobytes") << qint64(64 * 1024) << QStringLiteral("64 KB");
        // 1000 is below 1024, so it stays in bytes rather than becoming a fraction of a kilobyte.
        QTest::newRow("bytes") << qint64(1000) << QStringLiteral("1000 bytes");
    }
    void limitText() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(TextoLimite(bytes), text);
    }

    void unwritableTarget() {
        QString error;
        // The sem_pasta folder does not exist, so opening the target fails, and the message must
        // name the file.
        QVERIFY(!DownloadArquivo(m_ctx, base() + QStringLiteral("/files/kvt_qz_leiautes.xml"),
                                 target(QStringLiteral("sem_pasta/x.xml")), &error));
        QVERIFY(error.contains(QLatin1String("x.xml")));
    }

    void siteAddress() {
        // With no settings, the main site defaults to the file URL of the program folder's site
        // subfolder.
        QFile::remove(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
        QCOMPARE(EnderecoSitePrincipal(m_ctx),
                 QUrl::fromLocalFile(m_ctx.DirCorrente + QStringLiteral("site")).toString());
        // Trailing slashes are added on purpose; the expected result shows they are all stripped.
        setConfig(QStringLiteral("SitePrincipal"), base() + QStringLiteral("//"));
        QCOMPARE(EnderecoSitePrincipal(m_ctx), base());
        QFile::remove(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
    }

    // The second site, the help desk and the legislation site are settings of their own; unset, they are the
    // main site (the stand-in serves every page).
    void otherSiteAddresses_data() {
        QTest::addColumn<QString>("chave");
        QTest::addColumn<int>("site");
        QTest::newRow("second site") << "SiteSecundario" << 0;
        QTest::newRow("help desk") << "SiteAtendimento" << 1;
        QTest::newRow("legislation") << "SiteLegislacao" << 2;
    }
    void otherSiteAddresses() {
        QFETCH(QString, chave);
        QFETCH(int, site);
        // Picks the address function for this row, so the same steps run for each of the three
        // sites.
        const auto endereco = [this, site] {
            return site == 0   ? EnderecoSiteSecundario(m_ctx)
                   : site == 1 ? EnderecoSiteAtendimento(m_ctx)
                               : EnderecoSiteLegislacao(m_ctx);
        };
        QFile::remove(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
        // Unset, each site follows the main site's default.
        QCOMPARE(endereco(), EnderecoSitePrincipal(m_ctx));
        setConfig(QStringLiteral("SitePrincipal"), base());
        // Still unset itself, it follows a configured main site.
        QCOMPARE(endereco(), base());
        setConfig(chave, QStringLiteral("https://outro.exemplo/"));
        // Its own setting wins, with the trailing slash stripped, and the main site stays
        // unchanged.
        QCOMPARE(endereco(), QStringLiteral("https://outro.exemplo"));
        QCOMPARE(EnderecoSitePrincipal(m_ctx), base());
        QFile::remove(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
    }

    void connectionState_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("online");
        QTest::newRow("loopback site answers") << QStringLiteral("server") << true;
        QTest::newRow("nobody listens") << QStringLiteral("closed") << false;
        QTest::newRow("shipped folder present") << QStringLiteral("folder") << true;
        QTest::newRow("shipped folder absent") << QStringLiteral("nofolder") << false;
        QTest::newRow("unsupported scheme") << QStringLiteral("ftp://127.0.0.1") << false;
    }
    void connectionState() {
        QFETCH(QString, address);
        QFETCH(bool, online);
        // Row keywords become real addresses: the shared server, a closed loopback port, the
        // served folder as a file URL, or a missing folder. The ftp row is used as is.
        if (address == QLatin1String("server"))
            address = base();
        else if (address == QLatin1String("closed"))
            address = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackSite::closedPort());
        else if (address == QLatin1String("folder"))
            address = QUrl::fromLocalFile(m_served.path()).toString();
        else if (address == QLatin1String("nofolder"))
            address = QUrl::fromLocalFile(m_served.filePath("nao_existe")).toString();
        setConfig(QStringLiteral("SitePrincipal"), address);
        // The blocking check first, then the asynchronous one, which must give the same answer.
        QCOMPARE(ConexaoInterNetOk(m_ctx), online);
        // The check that does not wait gives the same answer, once.
        ConnectionCheck check;
        QSignalSpy answers(&check, &ConnectionCheck::finished);
        QVERIFY(check.start(m_ctx));
        // QTRY_COMPARE spins the event loop until the count matches or its default timeout passes,
        // so an extra late signal would still fail the later checks.
        QTRY_COMPARE(answers.count(), 1);
        // The finished signal's first argument is the online result.
        QCOMPARE(answers.first().first().toBool(), online);
        QVERIFY(!check.isPending());
        QFile::remove(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
    }

    // A site that takes the connection and never answers: start() returns before any answer, a second start() while
    // the check is pending sends nothing, and the check answers "offline" once its deadline (here TempoLimite, 1 s,
    // shorter than its own) has passed.
    void connectionCheckOfASilentSite() {
        SilentSite silent;
        QVERIFY(silent.isListening());
        setConfig(QStringLiteral("SitePrincipal"), silent.baseUrl());
        setConfig(QStringLiteral("TempoLimite"), QStringLiteral("1"));
        ConnectionCheck check;
        QSignalSpy answers(&check, &ConnectionCheck::finished);
        // start() reports true when it sends a request and returns at once; nothing has answered
        // yet.
        QVERIFY(check.start(m_ctx));
        QCOMPARE(answers.count(), 0);
        QVERIFY(check.isPending());
        // Waits until the silent server has really received the request, so the second start()
        // below happens while the check is pending.
        QTRY_COMPARE(silent.requests(), 1);
        // Refused while pending; the request count staying at 1 afterwards shows nothing was sent.
        QVERIFY(!check.start(m_ctx));
        // The 5 s wait leaves room beyond the one-second TempoLimite set above.
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 5000);
        QCOMPARE(answers.first().first().toBool(), false);
        QVERIFY(!check.isPending());
        QCOMPARE(silent.requests(), 1);
        // The next check asks again.
        QVERIFY(check.start(m_ctx));
        QTRY_COMPARE(silent.requests(), 2);
    }

    // TempoLimite in seconds, bounded to a day; what is not a positive whole number gives the default. A long limit,
    // such as one written to mean "no limit", still lets downloads and the connection check run.
    void timeoutSetting_data() {
        // A null string means the setting is not written at all; cleanup has already removed the
        // file.
        QTest::addColumn<QString>("valor"); // null: unset
        QTest::addColumn<int>("ms");
        QTest::newRow("unset") << QString() << 60000;
        QTest::newRow("0") << QStringLiteral("0") << 60000;
        QTest::newRow("negative") << QStringLiteral("-5") << 60000;
        QTest::newRow("5") << QStringLiteral("5") << 5000;
        QTest::newRow("60") << QStringLiteral("60") << 60000;
        QTest::newRow("a day") << QStringLiteral("86400") << 86400000;
        // 2,147,484 seconds is 2,147,484,000 ms, just past the largest int (2,147,483,647), so the
        // cap to a day must apply before milliseconds are computed in int.
        QTest::newRow("2147484") << QStringLiteral("2147484") << 86400000;
        QTest::newRow("3000000") << QStringLiteral("3000000") << 86400000;
        // Too large even for 64-bit parsing; it is capped to a day rather than falling back to the
        // default.
        QTest::newRow("past 64 bits") << QStringLiteral("99999999999999999999999") << 86400000;
        QTest::newRow("text") << QStringLiteral("sessenta") << 60000;
        // A decimal comma is not a whole number, so the default applies.
        QTest::newRow("decimal") << QStringLiteral("1,5") << 60000;
    }
    void timeoutSetting() {
        QFETCH(QString, valor);
        QFETCH(int, ms);
        if (!valor.isNull())
            setConfig(QStringLiteral("TempoLimite"), valor);
        QCOMPARE(TempoLimiteRede(m_ctx), ms);
        // The parser is also called directly with a 60-second default, and must agree with what is
        // read from the configuration.
        QCOMPARE(TempoLimiteEmMs(valor, 60), ms);
        const QString file = target(QStringLiteral("tempo.xml"));
        QFile::remove(file);
        QString error;
        // Whatever the limit, the download must still start and finish; a long limit must not
        // break the timer.
        QVERIFY2(DownloadArquivo(m_ctx, base() + QStringLiteral("/files/kvt_qz_leiautes.xml"), file, &error),
                 qPrintable(error));
        setConfig(QStringLiteral("SitePrincipal"), base());
        QVERIFY(ConexaoInterNetOk(m_ctx));
    }

    // The shipped site in a program folder whose path holds characters that an address must encode (or that look
    // like an encoding): the catalog and the version parameters load, and the addresses derived from the main one
    // lead into that folder. So does an address configured with a blank, as a user types it.
    void shippedSiteInAnyProgramFolder_data() {
        QTest::addColumn<QString>("pasta");
        QTest::addColumn<QString>("configurado"); // "": the default; "file", "http": typed with the folder as it is
        QTest::newRow("blank") << QStringLiteral("Meus Programas") << QString();
        QTest::newRow("#") << QStringLiteral("KVT#2") << QString();
        QTest::newRow("%") << QStringLiteral("100%") << QString();
        QTest::newRow("%20") << QStringLiteral("a%20b") << QString();
        QTest::newRow("'") << QStringLiteral("D'Avila") << QString();
        QTest::newRow("\"") << QStringLiteral("\"KVT\"") << QString();
        QTest::newRow("$") << QStringLiteral("$KVT") << QString();
        QTest::newRow("accent") << QStringLiteral("Orçamentos Públicos") << QString();
        QTest::newRow("configured file: with a blank") << QStringLiteral("Meus Programas") << QStringLiteral("file");
        QTest::newRow("configured http with a blank") << QStringLiteral("Meus Programas") << QStringLiteral("http");
    }
    void shippedSiteInAnyProgramFolder() {
        QFETCH(QString, pasta);
        QFETCH(QString, configurado);
        QTemporaryDir raiz;
        QVERIFY(raiz.isValid());
        // The odd folder name sits above KVT/, so every address built from the program folder has
        // to carry it correctly encoded.
        const QString programa = raiz.path() + QLatin1Char('/') + pasta + QStringLiteral("/KVT/");
        const QString arquivos = QStringLiteral("site/empresas/sistemas/orvelim/files/");
        QVERIFY(QDir().mkpath(programa + arquivos));
        // Copies the three XML files the start-up and version check read, from the source tree
        // into the program folder's site tree.
        for (const char* nome : {"kvt_qz_leiautes.xml", "kvt_qz_parametros.xml", "kvt_qz_mensagemRotativa.xml"})
            QVERIFY(QFile::copy(QStringLiteral(KVT_SOURCE_DIR "/standins/") + arquivos + QLatin1String(nome),
                                programa + arquivos + QLatin1String(nome)));
        Context ctx;
        // Collects any message the code would show the user; it must stay empty.
        ScriptedUserPort usuario(ctx);
        // Constructing the data module with the program folder sets the context's DirCorrente,
        // which is checked next.
        Tdm dm(ctx, programa);
        QCOMPARE(ctx.DirCorrente, programa);
        // Serves raiz over HTTP, so an http address reaches the program folder through the odd
        // folder name.
        LoopbackSite site(raiz.path());
        QVERIFY(site.isListening());
        if (configurado == QLatin1String("file"))
            QVERIFY(ctx.CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"),
                                            QStringLiteral("file://") + programa + QStringLiteral("site")));
        else if (configurado == QLatin1String("http"))
            QVERIFY(ctx.CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"),
                                            site.baseUrl() + QLatin1Char('/') + pasta + QStringLiteral("/KVT/site")));

        QVERIFY(ConexaoInterNetOk(ctx));
        QString erro;
        CarregaLeiautes(ctx, true, QStringLiteral("--"), &erro); // the start-up's load: its result is always false
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        // Tag 1 on the layout document, together with a non-empty segment list, is what shows the
        // catalog actually loaded.
        QCOMPARE(ctx.DocXmlLeiautes.Tag, 1);
        QVERIFY(!ctx.ListaSegmentos.isEmpty());

        TOpcoesVersao opcoes;
        opcoes.nomeExecutavel = QStringLiteral("KVT_QZ");
        opcoes.versaoEmUso = QStringLiteral("01.01.00.08");
        // The version in use is given so that the check finds nothing newer and returns
        // VersaoSemNovidade.
        const TResultadoVersao r = AtualizaVersaoAplicativo(ctx, QLatin1String(ArquivoParametrosVersao), opcoes);
        // ErroSocket collects network errors from the version check; it must stay empty.
        QVERIFY2(ctx.ErroSocket.isEmpty(), qPrintable(ctx.ErroSocket));
        QVERIFY(r.executou);
        QCOMPARE(r.codigo, qint16(VersaoSemNovidade));
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join(QStringLiteral("\n---\n"))));

        // The help desk and legislation addresses derive from the main one and reach the same folder.
        if (configurado.isEmpty()) {
            // Converting the derived address plus a file name back to a local path must land in
            // the program folder's site tree, odd characters and all.
            for (const QString& endereco : {EnderecoSiteAtendimento(ctx), EnderecoSiteLegislacao(ctx)})
                QCOMPARE(QUrl(endereco + QStringLiteral("/empresas/x.pdf")).toLocalFile(),
                         programa + QStringLiteral("site/empresas/x.pdf"));
        }
        // Shows the http-configured address really went over the network, with the folder name
        // decoded to its plain form in the request path.
        if (configurado == QLatin1String("http"))
            QVERIFY(site.requests().contains(QLatin1Char('/') + pasta +
                                             QStringLiteral("/KVT/site/empresas/sistemas/orvelim/files/"
                                                            "kvt_qz_leiautes.xml")));
    }
};

// Runs the tests with a core application and no GUI. Its event loop drives the servers, downloads
// and checks.
QTEST_GUILESS_MAIN(TestRede)
#include "TestRede.moc"
