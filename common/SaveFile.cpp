/*
 * Adapts a fill callback that reports its reason by reference to commitThrough's pointer form,
 * passing the QSaveFile as both of its first two arguments.
 */
#include "SaveFile.h"

#include "AtomicWrite.h"

#include <QSaveFile>

bool SaveFile::write(const QString& path, const std::function<bool(QIODevice&, QString&)>& fill, QString& error) {
    QSaveFile file(path);
    return commitThrough(
        file, file,
        [&fill](QIODevice& device, QString* reason) {
            QString why;
            const bool ok = fill(device, why);
            if (!ok && reason)
                *reason = why;
            return ok;
        },
        &error);
}
