/*
 * Drives TArquivosFontesLogica against real files, without a window, in a fresh temporary folder
 * for each test. A test creates files through cria, opens the logic on the folder with the pattern
 * built in init, picks a filter with defineFiltro and may select a file. It then reads back the
 * listed names, mask, status text and which buttons are enabled. tick is called before reading
 * list visibility and the Confirmar state, and popup, ativa or atualizaLista before reading the
 * status they change. Static helpers for mask matching, confirmation and opening refusals, the tip
 * text and the declarant caption are checked directly through table-driven rows.
 */
#include "uArquivosFontesLogica.h"

#include "uNomeFonte.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// What the source-file chooser lists under each filter, its texts and which buttons it allows, without a window.
class TestArquivosFontes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void mask_data();
    void mask();
    void listedByFilter_data();
    void listedByFilter();
    void filterStatus_data();
    void filterStatus();
    void tick_data();
    void tick();
    void activation_data();
    void activation();
    void closeResetsFilter();
    void confirmRefusal_data();
    void confirmRefusal();
    void openWhatTheDesktopShows_data();
    void openWhatTheDesktopShows();
    void refusalLeavesWithItsFile();
    void tipText();
    void declarantCaption();

private:
    void cria(const QString& nome, QFile::Permissions permissoes = {}, const QByteArray& conteudo = "<x/>");

    // Replaced in init before every test, so the previous test's folder goes away when its
    // QTemporaryDir is destroyed, and files never leak from one row into the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Pattern built by PadraoArquivoFonte for the test declarant; listedByFilter and
    // closeResetsFilter expect the mask under the default filter to equal it exactly.
    QString m_padrao;
};

namespace {
const QString Cnpj = QStringLiteral("11222333000181");
// Prefix of every name that belongs to the test CNPJ: 9 + 14 + 1 = 24 characters, so an
// eight-digit date brings the name without extension to 32, and a suffix such as _A brings it to
// 34, the two lengths confirmRefusal accepts.
const QString Base = QStringLiteral("KVT_H_25_") + Cnpj + "_";
// Status that tick shows, with the red flag set, when the folder holds no file at all.
const QString NenhumArquivo = QStringLiteral(
    "Nenhum arquivo-fonte foi disponibilizado para os parâmetros definidos para Declarante selecionado!");
// Status for the whole-folder filter, reached by switching to filter 1, by ativa under it, and
// still shown after tick.
const QString Completa = QStringLiteral(
    "Lista completa dos arquivos vinculados ou não aos parâmetros selecionados a título de simples conferência");
} // namespace

// QtTest calls this before each test function and before each data row, so every row starts with
// an empty folder and the same pattern.
void TestArquivosFontes::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // A folder that cannot be created makes the test fail here, before any file is written into an
    // invalid path.
    QVERIFY(m_dir->isValid());
    m_padrao = PadraoArquivoFonte('H', QStringLiteral("25"), Cnpj, QStringLiteral(".XML"));
}

// Creates the file in the current temporary folder with the given body; any failure to open or to
// set permissions fails the calling test.
void TestArquivosFontes::cria(const QString& nome, QFile::Permissions permissoes, const QByteArray& conteudo) {
    QFile f(m_dir->path() + "/" + nome);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
    f.close();
    // An empty Permissions set converts to false, so default calls keep the permissions the system
    // gives a new file; only openWhatTheDesktopShows passes owner read, write and execute.
    if (permissoes)
        QVERIFY(f.setPermissions(permissoes));
}

