// The whole flow of a newcomer in the real main window: register a declarant on the register page, select it in
// the list, import a source file from Arquivos_Importacao through the chooser, see the clean price table, press
// "Gerar mídia", mark the file on the media page, send it to the stand-in transmitter, see the receipt in the list and
// the archive copy on disk, and have the same content refused when it is generated again. Every step goes through
// the window's own controls; only the message boxes are answered by the scripted user.

#include "DataSetModel.h"

#include "BancadaDeJanela.h"
#include "Context.h"
#include "FechamentoPeloSistema.h"
#include "FonteXml.h"
#include "InstalaPaginas.h"
#include "MidiaDeTeste.h"
#include "PaginaMidias.h"
#include "PaginaPreparacao.h"
#include "WidgetsUserPort.h"
#include "uArquivosFontes.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFuncoes.h"
#include "uImportacao.h"
#include "uLeiautes.h"
#include "uPrincipal.h"
#include "uSistema.h"
#include "uVisualizaConsulta.h"
#include "uVisualizaTexto.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kSite = QStringLiteral(KVT_SOURCE_DIR "/standins/site");

QString pastaTransmissor() {
    return QFileInfo(QStringLiteral(KVT_TRANSMITTER)).absolutePath() + QLatin1Char('/');
}

QByteArray le(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A click on a tab as the user makes it: the page control runs its change steps.
void clicaAba(QTabWidget* abas, int indice) {
    QTabBar* barra = abas->findChild<QTabBar*>();
    QVERIFY(barra);
    QTest::mouseClick(barra, Qt::LeftButton, {}, barra->tabRect(indice).center());
    QCOMPARE(abas->currentIndex(), indice);
}

// A click on a grid cell.
void clicaCelula(QTableView* grade, const QModelIndex& indice) {
    grade->scrollTo(indice);
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, grade->visualRect(indice).center());
}

int colunaDe(const DataSetModel* modelo, const QString& campo) {
    return modelo->fieldColumn(campo);
}

// The window's own user, with real message boxes, telling the test each status text the commands show.
class UsuarioDeJanelas : public WidgetsUserPort {
public:
    using WidgetsUserPort::WidgetsUserPort;
    std::function<void(const QString&)> aoMostrarStatus;
    void status(const QString& text) override {
        WidgetsUserPort::status(text);
        if (aoMostrarStatus)
            aoMostrarStatus(text);
    }
};

} // namespace

