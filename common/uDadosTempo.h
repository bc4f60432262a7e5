#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QString>

struct Context;

class DataSet;

// The media viewer's sheet: its table is built from the layout catalog like the price table, for the applied
// layout of the file on view, but from a catalog of its own (downloaded for the occasion, else the local
// "kvt_leiautes.zib"), with its own hint rows and a smaller set of display properties. The main window's catalog and
// hints are never touched.

// The fields of a hint table (NM_CAMPO text 30, DS_HINT text 250), opened empty with no change log.
void CriaTabelaHints(DataSet& hints);

// The catalog text for the viewer, read from the context's program folder: a download of the site's catalog
// into "kvt_qz_leiautes.xml" when it gives more than 1000 bytes, else the local copy "kvt_leiautes.zib"
// decompressed through "kvt_leiautes.xml" (deleted afterwards), else nothing (an empty text). A failed download is
// told to the user with the download's error (a size limit or a time-out named) and the local copy is tried; a local
// copy that does not decompress is told and makes the result false. The downloaded file is deleted afterwards in every
// case. A download the user abandoned (the program or the viewer being closed) is not told: the result is false and
// `abandonado` (if given) is set.
bool CatalogoDoVisualizador(const Context& ctx, QByteArray& texto, bool* abandonado = nullptr);

// Builds `tabela` from the column elements of `estruturaTabela`, up to (not including) the first one named exactly
// DT_NF: no digest column, no index, no change log. Each column gets, in order, its display width
// (`tamanhoVisibilidade`), label (`descCampo`), mask (text columns: `mascaraEdit`), the formats of its type and a row
// in `hints`; a column without hint or whose hint row exists already stops that step with the message
// "Elementos excedentes no leiaute!" (the table stays usable, the later columns keep their defaults). An empty
// structure tells the user that the layout was not found. False, with `erro`, only when the layout cannot make a
// table (an unknown type, a size or width that is not a number); the table is then left without columns.
bool ConstroiTabelaDadosTempo(const Context& ctx, DataSet& tabela, const QDomElement& estruturaTabela, DataSet& hints,
                              QString* erro = nullptr);

// The build of the viewer's sheet for the applied layout `codigoAplicado` ("P1", "P2", "P3"). Nothing happens and
// the result is false when `CodSegmentoMidia` is empty. Otherwise the result is true unless the catalog does not
// parse or cannot make a table (then "Erro: ... Tente novamente!" is shown); the other failures are only told to the
// user, and the table holds what could be built. A catalog download the user abandoned makes the result false, sets
// `abandonado` (if given) and is not told.
bool PreparaDataSetDadosTempo(const Context& ctx, DataSet& tabela, DataSet& hints, const QString& CodSegmentoMidia,
                              const QString& codigoAplicado, bool* abandonado = nullptr);