// CasaMascara matches the whole name against the mask without regard to case, with only * and ? as
// wildcards: * takes any text, including a suffix such as _A, ? takes exactly one character, and
// brackets and dots are plain text. The name may not run past the mask, so .xml.bak fails against
// *.XML.
void TestArquivosFontes::mask_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("mascara");
    QTest::addColumn<bool>("casa");
    const QString padrao = QStringLiteral("KVT_H_25_11222333000181_*.XML");
    QTest::newRow("as written") << Base + "20260301.XML" << padrao << true;
    QTest::newRow("lower-case name") << Base.toLower() + "20260301.xml" << padrao << true;
    QTest::newRow("mixed case extension") << Base + "20260301.Xml" << padrao << true;
    QTest::newRow("letter suffix") << Base + "20260301_A.xml" << padrao << true;
    QTest::newRow("other extension") << Base + "20260301.txt" << padrao << false;
    QTest::newRow("extension continues") << Base + "20260301.xml.bak" << padrao << false;
    QTest::newRow("other mode") << "KVT_P_25_11222333000181_20260301.xml" << padrao << false;
    QTest::newRow("other CNPJ") << "KVT_H_25_99888777000100_20260301.xml" << padrao << false;
    // The mask keeps the underscore after the CNPJ, so a name that ends at the CNPJ fails even
    // though * could match nothing.
    QTest::newRow("no separator before the date") << "KVT_H_25_11222333000181.xml" << padrao << false;
    QTest::newRow("all of the folder") << "leia-me"
                                       << "*.*" << true;
    QTest::newRow("question mark is one character") << "ab.xml"
                                                    << "a?.xml" << true;
    QTest::newRow("question mark is not two") << "abc.xml"
                                              << "a?.xml" << false;
    QTest::newRow("brackets are plain text") << "a.xml"
                                             << "[a].xml" << false;
    // The bracketed name matches because brackets are literal and letters fold case; the row
    // before fails for the same reason, as [a] is not read as a character class.
    QTest::newRow("brackets match themselves") << "[A].XML"
                                               << "[a].xml" << true;
    QTest::newRow("dot is plain text") << "aXxml"
                                       << "a.xml" << false;
}

void TestArquivosFontes::mask() {
    QFETCH(QString, nome);
    QFETCH(QString, mascara);
    QFETCH(bool, casa);
    QCOMPARE(TArquivosFontesLogica::CasaMascara(nome, mascara), casa);
}

