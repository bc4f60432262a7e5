/*
 * Listens on a loopback port the system picks and keeps every accepted socket open. It counts each
 * complete request header and never writes a byte back.
 */
#include "SilentSite.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

SilentSite::SilentSite() : m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // Sockets are kept and never closed, so each client's connection stays open and
            // waiting.
            m_connections.append(socket);
            // The buffer is per connection and shared with the lambda, so a header split over
            // several reads is joined before it is counted.
            auto pending = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
                *pending += socket->readAll();
                // A HEAD or GET carries no body: each blank line ends one request.
                for (qsizetype end = pending->indexOf("\r\n\r\n"); end >= 0; end = pending->indexOf("\r\n\r\n")) {
                    ++m_requests;
                    // Each complete header is cut off the front. Two requests in one read count as
                    // 2, and a half header waits for the rest.
                    pending->remove(0, end + 4);
                }
            });
        }
    });
    // Port 0 lets the system choose. If listening fails, `m_port` stays 0 and isListening() is
    // false.
    if (m_server->listen(QHostAddress::LocalHost, 0))
        m_port = m_server->serverPort();
}

SilentSite::~SilentSite() = default;

QString SilentSite::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}
