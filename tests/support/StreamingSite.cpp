/*
 * Serves each connection through three steps driven by socket signals. answer() waits for the
 * whole request header, then writes the status and headers. fill() tops up the body on every
 * bytesWritten while less than Queued is waiting. trickle() sends one byte per timer tick instead.
 * Per-socket state lives in dynamic properties: Request gathers header bytes, Remaining holds body
 * bytes left and marks that the answer began, and Trickling turns fill() off for that socket.
 */
#include "StreamingSite.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Each write takes at most this many bytes from `m_chunk`, which is filled with 'x'.
constexpr qint64 Chunk = 64 * 1024;
// Bytes queued in a socket before more are written: enough to keep the loopback busy, little enough to stay small.
constexpr qint64 Queued = 4 * Chunk;
const char* const Remaining = "kvtRemaining"; // body bytes still to send on a socket (-1: without end)
const char* const Request = "kvtRequest";     // what arrived of the request so far
const char* const Trickling = "kvtTrickling"; // the body goes one byte at a time, on a timer

} // namespace

StreamingSite::StreamingSite(qint64 size, bool announceLength, qint64 cap)
    : m_server(new QTcpServer(this)), m_size(size), m_announceLength(announceLength), m_cap(cap), m_chunk(Chunk, 'x') {
    QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { fill(socket); });
        }
    });
    if (m_server->listen(QHostAddress::LocalHost, 0))
        m_port = m_server->serverPort();
}

StreamingSite::~StreamingSite() = default;

QString StreamingSite::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void StreamingSite::setBody(const QString& path, const QByteArray& body, const QByteArray& headers) {
    m_bodies.insert(QDir::cleanPath(path), {body, headers});
}

void StreamingSite::answer(QTcpSocket* socket) {
    // Once the answer has begun, later bytes (such as a POST body) are read and dropped, so they
    // never start a second answer.
    if (socket->property(Remaining).isValid()) {
        socket->readAll(); // a request body that goes on arriving
        return;
    }
    // Header bytes build up across reads until the blank line arrives.
    const QByteArray request = socket->property(Request).toByteArray() + socket->readAll();
    socket->setProperty(Request, request);
    if (!request.contains("\r\n\r\n"))
        return;
    const bool head = request.startsWith("HEAD ");
    // The path is the second space-separated word of the request line. For example, "GET
    // /a/../x.xml HTTP/1.1" gives "/x.xml", matching keys that setBody cleaned the same way.
    const QString path =
        QDir::cleanPath(QString::fromLatin1(request.left(request.indexOf("\r\n")).split(' ').value(1)));
    if (const auto body = m_bodies.constFind(path); body != m_bodies.cend()) {
        // The setBody headers come before Content-Length. A HEAD gets the same length but no body
        // bytes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n" +
                      body->headers + "Content-Length: " + QByteArray::number(body->bytes.size()) + "\r\n\r\n" +
                      (head ? QByteArray() : body->bytes));
        // The whole body is already queued, so nothing is left; fill() then closes the connection
        // once the queue drains.
        socket->setProperty(Remaining, 0);
        fill(socket);
        return;
    }
    QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    // A HEAD announces an empty body so the client stops after the headers. A GET announces its
    // length only when asked to and the size is known.
    if (head)
        header += "Content-Length: 0\r\n";
    else if (m_announceLength && m_size >= 0)
        header += "Content-Length: " + QByteArray::number(m_size) + "\r\n";
    header += "\r\n";
    socket->write(header);
    // A negative size sends `m_cap` bytes instead. With the default 64 MiB cap, that is 1024 full
    // chunks.
    socket->setProperty(Remaining, head ? 0 : (m_size >= 0 ? m_size : m_cap));
    if (m_trickleMs > 0 && !head) {
        socket->setProperty(Trickling, true);
        // The timer is a child of the socket, so it goes away when the socket is deleted after
        // disconnecting.
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, this, [this, socket] { trickle(socket); });
        timer->start(m_trickleMs);
        return;
    }
    fill(socket);
}

void StreamingSite::trickle(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Each tick sends one byte; the tick after the last byte closes the connection.
    const qint64 left = socket->property(Remaining).toLongLong();
    if (left > 0) {
        socket->write(m_chunk.constData(), 1);
        ++m_sent;
        socket->setProperty(Remaining, left - 1);
    } else {
        socket->disconnectFromHost();
    }
}

void StreamingSite::fill(QTcpSocket* socket) {
    const QVariant remaining = socket->property(Remaining);
    // Nothing is sent before the answer began (Remaining not set) or on a connection that is no
    // longer connected.
    if (!remaining.isValid() || socket->state() != QAbstractSocket::ConnectedState ||
        socket->property(Trickling).toBool()) // a trickling answer goes at its own pace
        return;
    qint64 left = remaining.toLongLong();
    // Writes whole chunks until 256 KiB wait in the socket; each bytesWritten calls back here for
    // more. For example, 100000 bytes left go out as 65536 and then 34464.
    while (left > 0 && socket->bytesToWrite() < Queued) {
        const qint64 n = std::min(left, Chunk);
        socket->write(m_chunk.constData(), n);
        left -= n;
        m_sent += n;
    }
    socket->setProperty(Remaining, left);
    // The connection is closed only once every byte has reached the system. Otherwise a later
    // bytesWritten comes back here with nothing left and closes it then.
    if (left == 0 && socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
}
