#pragma once

#include <QVariantList>

// Columns of a large import repeat their texts from row to row (a unit, a state, a date): the texts of `record` equal
// to those of `above`, the record stored before it, share their storage, which holds the same values in much less
// memory. DataSet::post() does it with the table's last row; a worker that hands out records in order can do it
// ahead, and post() then finds them shared already.
void shareRepeatedTexts(QVariantList& record, const QVariantList& above);
