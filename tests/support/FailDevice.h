#pragma once

#include "AtomicWrite.h"

#include <QByteArray>
#include <QIODevice>

#include <memory>

// A device that fails part way, as a full disk or a broken medium does: it takes the first `failAfter` bytes written
// (into its own buffer, or passed on to `target`) and refuses every write from there on; reads give the first
// `failAfter` bytes of its contents and then fail. A write that crosses the limit keeps the bytes that fit and fails.
class FailDevice : public QIODevice {
    Q_OBJECT
public:
    explicit FailDevice(qint64 failAfter, QIODevice* target = nullptr, QObject* parent = nullptr);

    // What reads give (up to the limit); what writes kept when there is no target.
    void setData(const QByteArray& data) { m_data = data; }
    QByteArray data() const { return m_data; }
    qint64 bytesWritten() const { return m_written; } // bytes taken by writes
    bool failed() const { return m_failed; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    qint64 m_failAfter;
    QIODevice* m_target;
    QByteArray m_data;
    qint64 m_written = 0;
    bool m_failed = false;
};

// Saves `path` through saveThrough with a FailDevice of `failAfter` bytes in front of its QSaveFile: what a writer
// does when the disk gives out midway. The result and `error` are saveThrough's.
bool saveThroughFailDevice(const QString& path, qint64 failAfter, const DeviceWriter& write, QString* error);

// For savePair: part `part` (0 or 1) goes through a FailDevice of `failAfter` bytes, kept in `holder`; the other
// part is written straight.
PairDeviceWrap failPart(int part, qint64 failAfter, std::unique_ptr<FailDevice>& holder);
