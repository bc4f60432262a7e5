/*
 * Tests the text viewer window TfVisualizaTexto against a test program built fresh for every test
 * function. init makes a scripted user port, a ProgramaDeTeste using it, one declarant row and the
 * window, and cleanup destroys them in the reverse order. Tests write a Windows-1252 report with
 * escreveRelatorio, then drive the window by direct calls (MostraRelatorio, CarregaArquivo,
 * SalvaConteudo) or by clicking its buttons. They read what the user was told from the port's
 * messages list. Opening a file goes through ctx().AbreNoSistema when it is set, and otherwise
 * through an xdg-open found on PATH, which one test replaces with a script.
 */
#include "uVisualizaTexto.h"
#include "Context.h"

#include "DataSet.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

class TestVisualizaTexto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void mostraRelatorioEmJanela();
    void botaoDeDuplicacoes_data();
    void botaoDeDuplicacoes();
    void arquivoFonteIndisponivel();
    void aberturaRecusadaEAvisada_data();
    void aberturaRecusadaEAvisada();
    void abridorDoSistemaQueFalha_data();
    void abridorDoSistemaQueFalha();
    void salvaConteudo();
    void salvarRemoveSobraDeGravacaoInterrompida();
    void salvarCriaSoAPastaDosTextos();
    void fecharEsvaziaACaixa();

private:
    QString escreveRelatorio(const QString& texto);

    // Declared before m_programa because the program is handed this port's raw pointer; cleanup
    // resets the window, then the program, then the port, so nothing outlives what it points to.
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
    // Valid only between init and cleanup, while m_programa exists.
    Context& ctx() const { return m_programa->contexto(); }
    std::unique_ptr<TfVisualizaTexto> m_janela;
};

void TestVisualizaTexto::init() {
    m_user = std::make_unique<ScriptedUserPort>();
    m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
    // A failed check here aborts the test function before any window is built.
    QVERIFY(m_programa->isValid());
    DataSet& d = ctx().dm->cdsDeclarantes;
    QVERIFY(d.append());
    d.setValue("ID", 1);
    d.setValue("CNPJ", "12345678000195");
    d.setValue("XNOME", "Comércio Ltda");
    QVERIFY(d.post());
    // Runs after the post, so the parameters come from the row with CNPJ 12345678000195 and name
    // "Comércio Ltda", which salvaConteudo expects in the proposed file name.
    RetornaParametrosCadastro(ctx(), ctx().ParametrosCadastro); // the selected declarant
    // Built last because it takes the context, which must already hold the declarant parameters.
    m_janela = std::make_unique<TfVisualizaTexto>(ctx());
}

void TestVisualizaTexto::cleanup() {
    m_janela.reset();
    m_programa.reset();
    m_user.reset();
}

// Always writes to the same relatorio.txt, so each call replaces the previous report; if the open
// fails the name is still returned and the caller's load is what fails.
QString TestVisualizaTexto::escreveRelatorio(const QString& texto) {
    const QString nome = ctx().DirInconsistencias + QStringLiteral("/relatorio.txt");
    QFile f(nome);
    if (f.open(QIODevice::WriteOnly))
        f.write(toWindows1252(texto));
    return nome;
}

