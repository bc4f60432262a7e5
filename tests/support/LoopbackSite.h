#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class QHttpServer;

// Serves a folder over HTTP on 127.0.0.1 at a free port, as the revenue office's site would: GET of a path below
// the root gives the file's bytes (200), anything else 404. Single paths can be made to answer with an error status
// or with a body of the test's choice. The server runs on the test's event loop, so a synchronous download in the
// same thread (which spins a local loop) is answered.
//
//   LoopbackSite site(QStringLiteral(KVT_SOURCE_DIR "/standins/site"));
//   QVERIFY(site.isListening());
//   site.setStatus("/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml", 500);
//   ... site.baseUrl() + "/empresas/..." ...
class LoopbackSite {
public:
    explicit LoopbackSite(const QString& rootFolder = {});
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    QString baseUrl() const;

    // The folder whose files are served; an empty root serves no files (only the custom answers).
    void setRoot(const QString& rootFolder) { m_root = rootFolder; }
    // `path` (as requested, e.g. "/a/b.xml") answers with `status` and a short HTML error page.
    void setStatus(const QString& path, int status);
    // `path` answers 200 with `body` (or `status` with `body`).
    void setBody(const QString& path, const QByteArray& body, int status = 200);
    // Removes the custom answer of `path`, or of every path.
    void clearOverride(const QString& path);
    void clearOverrides();

    // Paths requested so far, in order (query strings left out).
    QStringList requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // A port on 127.0.0.1 where nothing listens (bound once, then released), for refused-connection tests.
    static quint16 closedPort();

private:
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    std::unique_ptr<QHttpServer> m_server;
    QString m_root;
    quint16 m_port = 0;
    QHash<QString, Answer> m_overrides;
    QStringList m_requests;
};
