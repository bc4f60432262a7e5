/*
 * Runs a QHttpServer whose only handler is the missing-route one, so every request goes through a
 * single lambda. That lambda records the raw path and answers from the override table, keyed by
 * normalised path. Otherwise it serves a file below the root for a GET, and in any other case it
 * returns the 404 page. setStatus, setBody and the clear methods edit that table between requests.
 * closedPort finds a free port by binding it and then releasing it.
 */
#include "LoopbackSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>

namespace {

QString normalise(const QString& path) {
    // An empty path becomes "/", and cleanPath folds "." and "..": "a/../b" becomes "b", then
    // "/b", so both requests share one key.
    QString p = QDir::cleanPath(path.isEmpty() ? QStringLiteral("/") : path);
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return p;
}

QByteArray errorPage(int status) {
    return QStringLiteral("<html><head><title>%1</title></head><body><h1>Erro %1</h1></body></html>")
        .arg(status)
        .toLatin1();
}

} // namespace

LoopbackSite::LoopbackSite(const QString& rootFolder) : m_server(std::make_unique<QHttpServer>()), m_root(rootFolder) {
    m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        const QString path = normalise(request.url().path());
        // The raw path is recorded, not the normalised one.
        m_requests.append(request.url().path());

        const auto override = m_overrides.constFind(path);
        if (override != m_overrides.cend()) {
            responder.write(override->body, "text/html",
                            static_cast<QHttpServerResponder::StatusCode>(override->status));
            return;
        }

        if (!m_root.isEmpty() && request.method() == QHttpServerRequest::Method::Get) {
            const QString root = QFileInfo(m_root).canonicalFilePath();
            const QFileInfo file(m_root + path);
            // Canonical paths resolve links and "..", so the prefix test compares real locations.
            // The "/" appended to the root keeps a sibling folder such as root + "x" from
            // matching.
            const QString canonical = file.canonicalFilePath();
            // Only regular files below the root; "..", links out of it and folders are not found.
            if (!root.isEmpty() && file.isFile() && canonical.startsWith(root + QLatin1Char('/'))) {
                QFile f(canonical);
                if (f.open(QIODevice::ReadOnly)) {
                    responder.write(f.readAll(), "application/octet-stream", QHttpServerResponder::StatusCode::Ok);
                    return;
                }
            }
        }
        responder.write(errorPage(404), "text/html", QHttpServerResponder::StatusCode::NotFound);
    });
    // Port 0 lets the system choose a port; listen returns 0 on failure, which isListening
    // reports.
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
}

LoopbackSite::~LoopbackSite() = default;

QString LoopbackSite::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LoopbackSite::setStatus(const QString& path, int status) {
    m_overrides.insert(normalise(path), Answer{status, errorPage(status)});
}

void LoopbackSite::setBody(const QString& path, const QByteArray& body, int status) {
    m_overrides.insert(normalise(path), Answer{status, body});
}

void LoopbackSite::clearOverride(const QString& path) {
    m_overrides.remove(normalise(path));
}

void LoopbackSite::clearOverrides() {
    m_overrides.clear();
}

quint16 LoopbackSite::closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
