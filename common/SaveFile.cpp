#include "SaveFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

// The device's reason, or the system's when the device has none of its own (a failed flush leaves "Unknown error").
QString reasonOf(const QString& text, int systemError) {
    if (!text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    return systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError)) : text;
}

} // namespace

bool SaveFile::write(const QString& path, const std::function<bool(QIODevice&, QString&)>& fill, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    QString reason;
    errno = 0;
    if (!fill(file, reason)) {
        error = reasonOf(reason.isEmpty() ? file.errorString() : reason, errno);
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = reasonOf(file.errorString(), errno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = reasonOf(file.errorString(), errno);
        return false;
    }
    return true;
}
