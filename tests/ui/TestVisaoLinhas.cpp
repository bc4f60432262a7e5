// The read-only text box over held lines: places and clicks agree, the keys move and select as in a text box, and a
// line of millions of characters is reached, drawn and selected at its end, in a fixed-width and a proportional font,
// and a file cut under the box is drawn and copied as far as it goes.

#include "VisaoLinhas.h"

#include "LinhasArquivo.h"
#include "VisaoTextoMidia.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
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
