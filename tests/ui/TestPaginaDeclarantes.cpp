// The declarant page on its own: what its handlers do with the events around them.

#include "PaginaDeclarantes.h"

#include "Context.h"

#include "FonteXml.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"

#include "DataSet.h"
#include "IniFile.h"
#include "uArquivoDeclarantes.h"
#include "uExemplos.h"
#include "uGeraMidia.h"
#include "uImportacao.h"
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uVisualizaConsultaLogica.h"

#include <QFile>
#include <QFocusEvent>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <xlsxwriter.h>

#include <memory>

class TestPaginaDeclarantes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_user = std::make_unique<ScriptedUserPort>();
        m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
        QVERIFY(m_programa->isValid());
        InstalaEventosDeclarantes(ctx(), ctx().dm->cdsDeclarantes);
    }
    void cleanup() {
        m_programa.reset();
        m_user.reset();
    }

    // A focus change of the register's edits is part of a click still being delivered (the press on "Gravar" takes
    // the focus from the name): its handlers show their hint and let no pending event run, or the rest of that click
    // would reach the button before its press and be lost.
    void focusHandlersLetNoEventRun_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("edicao");
        QTest::addColumn<QString>("status");
        QTest::newRow("CNPJ in") << int(QEvent::FocusIn) << "CNPJ"
                                 << "Informar o número do CNPJ";
        QTest::newRow("name in") << int(QEvent::FocusIn) << "XNOME"
                                 << "Informar nome do declarante";
        QTest::newRow("CNPJ out") << int(QEvent::FocusOut) << "CNPJ"
                                  << "";
        QTest::newRow("name out") << int(QEvent::FocusOut) << "XNOME"
                                  << "";
    }
    void focusHandlersLetNoEventRun() {
        QFETCH(int, tipo);
        QFETCH(QString, edicao);
        QFETCH(QString, status);
        PaginaDeclarantes pagina(m_programa->contexto());
        QLineEdit* e = edicao == "CNPJ" ? pagina.CNPJ : pagina.XNOME;
        bool rodou = false;
        QMetaObject::invokeMethod(
            this, [&] { rodou = true; }, Qt::QueuedConnection);
        QFocusEvent foco(QEvent::Type(tipo), Qt::MouseFocusReason);
        QCoreApplication::sendEvent(e, &foco);
        QVERIFY2(!rodou, "a pending event ran inside the focus handler");
        QCOMPARE(m_user->lastStatus(), status);
        QCoreApplication::processEvents();
        QVERIFY(rodou);
    }

    // While an import runs the hint line below the list is hidden, then reads "Processando...", then comes back
    // with its own caption.
    void hintLineDuringAnImport() {
        PaginaDeclarantes pagina(m_programa->contexto());
        pagina.show();
        const QString propria = pagina.lbDicaLista->text();
        QVERIFY(propria.startsWith("Selecione um Declarante,  um Arquivo de Referência"));
        pagina.defineDica(EstadoDica::Oculta);
        QVERIFY(!pagina.lbDicaLista->isVisible());
        pagina.defineDica(EstadoDica::Processando);
        QCOMPARE(pagina.lbDicaLista->text(), QString("Processando..."));
        pagina.defineDica(EstadoDica::Restaurada);
        QVERIFY(pagina.lbDicaLista->isVisible());
        QCOMPARE(pagina.lbDicaLista->text(), propria);
        // A run ended before loading restores it just the same.
        pagina.defineDica(EstadoDica::Oculta);
        pagina.defineDica(EstadoDica::Restaurada);
        QVERIFY(pagina.lbDicaLista->isVisible());
        QCOMPARE(pagina.lbDicaLista->text(), propria);
    }

    // A double click on a declarant line asks for the import; a click names the segment in the legal-basis item.
    void clicksOnTheList() {
        registra({"11111111000191", "22222222000191"});
        PaginaDeclarantes pagina(m_programa->contexto());
        QAction vinculo(QStringLiteral("Vínculo legal"));
        pagina.itemVinculoLegal = &vinculo;
        pagina.atualizaLista();
        pagina.resize(900, 400);
        pagina.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pagina));
        QCOMPARE(pagina.ListBoxDeclarantes->count(), 2);
        QSignalSpy pedidos(&pagina, &PaginaDeclarantes::importacaoPedida);
        ctx().SegmentoSelecionado.setDsDescricao(QStringLiteral("01 - Segmento escolhido antes"));
        QListWidget* lista = pagina.ListBoxDeclarantes;
        const QPoint ponto = lista->visualItemRect(lista->item(1)).center();
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, ponto);
        // It names the segment of the declarant just clicked, whose text it opens, not the one chosen before.
        QCOMPARE(vinculo.text(), QString("Vínculo legal do segmento: 01 - Postos"));
        QCOMPARE(pedidos.count(), 0);
        QTest::mouseDClick(lista->viewport(), Qt::LeftButton, {}, ponto);
        QCOMPARE(pedidos.count(), 1);
        QCOMPARE(ctx().ListBoxDeclarantes.ItemIndex, 1);
    }

    // Beside "Abrir arquivo-fonte": the workbook library's name and version while ".XLSX" is chosen, by the user or
    // by the program; nothing for the other formats.
    void workbookVersionCaption() {
        PaginaDeclarantes pagina(m_programa->contexto());
        auto* legenda = pagina.findChild<QLabel*>("stVersaoExcel");
        QVERIFY(legenda);
        QCOMPARE(legenda->parentWidget(), pagina.PanelAtualizarListarDeclarantes);
        pagina.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pagina));
        const QString esperada =
            QStringLiteral("Opção de formato .XLSX versão Excel atual: libxlsxwriter ") + QLatin1String(LXW_VERSION);
        QTest::mouseClick(pagina.rgTipoArquivo->button(0), Qt::LeftButton);
        QCOMPARE(legenda->text(), esperada);
        QVERIFY(legenda->isVisible());
        QTest::mouseClick(pagina.rgTipoArquivo->button(1), Qt::LeftButton);
        QCOMPARE(legenda->text(), QString());
        pagina.defineOpcoes(0, 0, 1);
        QCOMPARE(legenda->text(), esperada);
        pagina.defineOpcoes(0, 2, 1);
        QCOMPARE(legenda->text(), QString());
    }

    // "Cadastrar uma nova empresa " opens a new row on the register page; while one is typed it only says so.
    void newCompanyFromTheContextMenu() {
        PaginaDeclarantes pagina(m_programa->contexto());
        const QList<QAction*> itens = pagina.PopupDeclarantes->actions();
        QCOMPARE(itens.size(), 1);
        QCOMPARE(itens.first()->text(), QString("Cadastrar uma nova empresa "));
        QCOMPARE(pagina.ListBoxDeclarantes->contextMenuPolicy(), Qt::CustomContextMenu);
        itens.first()->trigger();
        QCOMPARE(ctx().dm->cdsDeclarantes.state(), DataSet::State::Insert);
        QCOMPARE(pagina.paginaAtual(), 1);
        QVERIFY(m_user->messages.isEmpty());
        itens.first()->trigger();
        QCOMPARE(m_user->messages,
                 QStringList{"Há uma manutenção de dados do declarante em andamento!\nClique OK para finalizar antes "
                             "de abrir um novo registro."});
        QCOMPARE(ctx().dm->cdsDeclarantes.state(), DataSet::State::Insert);
    }

    void openSourceFile_data() {
        QTest::addColumn<bool>("existe");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("no such file") << false << "Arquivo não disponível!";
        QTest::newRow("no program opens it") << true << "Não foi possível abrir o arquivo ";
    }

    // "Abrir arquivo-fonte" hands the chosen source file to the desktop; when nothing opens it the user is told.
    void openSourceFile() {
        QFETCH(bool, existe);
        QFETCH(QString, mensagem);
        PaginaDeclarantes pagina(m_programa->contexto());
        QVERIFY(!pagina.sbVisualizarFonte->isVisibleTo(&pagina));
        QCOMPARE(pagina.sbVisualizarFonte->text(), QString("Abrir arquivo-fonte"));
        CriaDiretorios(ctx());
        m_programa->contexto().ArquivoDeOrigemDosDadosSelecionado =
            QStringLiteral("KVT_H_01_11111111000191_20250301.xml");
        const QString caminho =
            m_programa->contexto().DirImportacao + "/" + m_programa->contexto().ArquivoDeOrigemDosDadosSelecionado;
        if (existe) {
            QFile f(caminho);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<orvelim/>");
            f.close();
        }
        // A desktop with no program for the file.
        QStringList entregues;
        m_programa->contexto().AbreNoSistema = [&entregues](const QString& arquivo) {
            entregues << arquivo;
            return false;
        };
        pagina.sbVisualizarFonte->click();
        QCOMPARE(m_user->messages.size(), 1);
        QVERIFY2(m_user->lastMessage().startsWith(mensagem), qPrintable(m_user->lastMessage()));
        QCOMPARE(entregues, existe ? QStringList{caminho} : QStringList());
        if (existe)
            QVERIFY(m_user->lastMessage().contains(caminho));
        m_programa->contexto().AbreNoSistema = nullptr;
    }

    // A declarant typed on the register page keeps its segment's code through a restart: the transmission file of a
    // segment-17 declarant then declares layout P1 in its declarant block and in its general parameters alike, and
    // the media viewer opens it.
    void segmentTypedOnThePageSurvivesARestart() {
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        const QString segmento = QStringLiteral("17 - Artigos de papelaria");
        {
            Context ctx;
            ScriptedUserPort usuario(ctx);
            const auto dm = std::make_unique<Tdm>(ctx, pasta.path());
            InstalaEventosDeclarantes(ctx, ctx.dm->cdsDeclarantes);
            QVERIFY(carregaCatalogo(ctx));
            PaginaDeclarantes pagina(ctx);
            pagina.preencheSegmentos();
            QTest::mouseClick(pagina.btInserir, Qt::LeftButton);
            QTest::keyClicks(pagina.CNPJ, FonteXml::Cnpj);
            QTest::keyClicks(pagina.IEST, FonteXml::Iest);
            QTest::keyClicks(pagina.XNOME, QStringLiteral("Papelaria Bravelo"));
            const int item = pagina.DbComboSegmentos->findText(segmento);
            QVERIFY(item >= 0);
            pagina.DbComboSegmentos->setCurrentIndex(item);
            Q_EMIT pagina.DbComboSegmentos->activated(item); // what a pick in the open list reports
            QTest::mouseClick(pagina.btGravar, Qt::LeftButton);
            QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
            QCOMPARE(ctx.dm->cdsDeclarantes.recordCount(), 1);
            QVERIFY(GravaDadosDeclarante(ctx));
        }

        // The next start loads the register, selects the declarant and generates from an example of its layout.
        Context ctx;
        ScriptedUserPort usuario(ctx);
        usuario.defaultAnswer = true;
        const auto dm = std::make_unique<Tdm>(ctx, pasta.path());
        CriaDiretorios(ctx);
        QVERIFY(RecuperaBackupDeclarante(ctx));
        QVERIFY(carregaCatalogo(ctx));
        ctx.CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"),
                                QUrl::fromLocalFile(QStringLiteral(KVT_SOURCE_DIR "/standins/site")).toString());
        ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 1);
        GeraListaDeclarantes(ctx);
        ctx.ListBoxDeclarantes.ItemIndex = 0;
        QVERIFY(LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes));
        QCOMPARE(ctx.SegmentoSelecionado.CdCodigoAplicado, QStringLiteral("P1"));
        QVERIFY(CarregaLeiautes(ctx, false, ctx.SegmentoSelecionado.CdCodigoAplicado));
        SorteioExemplo sorteio(17u);
        const TResultadoExemplo exemplo = ExemploArquivoFonte(ctx, 1, sorteio);
        QVERIFY2(exemplo.sucesso, qPrintable(usuario.messages.join('|')));
        const QString fonte = QStringLiteral("KVT_H_17_") + FonteXml::Cnpj + QLatin1Char('_') +
                              QString::number(QDate::currentDate().year()) + QStringLiteral("0301.xml");
        QVERIFY(QFile::copy(exemplo.arquivo, ctx.DirImportacao + QLatin1Char('/') + fonte));
        TJanelaImportacao janela;
        janela.escolheArquivo = [fonte](const QString&, QString& escolhido) {
            escolhido = fonte;
            return true;
        };
        janela.mostraRelatorio = [](const QString&) {};
        usuario.clear();
        QVERIFY2(sbImportarFormatoSelecionadoClick(ctx, janela).sucesso, qPrintable(usuario.messages.join('|')));
        const TResultadoGeracao gerada = sbGerarEnvioClick(ctx);
        QVERIFY2(gerada.gerada, qPrintable(usuario.messages.join('|')));

        QFile arquivo(gerada.arquivoXml);
        QVERIFY(arquivo.open(QIODevice::ReadOnly));
        const QString texto = QString::fromLatin1(arquivo.readAll());
        QCOMPARE(texto.count(QStringLiteral("<cd_segmento_aplicado>P1</cd_segmento_aplicado>")), 2);
        QCOMPARE(texto.count(QStringLiteral("<cd_segmento_aplicado>")), 2);
        QVERIFY(texto.contains(QStringLiteral("<cd_segmento>17</cd_segmento>")));

        usuario.clear();
        TVisualizaConsulta v(ctx);
        QVERIFY(v.Abre(gerada.arquivoXml, false));
        v.FormActivate();
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QVERIFY(v.abasDados);
        QCOMPARE(v.cdsDadosTempo.recordCount(), ctx.dm->cdsDados.recordCount());
    }

private:
    static bool carregaCatalogo(Context& ctx) {
        QFile c(FonteXml::Catalogo);
        return c.open(QIODevice::ReadOnly) && CarregaCatalogoDeTexto(ctx, c.readAll());
    }

    // Declarants in the register and its list.
    void registra(const QStringList& cnpjs) {
        DataSet& t = ctx().dm->cdsDeclarantes;
        ctx().ConsiderarProcedimentoDados = false;
        int id = 0;
        for (const QString& cnpj : cnpjs) {
            QVERIFY(t.append());
            t.setValue("ID", ++id);
            t.setValue("CNPJ", cnpj);
            t.setValue("XNOME", "POSTO " + cnpj.left(2));
            t.setValue("DS_SEGMENTO", "01 - Postos");
            QVERIFY2(t.post(), qPrintable(t.lastError()));
        }
        ctx().ConsiderarProcedimentoDados = true;
        GeraListaDeclarantes(ctx());
    }

    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
};

QTEST_MAIN(TestPaginaDeclarantes)
#include "TestPaginaDeclarantes.moc"
