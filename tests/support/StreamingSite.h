#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A site on 127.0.0.1 that answers a GET or POST with 200 and a body streamed as fast as the client takes it, as a
// broken or hostile server would: `size` bytes, or without end when `size` is negative. The body carries no
// Content-Length (the connection's end closes it) unless `announceLength` is set and the size is known. A HEAD gets
// the status line alone, so that a connection probe sees the site online. An endless body stops anyway after `cap`
// bytes, so that a test whose download does not stop by itself ends with a file too large instead of never. A site
// that trickles sends its headers at once and then one body byte every `trickleMs` (setTrickle). The server runs on
// the test's event loop, which a synchronous download in the same thread spins.
//
//   StreamingSite site;                       // without end
//   QVERIFY(site.isListening());
//   ... DownloadArquivo(ctx, site.baseUrl() + "/x.xml", file, &error) ...
class StreamingSite : public QObject {
public:
    explicit StreamingSite(qint64 size = -1, bool announceLength = false, qint64 cap = 64 * 1024 * 1024);
    ~StreamingSite() override;

    bool isListening() const { return m_port != 0; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    QString baseUrl() const;
    // `path` (as requested, compared after QDir::cleanPath) answers 200 with `body` and its length instead, and with
    // the header lines `headers` (each ending in CR LF), e.g. "Content-Encoding: gzip\r\n".
    void setBody(const QString& path, const QByteArray& body, const QByteArray& headers = {});
    // The streamed bodies (not those of setBody) come one byte every `intervalMs` from now on; 0 streams them fast.
    void setTrickle(int intervalMs) { m_trickleMs = intervalMs; }
    // Body bytes handed to the system so far, over every connection.
    qint64 bytesSent() const { return m_sent; }

private:
    void answer(QTcpSocket* socket);
    void fill(QTcpSocket* socket);
    void trickle(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    qint64 m_size;
    bool m_announceLength;
    qint64 m_cap;
    quint16 m_port = 0;
    qint64 m_sent = 0;
    int m_trickleMs = 0;
    QByteArray m_chunk;
    struct Body {
        QByteArray bytes;
        QByteArray headers;
    };
    QHash<QString, Body> m_bodies;
};
