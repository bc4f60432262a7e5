/*
 * Checks the message, wait-cursor, error-text and printing helpers by what they leave behind. That
 * can be the statuses and messages recorded by a ScriptedUserPort bound to a Context, a widget's
 * text and cursor, or pixels on an image. The drawing tests paint through a ReportCanvas onto
 * blankPage, where centimetres times 100 give pixels, and inked then finds where the ink fell.
 */
#include "uMensagens.h"

#include "ReportCanvas.h"
#include "Context.h"
#include "ScriptedUserPort.h"
#include "uFuncoes.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace {

// A white page of 21 x 10 cm at exactly 100 pixels per centimetre.
QImage blankPage() {
    // 2100 x 1000 pixels at 10000 dots per metre is 100 per centimetre, so the page is 21 x 10 cm.
    QImage page(2100, 1000, QImage::Format_RGB32);
    page.setDotsPerMeterX(10000);
    page.setDotsPerMeterY(10000);
    page.fill(Qt::white);
    return page;
}

// The smallest rectangle holding every pixel that is not white.
QRect inked(const QImage& img, int* count = nullptr, bool* onlyBlue = nullptr) {
    QRect r;
    int n = 0;
    bool blue = true;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c == QColor(Qt::white))
                continue;
            ++n;
            blue = blue && c.blue() >= c.red();
            r = r.united(QRect(x, y, 1, 1));
        }
    if (count)
        *count = n;
    if (onlyBlue)
        *onlyBlue = blue;
    return r;
}

} // namespace

class TestMensagens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void msgPanel();
    void aguarde();
    void haMensagemDeErro();
    void erroShellExecute_data();
    void erroShellExecute();
    void incVal();
    void printImage_data();
    void printImage();
    void printImageFromFile();
    void printString();
    void printToPdf();
    void windowsInUse();
};

// pMsgPanel passes each text to the port in call order, the empty one included. The TextoDeEspera
// cases show three dots at either end marking waiting text, while two dots or an empty string do
// not.
void TestMensagens::msgPanel() {
    Context ctx;
    ScriptedUserPort port(ctx);
    pMsgPanel(ctx, QStringLiteral("Importando dados..."));
    pMsgPanel(ctx, QStringLiteral("Concluído"));
    pMsgPanel(ctx, QString());
    QCOMPARE(port.statuses,
             (QStringList{QStringLiteral("Importando dados..."), QStringLiteral("Concluído"), QString()}));
    QVERIFY(TextoDeEspera(QStringLiteral("Aguarde...")));
    QVERIFY(TextoDeEspera(QStringLiteral("... gravando")));
    QVERIFY(!TextoDeEspera(QStringLiteral("Concluído")));
    QVERIFY(!TextoDeEspera(QStringLiteral("Aguarde..")));
    QVERIFY(!TextoDeEspera(QString()));
}

// A text ending in three dots puts the wait cursor on the label's parent window and any other text
// restores the arrow; the label shows the text either way.
void TestMensagens::aguarde() {
    QWidget janela;
    auto* rotulo = new QLabel(&janela);
    Aguarde(rotulo, QStringLiteral("Estabelecendo conexão..."));
    QCOMPARE(rotulo->text(), QStringLiteral("Estabelecendo conexão..."));
    QVERIFY(janela.testAttribute(Qt::WA_SetCursor));
    QCOMPARE(janela.cursor().shape(), Qt::WaitCursor);
    Aguarde(rotulo, QStringLiteral("Pronto"));
    QCOMPARE(rotulo->text(), QStringLiteral("Pronto"));
    QCOMPARE(janela.cursor().shape(), Qt::ArrowCursor);
    Aguarde(nullptr, QStringLiteral("x...")); // no control: nothing happens
}

// An empty text is no error and reaches the user not at all; any other text is shown verbatim and
// the call returns true.
void TestMensagens::haMensagemDeErro() {
    Context ctx;
    ScriptedUserPort port(ctx);
    QVERIFY(!HaMensagemDeErro(ctx, QString()));
    QVERIFY(port.messages.isEmpty());
    QVERIFY(HaMensagemDeErro(ctx, QStringLiteral("Tabela de Orvelim vazioa\n")));
    QCOMPARE(port.messages, QStringList{QStringLiteral("Tabela de Orvelim vazioa\n")});
}