void TestVisualizaTexto::mostraRelatorioEmJanela() {
    // The report uses CRLF endings and a trailing newline; the expected text below shows them
    // turned into LF, with the final newline dropped in the editor.
    const QString nome = escreveRelatorio(QStringLiteral("Referência: TABELA\r\nErro ->        Preço inválido\r\n"));
    ctx().ArquivoDeOrigemDosDadosSelecionado = QStringLiteral("KVT_H_01_12345678000195_20250101.xml");

    QString visto;
    bool maximizada = false;
    bool cursorNoInicio = false;
    QString dicaFonte;
    // The zero-delay timer fires only once an event loop runs, which here is inside
    // MostraRelatorio while it shows the window; clicking btFechar is what lets that call return,
    // so the state is captured first.
    QTimer::singleShot(0, m_janela.get(), [&] {
        visto = m_janela->Memo1->toPlainText();
        maximizada = m_janela->isMaximized() || m_janela->windowState().testFlag(Qt::WindowMaximized);
        cursorNoInicio = m_janela->Memo1->textCursor().position() == 0;
        dicaFonte = m_janela->sbAbrirArquivoFonte->toolTip();
        m_janela->btFechar->click();
    });
    QVERIFY(m_janela->MostraRelatorio(nome, true));

    QCOMPARE(visto, QStringLiteral("Referência: TABELA\nErro ->        Preço inválido"));
    QVERIFY(maximizada);
    QVERIFY(cursorNoInicio);
    // The source button's tooltip is DirImportacao, a slash, and the selected source file name.
    QCOMPARE(dicaFonte, ctx().DirImportacao + QStringLiteral("/KVT_H_01_12345678000195_20250101.xml"));
    QCOMPARE(m_janela->windowTitle(), QStringLiteral("Visualização Texto"));
    QVERIFY(m_janela->Memo1->isReadOnly());
    QCOMPARE(m_janela->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(m_janela->Memo1->font().pixelSize(), 13);
    QVERIFY(m_janela->Memo1->font().fixedPitch());
    QVERIFY(m_janela->minimumWidth() >= 700 && m_janela->minimumHeight() >= 300);
    QCOMPARE(m_janela->btFechar->text(), QStringLiteral("Fechar "));
    QCOMPARE(m_janela->btFechar->toolTip(), QStringLiteral("Fechar formulário"));
    // Closing clears the editor, which is why the shown text had to be captured inside the timer.
    QVERIFY(m_janela->Memo1->toPlainText().isEmpty()); // closing emptied it
}

void TestVisualizaTexto::botaoDeDuplicacoes_data() {
    QTest::addColumn<int>("duplicados");
    QTest::addColumn<bool>("visivel");
    QTest::newRow("sem duplicações") << 0 << false;
    // Three duplicates make the button visible; zero hides it.
    QTest::newRow("com duplicações") << 3 << true;
}

void TestVisualizaTexto::botaoDeDuplicacoes() {
    QFETCH(int, duplicados);
    QFETCH(bool, visivel);
    ctx().qtDuplicados = duplicados;
    ctx().ArqErrosDuplicacoes = ctx().DirInconsistencias + QStringLiteral("/x_Duplicacoes.csv");
    m_janela->show();
    // isVisible is only meaningful once the window has actually been exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    QCOMPARE(m_janela->sbAbrirArquivoDuplicacoes->isVisible(), visivel);
    // The tooltip is set to the duplicates file path even when the button is hidden.
    QCOMPARE(m_janela->sbAbrirArquivoDuplicacoes->toolTip(), ctx().ArqErrosDuplicacoes);
    // The file itself does not exist.
    m_janela->sbAbrirArquivoDuplicacoes->click();
    // click() fires even on the hidden button, and since the file is absent exactly one message is
    // expected.
    QCOMPARE(m_user->messages, QStringList{"Arquivo não disponível!"});
    m_janela->close();
}

void TestVisualizaTexto::arquivoFonteIndisponivel() {
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    // With no source file selected, the path ends in a bare slash and names no file, so clicking
    // only reports that it is unavailable.
    QCOMPARE(m_janela->sbAbrirArquivoFonte->toolTip(), ctx().DirImportacao + QLatin1Char('/'));
    m_janela->sbAbrirArquivoFonte->click();
    QCOMPARE(m_user->messages, QStringList{"Arquivo não disponível!"});
    m_janela->close();
}

void TestVisualizaTexto::aberturaRecusadaEAvisada_data() {
    QTest::addColumn<bool>("duplicacoes");
    QTest::addColumn<bool>("aceita");
    QTest::newRow("arquivo-fonte aberto") << false << true;
    QTest::newRow("arquivo-fonte sem programa") << false << false;
    QTest::newRow("duplicações abertas") << true << true;
    QTest::newRow("duplicações sem programa") << true << false;
}

// Both buttons hand an existing file to the desktop; when the desktop opens nothing the user is told which file.
void TestVisualizaTexto::aberturaRecusadaEAvisada() {
    QFETCH(bool, duplicacoes);
    QFETCH(bool, aceita);
    ctx().ArquivoDeOrigemDosDadosSelecionado = QStringLiteral("KVT_H_01_12345678000195_20250101.xml");
    ctx().ArqErrosDuplicacoes = ctx().DirInconsistencias + QStringLiteral("/x_Duplicacoes.csv");
    ctx().qtDuplicados = 1;
    // The path the button will use is created empty, so the existence check passes and the opener
    // is reached.
    const QString arquivo = duplicacoes ? ctx().ArqErrosDuplicacoes : ctx().caminhoArquivoFonte();
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QStringList entregues;
    // Stands in for the system opener, records every path it is given, and reports success or
    // failure according to the row.
    ctx().AbreNoSistema = [&entregues, aceita](const QString& a) {
        entregues << a;
        return aceita;
    };
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    (duplicacoes ? m_janela->sbAbrirArquivoDuplicacoes : m_janela->sbAbrirArquivoFonte)->click();
    m_janela->close();
    // Cleared before the checks, because a failing check returns at once and would leave the
    // opener holding a reference to the local list.
    ctx().AbreNoSistema = nullptr;
    QCOMPARE(entregues, QStringList{arquivo});
    if (aceita) {
        QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join('|')));
    } else {
        QCOMPARE(m_user->messages.size(), 1);
        QCOMPARE(m_user->lastMessage(), QStringLiteral("Não foi possível abrir o arquivo ") + arquivo +
                                            QStringLiteral(" com o programa associado a ele no sistema."));
    }
}

