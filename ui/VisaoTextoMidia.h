#pragma once

#include "uCatalogoXml.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

class DataSet;
struct FieldDef;

// Plain-text renderings of a transmission file for a monospaced font: the fixed-width view (what the file says about
// itself, its products as columns separated by "|", and a legend of the columns), and one row of the sheet as a list
// of labelled lines. Only visible fields take part, in field order.
//
// Title style: 0 descriptive (column titles are the field labels), 1 structural (the field names).

// The width of a field's column: descriptive, the larger of the label's length and the display width + 1;
// structural, the larger of the display width and the name's length, + 1. A field without display width counts its
// size (text) or 10 characters.
int LarguraColunaTexto(const FieldDef& campo, int estilo);

// Lines of Windows-1252 bytes, as a text box shows them.
class FonteLinhas {
public:
    virtual ~FonteLinhas() = default;
    virtual qsizetype size() const = 0;
    // The line as written out; valid until another line is asked for.
    virtual QByteArrayView bytes(qsizetype i) const = 0;
    virtual qsizetype larguraMaxima() const = 0; // of the longest line, in characters
};

// The text view's lines, held once as Windows-1252 bytes: a large file has a line per product, mostly padding, which
// as UTF-16 strings would take twice the room; the lines are written out in Windows-1252 anyway.
class LinhasTexto : public FonteLinhas {
public:
    LinhasTexto() = default;
    LinhasTexto(std::initializer_list<QString> linhas);

    void clear();
    void append(QStringView linha);
    // A line already in Windows-1252 (a file's own line).
    void appendBytes(QByteArrayView linha);
    LinhasTexto& operator<<(const QString& linha) {
        append(linha);
        return *this;
    }

    qsizetype size() const override { return qsizetype(m_linhas.size()); }
    bool isEmpty() const { return m_linhas.empty(); }
    QByteArrayView bytes(qsizetype i) const override; // the line as written out
    QString at(qsizetype i) const;
    QString value(qsizetype i) const; // "" out of range
    bool contains(QStringView linha) const;
    QStringList lista() const;
    qsizetype larguraMaxima() const override { return m_largura; }

private:
    // Lines are kept in blocks that never grow past what was reserved for them: a growing single array would be
    // copied over and over, and would hold up to twice its size.
    static constexpr qsizetype Bloco = 1 << 20;
    struct Linha {
        int bloco;
        int inicio;
        int tamanho;
    };
    std::vector<QByteArray> m_blocos;
    // In pieces too: a file of hundreds of thousands of lines never has its index copied while it grows, nor held
    // with room to spare.
    std::deque<Linha> m_linhas;
    qsizetype m_largura = 0;
};

// The title line: each title aligned in its column (numbers to the right, the rest to the left), cut to it, columns
// joined by "|". `slTitulos` gets that one line; the result is its length.
int RetornaComprimentoColunasTitulos(const DataSet& tabela, int estilo, QStringList& slTitulos);

// The current row as one line of the same columns: dates "dd/mm/yyyy" and date-times "dd/mm/yyyy hh:mm:ss" centred,
// numbers in their edit mask's number format to the right, the rest as text to the left; every "#" removed.
QString RetornaColunasDeValores(const DataSet& tabela, int estilo);

// The whole text view: header block from `catalogo`, the title line between rules of "=", one line per row, the
// segment's naming line and the legend from `hints` (NM_CAMPO, DS_HINT). `Complin` gets the title line's length.
// `aposLinha` is called after each row with its number (1-based), so a window can stay painted. The table ends on
// its first row.
QStringList GeraVisaoTextoDados(DataSet& tabela, const DataSet& hints, const TCatalogoXml& catalogo, int estilo,
                                int& Complin, const std::function<void(int)>& aposLinha = {});
// The same, into `linhas` (cleared first).
void GeraVisaoTextoDados(LinhasTexto& linhas, DataSet& tabela, const DataSet& hints, const TCatalogoXml& catalogo,
                         int estilo, int& Complin, const std::function<void(int)>& aposLinha = {});

// The current row as labelled lines for the text viewer: a title line, a rule of 120 "-", then one line per visible
// field of a text, number, date or date-time type (label and dots cut to 35, ": ", the value). Dates up to
// 01/01/1900 show as nothing.
QStringList FormataComoTexto(const DataSet& tabela);