// Expected lists are sorted without regard to case, the order arquivos() must return. Filter 0
// keeps the three names that fit the CNPJ pattern whatever their case or suffix; filters 1 and 2
// both list every ordinary file in the folder, and only filter 2 hides the list.
void TestArquivosFontes::listedByFilter_data() {
    QTest::addColumn<int>("filtro");
    QTest::addColumn<QStringList>("esperados");
    QTest::addColumn<bool>("visivel");
    const QStringList doCnpj{Base + "20260301.xml", Base.toLower() + "20260302.XML", Base + "20260303_B.Xml"};
    QStringList todos = doCnpj + QStringList{Base + "20260301.txt", "KVT_H_25_99888777000100_20260301.xml",
                                             "KVT_P_25_11222333000181_20260301.xml", "leia-me"};
    std::sort(todos.begin(), todos.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList ordenados = doCnpj;
    std::sort(ordenados.begin(), ordenados.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QTest::newRow("Todos do CNPJ") << 0 << ordenados << true;
    QTest::newRow("Todos da pasta") << 1 << todos << true;
    QTest::newRow("Dica") << 2 << todos << false;
}

void TestArquivosFontes::listedByFilter() {
    QFETCH(int, filtro);
    QFETCH(QStringList, esperados);
    QFETCH(bool, visivel);
    // .oculto.xml is created but sits in no expected list, so hidden dot-files are left out under
    // every filter, just as the folder made below is.
    for (const QString& n : {Base + "20260301.xml", Base.toLower() + "20260302.XML", Base + "20260303_B.Xml",
                             Base + "20260301.txt", QStringLiteral("KVT_H_25_99888777000100_20260301.xml"),
                             QStringLiteral("KVT_P_25_11222333000181_20260301.xml"), QStringLiteral("leia-me"),
                             QStringLiteral(".oculto.xml")})
        cria(n);
    QVERIFY(QDir(m_dir->path()).mkdir(Base + "20260309.xml")); // a folder is never listed
    TArquivosFontesLogica l;
    l.abre(m_dir->path(), m_padrao);
    // The filter is set after abre and the list is read only after tick, which decides visibility.
    l.defineFiltro(filtro);
    l.tick();
    QCOMPARE(l.arquivos(), esperados);
    QCOMPARE(l.listaVisivel(), visivel);
    // Filters other than 0 switch the mask to *.*; the list caption likewise comes from
    // MensagemListaPadrao for 0 and from CaptionFiltro otherwise.
    QCOMPARE(l.mascara(), filtro == 0 ? m_padrao : QStringLiteral("*.*"));
    QCOMPARE(l.msgLista(),
             filtro == 0 ? TArquivosFontesLogica::MensagemListaPadrao() : TArquivosFontesLogica::CaptionFiltro(filtro));
}

// antes only sets whether the list was visible: the test ticks with it first, so 2 leaves the list
// hidden and 0 or 1 leave it shown. The status after changing to filtro then depends on that
// visibility, on the new filter and on whether the folder is empty.
void TestArquivosFontes::filterStatus_data() {
    QTest::addColumn<int>("antes");  // filter in force before the change (decides whether the list was visible)
    QTest::addColumn<int>("filtro"); // the filter chosen
    QTest::addColumn<bool>("vazia"); // the import folder holds no file
    QTest::addColumn<QString>("status");
    const QString vinculados = QStringLiteral(
        "Lista de arquivos vinculados aos parâmetros esperados para o CNPJ selecionado. Clique sobre o item do "
        "arquivo a importar e em seguida clique em <Confirmar>");
    const QString dica = QStringLiteral("Orientações básicas para formatação de nomes");
    QTest::newRow("visible, 0") << 1 << 0 << false << vinculados;
    QTest::newRow("visible, 0, empty folder") << 1 << 0 << true << vinculados;
    QTest::newRow("visible, 1") << 0 << 1 << false << Completa;
    QTest::newRow("visible, 2") << 0 << 2 << false << dica;
    // Coming from a hidden list, filter 0 shows the shorter text without the click instruction
    // that the visible case adds.
    QTest::newRow("hidden, 0") << 2 << 0 << false
                               << QStringLiteral("Lista de arquivos vinculados aos parâmetros esperados para o "
                                                 "CNPJ selecionado");
    QTest::newRow("hidden, 1") << 2 << 1 << false << Completa;
    // From a hidden list with no file, filters 0 and 1 both report the empty folder, naming it
    // through %1, while filter 2 still shows the tip caption even with the folder empty.
    QTest::newRow("hidden, 0, empty folder")
        << 2 << 0 << true
        << QStringLiteral("Não há arquivos nesta pasta %1 ainda  que de formatos diferentes do "
                          "esperado aqui");
    QTest::newRow("hidden, 1, empty folder")
        << 2 << 1 << true
        << QStringLiteral("Não há arquivos nesta pasta %1 ainda  que de formatos diferentes do "
                          "esperado aqui");
    QTest::newRow("hidden, 2") << 2 << 2 << true << dica;
}

void TestArquivosFontes::filterStatus() {
    QFETCH(int, antes);
    QFETCH(int, filtro);
    QFETCH(bool, vazia);
    QFETCH(QString, status);
    if (!vazia)
        cria(Base + "20260301.xml");
    TArquivosFontesLogica l;
    l.abre(m_dir->path(), m_padrao);
    l.defineFiltro(antes);
    l.tick();
    QCOMPARE(l.listaVisivel(), antes != 2);
    l.defineFiltro(filtro);
    // %1 is filled with the temporary folder path, the same one passed to abre, so the comparison
    // sees the folder the logic names.
    QCOMPARE(l.status(), status.contains("%1") ? status.arg(m_dir->path()) : status);
}

// In these rows Confirmar is enabled only under filter 0 with a file selected; a selection under
// filters 1 or 2 leaves it off. An empty folder turns the status red with NenhumArquivo under
// filters 0 and 1; otherwise tick leaves the status that ativa set.
void TestArquivosFontes::tick_data() {
    QTest::addColumn<int>("filtro");
    QTest::addColumn<bool>("comArquivo");
    QTest::addColumn<bool>("selecionado");
    QTest::addColumn<bool>("confirmar");
    QTest::addColumn<bool>("vermelho");
    QTest::newRow("own pattern, file selected") << 0 << true << true << true << false;
    QTest::newRow("own pattern, nothing selected") << 0 << true << false << false << false;
    QTest::newRow("whole folder, file selected") << 1 << true << true << false << false;
    // The file is selected while filter 2 is in force, and confirm still stays off.
    QTest::newRow("tip, file selected before") << 2 << true << true << false << false;
    QTest::newRow("empty folder") << 0 << false << false << false << true;
    QTest::newRow("empty folder, whole folder") << 1 << false << false << false << true;
}

void TestArquivosFontes::tick() {
    QFETCH(int, filtro);
    QFETCH(bool, comArquivo);
    QFETCH(bool, selecionado);
    QFETCH(bool, confirmar);
    QFETCH(bool, vermelho);
    const QString nome = Base + "20260301.xml";
    if (comArquivo)
        cria(nome);
    TArquivosFontesLogica l;
    l.abre(m_dir->path(), m_padrao);
    l.defineFiltro(filtro);
    if (selecionado)
        l.seleciona(nome);
    l.ativa();
    // Kept so the rows that do not turn red can check that tick left the status as ativa set it.
    const QString antes = l.status();
    l.tick();
    QCOMPARE(l.confirmarHabilitado(), confirmar);
    QCOMPARE(l.statusVermelho(), vermelho);
    QCOMPARE(l.status(), vermelho ? NenhumArquivo : antes);
}

// After tick, ativa sets a status that depends here only on the filter: an instruction for 0, the
// whole-list caption for 1 and a no-file text for 2, even though the folder holds a matching file.
void TestArquivosFontes::activation_data() {
    QTest::addColumn<int>("filtro");
    QTest::addColumn<QString>("status");
    QTest::newRow("own pattern") << 0
                                 << QStringLiteral("Com a opção <Filtro padrão> selecionada e com arquivos listados, "
                                                   "clique sobre o item do arquivo a importar e em seguida clique em "
                                                   "<Confirmar>");
    QTest::newRow("whole folder") << 1 << Completa;
    QTest::newRow("tip") << 2
                         << QStringLiteral("Nenhum arquivo disponível. Mais detalhes na opção de ajuda disponível na "
                                           "tela principal deste aplicativo");
}

void TestArquivosFontes::activation() {
    QFETCH(int, filtro);
    QFETCH(QString, status);
    cria(Base + "20260301.xml");
    TArquivosFontesLogica l;
    l.abre(m_dir->path(), m_padrao);
    l.defineFiltro(filtro);
    l.tick();
    l.ativa();
    QCOMPARE(l.status(), status);
}

void TestArquivosFontes::closeResetsFilter() {
    cria(Base + "20260301.xml");
    cria(QStringLiteral("leia-me.txt"));
    TArquivosFontesLogica l;
    l.abre(m_dir->path(), m_padrao);
    l.defineFiltro(TArquivosFontesLogica::TodosDaPasta);
    l.seleciona(QStringLiteral("leia-me.txt"));
    l.tick();
    // A file selected under the whole-folder filter never enables Confirmar.
    QVERIFY(!l.confirmarHabilitado());
    l.fecha();
    l.tick();
    QCOMPARE(l.filtro(), int(TArquivosFontesLogica::TodosDoCnpj));
    QCOMPARE(l.mascara(), m_padrao);
    QCOMPARE(l.arquivos(), QStringList{Base + "20260301.xml"});
    QVERIFY(l.selecionado().isEmpty()); // the whole-folder choice is not carried into the own list
    // A file put into the folder later is listed by the next opening, which starts without a selection.
    l.seleciona(Base + "20260301.xml");
    cria(Base + "20260302.xml");
    // abre is called again on the same object without fecha and still clears the selection made
    // just before.
    l.abre(m_dir->path(), m_padrao);
    QCOMPARE(l.arquivos().size(), 2);
    QVERIFY(l.selecionado().isEmpty());
    l.tick();
    QVERIFY(!l.confirmarHabilitado());
}

// RecusaConfirmacao returns an empty string to accept. The extension must equal the chosen format
// regardless of case, and the name without its last extension must be 32 or 34 characters long.
// Example: Base plus 20260301A is 24 + 9 = 33, so it is refused with 33; a doubled .xml.xml drops
// only the last .xml, leaving 36.
void TestArquivosFontes::confirmRefusal_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("formato");
    QTest::addColumn<QString>("recusa");
    // Builds the full length refusal so each row compares the whole message, which shows the name
    // and extension in lower case and the counted length.
    auto tamanho = [](const QString& nome, const QString& ext, int n) {
        return QStringLiteral("Os tamanhos possíveis para o nome do arquivo sem a sua extensão principal (") + ext +
               QStringLiteral(") devem ser de 32 ou 34 caracteres! Tamanho atual: ") + QString::number(n) +
               QStringLiteral("\n\nEle pode não ter sido nomeado adequadamente ou contém mais de uma extensão, embora "
                              "possa estar sendo exibido na pasta com apenas uma devido às configurações de pasta!"
                              "\n\nNome selecionado: ") +
               nome + QStringLiteral("\n\nClique na opção \"Dica\" para mais detalhes.");
    };
    QTest::newRow("32") << Base + "20260301.xml"
                        << ".XML" << QString();
    QTest::newRow("34") << Base + "20260301_A.XML"
                        << ".XML" << QString();
    QTest::newRow("32, xlsx") << Base + "20260301.xlsx"
                              << ".XLSX" << QString();
    const QString n33 = Base + "20260301A.xml";
    QTest::newRow("33") << n33 << ".XML" << tamanho(n33.toLower(), ".xml", 33);
    const QString dobrada = Base + "20260301.xml.xml";
    QTest::newRow("doubled extension") << dobrada << ".XML" << tamanho(dobrada.toLower(), ".xml", 36);
    // The extension refusal quotes the file's extension in its own case and the chosen format as
    // given; with no extension it shows empty parentheses.
    QTest::newRow("other extension") << Base + "20260301.Txt"
                                     << ".XML"
                                     << QStringLiteral(
                                            "A extensão do Arquivo-fonte (.Txt) diverge da extensão selecionada: .XML");
    QTest::newRow("no extension") << Base + "20260301"
                                  << ".TXT"
                                  << QStringLiteral("A extensão do Arquivo-fonte () diverge da extensão selecionada: "
                                                    ".TXT");
}

void TestArquivosFontes::confirmRefusal() {
    QFETCH(QString, nome);
    QFETCH(QString, formato);
    QFETCH(QString, recusa);
    QCOMPARE(TArquivosFontesLogica::RecusaConfirmacao(nome, formato), recusa);
}

// abre tells whether the selected file may be opened: documents and data files open by their
// extension, while scripts, programs, archives and desktop entries do not, in any case. The owner
// execute bit refuses a file whatever its extension. A file without an extension is judged by its
// content.
void TestArquivosFontes::openWhatTheDesktopShows_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("executavel");
    QTest::addColumn<bool>("abre");
    QTest::addColumn<QByteArray>("conteudo");
    QTest::newRow("xml") << Base + "20260301.xml" << false << true << QByteArray();
    QTest::newRow("XLSX upper case") << Base + "20260301.XLSX" << false << true << QByteArray();
    QTest::newRow("txt") << QStringLiteral("leia-me.txt") << false << true << QByteArray();
    QTest::newRow("pdf") << QStringLiteral("manual.pdf") << false << true << QByteArray();
    QTest::newRow("csv") << QStringLiteral("duplicacoes.csv") << false << true << QByteArray();
    QTest::newRow("script") << QStringLiteral("instala.sh") << false << false << QByteArray();
    QTest::newRow("python script") << QStringLiteral("gera.py") << false << false << QByteArray();
    QTest::newRow("windows program") << QStringLiteral("setup.exe") << false << false << QByteArray();
    QTest::newRow("java archive") << QStringLiteral("app.jar") << false << false << QByteArray();
    QTest::newRow("desktop entry") << QStringLiteral("abre.desktop") << false << false << QByteArray();
    // Windows programs and scripts, which the system's type database may not know by name.
    for (const char* programa : {"run.bat", "run.cmd", "run.com", "tela.scr", "roda.ps1", "roda.vbs", "atalho.lnk",
                                 "RUN.BAT", "instala.msi", "roda.pif"})
        QTest::newRow(programa) << QString::fromLatin1(programa) << false << false << QByteArray();
    // Without an extension the desktop opens a file by its content: a text opens, a program does not.
    QTest::newRow("no extension, a text")
        << QStringLiteral("LEIA-ME") << false << true << QByteArray("Arquivos recebidos em março.\n");
    // Created with the default body, so only the execute bit refuses it.
    QTest::newRow("no extension, executable") << QStringLiteral("programa") << true << false << QByteArray();
    // The 64-byte header of an x86-64 executable.
    const QByteArray elf = QByteArray::fromHex("7f454c46020101") + QByteArray(9, '\0') +
                           QByteArray::fromHex("02003e00") + QByteArray(44, '\0');
    QTest::newRow("no extension, a program by its content") << QStringLiteral("programa") << false << false << elf;
    QTest::newRow("executable txt") << QStringLiteral("roda.txt") << true << false << QByteArray();
    QTest::newRow("executable xml") << Base + "20260302.xml" << true << false << QByteArray();
}

