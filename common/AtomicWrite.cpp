/*
 * Writes files so that a target is either replaced whole or left as it was, by three routes.
 * Single files go through QSaveFile: saveFile and saveThrough call commitThrough, which runs the
 * writer, checks the flush and then commits. A pair is written in full under its pending names and
 * synced, and only then moved into place, with the first file's earlier copy set aside so that
 * recoverPair can settle a run killed between renames. An export writes a locked, randomly named
 * copy, syncs it and renames it over the target, after removing unlocked leftovers. writeFailure
 * builds every failure text.
 */
#include "AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/file.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

// The folder a file device writes into, for its free space.
QString folderOf(const QIODevice& device) {
    // Only a file device has a path; any other device gives an empty folder, and writeFailure then
    // skips the disk-space test.
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? QFileInfo(file->fileName()).absolutePath() : QString();
}

} // namespace

QString writeFailure(const QIODevice& device) {
    // The device's own text comes first, and errno is read only when that text is empty or Qt's
    // generic one, so a caller must leave errno as the failed call set it.
    QString reason = device.errorString();
    // A failed flush leaves "Unknown error": the system's own reason, when it has one, says more.
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QString();
    const QString folder = folderOf(device);
    if (!folder.isEmpty()) {
        const QStorageInfo storage(folder);
        // A write refused with room to spare has another cause; with (almost) none, the full disk is the reason,
        // whatever text the device kept.
        if (storage.isValid() && storage.bytesAvailable() < 64 * 1024) {
            // Below 64 KiB free the space becomes the reason: with 12000 bytes free on "/", the
            // text reads "espaço insuficiente em disco (12000 bytes livres em /)", placed after
            // any device reason and a "; ".
            const QString space = QStringLiteral("espaço insuficiente em disco (%1 bytes livres em %2)")
                                      .arg(storage.bytesAvailable())
                                      .arg(QDir::toNativeSeparators(storage.rootPath()));
            return reason.isEmpty() ? space : reason + QStringLiteral("; ") + space;
        }
    }
    // With no device text, no errno and no full disk, a fixed sentence is returned, so the
    // caller's message always carries a reason.
    return reason.isEmpty() ? QStringLiteral("erro de gravação não identificado pelo sistema") : reason;
}

