/*
 * Drives TfArquivosFontes, the chooser of source files to import, as a shown window over a fresh
 * temporary folder for each test. Its Context reports to a ScriptedUserPort that records messages.
 * init sets the declarant's CNPJ and name and the file type, then builds m_padrao with
 * PadraoArquivoFonte for that declarant. Each test fills the folder with cria, hands folder and
 * pattern to Prepara (or to Escolhe, which runs modally), and reads the list back through itens().
 * cleanup destroys the window, context, user port and folder in the reverse of their creation,
 * since the window was built on the context.
 */
#include "uArquivosFontes.h"
#include "Context.h"

#include "ScriptedUserPort.h"
#include "uDeclarantes.h"
#include "uNomeFonte.h"
#include "uProcesso.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// The chooser as a window under the offscreen platform, over a temporary import folder.
class TestArquivosFontesJanela : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pickAndConfirm();
    void escolheIsModal_data();
    void escolheIsModal();
    void refusedNameKeepsWindowOpen();
    void wholeFolderAndTip();
    void emptyFolder();
    void openFromTheWholeFolder();

private:
    void cria(const QString& nome);
    QStringList itens() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<Context> m_ctx;
    Context& ctx() const { return *m_ctx; }
    std::unique_ptr<TfArquivosFontes> m_janela;
    QString m_padrao;
};

namespace {
const QString Cnpj = QStringLiteral("11222333000181");
// Base is 24 characters, so Base plus an 8-digit date is 32, one of the two name lengths the
// chooser accepts before the main extension.
const QString Base = QStringLiteral("KVT_H_25_") + Cnpj + "_";
} // namespace

void TestArquivosFontesJanela::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_user = std::make_unique<ScriptedUserPort>();
    m_ctx = std::make_unique<Context>();
    // The user port is attached before the window exists, so every message the window gives lands
    // in m_user->messages.
    m_ctx->defineUsuario(m_user.get());
    ctx().ParametrosCadastro.CNPJ = Cnpj;
    ctx().ParametrosCadastro.XNOME = QStringLiteral("Automóveis Bravelo Ltda");
    ctx().IndiceTipoArquivo = 1; // ".XML"
    m_padrao = PadraoArquivoFonte('H', QStringLiteral("25"), Cnpj, CaptionOpcaoFormato(ctx().IndiceTipoArquivo));
    m_janela = std::make_unique<TfArquivosFontes>(ctx());
}

void TestArquivosFontesJanela::cleanup() {
    m_janela.reset();
    m_ctx.reset();
    m_user.reset();
    m_dir.reset();
}

void TestArquivosFontesJanela::cria(const QString& nome) {
    QFile f(m_dir->path() + "/" + nome);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<x/>");
}

QStringList TestArquivosFontesJanela::itens() const {
    QStringList r;
    for (int i = 0; i < m_janela->FileListBox->count(); ++i)
        r << m_janela->FileListBox->item(i)->text();
    return r;
}

void TestArquivosFontesJanela::pickAndConfirm() {
    cria(Base + "20260301.xml");
    cria(Base.toLower() + "20260302.XML");
    // Of the three files, the lower-case name with an upper-case extension still matches the
    // pattern, while the file of another CNPJ is left out.
    cria(QStringLiteral("KVT_H_25_99888777000100_20260301.xml"));
    m_janela->Prepara(m_dir->path(), m_padrao);
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    QCOMPARE(m_janela->windowTitle(), QStringLiteral("Arquivos-fontes disponibilizados:"));
    QCOMPARE(m_janela->size(), QSize(1000, 650));
    // Without a close button, the window closes only through Confirmar or Cancelar.
    QVERIFY(!(m_janela->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(m_janela->stDeclaranteSelecionado->text(), Cnpj + " - Automóveis Bravelo Ltda");
    QCOMPARE(itens(), QStringList({Base + "20260301.xml", Base.toLower() + "20260302.XML"}));
    QVERIFY(m_janela->FileListBox->isVisible());
    QVERIFY(!m_janela->Memo1->isVisible());
    // Confirmar stays disabled until an item of the filtered list is picked.
    QVERIFY(!m_janela->btConfirmar->isEnabled());
    QCOMPARE(m_janela->stMensagens->text(),
             QStringLiteral("Com a opção <Filtro padrão> selecionada e com arquivos listados, clique sobre o item do "
                            "arquivo a importar e em seguida clique em <Confirmar>"));

    QListWidget* lista = m_janela->FileListBox;
    // The click goes to the viewport at the centre of item 1's rectangle, as a user's click would,
    // and selects that item.
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(1)).center());
    QCOMPARE(lista->currentItem()->text(), Base.toLower() + "20260302.XML");
    QVERIFY(m_janela->btConfirmar->isEnabled());
    QTest::mouseClick(m_janela->btConfirmar, Qt::LeftButton);
    QCOMPARE(m_janela->result(), int(QDialog::Accepted));
    QVERIFY(!m_janela->isVisible());
    QCOMPARE(m_janela->ArquivoEscolhido(), Base.toLower() + "20260302.XML");
    QVERIFY(m_user->messages.isEmpty());
}

