#pragma once

#include "uCatalogoXml.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct Context;

class QPainter;

// The printed receipt of a transmission file: after a transmission the receipt ("protocolo") with the data the
// transmitter wrote into the file and an authentication code made from them; for a file not yet transmitted, on the
// revenue office's own network only, a summary ("resumo") of the same layout. The page is drawn on any painter (a
// printer, a PDF writer, an image), with positions in centimetres from the paper's edge.

// What the page shows.
struct TDadosProtocolo {
    TCatalogoXml catalogo;          // the file's self-description
    QString verificadorIntegridade; // cabecalho/verificador_integridade of the file
    QString tituloAplicacao;        // the application title
    QString versao;                 // the running version (two-digit groups)
    QString md5Arquivo;             // MD5 of the uncompressed copy in Arquivos_XML; "" when there is none
    QDateTime geradoEm;             // when this page is made (local time)
    QString pastaImagens;           // the program folder, where the two header images may be
};

// The file counts as transmitted when its receipt number holds more than blanks.
bool MidiaTransmitida(const TCatalogoXml& catalogo);

// The mixed digest: each character of `textoMix` followed by the decimal number n + i (n the text's length, i the
// character's position from 1), and the MD5 text of that ("abc" gives the MD5 of "a4b5c6").
QString RetornaMixMD5(const QString& textoMix);
// The authentication code of a receipt: date and time joined and cut to 20, the number appended and the whole cut
// to 40, its MD5 text, mixed by RetornaMixMD5.
QString AutenticacaoProtocolo(const TCatalogoXml& catalogo);
// True when the header shows the state's coat of arms (from June on in 2026, 2030, ..., 2050), false for the logo.
bool BrasaoNoCabecalho(const QDate& data);

// One thing drawn on the page: a text at a baseline position, or an image in a rectangle (all in centimetres).
struct TItemProtocolo {
    double x = 0;
    double y = 0;
    QString texto;
    QString fonte;
    int tamanho = 0; // points
    bool negrito = false;
    QString imagem; // image file; empty for a text
    double largura = 0;
    double altura = 0;
};

// The page, item by item, in drawing order. Header images that do not exist are left out.
QList<TItemProtocolo> PaginaProtocolo(const TDadosProtocolo& dados);
// Draws the page on `painter` (black on white).
void ImprimeProtocolo(QPainter& painter, const TDadosProtocolo& dados);

// The receipt's data for the file on view, after the checks that precede drawing: a document that could not be read
// (`carregado` false) is refused ("Arquivo XML não pode ser carregado..."); a file not transmitted is refused with its
// message, except on the revenue office's network (`redeKRV`), where a summary follows. The messages go to the user;
// false when nothing is to be drawn. `dirXML` is the folder of the uncompressed transmission files. `verificador` is
// the file's integrity value as written.
bool PreparaProtocolo(const Context& ctx, bool carregado, const QString& verificador, const TCatalogoXml& catalogo,
                      bool redeKRV, const QString& dirCorrente, const QString& dirXML, TDadosProtocolo& dados);