void TestArquivosFontes::openWhatTheDesktopShows() {
    QFETCH(QString, nome);
    QFETCH(bool, executavel);
    QFETCH(bool, abre);
    QFETCH(QByteArray, conteudo);
    // An empty conteudo means the default body; executable rows get owner read, write and execute
    // only.
    cria(nome, executavel ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::Permissions{},
         conteudo.isEmpty() ? QByteArray("<x/>") : conteudo);
    TArquivosFontesLogica l;
    l.abre(m_dir->path(), m_padrao);
    l.defineFiltro(TArquivosFontesLogica::TodosDaPasta);
    QVERIFY(!l.abrirHabilitado()); // nothing selected yet
    l.seleciona(nome);
    QCOMPARE(l.selecionado(), nome);
    QCOMPARE(l.abrirHabilitado(), abre);
    // PodeAbrir takes the full path and must agree with abrirHabilitado for the selected name.
    QCOMPARE(TArquivosFontesLogica::PodeAbrir(m_dir->path() + "/" + nome), abre);
    // A refusal names the file and is what the status line shows when the menu opens on it.
    const QString recusa = TArquivosFontesLogica::RecusaAbertura(m_dir->path() + "/" + nome);
    // A refusal begins with the words O arquivo, the bare name and a space; an allowed file gets
    // no text of that form.
    QCOMPARE(recusa.startsWith(QStringLiteral("O arquivo ") + nome + QLatin1Char(' ')), !abre);
    const QString antes = l.status();
    // popup puts the refusal in the status only for a refused file; an allowed file leaves the
    // status as it was.
    l.popup();
    QCOMPARE(l.status(), abre ? antes : recusa);
}