class TestFluxoCompleto : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<BancadaDeJanela> m_bancada;
    Context& ctx() const { return m_bancada->ctx; }
    QStringList m_escolhidos;   // names the chooser confirmed
    QStringList m_relatorios;   // texts the text viewer showed
    QStringList m_midiasVistas; // the media viewer's caption and sheet rows, per showing
    QStringList m_caixas;       // the texts of the real message boxes, as answered
    // Real message boxes get this answer (or OK when they have no such button). Before it, `m_antesDeResponder` may
    // act on the box and hold the answer back until the next look.
    QMessageBox::StandardButton m_resposta = QMessageBox::Yes;
    std::function<bool(QMessageBox*)> m_antesDeResponder;

    // The modal windows the flow opens are answered as the user would: the chooser picks the only listed file and
    // confirms it; the text viewer is read and closed.
    void respondeModais(QWidget* modal) {
        if (auto* escolha = qobject_cast<TfArquivosFontes*>(modal)) {
            if (escolha->FileListBox->count() == 0) {
                QTest::mouseClick(escolha->btCancelar, Qt::LeftButton);
                return;
            }
            QListWidgetItem* item = escolha->FileListBox->item(0);
            QTest::mouseClick(escolha->FileListBox->viewport(), Qt::LeftButton, {},
                              escolha->FileListBox->visualItemRect(item).center());
            if (!escolha->btConfirmar->isEnabled()) {
                QTest::mouseClick(escolha->btCancelar, Qt::LeftButton);
                return;
            }
            m_escolhidos << item->text();
            QTest::mouseClick(escolha->btConfirmar, Qt::LeftButton);
        } else if (auto* visualiza = qobject_cast<TfVisualizaTexto*>(modal)) {
            m_relatorios << visualiza->Memo1->toPlainText();
            QTest::mouseClick(visualiza->btFechar, Qt::LeftButton);
        } else if (auto* caixa = qobject_cast<QMessageBox*>(modal)) {
            if (m_antesDeResponder && m_antesDeResponder(caixa))
                return;
            m_caixas << caixa->text();
            QAbstractButton* botao = caixa->button(m_resposta);
            (botao ? botao : caixa->button(QMessageBox::Ok))->click();
        } else if (auto* midia = qobject_cast<TfVisualizaConsulta*>(modal)) {
            if (!midia->logica.carregado || ctx().TarefaEmCurso)
                return; // it loads once it is on screen, and takes no click until the load is over
            m_midiasVistas << midia->stArquivoSelecionado->text() + QLatin1Char(' ') +
                                  QString::number(midia->modelo->rowCount());
            QTest::mouseClick(midia->btFechar, Qt::LeftButton);
        }
    }

    // A new register row typed into the register page and posted, as the user does it.
    void cadastra(PaginaDeclarantes* p, const QString& cnpj, const QString& iest, const QString& nome) {
        QTest::mouseClick(p->btInserir, Qt::LeftButton);
        QTest::mouseClick(p->CNPJ, Qt::LeftButton);
        QTest::keyClicks(p->CNPJ, cnpj);
        QTest::mouseClick(p->IEST, Qt::LeftButton);
        QTest::keyClicks(p->IEST, iest);
        QTest::mouseClick(p->XNOME, Qt::LeftButton);
        QTest::keyClicks(p->XNOME, nome);
        const int segmento = p->DbComboSegmentos->findText(FonteXml::Segmento);
        QVERIFY2(segmento >= 0, qPrintable(p->DbComboSegmentos->itemText(0)));
        p->DbComboSegmentos->setCurrentIndex(segmento);
        Q_EMIT p->DbComboSegmentos->activated(segmento); // what a pick in the open list reports
        QTest::mouseClick(p->btGravar, Qt::LeftButton);
    }

    // The main window shown and through its first activation.
    void abreJanela() {
        QVERIFY(m_bancada->abreJanela());
        m_bancada->janela->FormActivate(); // the offscreen platform sends no activation
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
    }

    // The main window open with the declarant registered and selected, production mode and the XML format chosen,
    // and a clean XML source of `produtos` products named by the pattern in Arquivos_Importacao (`fonte`).
    void preparaFonteXml(int produtos, QString& fonte) {
        abreJanela();
        PaginaDeclarantes* p = m_bancada->janela->declarantes;
        cadastra(p, FonteXml::Cnpj, FonteXml::Iest, QStringLiteral("Automoveis Bravelo"));
        clicaAba(p->PageControl2, 0);
        QCOMPARE(p->ListBoxDeclarantes->count(), 1);
        QTest::mouseClick(p->ListBoxDeclarantes->viewport(), Qt::LeftButton, {},
                          p->ListBoxDeclarantes->visualItemRect(p->ListBoxDeclarantes->item(0)).center());
        QTest::mouseClick(p->rgModoOperacao->button(1), Qt::LeftButton);
        QTest::mouseClick(p->rgTipoArquivo->button(1), Qt::LeftButton);
        fonte = QStringLiteral("KVT_P_25_") + FonteXml::Cnpj + QLatin1Char('_') +
                QString::number(QDate::currentDate().year()) + QStringLiteral("0301.xml");
        QStringList lista;
        for (int i = 1; i <= produtos; ++i)
            lista << FonteXml::produto(i);
        const QString cabeca = FonteXml::cabeca(FonteXml::Cnpj, FonteXml::Iest, QStringLiteral("AUTOMOVEIS BRAVELO"));
        QVERIFY(FonteXml::grava(ctx().DirImportacao + QLatin1Char('/') + fonte, FonteXml::gera(lista, cabeca)));
        m_bancada->usuario.clear();
        m_bancada->usuario.defaultAnswer = true;
    }

    static QStringList linhasDaLista(const PaginaDeclarantes* p) {
        QStringList linhas;
        for (int i = 0; i < p->ListBoxDeclarantes->count(); ++i)
            linhas << p->ListBoxDeclarantes->item(i)->text();
        return linhas;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(QStringLiteral(KVT_TRANSMITTER)), KVT_TRANSMITTER); }

    void init() {
        m_bancada = std::make_unique<BancadaDeJanela>();
        QVERIFY(m_bancada->valida());
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"),
                                          QUrl::fromLocalFile(kSite).toString()));
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"), pastaTransmissor()));
        m_escolhidos.clear();
        m_relatorios.clear();
        m_midiasVistas.clear();
        m_caixas.clear();
        m_resposta = QMessageBox::Yes;
        m_antesDeResponder = nullptr;
        m_bancada->vigiaModais([this](QWidget* modal) { respondeModais(modal); });
    }

    void cleanup() { m_bancada.reset(); }

    void newcomerRegistersImportsGeneratesAndSends() {
        // Two generations of the same table in one second carry the same content.
        ctx().RelogioFixo = QDateTime(QDate::currentDate(), QTime(10, 20, 30));

        TfPrincipal& w = m_bancada->criaJanela();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.FormActivate(); // the offscreen platform sends no activation
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QVERIFY(w.PageControl1->isVisible());
        QCOMPARE(w.stInternet->text(), QStringLiteral("Disponível"));

        // 1. The register page, shown by the first start, takes the declarant.
        PaginaDeclarantes* p = w.declarantes;
        QCOMPARE(p->PageControl2->currentIndex(), 1);
        cadastra(p, FonteXml::Cnpj, FonteXml::Iest, QStringLiteral("Automoveis Bravelo"));
        QCOMPARE(p->XNOME->text(), QStringLiteral("AUTOMOVEIS BRAVELO"));
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QCOMPARE(m_bancada->dm->cdsDeclarantes.recordCount(), 1);
        QCOMPARE(p->lbId->text(), QStringLiteral("1"));

        // 2. The list shows it; a click selects it.
        clicaAba(p->PageControl2, 0);
        QCOMPARE(p->ListBoxDeclarantes->count(), 1);
        QVERIFY(p->ListBoxDeclarantes->item(0)->text().startsWith(FonteXml::Cnpj + QStringLiteral("  1 ")));
        QTest::mouseClick(p->ListBoxDeclarantes->viewport(), Qt::LeftButton, {},
                          p->ListBoxDeclarantes->visualItemRect(p->ListBoxDeclarantes->item(0)).center());
        QCOMPARE(p->ListBoxDeclarantes->currentRow(), 0);
        QCOMPARE(ctx().ParametrosCadastro.CNPJ, FonteXml::Cnpj);
        QVERIFY(w.stDeclaranteSelecionado->isVisible());
        QVERIFY(w.stDeclaranteSelecionado->text().contains(QStringLiteral("AUTOMOVEIS BRAVELO")));

        // 3. Production mode, XML format, and a clean source named by the pattern in Arquivos_Importacao.
        QTest::mouseClick(p->rgModoOperacao->button(1), Qt::LeftButton);
        QTest::mouseClick(p->rgTipoArquivo->button(1), Qt::LeftButton);
        QCOMPARE(ctx().ModoOperacional, 1);
        const QString fonte = QStringLiteral("KVT_P_25_") + FonteXml::Cnpj + QLatin1Char('_') +
                              QString::number(QDate::currentDate().year()) + QStringLiteral("0301.xml");
        QStringList produtos;
        for (int i = 1; i <= 25; ++i)
            produtos << FonteXml::produto(i);
        // The declarant block names the company as the register holds it.
        const QString cabeca = FonteXml::cabeca(FonteXml::Cnpj, FonteXml::Iest, QStringLiteral("AUTOMOVEIS BRAVELO"));
        QVERIFY(FonteXml::grava(ctx().DirImportacao + QLatin1Char('/') + fonte, FonteXml::gera(produtos, cabeca)));

        // 4. Import from the main window: chooser, confirmation, the clean table on the preparation page.
        m_bancada->usuario.clear();
        m_bancada->usuario.defaultAnswer = true;
        QTest::mouseClick(w.btImportar(), Qt::LeftButton);
        QCOMPARE(m_escolhidos, QStringList{fonte});
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QCOMPARE(m_bancada->usuario.questions.size(), 1);
        QVERIFY(m_bancada->usuario.questions.first().startsWith(QStringLiteral("Arquivo selecionado: ") + fonte));
        QVERIFY2(m_relatorios.isEmpty(), qPrintable(m_relatorios.join("\n---\n")));
        QCOMPARE(m_bancada->usuario.lastStatus(), QStringLiteral("Importação concluída com sucesso"));
        QCOMPARE(w.stMensagens->styleSheet(), QStringLiteral("color: #0000FF"));
        QCOMPARE(w.PageControl1->currentIndex(), 1);
        PaginaPreparacao* preparacao = paginaPreparacaoDe(w);
        QVERIFY(preparacao);
        QVERIFY(preparacao->gradeDados->isVisible());
        QCOMPARE(preparacao->modelo->rowCount(), 25);
        const int colunaProduto = colunaDe(preparacao->modelo, QStringLiteral("CPROD"));
        QVERIFY(colunaProduto >= 0);
        QCOMPARE(preparacao->modelo->index(0, colunaProduto).data().toString(), QStringLiteral("P000001"));
        QCOMPARE(preparacao->modelo->index(24, colunaProduto).data().toString(), QStringLiteral("P000025"));
        QVERIFY(preparacao->btArquivoSelecionado->text().startsWith(fonte + QStringLiteral(" - Hash MD5: ")));

        // 5. "Gerar mídia": the transmission file and its compressed copy.
        m_bancada->usuario.clear();
        QTest::mouseClick(preparacao->sbGerarEnvio, Qt::LeftButton);
        QCOMPARE(m_bancada->usuario.questions.size(), 1);
        QVERIFY(
            m_bancada->usuario.questions.first().endsWith(QStringLiteral("Deseja prosseguir com a geração da mídia?")));
        QCOMPARE(m_bancada->usuario.messages.size(), 1);
        const QString midia = fonte;
        QVERIFY2(
            m_bancada->usuario.messages.first().startsWith(QStringLiteral("Mídia de transmissão gerada como ") + midia),
            qPrintable(m_bancada->usuario.messages.first()));
        QVERIFY(preparacao->sbGerarEnvio->isEnabled());
        const QString zib =
            ctx().DirZIB + QLatin1Char('/') + QFileInfo(midia).completeBaseName() + QStringLiteral(".zib");
        QVERIFY(QFile::exists(ctx().DirXML + QLatin1Char('/') + midia));
        QVERIFY(QFile::exists(zib));
        QByteArray xml;
        QVERIFY(DescomprimirDados(le(zib), xml));
        QCOMPARE(xml, le(ctx().DirXML + QLatin1Char('/') + midia));

        // 6. The media page lists it; a click on its "Enviar" cell marks it and enables the send button.
        clicaAba(w.PageControl1, 2);
        PaginaMidias* midias = paginaMidiasDe(w);
        QVERIFY(midias);
        QCOMPARE(midias->modelo->rowCount(), 1);
        QVERIFY(midias->gbStatus->isVisible());
        QVERIFY(!midias->btEnviar->isEnabled());
        const int colNome = colunaDe(midias->modelo, QStringLiteral("NM_ARQUIVO"));
        const int colEnviar = colunaDe(midias->modelo, QStringLiteral("FL_ENVIAR"));
        QCOMPARE(midias->modelo->index(0, colNome).data().toString(), QFileInfo(zib).fileName());
        m_bancada->usuario.clear();
        clicaCelula(midias->GradeMidias, midias->modelo->index(0, colEnviar));
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QCOMPARE(midias->modelo->index(0, colEnviar).data(Qt::EditRole).toString(), QStringLiteral("S"));
        QVERIFY(midias->btEnviar->isEnabled());

        // 7. "Enviar mídias selecionadas": the stand-in transmitter writes its receipt, the list shows it.
        QTest::mouseClick(midias->btEnviar, Qt::LeftButton);
        QCOMPARE(m_bancada->usuario.questions.value(0),
                 QStringLiteral("Confirma transmissão dos arquivos selecionados?"));
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QCOMPARE(m_bancada->usuario.lastStatus(), QStringLiteral("Transmissão concluída"));
        QCOMPARE(midias->modelo->rowCount(), 1);
        const auto celula = [&](const char* campo) {
            return midias->modelo->index(0, colunaDe(midias->modelo, QString::fromLatin1(campo))).data().toString();
        };
        QCOMPARE(celula("FL_TRANSMITIDO"), QStringLiteral("Sim"));
        QCOMPARE(celula("FL_ENVIAR"), QStringLiteral("N"));
        const QString numero = celula("NR_PROTOCOLO");
        const QString data = celula("DT_PROTOCOLO");
        const QString hora = celula("HR_PROTOCOLO");
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{17}$")).match(numero).hasMatch(), qPrintable(numero));
        // The receipt's date is shown as a date: the transmitter wrote no time of day for it.
        QVERIFY2(QDate::fromString(data, QStringLiteral("dd/MM/yyyy")).isValid(), qPrintable(data));
        QVERIFY2(QTime::fromString(hora, QStringLiteral("HH:mm:ss")).isValid(), qPrintable(hora));
        QVERIFY(!midias->btEnviar->isEnabled());

        // The archive copy carries the receipt in its name and its content; the kept copy holds it too.
        const QString arquivo = ctx().DirMidasTransmitidas + QLatin1Char('/') + QFileInfo(midia).completeBaseName() +
                                QStringLiteral("_D") + QString(data).remove(QLatin1Char('/')) + QStringLiteral("_H") +
                                QString(hora).remove(QLatin1Char(':')) + QStringLiteral("_P") + numero +
                                QStringLiteral(".xml");
        QVERIFY2(QFile::exists(arquivo), qPrintable(QDir(ctx().DirMidasTransmitidas).entryList().join(' ')));
        const QByteArray transmitido = le(arquivo);
        QVERIFY(transmitido.contains("<numero>" + numero.toLatin1() + "</numero>"));
        QVERIFY(transmitido.contains("<hora>" + hora.toLatin1() + "</hora>"));
        QVERIFY(DescomprimirDados(le(zib), xml));
        QCOMPARE(xml, transmitido);
        QVERIFY(m_bancada->dm->cdsTransmissoes_Realizadas.locate(QStringLiteral("NR_PROTOCOLO"), numero));

        // A double click on the row shows the sent file in the media viewer, its products on the sheet.
        m_bancada->usuario.clear();
        const QPoint centro = midias->GradeMidias->visualRect(midias->modelo->index(0, colNome)).center();
        QTest::mousePress(midias->GradeMidias->viewport(), Qt::LeftButton, {}, centro);
        QTest::mouseRelease(midias->GradeMidias->viewport(), Qt::LeftButton, {}, centro);
        QTest::mouseDClick(midias->GradeMidias->viewport(), Qt::LeftButton, {}, centro);
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QCOMPARE(m_midiasVistas, QStringList{QStringLiteral("Mídia selecionada: ") + midia + QStringLiteral(" 25")});

        // 8. The same content generated again is refused with the register's row.
        clicaAba(w.PageControl1, 1);
        QCOMPARE(w.PageControl1->currentIndex(), 1);
        m_bancada->usuario.clear();
        QTest::mouseClick(preparacao->sbGerarEnvio, Qt::LeftButton);
        QVERIFY2(m_bancada->usuario.questions.value(0).startsWith(
                     QStringLiteral("Transmissão já detectada para este mesmo nome de mídia")),
                 qPrintable(m_bancada->usuario.questions.join("\n---\n")));
        QCOMPARE(m_bancada->usuario.messages.size(), 1);
        QVERIFY2(m_bancada->usuario.lastMessage().startsWith(
                     QStringLiteral("Já existe uma transmissão realizada para este mesmo conteúdo!\n\n")),
                 qPrintable(m_bancada->usuario.lastMessage()));
        QVERIFY(m_bancada->usuario.lastMessage().contains(numero));
        // The transmitted copy stays as it was.
        QVERIFY(DescomprimirDados(le(zib), xml));
        QCOMPARE(xml, transmitido);
        QCOMPARE(QDir(ctx().DirMidasTransmitidas).entryList(QDir::Files).size(), 1);
        QVERIFY(m_relatorios.isEmpty());
    }

    // Editing a declarant and deleting declarants on the register page: the list, its selection and the caption
    // above the pages follow at once when the list comes back into view.
    void editAndDeleteDeclarants() {
        abreJanela();
        TfPrincipal& w = *m_bancada->janela;
        PaginaDeclarantes* p = w.declarantes;
        const QString outro = QStringLiteral("11444777000161");
        cadastra(p, FonteXml::Cnpj, FonteXml::Iest, QStringLiteral("Automoveis Bravelo"));
        cadastra(p, outro, QStringLiteral("9876543210987"), QStringLiteral("Posto Orvelim"));
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QCOMPARE(m_bancada->dm->cdsDeclarantes.recordCount(), 2);

        // The list, newest first; the older declarant is chosen.
        clicaAba(p->PageControl2, 0);
        QCOMPARE(p->ListBoxDeclarantes->count(), 2);
        QVERIFY(p->ListBoxDeclarantes->item(0)->text().startsWith(outro));
        QTest::mouseClick(p->ListBoxDeclarantes->viewport(), Qt::LeftButton, {},
                          p->ListBoxDeclarantes->visualItemRect(p->ListBoxDeclarantes->item(1)).center());
        QCOMPARE(ctx().ParametrosCadastro.CNPJ, FonteXml::Cnpj);

        // Edit its name; back on the list the line and the caption carry the new name.
        clicaAba(p->PageControl2, 1);
        QCOMPARE(p->CNPJ->text(), FonteXml::Cnpj);
        QTest::mouseClick(p->btEditar, Qt::LeftButton);
        QTest::mouseClick(p->XNOME, Qt::LeftButton);
        p->XNOME->selectAll();
        QTest::keyClicks(p->XNOME, QStringLiteral("Bravelo Veiculos"));
        QTest::mouseClick(p->btGravar, Qt::LeftButton);
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        clicaAba(p->PageControl2, 0);
        QCOMPARE(p->ListBoxDeclarantes->count(), 2);
        QVERIFY2(linhasDaLista(p).filter(QStringLiteral("BRAVELO VEICULOS")).size() == 1,
                 qPrintable(linhasDaLista(p).join('\n')));
        QVERIFY(linhasDaLista(p).filter(QStringLiteral("AUTOMOVEIS BRAVELO")).isEmpty());
        QVERIFY2(w.stDeclaranteSelecionado->text().contains(QStringLiteral("BRAVELO VEICULOS")),
                 qPrintable(w.stDeclaranteSelecionado->text()));
        QVERIFY(p->ListBoxDeclarantes->currentItem()->text().contains(QStringLiteral("BRAVELO VEICULOS")));

        // Delete it: confirmed, told, and gone from the list, the selection and the caption.
        clicaAba(p->PageControl2, 1);
        QCOMPARE(p->CNPJ->text(), FonteXml::Cnpj);
        m_bancada->usuario.clear();
        m_bancada->usuario.answers = {true};
        QTest::mouseClick(p->btExcluir, Qt::LeftButton);
        QCOMPARE(m_bancada->usuario.questions,
                 QStringList{QStringLiteral("Confirma exclusão do registro deste declarante?")});
        QVERIFY2(m_bancada->usuario.lastMessage().contains(QStringLiteral(" excluído com sucesso!")),
                 qPrintable(m_bancada->usuario.lastMessage()));
        QCOMPARE(w.PageControl1->currentIndex(), 0);
        QCOMPARE(p->PageControl2->currentIndex(), 0);
        QCOMPARE(p->ListBoxDeclarantes->count(), 1);
        QVERIFY(p->ListBoxDeclarantes->item(0)->text().startsWith(outro));
        QCOMPARE(p->ListBoxDeclarantes->currentRow(), 0);
        QCOMPARE(ctx().ParametrosCadastro.CNPJ, outro);
        QVERIFY(!w.stDeclaranteSelecionado->text().contains(FonteXml::Cnpj));
        QVERIFY(w.stDeclaranteSelecionado->text().contains(QStringLiteral("POSTO ORVELIM")));
        QVERIFY(!le(ctx().DirCorrente + QStringLiteral("Declarantes.txt")).contains(FonteXml::Cnpj.toLatin1()));

        // Delete the last one: an empty list, nothing selected, no caption.
        clicaAba(p->PageControl2, 1);
        m_bancada->usuario.clear();
        m_bancada->usuario.answers = {true};
        QTest::mouseClick(p->btExcluir, Qt::LeftButton);
        QVERIFY(m_bancada->usuario.lastMessage().contains(QStringLiteral(" excluído com sucesso!")));
        QCOMPARE(m_bancada->dm->cdsDeclarantes.recordCount(), 0);
        QCOMPARE(p->ListBoxDeclarantes->count(), 0);
        QVERIFY(ctx().ParametrosCadastro.CNPJ.isEmpty());
        QVERIFY(w.stDeclaranteSelecionado->text().isEmpty());
    }

    // One task at a time: the other "Gerar mídia" button, shown beside the first after an XML import, clicked while
    // a generation runs starts nothing. The generation asks once, writes its file and its report once, and says so.
    void otherGenerateButtonDuringAGenerationStartsNothing() {
        QString fonte;
        preparaFonteXml(25, fonte);
        if (QTest::currentTestFailed())
            return;
        TfPrincipal& w = *m_bancada->janela;
        QTest::mouseClick(w.btImportar(), Qt::LeftButton);
        QCOMPARE(m_bancada->usuario.lastStatus(), QStringLiteral("Importação concluída com sucesso"));
        PaginaPreparacao* preparacao = paginaPreparacaoDe(w);
        QVERIFY(preparacao);
        QVERIFY(preparacao->sbGerarEnvio->isVisible());
        QVERIFY(preparacao->sbGerarEnvioGrande->isVisible());

        int profundidade = 0;
        int maiorProfundidade = 0;
        const std::function<void()> gera = preparacao->gerarMidia;
        preparacao->gerarMidia = [&] {
            maiorProfundidade = std::max(maiorProfundidade, ++profundidade);
            gera();
            --profundidade;
        };
        bool clicado = false;
        m_bancada->usuario.duringPoll = [&] {
            if (clicado || !preparacao->sbGerarEnvioGrande->isEnabled())
                return;
            clicado = true;
            QTest::mouseClick(preparacao->sbGerarEnvioGrande, Qt::LeftButton);
        };
        m_bancada->usuario.clear();
        QTest::mouseClick(preparacao->sbGerarEnvio, Qt::LeftButton);
        m_bancada->usuario.duringPoll = nullptr;

        QVERIFY(clicado);
        QCOMPARE(maiorProfundidade, 1);
        QCOMPARE(
            m_bancada->usuario.questions.filter(QStringLiteral("Deseja prosseguir com a geração da mídia?")).size(), 1);
        QCOMPARE(m_bancada->usuario.messages.size(), 1);
        QVERIFY2(
            m_bancada->usuario.messages.first().startsWith(QStringLiteral("Mídia de transmissão gerada como ") + fonte),
            qPrintable(m_bancada->usuario.messages.first()));
        QVERIFY(QFile::exists(ctx().DirXML + QLatin1Char('/') + fonte));
        QVERIFY(preparacao->sbGerarEnvio->isEnabled());
        QVERIFY(preparacao->sbGerarEnvioGrande->isEnabled());
    }

    // One task at a time: a double click on the declarant line while an import runs changes nothing. The import
    // chooses its file and asks once, and ends with the whole table.
    void doubleClickOnTheDeclarantDuringAnImportChangesNothing() {
        QString fonte;
        preparaFonteXml(25, fonte);
        if (QTest::currentTestFailed())
            return;
        TfPrincipal& w = *m_bancada->janela;
        QListWidget* lista = w.declarantes->ListBoxDeclarantes;
        bool clicado = false;
        m_bancada->usuario.duringPoll = [&] {
            if (clicado)
                return;
            clicado = true;
            const QPoint centro = lista->visualItemRect(lista->item(0)).center();
            QTest::mousePress(lista->viewport(), Qt::LeftButton, {}, centro);
            QTest::mouseRelease(lista->viewport(), Qt::LeftButton, {}, centro);
            QTest::mouseDClick(lista->viewport(), Qt::LeftButton, {}, centro);
        };
        QTest::mouseClick(w.btImportar(), Qt::LeftButton);
        m_bancada->usuario.duringPoll = nullptr;

        QVERIFY(clicado);
        QCOMPARE(m_escolhidos, QStringList{fonte});
        QCOMPARE(m_bancada->usuario.questions.size(), 1);
        QVERIFY2(m_bancada->usuario.messages.isEmpty(), qPrintable(m_bancada->usuario.messages.join("\n---\n")));
        QCOMPARE(m_bancada->usuario.lastStatus(), QStringLiteral("Importação concluída com sucesso"));
        PaginaPreparacao* preparacao = paginaPreparacaoDe(w);
        QVERIFY(preparacao);
        QCOMPARE(preparacao->modelo->rowCount(), 25);
        QCOMPARE(m_bancada->dm->cdsDados.recordCount(), 25);
    }

    // The window system's close of the main window while the generation asks its question in a message box: the
    // box blocks the window, yet the close is remembered, and carried out once the generation is over.
    void closeWhileTheGenerationAsks() {
        QString fonte;
        preparaFonteXml(25, fonte);
        if (QTest::currentTestFailed())
            return;
        TfPrincipal& w = *m_bancada->janela;
        QTest::mouseClick(w.btImportar(), Qt::LeftButton);
        QCOMPARE(m_bancada->usuario.lastStatus(), QStringLiteral("Importação concluída com sucesso"));
        PaginaPreparacao* preparacao = paginaPreparacaoDe(w);
        QVERIFY(preparacao);
        const QString pergunta = QStringLiteral("Deseja prosseguir com a geração da mídia?");
        bool pedido = false;
        m_antesDeResponder = [&](QMessageBox* caixa) {
            if (pedido || !caixa->text().contains(pergunta))
                return false;
            pedido = true;
            pedeFechamentoPeloSistema(w.windowHandle());
            return true;
        };
        m_resposta = QMessageBox::No;
        {
            const UsuarioDeJanelas janelas(ctx());
            QTest::mouseClick(preparacao->sbGerarEnvio, Qt::LeftButton);
        }
        ctx().defineUsuario(&m_bancada->usuario);
        QVERIFY(pedido);
        QVERIFY2(m_caixas.filter(pergunta).size() == 1, qPrintable(m_caixas.join("\n---\n")));
        QVERIFY(!QFile::exists(ctx().DirXML + QLatin1Char('/') + fonte));
        QTRY_VERIFY2(!w.isVisible(), "the close asked for during the question was lost");
    }

    // The window system's close of the main window while the generation writes its file, which takes no input: the
    // file is written whole, the closing message is shown, and then the window closes.
    void closeDuringTheGenerationsWrite() {
        QString fonte;
        preparaFonteXml(25, fonte);
        if (QTest::currentTestFailed())
            return;
        TfPrincipal& w = *m_bancada->janela;
        QTest::mouseClick(w.btImportar(), Qt::LeftButton);
        QCOMPARE(m_bancada->usuario.lastStatus(), QStringLiteral("Importação concluída com sucesso"));
        PaginaPreparacao* preparacao = paginaPreparacaoDe(w);
        QVERIFY(preparacao);
        bool pedido = false;
        {
            UsuarioDeJanelas janelas(ctx());
            janelas.aoMostrarStatus = [&](const QString& texto) {
                if (pedido || texto != QStringLiteral("Gravando parâmetros de cabeçalho da mídia..."))
                    return;
                pedido = true;
                pedeFechamentoPeloSistema(w.windowHandle());
            };
            QTest::mouseClick(preparacao->sbGerarEnvio, Qt::LeftButton);
        }
        ctx().defineUsuario(&m_bancada->usuario);
        QVERIFY(pedido);
        QVERIFY(QFile::exists(ctx().DirXML + QLatin1Char('/') + fonte));
        QVERIFY2(!m_caixas.isEmpty() && m_caixas.last().startsWith(QStringLiteral("Mídia de transmissão gerada como ")),
                 qPrintable(m_caixas.join("\n---\n")));
        QTRY_VERIFY2(!w.isVisible(), "the close asked for during the write was lost");
    }

    // Closing the window while the transmitter writes its receipts: the window takes no input meanwhile, the close
    // waits for the hand-over, and the receipts reach the register of transmissions that the close then saves.
    void closeDuringHandOver() {
        const QString cnpj = QStringLiteral("12345678000195");
        CriaDiretorios(ctx());
        QVERIFY(!geraMidiaDeTeste(ctx(), nomeMidia(cnpj, QStringLiteral("20250301")), cnpj, QStringLiteral("Posto"),
                                  corpoDeTeste(cnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"), 2))
                     .isEmpty());
        // A transmitter that takes its time, so that the user acts while it runs.
        const QString lento = m_bancada->pasta.path() + QStringLiteral("/plx/");
        QVERIFY(QDir().mkpath(lento));
        QFile script(lento + QStringLiteral("PlxKrv.exe"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\nexec '" + QByteArray(KVT_TRANSMITTER) + "' \"$@\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"), lento));

        abreJanela();
        TfPrincipal& w = *m_bancada->janela;
        clicaAba(w.PageControl1, 2);
        PaginaMidias* midias = paginaMidiasDe(w);
        QVERIFY(midias);
        QCOMPARE(midias->modelo->rowCount(), 1);
        clicaCelula(midias->GradeMidias, midias->modelo->index(0, colunaDe(midias->modelo, "FL_ENVIAR")));
        QVERIFY(midias->btEnviar->isEnabled());

        bool fechouDurante = true;
        bool visivelDurante = false;
        int paginaDurante = -1;
        QTimer::singleShot(300, this, [&] {
            QTabBar* barra = w.PageControl1->findChild<QTabBar*>();
            QTest::mouseClick(barra, Qt::LeftButton, {}, barra->tabRect(0).center());
            paginaDurante = w.PageControl1->currentIndex();
            fechouDurante = w.close();
            visivelDurante = w.isVisible();
        });
        m_bancada->usuario.clear();
        m_bancada->usuario.defaultAnswer = true;
        QTest::mouseClick(midias->btEnviar, Qt::LeftButton);
        QCOMPARE(m_bancada->usuario.questions.value(0),
                 QStringLiteral("Confirma transmissão dos arquivos selecionados?"));
        QVERIFY2(!fechouDurante, "the window closed while the transmitter ran");
        QVERIFY(visivelDurante);
        QCOMPARE(paginaDurante, 2);
        QCOMPARE(m_bancada->usuario.lastStatus(), QStringLiteral("Transmissão concluída"));
        QCOMPARE(m_bancada->dm->cdsTransmissoes_Realizadas.recordCount(), 1);
        QCOMPARE(QDir(ctx().DirMidasTransmitidas).entryList(QDir::Files).size(), 1);

        // The close asked for during the wait happens once the hand-over is over, and saves the receipt.
        QTRY_VERIFY(!w.isVisible());
        DataSet salvo;
        QVERIFY(salvo.loadFromFile(ctx().DirCorrente + QStringLiteral("Transmissoes.bin")));
        QCOMPARE(salvo.recordCount(), 1);
    }
};

QTEST_MAIN(TestFluxoCompleto)
#include "TestFluxoCompleto.moc"
