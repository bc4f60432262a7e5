#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

struct Context;

class QObject;
class ReportCanvas;

// The status line, small message helpers and the drawing helpers of the printed reports.

// Shows `Texto` in the status line of the active window and lets pending window events run, so the text is
// painted at once inside a long loop. A text holding "..." announces work in progress (busy cursor); any
// other text, the empty one included, restores the default cursor.
void pMsgPanel(const Context& ctx, const QString& Texto);
// True when the text announces work in progress.
bool TextoDeEspera(const QString& Texto);
// Sets the caption ("text", else "title" property) of `Componente`; the window holding it shows the busy
// cursor while the text holds "...". No events are processed.
void Aguarde(QObject* Componente, const QString& Texto);
// False for the empty text; otherwise shows `msg` in a message box and answers true.
bool HaMensagemDeErro(const Context& ctx, const QString& msg);
// The English sentence for an error code of the document-opening call; "" for any other code.
QString RetornaErroShellExecute(int codigo);

// Prints `TextToPrint` with its baseline at x = Column, y = Row (centimetres) in the font `NewFontName` of
// `NewFontSize` points, bold when `Negrito`. The colour stays the canvas' current one (`NewFontColor` is
// not applied).
void PrintString(ReportCanvas& RVSystem, double Row, double Column, const QString& TextToPrint,
                 const QString& NewFontName, int NewFontSize, const QColor& NewFontColor, bool Negrito);
// Prints a bitmap (a copy of `BitMap` when it is not null, else the file `FileName`) stretched into the
// rectangle at x = Col, y = Row: `ImageWidth` wide and `ImageHeight` high; a size not above zero follows from
// the other one and the bitmap's proportions; with neither above zero nothing is drawn. False, with *erro
// set, when the file cannot be loaded; *desenhado receives the rectangle drawn (centimetres).
bool PrintImage(ReportCanvas& RVSystem, double Row, double Col, double ImageWidth, double ImageHeight,
                const QImage& BitMap, const QString& FileName, QString* erro = nullptr, QRectF* desenhado = nullptr);
// Adds `ValorInc` to `Variavel` and returns the new value (the running line position of a report).
double IncVal(double& Variavel, double ValorInc);
