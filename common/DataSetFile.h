#pragma once

#include <QIODevice>
#include <QString>

class DataSet;

// The DataSet's own file (the register of transmissions, Transmissoes.bin): a magic text, the format version, the
// payload's size and SHA-1, then the payload (field definitions, index definitions, the current index's name and
// every stored row in insertion order, whatever the index and the filter). A reader bounds every count by the bytes
// that remain, so a hostile file cannot make it allocate or loop without end.
class DataSetFile {
public:
    enum class Outcome {
        Loaded,
        Missing,    // no such file
        Unreadable, // the file is there but could not be read (permissions, an input error): it may well be intact
        Damaged,    // read whole, but it is not a table of this program, is cut short or fails its checksum
    };

    // Writes `table` to `device`, open for writing. False with the device's reason in `error` when a write fails.
    static bool write(const DataSet& table, QIODevice& device, QString& error);
    // Writes `table` to `path` through a temporary file that takes its place only when the whole file was written
    // and flushed; otherwise the earlier file stays. False with the user's message in `error`.
    static bool save(const DataSet& table, const QString& path, QString& error);

    // Reads a table from `device`, open for reading, into `table`, replacing its fields, indexes and rows. Anything
    // but Loaded leaves `table` as it was, with the reason in `error`.
    static Outcome read(QIODevice& device, DataSet& table, QString& error);
    // Reads the table in `path`; `error` is then the user's message, naming the file.
    static Outcome load(const QString& path, DataSet& table, QString& error);
};
