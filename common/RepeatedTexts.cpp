/*
 * Walks the two records side by side over the shorter length and replaces each text equal to the
 * one above with a copy of that value.
 */
#include "RepeatedTexts.h"

#include <QString>

void shareRepeatedTexts(QVariantList& record, const QVariantList& above) {
    const qsizetype n = qMin(record.size(), above.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QVariant& mine = record.at(i);
        const QVariant& theirs = above.at(i);
        if (mine.typeId() != QMetaType::QString || theirs.typeId() != QMetaType::QString)
            continue;
        const QString& a = *static_cast<const QString*>(mine.constData());
        const QString& b = *static_cast<const QString*>(theirs.constData());
        // Sizes are compared first and texts already sharing one buffer are skipped, so the full
        // comparison runs only for likely repeats.
        if (a.size() == b.size() && a.constData() != b.constData() && a == b)
            record[i] = theirs;
    }
}
