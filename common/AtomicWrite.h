#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;
class QSaveFile;

// Writing a file so that it is replaced whole or not at all. The content goes to a temporary file beside the target
// (QSaveFile); every write is checked, the data are flushed and the flush checked before the temporary file takes the
// target's place. QSaveFile alone commits a file whose last buffered bytes never reached a full disk, which turns the
// earlier file into an empty one; checking the flush first keeps the earlier file instead.

// Fills a device with a file's content; false, with `error` set, when the device refuses a write.
using DeviceWriter = std::function<bool(QIODevice& device, QString* error)>;

// Writes every byte of `bytes` to `device`; false, with `error` saying why, when the device takes fewer.
bool writeAll(QIODevice& device, QByteArrayView bytes, QString* error = nullptr);

// Why a write to `device` failed, for a message: the device's own error text, the free space when the disk is full,
// never a bare "Unknown error".
QString writeFailure(const QIODevice& device);

// The bytes written to a file device so far start on their way to the disk (nothing for another device), so that
// the sync that ends a long write has less left to wait for.
void startWriteback(QIODevice& device);

// The core of the saves below: fills `device` (the QSaveFile `file` itself, or a device passing bytes on to it), checks
// the flush and commits. False with the bare reason in `reason`; the earlier file then stays as it was.
bool commitThrough(QSaveFile& file, QIODevice& device, const DeviceWriter& write, QString* reason);

// Writes `path` through `file` (a QSaveFile on that path): `write` fills `device` (the file itself, or a device
// that passes the bytes on to it), then the flush is checked and the file committed. On any failure the temporary
// file is discarded, the earlier file stays as it was, and `error` reads "Não foi possível gravar o arquivo <path>:
// <reason>".
bool saveThrough(QSaveFile& file, QIODevice& device, const DeviceWriter& write, QString* error = nullptr);

// The same on a QSaveFile of `path` that it makes itself.
bool saveFile(const QString& path, const DeviceWriter& write, QString* error = nullptr);

// Writes `bytes` as the whole file `path`.
bool saveBytes(const QString& path, QByteArrayView bytes, QString* error = nullptr);

// Two files that belong together (a transmission file and its compressed copy) replace their earlier pair together
// or not at all. Both are written whole to "<path>.novo" first; then the first file's earlier copy moves to
// "<path>.anterior", the new first file takes its place, the new second file takes its own, and the earlier copy is
// removed. A failure at any step puts the earlier pair back. `wrap`, when given, returns the device to write each
// file through (0 first, 1 second) around the real file, as a test's failing device does.
using PairDeviceWrap = std::function<QIODevice*(int part, QIODevice& file)>;
bool savePair(const QString& first, const DeviceWriter& writeFirst, const QString& second,
              const DeviceWriter& writeSecond, QString* error = nullptr, const PairDeviceWrap& wrap = {});

// The temporary names savePair uses.
QString pairPendingName(const QString& path);
QString pairPreviousName(const QString& path);

// Finishes or undoes a pair that a killed process left between its steps: while the new first file was not yet in
// place the earlier pair stays (the new files are removed); once it was, the new second file is put in place too.
// Nothing is done when no temporary name of the pair exists. True when something was found.
bool recoverPair(const QString& first, const QString& second);

// Removes, in `folder`, the temporary files that QSaveFile leaves when the process is killed before the rename
// ("<name>.<six letters or digits>") of the files this program writes there: `ownNames` are the wildcard patterns of
// those names ("Declarantes.txt", "KVT*.xml"), matched without regard to case. Anything else in the folder, such as a
// user's "notas.xml.backup", is left alone. The names of the removed files are returned.
QStringList removeInterruptedWrites(const QString& folder, const QStringList& ownNames);

// An export into a folder the user chose (or any folder this program does not own) cannot tell QSaveFile's temporary
// copies from a user's "notas.csv.backup". So an export writes its temporary copy as "<name>.kvt-parcial-<six letters
// or digits>", holding a lock on it while it writes; a copy that a killed export left has no lock. saveExport first
// removes such leftovers in the target's folder, then writes, flushes and syncs the copy and renames it over `path`
// (keeping the permissions of the file it replaces). On any failure the copy is removed, the earlier file stays, and
// `error` reads as saveThrough's.
bool saveExport(const QString& path, const DeviceWriter& write, QString* error = nullptr);
// The same with the bare reason of a failure in `reason`, as commitThrough gives it.
bool commitExport(const QString& path, const DeviceWriter& write, QString* reason);

// Removes, in `folder`, the temporary copies of exports that no running export holds; their names are returned.
QStringList removeInterruptedExports(const QString& folder);