void TestArquivosFontesJanela::escolheIsModal_data() {
    QTest::addColumn<bool>("confirma");
    QTest::newRow("Confirmar") << true;
    QTest::newRow("Cancelar") << false;
}

void TestArquivosFontesJanela::escolheIsModal() {
    QFETCH(bool, confirma);
    cria(Base + "20260301.xml");
    // Escolhe shows the window modally and returns only once it closes. The zero-delay timer
    // therefore fires inside that modal loop, picks row 0 and presses a button. On cancel,
    // escolhido keeps the value it had before.
    QTimer::singleShot(0, m_janela.get(), [&] {
        m_janela->FileListBox->setCurrentRow(0);
        QTest::mouseClick(confirma ? m_janela->btConfirmar : m_janela->btCancelar, Qt::LeftButton);
    });
    QString escolhido = QStringLiteral("nada");
    QCOMPARE(m_janela->Escolhe(m_dir->path(), m_padrao, escolhido), confirma);
    QCOMPARE(escolhido, confirma ? Base + "20260301.xml" : QStringLiteral("nada"));
}

void TestArquivosFontesJanela::refusedNameKeepsWindowOpen() {
    const QString nome = Base + "20260301.xml.xml"; // a doubled extension: 36 characters before the last one
    cria(nome);
    m_janela->Prepara(m_dir->path(), m_padrao);
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    m_janela->FileListBox->setCurrentRow(0);
    QTest::mouseClick(m_janela->btConfirmar, Qt::LeftButton);
    // A name of the wrong length makes Confirmar show one message and keep the window open;
    // Cancelar then closes it with nothing chosen.
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY(m_user->messages.first().startsWith(
        QStringLiteral("Os tamanhos possíveis para o nome do arquivo sem a sua extensão principal (.xml) devem ser de "
                       "32 ou 34 caracteres! Tamanho atual: 36")));
    QVERIFY(m_janela->isVisible());
    QTest::mouseClick(m_janela->btCancelar, Qt::LeftButton);
    QCOMPARE(m_janela->result(), int(QDialog::Rejected));
    QVERIFY(m_janela->ArquivoEscolhido().isEmpty());
}

void TestArquivosFontesJanela::wholeFolderAndTip() {
    cria(Base + "20260301.xml");
    cria(QStringLiteral("leia-me.txt"));
    m_janela->Prepara(m_dir->path(), m_padrao);
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));

    // Button 1 lists every file in the folder, the text file too, and disables Confirmar even with
    // an item selected. Button 2 hides the list and shows the tip text, and button 0 brings back
    // the declarant's pattern.
    m_janela->rgDisponibilizacoes->button(1)->click();
    QCOMPARE(itens(), QStringList({Base + "20260301.xml", QStringLiteral("leia-me.txt")}));
    m_janela->FileListBox->setCurrentRow(0);
    QVERIFY(!m_janela->btConfirmar->isEnabled()); // the whole folder is for looking only
    QCOMPARE(m_janela->stMsgLista->text(), TArquivosFontesLogica::CaptionFiltro(1));

    m_janela->rgDisponibilizacoes->button(2)->click();
    QVERIFY(!m_janela->FileListBox->isVisible());
    QVERIFY(m_janela->Memo1->isVisible());
    QCOMPARE(m_janela->Memo1->toPlainText().split('\n'), TArquivosFontesLogica::TextoDica());
    QVERIFY(!m_janela->btConfirmar->isEnabled());

    m_janela->rgDisponibilizacoes->button(0)->click();
    QVERIFY(m_janela->FileListBox->isVisible());
    QCOMPARE(itens(), QStringList{Base + "20260301.xml"});

    // Closing on another filter brings the window back on the declarant's own pattern.
    m_janela->rgDisponibilizacoes->button(1)->click();
    QTest::mouseClick(m_janela->btCancelar, Qt::LeftButton);
    QVERIFY(m_janela->rgDisponibilizacoes->button(0)->isChecked());
    QCOMPARE(m_janela->logica().mascara(), m_padrao);
}

