// The read-only text box over held lines: places and clicks agree, the keys move and select as in a text box (by word
// with Ctrl), a drag held below the box goes on scrolling, a screen reader reads the lines, the caret and the
// selection, a line of millions of characters is reached, drawn and selected at its end, in a fixed-width and a
// proportional font, and a file cut under the box is drawn and copied as far as it goes.

#include "VisaoLinhas.h"

#include "LinhasArquivo.h"
#include "VisaoTextoMidia.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

class TestVisaoLinhas : public QObject {
    Q_OBJECT

    static QFont fonte(const QString& familia, QFont::StyleHint dica, int pixels) {
        QFont f(familia);
        f.setStyleHint(dica);
        f.setPixelSize(pixels);
        return f;
    }

private Q_SLOTS:
    void fontes_data() {
        QTest::addColumn<QFont>("fonte");
        QTest::newRow("fixed width") << fonte(QStringLiteral("Courier New"), QFont::TypeWriter, 11);
        QTest::newRow("proportional") << fonte(QStringLiteral("Tahoma"), QFont::SansSerif, 16);
    }

    void longLineSelectedAtItsEnd_data() { fontes_data(); }
    void longLineSelectedAtItsEnd() {
        QFETCH(QFont, fonte);
        const QByteArray longa = QByteArray(3 * 1024 * 1024, 'w') + "<fim>";
        LinhasTexto linhas;
        linhas.appendBytes("<antes>");
        linhas.appendBytes(longa);
        linhas.appendBytes("<depois>");
        VisaoLinhas v(linhas);
        v.setFont(fonte);
        v.resize(600, 300);
        v.recarrega();
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.setFocus();
        // Down to the long line, to its end, five characters back with Shift.
        QTest::keyClick(&v, Qt::Key_Down);
        QTest::keyClick(&v, Qt::Key_End);
        QCOMPARE(v.cursor(), (VisaoLinhas::Posicao{1, longa.size()}));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier);
        QApplication::clipboard()->clear();
        QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<fim>"));
        // The box followed the caret there; a click where a place is drawn puts the caret on that place.
        QVERIFY(v.viewport()->rect().contains(v.pontoDe(v.cursor())));
        v.grab();
        const VisaoLinhas::Posicao perto{1, longa.size() - 3};
        QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, v.pontoDe(perto));
        QCOMPARE(v.cursor(), perto);
        QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ShiftModifier, v.pontoDe({1, longa.size()}));
        QCOMPARE(v.textoSelecionado(), QStringLiteral("im>"));
        // Down again keeps the caret as far right as the next line allows.
        QTest::keyClick(&v, Qt::Key_Down);
        QCOMPARE(v.cursor(), (VisaoLinhas::Posicao{2, 8}));
    }

    // The keys of a text box: Shift with the arrows, Home and End extend from the anchor; a move without Shift drops
    // the selection; Ctrl+Shift+End selects to the end of the text; Ctrl+A all of it.
    void keysMoveAndSelect_data() { fontes_data(); }
    void keysMoveAndSelect() {
        QFETCH(QFont, fonte);
        const LinhasTexto linhas{QStringLiteral("ação um"), QStringLiteral("dois"), QString(), QStringLiteral("três")};
        VisaoLinhas v(linhas);
        v.setFont(fonte);
        v.resize(400, 200);
        v.recarrega();
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.setFocus();
        QTest::keyClick(&v, Qt::Key_Right);
        QTest::keyClick(&v, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&v, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(v.textoSelecionado(), QStringLiteral("çã"));
        QTest::keyClick(&v, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(v.cursor().linha, 1);
        QVERIFY(v.textoSelecionado().startsWith(QStringLiteral("ção um\nd")));
        QTest::keyClick(&v, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(&v, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(v.textoSelecionado(), QStringLiteral("ção um\ndois\n"));
        QTest::keyClick(&v, Qt::Key_Right);
        QVERIFY(v.textoSelecionado().isEmpty());
        QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v.textoSelecionado(), QStringLiteral("três"));
        QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(v.textoSelecionado(), QStringLiteral("ação um\ndois\n\ntrês"));
    }

    // Ctrl with the arrows passes a word and the blanks after it (a run of other characters is a word too), and on
    // to the next line; with Shift it selects.
    void wordKeys_data() { fontes_data(); }
    void wordKeys() {
        QFETCH(QFont, fonte);
        const LinhasTexto linhas{QStringLiteral("ação um, dois"), QStringLiteral("três")};
        VisaoLinhas v(linhas);
        v.setFont(fonte);
        v.resize(400, 200);
        v.recarrega();
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.setFocus();
        const auto ctrl = [&v](Qt::Key tecla, Qt::KeyboardModifiers mais = {}) {
            QTest::keyClick(&v, tecla, Qt::ControlModifier | mais);
            return v.cursor();
        };
        QCOMPARE(ctrl(Qt::Key_Right), (VisaoLinhas::Posicao{0, 5}));
        QCOMPARE(ctrl(Qt::Key_Right), (VisaoLinhas::Posicao{0, 7}));
        QCOMPARE(ctrl(Qt::Key_Right), (VisaoLinhas::Posicao{0, 9}));
        QCOMPARE(ctrl(Qt::Key_Right), (VisaoLinhas::Posicao{0, 13}));
        QCOMPARE(ctrl(Qt::Key_Right), (VisaoLinhas::Posicao{1, 0}));
        QVERIFY(v.textoSelecionado().isEmpty());
        QCOMPARE(ctrl(Qt::Key_Left, Qt::ShiftModifier), (VisaoLinhas::Posicao{0, 13}));
        QCOMPARE(ctrl(Qt::Key_Left, Qt::ShiftModifier), (VisaoLinhas::Posicao{0, 9}));
        QCOMPARE(v.textoSelecionado(), QStringLiteral("dois\n"));
        QCOMPARE(ctrl(Qt::Key_Left), (VisaoLinhas::Posicao{0, 7}));
        QCOMPARE(ctrl(Qt::Key_Right, Qt::ShiftModifier), (VisaoLinhas::Posicao{0, 9}));
        QCOMPARE(v.textoSelecionado(), QStringLiteral(", "));
    }

    // A screen reader gets the lines joined by "\n", the box's name, the caret and the selection as the keys leave
    // them, and selects through the box.
    void readByScreenReader() {
        const LinhasTexto linhas{QStringLiteral("ação um"), QStringLiteral("dois"), QString(), QStringLiteral("três")};
        const QString todo = QStringLiteral("ação um\ndois\n\ntrês");
        VisaoLinhas v(linhas);
        v.setAccessibleName(QStringLiteral("Texto"));
        v.resize(400, 200);
        v.recarrega();
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QAccessibleInterface* acesso = QAccessible::queryAccessibleInterface(&v);
        QVERIFY(acesso);
        QAccessibleTextInterface* texto = acesso->textInterface();
        QVERIFY(texto);
        QCOMPARE(acesso->role(), QAccessible::EditableText);
        QVERIFY(acesso->state().readOnly);
        QCOMPARE(acesso->text(QAccessible::Name), QStringLiteral("Texto"));
        QCOMPARE(acesso->text(QAccessible::Value), todo);
        QCOMPARE(texto->characterCount(), todo.size());
        QCOMPARE(texto->text(0, texto->characterCount()), todo);
        QCOMPARE(texto->cursorPosition(), 0);
        QCOMPARE(texto->selectionCount(), 0);

        v.setFocus();
        QTest::keyClick(&v, Qt::Key_Down);
        QTest::keyClick(&v, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&v, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(texto->cursorPosition(), 10);
        QCOMPARE(texto->selectionCount(), 1);
        int inicio = -1, fim = -1;
        texto->selection(0, &inicio, &fim);
        QCOMPARE(inicio, 8);
        QCOMPARE(fim, 10);
        QCOMPARE(texto->textAtOffset(9, QAccessible::LineBoundary, &inicio, &fim), QStringLiteral("dois\n"));
        QCOMPARE(texto->textAtOffset(5, QAccessible::WordBoundary, &inicio, &fim), QStringLiteral("um"));

        texto->setSelection(0, 14, 18);
        QCOMPARE(v.textoSelecionado(), QStringLiteral("três"));
        QCOMPARE(v.cursor(), (VisaoLinhas::Posicao{3, 4}));
        texto->setCursorPosition(2);
        QCOMPARE(v.cursor(), (VisaoLinhas::Posicao{0, 2}));
        QCOMPARE(texto->selectionCount(), 0);
    }

    // A drag held below the box, the mouse standing still, goes on scrolling and selecting line after line.
    void dragHeldBelowScrolls() {
        LinhasTexto linhas;
        for (int i = 0; i < 500; ++i)
            linhas << QStringLiteral("linha %1").arg(i);
        VisaoLinhas v(linhas);
        v.resize(300, 200);
        v.recarrega();
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QTest::mousePress(v.viewport(), Qt::LeftButton, {}, v.pontoDe({0, 2}));
        QTest::mouseMove(v.viewport(), QPoint(v.pontoDe({0, 2}).x(), v.viewport()->height() + 5));
        const int aposMover = v.verticalScrollBar()->value();
        QTRY_VERIFY(v.verticalScrollBar()->value() >= aposMover + 20);
        QVERIFY(v.cursor().linha >= aposMover + 20);
        QVERIFY(v.textoSelecionado().startsWith(QStringLiteral("nha 0\nlinha 1\n")));
        QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, v.pontoDe(v.cursor()));
    }

    // The file behind the box is cut after its lines were found: the lines past the cut are empty, the one it
    // falls in keeps what is left, and a selection made before is drawn and copied as far as the lines now go.
    void fileCutUnderTheBox() {
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        const QString caminho = pasta.filePath(QStringLiteral("linhas.xml"));
        QByteArray conteudo;
        constexpr int Linhas = 3000;
        for (int i = 0; i < Linhas; ++i)
            conteudo += "<linha>" + QByteArray::number(i).rightJustified(6, '0') + QByteArray(30, 'x') + "</linha>\n";
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(conteudo), conteudo.size());
        f.close();
        LinhasArquivo linhas;
        QVERIFY(linhas.abre(caminho));
        VisaoLinhas v(linhas);
        v.setFont(fonte(QStringLiteral("Courier New"), QFont::TypeWriter, 11));
        v.resize(600, 300);
        v.recarrega();
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.selecionaTudo(); // to the end of the last line, which comes into sight

        const qsizetype tamanho = conteudo.size() / Linhas;
        constexpr int Cortada = Linhas - 10;
        const qsizetype corte = Cortada * tamanho + 20;
        QVERIFY(QFile::resize(caminho, corte));
        v.grab();
        QCOMPARE(linhas.bytes(Cortada).toByteArray(), conteudo.mid(Cortada * tamanho, 20));
        QVERIFY(linhas.bytes(Linhas - 1).isEmpty());
        QCOMPARE(v.textoSelecionado(),
                 QString::fromLatin1(conteudo.left(corte) + QByteArray(Linhas - 1 - Cortada, '\n')));
    }
};

QTEST_MAIN(TestVisaoLinhas)
#include "TestVisaoLinhas.moc"
