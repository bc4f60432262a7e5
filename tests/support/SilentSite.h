#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A site on 127.0.0.1 that takes every connection and reads every request but never answers, as a server that has
// stopped working while its port stays open. It counts the requests it was sent, so a test sees whether a client
// asked again. The server runs on the test's event loop.
//
//   SilentSite site;
//   QVERIFY(site.isListening());
//   ... site.baseUrl() ...
//   QTRY_COMPARE(site.requests(), 1);
class SilentSite : public QObject {
public:
    SilentSite();
    ~SilentSite() override;

    bool isListening() const { return m_port != 0; }
    // "http://127.0.0.1:<port>", without a trailing "/".
    QString baseUrl() const;
    // Requests whose headers arrived whole so far, over every connection.
    int requests() const { return m_requests; }

private:
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    int m_requests = 0;
    QList<QTcpSocket*> m_connections;
};
