/*
 * Shows progress and messages through the Context's user seam and through Qt properties, and draws
 * texts and images on a ReportCanvas. A text containing "..." marks a wait: Aguarde turns the busy
 * cursor on for it and off for any other text. The printing helpers take positions in the canvas's
 * report units and map them to the device through toDevice. IncVal advances such a position and
 * returns it.
 */
#include "Context.h"
#include "uMensagens.h"

#include "ReportCanvas.h"
#include "UserPort.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCursor>
#include <QFont>
#include <QImageReader>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QPainter>
#include <QVariant>

bool TextoDeEspera(const QString& Texto) {
    // Example: "Gravando..." is a wait text; "Concluído" is not.
    return Texto.contains(QLatin1String("..."));
}

void pMsgPanel(const Context& ctx, const QString& Texto) {
    // The user seam shows the text in the active window's status line and sets the busy cursor from it.
    ctx.usuario().status(Texto);
    // Painting and timers run; the user's clicks and keys wait for the handler that shows the text to finish, so
    // that none is taken in the middle of another and lost.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Aguarde(QObject* Componente, const QString& Texto) {
    if (!Componente)
        return;
    const QMetaObject* meta = Componente->metaObject();
    const bool hasText = meta->indexOfProperty("text") >= 0;
    // The text goes to a "text" property when one exists, and otherwise to "title" when that
    // exists. With neither, setProperty creates a dynamic "text" property on the object.
    Componente->setProperty(hasText || meta->indexOfProperty("title") < 0 ? "text" : "title", Texto);
    QObject* janela = Componente;
    // The cursor is set on the topmost ancestor, the window that holds the component.
    while (janela->parent())
        janela = janela->parent();
    if (TextoDeEspera(Texto)) {
        janela->setProperty("cursor", QVariant::fromValue(QCursor(Qt::WaitCursor)));
        return;
    }
    // Back to the window's default cursor.
    const int cursor = janela->metaObject()->indexOfProperty("cursor");
    // A resettable cursor property goes back to the window's own default; otherwise the arrow
    // cursor is set explicitly.
    if (cursor >= 0 && janela->metaObject()->property(cursor).isResettable())
        janela->metaObject()->property(cursor).reset(janela);
    else
        janela->setProperty("cursor", QVariant::fromValue(QCursor(Qt::ArrowCursor)));
}

bool HaMensagemDeErro(const Context& ctx, const QString& msg) {
    // An empty text means no error: nothing is shown, and false lets the caller go on.
    if (msg.isEmpty())
        return false;
    ctx.usuario().message(msg);
    return true;
}

QString RetornaErroShellExecute(int codigo) {
    // Maps a launch return code to its English text; any code not listed gives an empty string.
    switch (codigo) {
    case 0:
        return QStringLiteral("The operating system is out of memory or resources.1");
    case 2:
        return QStringLiteral("The specified file was not found");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("Windows 95 only: The operating system denied access to the specified file");
    case 8:
        return QStringLiteral("Windows 95 only: There was not enough memory to complete the operation.");
    case 10:
        return QStringLiteral("Wrong Windows version");
    case 11:
        return QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).");
    case 12:
        return QStringLiteral("Application was designed for a different operating system");
    case 13:
        return QStringLiteral("Application was designed for MS-DOS 4.0");
    case 15:
        return QStringLiteral("Attempt to load a real-mode program");
    case 16:
        return QStringLiteral("Attempt to load a second instance of an application with non-readonly data segments");
    case 19:
        return QStringLiteral("Attempt to load a compressed application file");
    case 20:
        return QStringLiteral("Dynamic-link library (DLL) file failure");
    case 26:
        return QStringLiteral("A sharing violation occurred.");
    case 27:
        return QStringLiteral("The filename association is incomplete or invalid.");
    case 28:
        return QStringLiteral("The DDE transaction could not be completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral(
            "The DDE transaction could not be completed because other DDE transactions were being processed.");
    case 31:
        return QStringLiteral("There is no application associated with the given filename extension.");
    case 32:
        return QStringLiteral("Windows 95 only: The specified dynamic-link library was not found.");
    default:
        return {};
    }
}

void PrintString(ReportCanvas& RVSystem, double Row, double Column, const QString& TextToPrint,
                 const QString& NewFontName, int NewFontSize, const QColor& NewFontColor, bool Negrito) {
    Q_UNUSED(NewFontColor); // texts keep the report's current colour
    QPainter& p = RVSystem.painter();
    QFont font(NewFontName);
    // A size of zero or less becomes one point, since QFont does not take non-positive sizes.
    font.setPointSize(NewFontSize > 0 ? NewFontSize : 1);
    font.setBold(Negrito);
    p.setFont(font);
    // Column is the horizontal and Row the vertical coordinate, and drawText puts the text's
    // baseline at that point.
    p.drawText(RVSystem.toDevice(Column, Row), TextToPrint);
}

bool PrintImage(ReportCanvas& RVSystem, double Row, double Col, double ImageWidth, double ImageHeight,
                const QImage& BitMap, const QString& FileName, QString* erro, QRectF* desenhado) {
    // The drawn rectangle is cleared first, so a failure or a skipped image leaves it empty.
    if (desenhado)
        *desenhado = QRectF();
    QImage bitmap = BitMap;
    // The file is read only when no image is passed in.
    if (bitmap.isNull()) {
        QImageReader reader(FileName);
        bitmap = reader.read();
        if (bitmap.isNull()) {
            if (erro)
                *erro = QStringLiteral("Não foi possível carregar a imagem %1: %2").arg(FileName, reader.errorString());
            return false;
        }
    }
    double width = 0;
    double height = 0;
    if (ImageWidth > 0) {
        width = ImageWidth;
        // With only the width given, the height keeps the image's shape. Example: width 4 for a
        // 200×100 image gives height 4 × 100 / 200 = 2.
        height = ImageHeight > 0 ? ImageHeight : ImageWidth * bitmap.height() / bitmap.width();
    } else if (ImageHeight > 0) {
        height = ImageHeight;
        // With only the height given, the width keeps the shape and is scaled by the ratio of
        // vertical to horizontal pixels per cm. Example: height 2 for a 200×100 image at equal
        // resolutions gives width 4.
        width = ImageHeight * bitmap.width() / bitmap.height() * RVSystem.pixelsPerCmY() / RVSystem.pixelsPerCmX();
    } else {
        // With no size at all nothing is drawn, and the call still counts as a success.
        return true;
    }
    const QRectF rect(Col, Row, width, height);
    RVSystem.painter().drawImage(RVSystem.toDevice(rect), bitmap);
    if (desenhado)
        *desenhado = rect;
    return true;
}

double IncVal(double& Variavel, double ValorInc) {
    // Example: a row of 2.5 advanced by 0.5 becomes 3.0 in the variable and is returned, so one
    // call can both move and use the position.
    Variavel += ValorInc;
    return Variavel;
}