void TestArquivosFontesJanela::emptyFolder() {
    m_janela->Prepara(m_dir->path(), m_padrao);
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    QCOMPARE(m_janela->FileListBox->count(), 0);
    QCOMPARE(m_janela->stMensagens->text(), QStringLiteral("Nenhum arquivo-fonte foi disponibilizado para os "
                                                           "parâmetros definidos para Declarante selecionado!"));
    // The empty-folder message is styled red.
    QVERIFY(m_janela->stMensagens->styleSheet().contains(QStringLiteral("#FF0000")));
    QVERIFY(!m_janela->btConfirmar->isEnabled());
    // Return triggers the dialog's default button, which is the disabled Confirmar, so the window
    // stays open.
    QTest::keyClick(m_janela.get(), Qt::Key_Return); // the disabled default button does not confirm
    QVERIFY(m_janela->isVisible());
}

// Under "Todos da pasta" the popup opens what the desktop shows (a PDF too) and says so when nothing opened it; a
// program is refused with a word, both in the status line when the menu opens and on the item.
void TestArquivosFontesJanela::openFromTheWholeFolder() {
    cria(Base + "20260301.xml");
    cria(QStringLiteral("manual.pdf"));
    cria(QStringLiteral("instala.sh"));
    m_janela->Prepara(m_dir->path(), m_padrao);
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    m_janela->rgDisponibilizacoes->button(1)->click();
    QStringList entregues;
    bool aceita = false;
    // Both entregues and aceita are captured by reference, so setting aceita later changes the
    // opener's next answer.
    ctx().AbreNoSistema = [&](const QString& arquivo) {
        entregues << arquivo;
        return aceita;
    };
    QAction* abrir = m_janela->Abriroarquivofonteselecionado1;
    const auto seleciona = [this](const QString& nome) {
        const QList<QListWidgetItem*> achados = m_janela->FileListBox->findItems(nome, Qt::MatchExactly);
        QCOMPARE(achados.size(), 1);
        m_janela->FileListBox->setCurrentItem(achados.first());
    };

    const QString pdf = m_dir->path() + QStringLiteral("/manual.pdf");
    seleciona(QStringLiteral("manual.pdf"));
    // The popup handler is called directly, so the action's enabled state and the status line are
    // set for the current item without a right click.
    m_janela->PopupMenuPopup();
    QVERIFY(abrir->isEnabled());
    abrir->trigger();
    QCOMPARE(entregues, QStringList{pdf});
    // When no program took the file, the user gets one message naming its full path.
    QCOMPARE(m_user->messages, QStringList{QStringLiteral("Não foi possível abrir o arquivo ") + pdf +
                                           QStringLiteral(" com o programa associado a ele no sistema.")});
    aceita = true;
    abrir->trigger();
    QCOMPARE(entregues.size(), 2);
    // Once the opener accepts, the file is delivered again and no new message is added.
    QCOMPARE(m_user->messages.size(), 1);

    seleciona(QStringLiteral("instala.sh"));
    m_janela->PopupMenuPopup();
    QVERIFY(!abrir->isEnabled());
    // The shell script is refused before reaching the opener: the action is disabled, the status
    // line shows the refusal, and calling the click handler directly repeats it to the user while
    // entregues stays at 2.
    const QString recusa = TArquivosFontesLogica::RecusaAbertura(m_dir->path() + QStringLiteral("/instala.sh"));
    QVERIFY(recusa.startsWith(QStringLiteral("O arquivo instala.sh ")));
    QCOMPARE(m_janela->stMensagens->text(), recusa);
    m_janela->Abriroarquivofonteselecionado1Click();
    QCOMPARE(m_user->lastMessage(), recusa);
    QCOMPARE(entregues.size(), 2);
    // Cleared before entregues and aceita, which the lambda captured, go out of scope.
    ctx().AbreNoSistema = nullptr;
}

QTEST_MAIN(TestArquivosFontesJanela)
#include "TestArquivosFontesJanela.moc"