void startWriteback(QIODevice& device) {
#ifdef Q_OS_LINUX
    // An offset of 0 and a length of 0 ask the kernel to start writing back the whole file without
    // waiting; a device with no open handle is left alone.
    if (const auto* file = qobject_cast<const QFileDevice*>(&device); file && file->handle() >= 0)
        ::sync_file_range(file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(device);
#endif
}

bool writeAll(QIODevice& device, QByteArrayView bytes, QString* error) {
    qsizetype done = 0;
    // The loop is there because write may take fewer bytes than asked: 10000 bytes taken as 8192
    // and then 1808 finish in two calls.
    while (done < bytes.size()) {
        const qint64 n = device.write(bytes.data() + done, bytes.size() - done);
        // A return of zero also counts as failure, so a device that stops taking bytes cannot keep
        // the loop spinning.
        if (n <= 0) {
            if (error)
                *error = writeFailure(device);
            return false;
        }
        done += n;
    }
    return true;
}

bool commitThrough(QSaveFile& file, QIODevice& device, const DeviceWriter& write, QString* reason) {
    // Every failure cancels the QSaveFile, which discards its temporary file so that the target
    // keeps its earlier content.
    const auto fail = [&](const QString& why) {
        file.cancelWriting();
        if (reason)
            *reason = why;
        return false;
    };
    // A file or device that is already open is used as it was handed over; only a closed one is
    // opened, for writing only. A wrapping device is opened only when it is not the save file
    // itself.
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (&device != &file && !device.isOpen() && !device.open(QIODevice::WriteOnly))
        return fail(device.errorString());
    QString why;
    // errno is cleared before the writer runs, so any errno seen afterwards comes from this write
    // and not from an earlier call.
    errno = 0;
    if (!write(device, &why)) {
        // errno is saved at once and restored before writeFailure, so that function reads the
        // system reason for the writer's failure.
        const int systemError = errno;
        // The writer's own reason wins unless it is empty or Qt's generic "Unknown error".
        if (!why.isEmpty() && why != QLatin1String("Unknown error"))
            return fail(why);
        errno = systemError;
        return fail(writeFailure(device));
    }
    // The last bytes may still sit in the buffer: a flush that cannot place them must stop the commit.
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(writeFailure(file));
    // commit renames the temporary file over the target; a failure here also goes through
    // writeFailure for the disk-space check.
    if (!file.commit())
        return fail(writeFailure(file));
    return true;
}

// Wraps the bare reason from commitThrough in the user-facing sentence, with the path in native
// separators.
bool saveThrough(QSaveFile& file, QIODevice& device, const DeviceWriter& write, QString* error) {
    QString reason;
    if (commitThrough(file, device, write, &reason))
        return true;
    if (error)
        *error = QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                     .arg(QDir::toNativeSeparators(file.fileName()), reason);
    return false;
}

bool saveFile(const QString& path, const DeviceWriter& write, QString* error) {
    QSaveFile file(path);
    // The QSaveFile is both the file that is committed and the device the writer fills.
    return saveThrough(file, file, write, error);
}

bool saveBytes(const QString& path, QByteArrayView bytes, QString* error) {
    // The lambda captures a view, not the bytes; the view stays valid because saveFile finishes
    // before saveBytes returns.
    return saveFile(
        path, [bytes](QIODevice& device, QString* e) { return writeAll(device, bytes, e); }, error);
}

// These suffixes are fixed because recoverPair finds a half-done pair only by these exact names;
// changing them would strand the files of an earlier run.
QString pairPendingName(const QString& path) {
    return path + QStringLiteral(".novo");
}

QString pairPreviousName(const QString& path) {
    return path + QStringLiteral(".anterior");
}

namespace {

// Replaces `to` by `from` in one step (the target, when it exists, is never missing in between).
bool replaceFile(const QString& from, const QString& to) {
    // POSIX rename replaces an existing target in one step on the same file system, whereas
    // QFile::rename refuses an existing target.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Writes one pending file whole and puts it on disk; false with the reason.
bool writePending(const QString& path, int part, const DeviceWriter& write, const PairDeviceWrap& wrap,
                  QString* reason) {
    // The pending name is fixed rather than random; Truncate clears whatever an earlier failed run
    // left under it.
    QFile file(pairPendingName(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *reason = file.errorString();
        return false;
    }
    // A wrap may return a device around the real file. Flush and fsync still act on the real file,
    // while a failed write that gives no reason is explained from the wrapping device.
    QIODevice* device = wrap ? wrap(part, file) : &file;
    bool ok = write(*device, reason);
    // fsync makes the pending file durable before any rename, so after a crash a pending name
    // holds a complete file, as recoverPair expects.
    if (ok && (!file.flush() || file.error() != QFileDevice::NoError || ::fsync(file.handle()) != 0)) {
        *reason = writeFailure(file);
        ok = false;
    } else if (!ok && reason->isEmpty()) {
        *reason = writeFailure(*device);
    }
    file.close();
    return ok;
}

} // namespace

bool savePair(const QString& first, const DeviceWriter& writeFirst, const QString& second,
              const DeviceWriter& writeSecond, QString* error, const PairDeviceWrap& wrap) {
    const QString firstNew = pairPendingName(first), secondNew = pairPendingName(second);
    const QString firstOld = pairPreviousName(first);
    // Whatever an earlier run left half done is settled before anything is written.
    recoverPair(first, second);
    // fail removes only the pending files; each later step restores the earlier first file itself
    // before calling it.
    const auto fail = [&](const QString& path, const QString& reason) {
        QFile::remove(firstNew);
        QFile::remove(secondNew);
        if (error)
            *error =
                QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    QString reason;
    // Both files are written completely before any existing file is touched, so a failure here
    // leaves the earlier pair as it was.
    if (!writePending(first, 0, writeFirst, wrap, &reason))
        return fail(first, reason);
    if (!writePending(second, 1, writeSecond, wrap, &reason))
        return fail(second, reason);

    // The order is: the first file set aside, the new first moved in, the new second moved in. A
    // crash after the first move leaves secondNew with no firstNew, which recoverPair reads as
    // "finish the pair".
    const bool hadFirst = QFileInfo::exists(first);
    QFile::remove(firstOld);
    // The earlier copy was removed just above because QFile::rename refuses a name that already
    // exists.
    if (hadFirst && !QFile::rename(first, firstOld))
        return fail(first, QStringLiteral("a cópia anterior não pôde ser posta de lado"));
    if (!replaceFile(firstNew, first)) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        if (hadFirst)
            QFile::rename(firstOld, first);
        return fail(first, why);
    }
    // When the second file cannot take its place, the new first file is removed and the earlier
    // one restored; the earlier second file was never moved, so the earlier pair stands.
    if (!replaceFile(secondNew, second)) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(first);
        if (hadFirst)
            QFile::rename(firstOld, first);
        return fail(second, why);
    }
    // Only after both renames is the earlier copy dropped.
    QFile::remove(firstOld);
    return true;
}

bool recoverPair(const QString& first, const QString& second) {
    const QString firstNew = pairPendingName(first), secondNew = pairPendingName(second);
    const QString firstOld = pairPreviousName(first);
    // The cases are tested in the order in which savePair makes the names; a firstNew that is
    // still present means the first rename never happened.
    if (QFileInfo::exists(firstNew)) {
        // The new first file never took its place: the earlier pair stands.
        QFile::remove(firstNew);
        QFile::remove(secondNew);
        // A crash between setting the first file aside and moving the new one in leaves the first
        // file only under its .anterior name, so it is moved back.
        if (QFileInfo::exists(firstOld)) {
            if (QFileInfo::exists(first))
                QFile::remove(firstOld);
            else
                QFile::rename(firstOld, first);
        }
        return true;
    }
    if (QFileInfo::exists(secondNew)) {
        // The new first file is in place and its partner, complete, waits: the pair is finished.
        replaceFile(secondNew, second);
        QFile::remove(firstOld);
        return true;
    }
    // Only the earlier copy is left: either the pair finished and the copy's removal was cut
    // short, or the first file was set aside with no replacement. Whether the target exists
    // decides which.
    if (QFileInfo::exists(firstOld)) {
        if (!QFileInfo::exists(first))
            QFile::rename(firstOld, first);
        else
            QFile::remove(firstOld);
        return true;
    }
    return false;
}

QStringList removeInterruptedWrites(const QString& folder, const QStringList& ownNames) {
    // Group 1 is the target's name: "KVT01.xml.aB3x9Z" gives "KVT01.xml", which the pattern
    // "KVT*.xml" matches.
    static const QRegularExpression temporary(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    QList<QRegularExpression> own;
    for (const QString& pattern : ownNames)
        own << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                  QRegularExpression::CaseInsensitiveOption);
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = temporary.match(name);
        if (!m.hasMatch())
            continue;
        const QString base = m.captured(1);
        const bool ours = std::any_of(own.begin(), own.end(),
                                      [&base](const QRegularExpression& r) { return r.match(base).hasMatch(); });
        // A file is removed only when it has the temporary form and its base matches a pattern of
        // the program; a file that cannot be removed is left out of the returned list.
        if (ours && QFile::remove(dir.filePath(name)))
            removed << name;
    }
    return removed;
}

namespace {

// The mark keeps export copies apart from QSaveFile's leftovers and from the user's files;
// exportLeftover requires exactly six letters or digits after it, as openExportCopy writes.
const QString ExportMark = QStringLiteral(".kvt-parcial-");

const QRegularExpression& exportLeftover() {
    static const QRegularExpression re(QStringLiteral("^.+\\.kvt-parcial-[A-Za-z0-9]{6}$"));
    return re;
}

// Creates the export's temporary copy beside `path` under a name no other file has, locked while it is written.
bool openExportCopy(const QString& path, QFile& copy, QString* reason) {
    // sizeof counts the terminating zero, hence the minus one, which leaves 62 choices for each
    // letter.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // NewOnly fails when the name exists, so a name that is taken is tried again with new letters,
    // up to 100 times; any other open failure ends the attempts at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = path + ExportMark;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        copy.setFileName(name);
        if (copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            ::flock(copy.handle(), LOCK_EX | LOCK_NB);
            return true;
        }
        if (QFileInfo::exists(name))
            continue;
        break;
    }
    *reason = copy.errorString();
    return false;
}

} // namespace