// Codes 0, 2, 3, 31 and 32 map to fixed texts compared character for character; the other codes
// here, 1, 4, 33 and above, or negative, give an empty string.
void TestMensagens::erroShellExecute_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "The operating system is out of memory or resources.1";
    QTest::newRow("2") << 2 << "The specified file was not found";
    QTest::newRow("3") << 3 << "The specified path was not found.";
    QTest::newRow("31") << 31 << "There is no application associated with the given filename extension.";
    QTest::newRow("32") << 32 << "Windows 95 only: The specified dynamic-link library was not found.";
    QTest::newRow("1") << 1 << "";
    QTest::newRow("4") << 4 << "";
    QTest::newRow("33 success") << 33 << "";
    QTest::newRow("42 success") << 42 << "";
    QTest::newRow("negative") << -1 << "";
}

void TestMensagens::erroShellExecute() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(RetornaErroShellExecute(code), text);
}

// IncVal adds to the variable it is given and returns the new value: 1.0 + 0.4 leaves 1.4 in limp,
// and -0.4 brings it back to 1.0.
void TestMensagens::incVal() {
    double limp = 1.0;
    QCOMPARE(IncVal(limp, 0.4), 1.4);
    QCOMPARE(limp, 1.4);
    QCOMPARE(IncVal(limp, -0.4), 1.0);
}

// The bitmap is 2:1, so width 2 cm alone gives height 1 cm and height 1.5 cm alone gives width 3
// cm. Both sizes together stretch it to 4.5 x 1.5 cm, with the corner at 1 cm, 1 cm.
void TestMensagens::printImage_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("width only keeps proportions") << 2.0 << 0.0 << QRectF(1, 1, 2, 1);
    QTest::newRow("height only keeps proportions") << 0.0 << 1.5 << QRectF(1, 1, 3, 1.5);
    QTest::newRow("both stretch") << 4.5 << 1.5 << QRectF(1, 1, 4.5, 1.5);
}

void TestMensagens::printImage() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QRectF, expected);
    QImage bitmap(40, 20, QImage::Format_RGB32); // twice as wide as high
    bitmap.fill(Qt::red);
    QImage page = blankPage();
    QRectF drawn;
    {
        QPainter p(&page);
        ReportCanvas canvas(p);
        QVERIFY(qAbs(canvas.pixelsPerCmX() - 100.0) < 0.01);
        // The two numbers before the sizes are row, then column, in centimetres; drawn receives
        // the rectangle used as x, y, width, height.
        QVERIFY(PrintImage(canvas, 1.0, 1.0, width, height, bitmap, QString(), nullptr, &drawn));
    }
    QCOMPARE(drawn, expected);
    // Each edge may miss by one pixel of rounding; the "width only" row expects 100, 100, 200 x
    // 100 pixels.
    const QRect ink = inked(page);
    const QRect want =
        QRectF(expected.x() * 100, expected.y() * 100, expected.width() * 100, expected.height() * 100).toRect();
    QVERIFY2(
        qAbs(ink.left() - want.left()) <= 1 && qAbs(ink.top() - want.top()) <= 1 &&
            qAbs(ink.width() - want.width()) <= 1 && qAbs(ink.height() - want.height()) <= 1,
        qPrintable(
            QStringLiteral("drawn at %1,%2 %3x%4").arg(ink.left()).arg(ink.top()).arg(ink.width()).arg(ink.height())));
}

void TestMensagens::printImageFromFile() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QImage logo(30, 10, QImage::Format_RGB32);
    logo.fill(Qt::black);
    const QString path = tmp.filePath(QStringLiteral("LogoKRV.bmp"));
    QVERIFY(logo.save(path));
    QImage page = blankPage();
    QPainter p(&page);
    ReportCanvas canvas(p);
    QRectF drawn;
    QString erro;
    // The file is 30 x 10 pixels, so width 4.5 cm with no height gives 4.5 / 3 = 1.5 cm, at column
    // 1.0 and row 1.2.
    QVERIFY(PrintImage(canvas, 1.2, 1.0, 4.5, 0, QImage(), path, &erro, &drawn));
    QCOMPARE(drawn, QRectF(1.0, 1.2, 4.5, 1.5));
    QVERIFY(erro.isEmpty());
    // A missing or broken file is an error for the caller, not a crash.
    QVERIFY(!PrintImage(canvas, 1, 1, 2, 1, QImage(), tmp.filePath(QStringLiteral("nada.bmp")), &erro, &drawn));
    QVERIFY(erro.contains(QStringLiteral("nada.bmp")));
    QVERIFY(drawn.isNull());
    // Neither size above zero draws nothing.
    QVERIFY(PrintImage(canvas, 1, 1, 0, 0, logo, QString(), nullptr, &drawn));
    QVERIFY(drawn.isNull());
}