// The status line shows why the selected file is not opened only while that file is selected: another file selected
// takes the refusal away, and the line reads again what it read before.
void TestArquivosFontes::refusalLeavesWithItsFile() {
    cria(QStringLiteral("instala.sh"));
    cria(QStringLiteral("leia-me.txt"));
    TArquivosFontesLogica l;
    l.abre(m_dir->path(), m_padrao);
    l.defineFiltro(TArquivosFontesLogica::TodosDaPasta);
    l.tick();
    const QString antes = l.status();
    QCOMPARE(antes, Completa);
    l.seleciona(QStringLiteral("instala.sh"));
    l.popup();
    const QString recusa = TArquivosFontesLogica::RecusaAbertura(m_dir->path() + QStringLiteral("/instala.sh"));
    QVERIFY(!recusa.isEmpty());
    QCOMPARE(l.status(), recusa);
    // tick alone keeps the refusal while the refused file stays selected.
    l.tick();
    QCOMPARE(l.status(), recusa);
    // Selecting another file and ticking brings back the status from before the refusal, and popup
    // on an allowed file keeps it.
    l.seleciona(QStringLiteral("leia-me.txt"));
    l.tick();
    QCOMPARE(l.status(), antes);
    l.popup();
    QCOMPARE(l.status(), antes);
    // Back on the refused file, the menu says it again; reading the list again takes it away with the selection.
    l.seleciona(QStringLiteral("instala.sh"));
    l.popup();
    QCOMPARE(l.status(), recusa);
    l.atualizaLista();
    QCOMPARE(l.status(), antes);
}

