/*
 * FailDevice stands in for a device that gives out after a byte budget. saveThroughFailDevice and
 * failPart put it in front of a real file, so the writer under test meets the failure midway.
 */
#include "FailDevice.h"

#include <QSaveFile>

#include <cstring>

FailDevice::FailDevice(qint64 failAfter, QIODevice* target, QObject* parent)
    : QIODevice(parent), m_failAfter(failAfter), m_target(target) {}

qint64 FailDevice::readData(char* data, qint64 maxSize) {
    const qint64 at = pos();
    // End of data is checked before the limit, so contents shorter than failAfter read to the end
    // without failing.
    if (at >= m_data.size())
        return 0;
    if (at >= m_failAfter) {
        m_failed = true;
        setErrorString(QStringLiteral("Input/output error"));
        return -1;
    }
    // For example, with 10 bytes of data, failAfter 4 and a read of 100 at 0, n = min(100, min(10,
    // 4) - 0) = 4. The next read starts at 4 and fails.
    const qint64 n = qMin(maxSize, qMin(qint64(m_data.size()), m_failAfter) - at);
    std::memcpy(data, m_data.constData() + at, size_t(n));
    return n;
}

qint64 FailDevice::writeData(const char* data, qint64 size) {
    // For example, with failAfter 5, 3 bytes already written and a write of 4, fits is 2.
    // m_written becomes 5 and the call returns -1.
    const qint64 fits = qMax<qint64>(0, qMin(size, m_failAfter - m_written));
    if (fits > 0) {
        if (m_target) {
            if (m_target->write(data, fits) != fits)
                return -1;
        } else {
            m_data.append(data, fits);
        }
        m_written += fits;
    }
    if (fits < size) {
        m_failed = true;
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
    return size;
}

bool saveThroughFailDevice(const QString& path, qint64 failAfter, const DeviceWriter& write, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    FailDevice device(failAfter, &file);
    device.open(QIODevice::WriteOnly);
    return saveThrough(file, device, write, error);
}

// holder is captured by reference and must outlive the returned wrap. A new FailDevice replaces it
// each time the chosen part comes up.
PairDeviceWrap failPart(int part, qint64 failAfter, std::unique_ptr<FailDevice>& holder) {
    return [part, failAfter, &holder](int p, QIODevice& file) -> QIODevice* {
        if (p != part)
            return &file;
        holder = std::make_unique<FailDevice>(failAfter, &file);
        holder->open(QIODevice::WriteOnly);
        return holder.get();
    };
}