void TestMensagens::printString() {
    QImage regular = blankPage();
    QImage bold = blankPage();
    // Only the bold flag differs between the passes. The painter ends with each pass, finishing
    // the image before it is scanned, and the red argument must not recolour the blue-pen text.
    for (QImage* img : {&regular, &bold}) {
        QPainter p(img);
        p.setPen(Qt::blue);
        ReportCanvas canvas(p);
        PrintString(canvas, 3.4, 1.0, QStringLiteral("PROTOCOLO DA TRANSMISSÃO"), QStringLiteral("Courier New"), 9,
                    Qt::red, img == &bold);
    }
    int regularInk = 0;
    int boldInk = 0;
    bool onlyBlue = false;
    const QRect r = inked(regular, &regularInk, &onlyBlue);
    inked(bold, &boldInk);
    QVERIFY(regularInk > 0);
    QVERIFY2(onlyBlue, "the text keeps the painter's colour");
    QVERIFY(boldInk > regularInk);
    // Starts at the column, baseline on the row: the capitals stand above 3.4 cm.
    QVERIFY(qAbs(r.left() - 100) <= 15);
    // Column 1.0 cm is pixel 100 and row 3.4 cm is pixel 340. The left edge may stray 15 pixels,
    // the capitals' tops must lie within 60 pixels above the baseline, and descenders may reach 15
    // pixels below it.
    QVERIFY(r.top() < 340 && r.top() > 340 - 60);
    QVERIFY(r.bottom() <= 340 + 15);
}

// The writer and painter live in the inner block so the PDF is finished before it is read; at 300
// dots per inch the canvas reports 300 / 2.54, about 118.11 pixels per centimetre.
void TestMensagens::printToPdf() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("protocolo.pdf"));
    {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(300);
        QPainter p(&pdf);
        ReportCanvas canvas(p);
        QVERIFY(qAbs(canvas.pixelsPerCmX() - 300 / 2.54) < 0.01);
        QImage logo(30, 10, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        QVERIFY(PrintImage(canvas, 1.2, 1.0, 4.5, 1.5, logo, QString()));
        double limp = 1.0;
        // IncVal returns the already increased value, so the lines land on rows 1.4, 1.8 and 2.2
        // cm.
        for (const char* line : {"KORVALE", "TARNESCA", "VALDORIS - GAMLER"})
            PrintString(canvas, IncVal(limp, 0.4), 6.0, QLatin1String(line), QStringLiteral("Verdana"), 10, Qt::black,
                        true);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // Requiring a newline, carriage return or space after "/Type /Page" leaves out "/Type /Pages",
    // so exactly one page object must exist.
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
}

// A window titled with the exact path makes IsFileInUse report it and tell the user, while another
// path stays silent. The object name Fonte_KVT alone makes fonte_kvt.xlsx count as preloaded
// despite the differing case and extension, and neither check may change the display name.
void TestMensagens::windowsInUse() {
    Context ctx;
    ScriptedUserPort port(ctx);
    const QString title = QGuiApplication::applicationDisplayName();
    QWindow manual;
    manual.setTitle(QStringLiteral("/prog/Exemplos/Manual.pdf"));
    manual.setObjectName(QStringLiteral("Fonte_KVT"));
    QVERIFY(IsFileInUse(ctx, QStringLiteral("/prog/Exemplos/Manual.pdf")));
    QCOMPARE(port.lastMessage(), QStringLiteral("sistema ja esta aberto"));
    port.clear();
    QVERIFY(!IsFileInUse(ctx, QStringLiteral("/prog/Exemplos/Outro.pdf")));
    QVERIFY(port.messages.isEmpty());
    QCOMPARE(QGuiApplication::applicationDisplayName(), title);

    QVERIFY(ArquivoPreCarregado(ctx, QStringLiteral("/prog/Arquivos_Importacao/fonte_kvt.xlsx")));
    QCOMPARE(port.lastMessage(),
             QStringLiteral("Sistema, ja esta em execução. A cópiaanterior será desativada.\nsistema em execução"));
    QVERIFY(!ArquivoPreCarregado(ctx, QStringLiteral("/prog/Arquivos_Importacao/outra.xlsx")));
    QVERIFY(!ArquivoPreCarregado(ctx, QString()));
}

QTEST_MAIN(TestMensagens)
#include "TestMensagens.moc"