// TextoDica returns the tip as 60 lines. The loop names the lines that must be empty counting from
// 1, hence the index vazia - 1; QVERIFY2 prints that line number on failure.
void TestArquivosFontes::tipText() {
    const QStringList dica = TArquivosFontesLogica::TextoDica();
    QCOMPARE(dica.size(), 60);
    QCOMPARE(dica.at(3), QStringLiteral("KVT_X_YY_ZZZZZZZZZZZZZZ_AAAAMMDD.xxx, onde"));
    QCOMPARE(dica.at(6), QStringLiteral("X = Modo de operação: P=Produção  H=Homologação/Treinamentos"));
    QCOMPARE(dica.at(25), QStringLiteral("Esses arquivos devem ser disponibilizados na pasta ..\\Arquivos_importação "
                                         "previamente criada como subpasta da pasta-raiz desta instalação."));
    QCOMPARE(dica.at(30), QString(69, '-'));
    QCOMPARE(dica.at(42), QStringLiteral("KVT_P_25_12345678000159_20260328_A.xml, onde: '"));
    QVERIFY(dica.at(53).endsWith(QStringLiteral("a título de melhor ")));
    QCOMPARE(dica.at(59), QStringLiteral("Acesse o contexto de orientações do manual se necessário."));
    for (int vazia : {3, 5, 12, 14, 19, 22, 25, 28, 29, 34, 37, 41, 44, 52, 56, 58, 59})
        QVERIFY2(dica.at(vazia - 1).isEmpty(), qPrintable(QString::number(vazia)));
}

// CaptionDeclarante joins CNPJ and name with a spaced dash. With an 80-character name the caption
// is 14 + 3 + 80 = 97 characters, so it equals the whole joined text and also its left 97.
void TestArquivosFontes::declarantCaption() {
    QCOMPARE(TArquivosFontesLogica::CaptionDeclarante(Cnpj, QStringLiteral("Bravelo Ltda")),
             Cnpj + QStringLiteral(" - Bravelo Ltda"));
    const QString longo = QString(80, 'N');
    const QString caption = TArquivosFontesLogica::CaptionDeclarante(Cnpj, longo);
    QCOMPARE(caption.size(), 97);
    QCOMPARE(caption, (Cnpj + " - " + longo).left(97));
}

// QTEST_MAIN builds a full application object before running the slots, though no window is ever
// shown.
QTEST_MAIN(TestArquivosFontes)
#include "TestArquivosFontes.moc"
