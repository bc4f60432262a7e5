#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

// Writing a file that is either the old one or the whole new one.
namespace SaveFile {

// Fills a temporary file beside `path` through `fill` (which returns false with its reason when it cannot write),
// flushes it and checks the flush, and only then puts it in the place of `path`. On this Qt, QSaveFile::commit()
// reports success after its final flush failed (a full disk with a small file), so the flush is checked first.
// False with the reason in `error` when anything failed; the earlier file is then left as it was. The work is
// commitThrough's (AtomicWrite.h); this is its form for writers that take the reason by reference.
bool write(const QString& path, const std::function<bool(QIODevice& device, QString& error)>& fill, QString& error);

} // namespace SaveFile
