#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

// The layout catalog "kvt_qz_leiautes.xml": downloaded from the product folder of the revenue office's site while
// the main window is activated, held in memory for the rest of the run (never kept on disk), and read by the
// price-table build, the importers, the record checks and the example writer.

// The held catalog: the text of the last downloaded catalog and the loaded flag (`Tag`: 1 when a download completed
// in this run, 0 otherwise). `documento` is the last parse of `texto`; the node references below point into it and
// stay readable until the next parse.
struct TDocXmlLeiautes {
    QByteArray texto;
    int Tag = 0;
    QDomDocument documento;
    QByteArray textoDoDocumento; // the text `documento` was read from, so that an unchanged text is not read again
};

// The held catalog, the segment list and the node references live in the context (Context.h).
struct Context;

// Path of the catalog below the site's base address, and the downloaded file's name in the program folder.
inline constexpr char CaminhoLeiautesNoSite[] = "/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml";
inline constexpr char ArquivoLeiautes[] = "kvt_qz_leiautes.xml";

// Messages of the segment look-up.
QString MensagemErroCargaLeiautes();
QString MensagemSemSegmentosNemLeiaute();
QString MensagemSemSegmentos();
QString MensagemSemLeiaute();
// The two follow-up lines shown after the three messages above.
QString MensagemRodapeLeiautes();

// With cargaInicial true and segmentoAplicado "--" (activation while online): downloads the catalog and fills the
// segment list; the result is always false. A catalog that cannot be downloaded or read is reported through `erro`
// (the activation shows it), not here.
// With cargaInicial false and an applied layout code ("P1", "P2", "P3"): sets the node references for that layout
// and returns true when the segment list has items and the layout has at least one column; otherwise shows why and
// returns false. When the catalog was not downloaded yet, downloads it instead and returns false without a message,
// so that the caller's next attempt can succeed.
bool CarregaLeiautes(Context& ctx, bool cargaInicial, const QString& segmentoAplicado, QString* erro = nullptr);

// Makes the lists of accepted names (nodeTagDadosDeclarantePossiveis and the other two) readable from the held
// catalog: a catalog held but not yet read (taken by a look-up's download) is read as at start-up. False with `erro`
// when no catalog is held (MensagemSemCatalogo) or the held text cannot be parsed.
bool CarregaListasDeNomes(Context& ctx, QString* erro = nullptr);
// The catalog was never downloaded in this run.
QString MensagemSemCatalogo();

// Clears the held catalog, the loaded flag, the segment list and the node references (start of a run; tests).
void LimpaLeiautes(Context& ctx);

// ---- Pure layer: reading a catalog text without the site or the context ----

// Parses a catalog text without DTD processing. A text holding a DOCTYPE is refused before anything in it is read;
// a text that is not XML is refused with the parser's message and position. On success `doc` holds the catalog.
bool ParseCatalogo(const QByteArray& texto, QDomDocument& doc, QString* erro = nullptr);

// The held catalog text's document in `doc`: read once per text and kept as the held document, so that every
// look-up of one text shares one reading. False (with ParseCatalogo's `erro`) when the text cannot be parsed; the
// held document then stays as it was.
bool DocumentoDoCatalogo(Context& ctx, QDomDocument& doc, QString* erro = nullptr);

// Holds `texto` as a completed download (loaded flag 1) and runs the start-up reading on it: NodeSegmentos is set and,
// when the segment list is still empty, it is filled. False (with `erro`) when the text cannot be parsed; the text is
// held all the same, as a downloaded one is.
bool CarregaCatalogoDeTexto(Context& ctx, const QByteArray& texto, QString* erro = nullptr);

// The display texts of the children of `segmentos`, skipping those whose first character is "#".
QStringList SegmentosDoCatalogo(const QDomDocument& doc);
// The element "segmento_" + code under the document element `leiautesKvt` (null when missing).
QDomElement ElementoSegmento(const QDomDocument& doc, const QString& codigo);
// `estruturaTabela` of the applied layout `codigoAplicado` (null when missing).
QDomElement EstruturaTabela(const QDomDocument& doc, const QString& codigoAplicado);
// The column elements of a table structure, in column order.
QList<QDomElement> ColunasDoLeiaute(const QDomElement& estruturaTabela);
// The column element named exactly `nome` (case-sensitive; null when missing).
QDomElement ColunaDoLeiaute(const QDomElement& estruturaTabela, const QString& nome);
// The text of a column property (tipo, tamanhosPossiveis, descCampo, ...); empty when the property is missing.
QString PropriedadeColuna(const QDomElement& coluna, const QString& propriedade);
// `campoChave` and `campoIndex` of the raw segment code (empty when missing).
QString CampoChaveDoSegmento(const QDomDocument& doc, const QString& codigoSegmento);
QString CampoIndexDoSegmento(const QDomDocument& doc, const QString& codigoSegmento);
// The accepted names held by one of the three name lists, in document order.
QStringList NomesPossiveis(const QDomElement& lista);