void TestVisualizaTexto::abridorDoSistemaQueFalha_data() {
    QTest::addColumn<bool>("duplicacoes");
    QTest::addColumn<int>("saida"); // the exit status of the desktop's opener; -1 for no opener at all
    QTest::newRow("arquivo-fonte aberto") << false << 0;
    QTest::newRow("arquivo-fonte sem aplicativo") << false << 3;
    QTest::newRow("duplicações abertas") << true << 0;
    QTest::newRow("duplicações, falha do abridor") << true << 4;
    QTest::newRow("sem abridor") << false << -1;
}

// With no opener installed by the program, both buttons go to the desktop's xdg-open with the file as its one
// argument. An xdg-open that finds no application exits non-zero: the user is told, as when there is no xdg-open.
void TestVisualizaTexto::abridorDoSistemaQueFalha() {
    QFETCH(bool, duplicacoes);
    QFETCH(int, saida);
    ctx().ArquivoDeOrigemDosDadosSelecionado = QStringLiteral("KVT_H_01_12345678000195_20250101.xml");
    // Spaces, single quotes and a dollar sign in the name test that the path reaches xdg-open
    // unchanged, as one argument.
    ctx().ArqErrosDuplicacoes = ctx().DirInconsistencias + QStringLiteral("/x 'a' $b_Duplicacoes.csv");
    ctx().qtDuplicados = 1;
    const QString arquivo = duplicacoes ? ctx().ArqErrosDuplicacoes : ctx().caminhoArquivoFonte();
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QTemporaryDir abridor;
    QVERIFY(abridor.isValid());
    const QString argumentos = abridor.filePath(QStringLiteral("argumentos"));
    // For saida -1 no script is written at all.
    if (saida >= 0) {
        QFile script(abridor.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n").arg(argumentos).arg(saida).toUtf8());
        script.close();
        // Without the execute bit, a PATH lookup would skip the script.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    // With a script, its folder is put first on PATH; without one, PATH holds only the empty
    // temporary folder, so no xdg-open can be found.
    qputenv("PATH", saida >= 0 ? abridor.path().toLocal8Bit() + ':' + path : abridor.path().toLocal8Bit());
    ctx().AbreNoSistema = nullptr;
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    (duplicacoes ? m_janela->sbAbrirArquivoDuplicacoes : m_janela->sbAbrirArquivoFonte)->click();
    // PATH is restored straight after the click, before any check can return early; the checks
    // below expect the opener's exit status already known, so the click waits for it.
    qputenv("PATH", path);
    m_janela->close();

    if (saida >= 0) {
        QFile recebidos(argumentos);
        QVERIFY(recebidos.open(QIODevice::ReadOnly));
        // A single line equal to the path proves exactly one argument was passed.
        QCOMPARE(QString::fromLocal8Bit(recebidos.readAll()), arquivo + QLatin1Char('\n'));
    }
    // The message says what the opener reported.
    const QString motivo =
        saida < 0 ? QStringLiteral("O abridor de arquivos do sistema (xdg-open) não foi encontrado ou não pôde ser "
                                   "iniciado.")
                  : QStringLiteral("O abridor de arquivos do sistema (xdg-open) terminou com o código %1.").arg(saida);
    // Exit status 0 means no message; a non-zero status or a missing opener gives one message with
    // the reason after a blank line.
    if (saida == 0)
        QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join('|')));
    else
        QCOMPARE(m_user->messages,
                 QStringList{QStringLiteral("Não foi possível abrir o arquivo ") + arquivo +
                             QStringLiteral(" com o programa associado a ele no sistema.\n\n") + motivo});
}

void TestVisualizaTexto::salvaConteudo() {
    QVERIFY(m_janela->CarregaArquivo(escreveRelatorio(QStringLiteral("linha á\r\nlinha 2\r\n"))));
    // The proposed name is DirCorrente, then "Arquivos_Textos/Resultado_Validacao_", the CNPJ, an
    // underscore, the name and ".txt".
    QCOMPARE(m_janela->NomePropostoParaSalvar(),
             ctx().DirCorrente +
                 QStringLiteral("Arquivos_Textos/Resultado_Validacao_12345678000195_Comércio Ltda.txt"));
    // Another register row made current afterwards (a row typed on the register page) does not rename the report.
    DataSet& d = ctx().dm->cdsDeclarantes;
    QVERIFY(d.append());
    d.setValue("ID", 2);
    d.setValue("CNPJ", "11222333000181");
    d.setValue("XNOME", "Outra Empresa");
    QVERIFY(d.post());
    // Confirms that the new row is the current one before checking that the proposed name did not
    // follow it.
    QCOMPARE(d.text("CNPJ"), QStringLiteral("11222333000181"));
    QCOMPARE(m_janela->NomePropostoParaSalvar(),
             ctx().DirCorrente +
                 QStringLiteral("Arquivos_Textos/Resultado_Validacao_12345678000195_Comércio Ltda.txt"));
    const QString destino = m_programa->path() + QStringLiteral("/salvo.txt");
    QString erro;
    QVERIFY2(m_janela->SalvaConteudo(destino, &erro), qPrintable(erro));
    QFile f(destino);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The saved bytes match the report as written: Windows-1252 á as 0xE1, CRLF endings and the
    // trailing newline all kept.
    QCOMPARE(f.readAll(), QByteArray("linha \xe1\r\nlinha 2\r\n"));
}

