#include "ForaDaJanela.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <thread>

void ForaDaJanela(const std::function<void()>& trabalho) {
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        trabalho();
        return;
    }
    QEventLoop espera;
    std::jthread executor([&] {
        trabalho();
        QMetaObject::invokeMethod(&espera, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The loop also ends when the application is quitting: the work is then waited for here (the thread is joined),
    // as it must end before what it uses goes.
    espera.exec(QEventLoop::ExcludeUserInputEvents);
}