QStringList removeInterruptedExports(const QString& folder) {
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!exportLeftover().match(name).hasMatch())
            continue;
        // A copy whose lock can be taken belongs to no running export.
        QFile copy(dir.filePath(name));
        if (!copy.open(QIODevice::ReadOnly))
            continue;
        // A flock through another open file conflicts with a running export's lock, so only a copy
        // whose process has ended can be locked here.
        const bool stale = ::flock(copy.handle(), LOCK_EX | LOCK_NB) == 0;
        // Closing releases this probe's lock before the file is removed.
        copy.close();
        if (stale && QFile::remove(dir.filePath(name)))
            removed << name;
    }
    return removed;
}

bool commitExport(const QString& path, const DeviceWriter& write, QString* reason) {
    // Leftovers are cleared before this run's copy exists, so this run's own copy is not among
    // them.
    removeInterruptedExports(QFileInfo(path).absolutePath());
    QFile copy;
    const auto fail = [&](const QString& why) {
        if (copy.isOpen())
            copy.close();
        if (!copy.fileName().isEmpty())
            QFile::remove(copy.fileName());
        if (reason)
            *reason = why;
        return false;
    };
    QString why;
    if (!openExportCopy(path, copy, &why)) {
        // With the name cleared, fail has no file to remove.
        copy.setFileName(QString());
        return fail(why);
    }
    // The copy takes the permissions of the file it replaces so the rename keeps them; a new
    // target keeps those the copy was created with.
    if (QFileInfo::exists(path))
        copy.setPermissions(QFile::permissions(path));
    errno = 0;
    if (!write(copy, &why)) {
        const int systemError = errno;
        if (why.isEmpty() || why == QLatin1String("Unknown error")) {
            errno = systemError;
            why = writeFailure(copy);
        }
        return fail(why);
    }
    errno = 0;
    // fsync before the rename means that after a crash the target is either the old file or the
    // complete new one.
    if (!copy.flush() || copy.error() != QFileDevice::NoError || ::fsync(copy.handle()) != 0)
        return fail(writeFailure(copy));
    // The rename happens while the copy is still open and locked; the lock follows the file to its
    // new name and is released at close.
    if (!replaceFile(copy.fileName(), path))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    copy.close();
    return true;
}

// As in saveThrough, the bare reason is wrapped in a sentence that names the target's path.
bool saveExport(const QString& path, const DeviceWriter& write, QString* error) {
    QString reason;
    if (commitExport(path, write, &reason))
        return true;
    if (error)
        *error = QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(QDir::toNativeSeparators(path), reason);
    return false;
}