// A run killed while saving left the save's temporary copy beside the file: the next save into that folder removes it,
// and none of the other files there, one of a like name included.
void TestVisualizaTexto::salvarRemoveSobraDeGravacaoInterrompida() {
    QVERIFY(m_janela->CarregaArquivo(escreveRelatorio(QStringLiteral("linha 1\r\nlinha 2\r\n"))));
    const QString pasta = m_programa->path() + QStringLiteral("/escolhida");
    QVERIFY(QDir().mkpath(pasta));
    // Each of these is near the leftover's pattern but not it: a random suffix with no
    // kvt-parcial, kvt-parcial with no suffix, and a backup.
    const QStringList ficam{QStringLiteral("salvo.txt.aB3xYz"), QStringLiteral("salvo.txt.kvt-parcial"),
                            QStringLiteral("salvo.txt.backup")};
    // Only the name with "kvt-parcial-" plus a suffix counts as an interrupted save's leftover.
    const QStringList todos = QStringList(ficam) << QStringLiteral("salvo.txt.kvt-parcial-aB3xYz");
    for (const QString& nome : todos) {
        QFile f(pasta + QLatin1Char('/') + nome);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QString erro;
    QVERIFY2(m_janela->SalvaConteudo(pasta + QStringLiteral("/salvo.txt"), &erro), qPrintable(erro));
    // Hidden files are listed too, so a hidden temporary left by the save would also fail the
    // comparison.
    QStringList restantes = QDir(pasta).entryList(QDir::Files | QDir::Hidden);
    restantes.sort();
    QStringList esperados = QStringList(ficam) << QStringLiteral("salvo.txt");
    esperados.sort();
    QCOMPARE(restantes, esperados);
}

void TestVisualizaTexto::salvarCriaSoAPastaDosTextos() {
    // A "/" in the declarant's name must not become a folder made beside the proposed file.
    DataSet& d = ctx().dm->cdsDeclarantes;
    // Edits the declarant created in init rather than adding a second one.
    QVERIFY(d.edit());
    d.setValue("XNOME", "A/B Ltda");
    QVERIFY(d.post());
    // DirCorrente is joined with no separator, the same way the proposed name is built.
    const QString pasta = ctx().DirCorrente + QStringLiteral("Arquivos_Textos");
    QVERIFY(!QFileInfo::exists(pasta));
    bool dialogoVisto = false;
    // The timer fires inside the save dialog's event loop, notes that a modal widget was open, and
    // rejects it so nothing is saved.
    QTimer::singleShot(0, [&dialogoVisto] {
        if (QWidget* dialogo = QApplication::activeModalWidget()) {
            dialogoVisto = true;
            if (auto* d = qobject_cast<QDialog*>(dialogo))
                d->reject();
        }
    });
    m_janela->Salvarestetextoemumarquivotxt1Click();
    QVERIFY(dialogoVisto);
    // The texts folder is made before the dialog opens, and nothing inside it, so the "A" from the
    // name's slash never becomes a folder.
    QVERIFY(QFileInfo(pasta).isDir());
    QCOMPARE(QDir(pasta).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestVisualizaTexto::fecharEsvaziaACaixa() {
    // A report with no line ending, so the editor text is exactly "algo".
    QVERIFY(m_janela->CarregaArquivo(escreveRelatorio(QStringLiteral("algo"))));
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    QCOMPARE(m_janela->Memo1->toPlainText(), QStringLiteral("algo"));
    m_janela->btFechar->click();
    QVERIFY(!m_janela->isVisible());
    QVERIFY(m_janela->Memo1->toPlainText().isEmpty());
    // After closing, loading a missing file returns false rather than showing anything.
    QVERIFY(!m_janela->CarregaArquivo(m_programa->path() + QStringLiteral("/nao_existe.txt")));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot as a test.
QTEST_MAIN(TestVisualizaTexto)
#include "TestVisualizaTexto.moc"
