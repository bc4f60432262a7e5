// The hand-over with the real stand-in transmitter: marked files re-created from their .zib copies, the transmitter
// started and waited for, receipts read back into the media list, the archive and the register.

#include "uEnvioPLXKRV.h"

#include "Context.h"
#include "MidiaDeTeste.h"
#include "ProgramaDeTeste.h"
#include "DataSetFile.h"
#include "ScriptedUserPort.h"
#include "uCatalogoXml.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uListaMidias.h"
#include "uSistema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <new>

namespace {
const QString kCnpj = QStringLiteral("12345678000195");
}

class TestEnvioPLXKRV : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }

    static QString pastaTransmissor() {
        return QFileInfo(QStringLiteral(KVT_TRANSMITTER)).absolutePath() + QLatin1Char('/');
    }

    // Generates one production file per date, rebuilds the list and marks every row.
    void preparaMarcadas(TListaMidias& lista, const QStringList& datas, int produtos = 2) {
        for (const QString& data : datas)
            QVERIFY(!geraMidiaDeTeste(ctx(), nomeMidia(kCnpj, data), kCnpj, QStringLiteral("Posto"),
                                      corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"),
                                                   produtos, QStringLiteral("05/03/2025 14:07:0") + data.right(1)))
                         .isEmpty());
        lista.DescompactaArquivosZib();
        DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
        QCOMPARE(t.recordCount(), datas.size());
        for (int i = 1; i <= t.recordCount(); ++i) {
            t.setRecNo(i);
            QVERIFY(lista.MarcaParaEnvio(true));
        }
        QVERIFY(lista.enviarHabilitado());
    }

    // Marks the one row of the date and unmarks the others.
    void marcaSomente(TListaMidias& lista, const QString& data) {
        DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
        const QString nome = QFileInfo(zibDe(data)).fileName();
        for (int i = 1; i <= t.recordCount(); ++i) {
            t.setRecNo(i);
            QVERIFY(lista.MarcaParaEnvio(t.text(QStringLiteral("NM_ARQUIVO")) == nome));
        }
    }

    // A transmitter that writes its receipts and then dies halfway through rewriting each file: the file keeps its
    // receipt and loses the second half of its bytes.
    QString transmissorQueCorta() {
        const QString pasta = m_programa->path() + QStringLiteral("/plx-corta/");
        const QString programa = pasta + QStringLiteral("PlxKrv.exe");
        if (!QDir().mkpath(pasta) ||
            !gravaArquivo(programa, "#!/bin/sh\n\"" KVT_TRANSMITTER "\" \"$@\" || exit $?\n"
                                    "for f in \"$@\"; do truncate -s $(( $(stat -c %s \"$f\") / 2 )) \"$f\"; done\n") ||
            !QFile::setPermissions(programa, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return {};
        return pasta;
    }

    QString zibDe(const QString& data) {
        return ctx().DirZIB + QLatin1Char('/') + QFileInfo(nomeMidia(kCnpj, data)).completeBaseName() +
               QStringLiteral(".zib");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(QStringLiteral(KVT_TRANSMITTER)), KVT_TRANSMITTER); }
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"), pastaTransmissor()));
    }
    void cleanup() { m_programa.reset(); }

    void receiptsReadBackTamperedRefused() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        preparaMarcadas(lista, {QStringLiteral("20250301"), QStringLiteral("20250302")});

        // One copy tampered after generation: the stand-in refuses it.
        QByteArray xml;
        QVERIFY(DescomprimirDados(leArquivo(zibDe(QStringLiteral("20250302"))), xml));
        xml.replace("Produto 0002", "Produto 0003");
        QVERIFY(gravaArquivo(zibDe(QStringLiteral("20250302")), ComprimirDados(xml)));
        const QByteArray zibAlterado = leArquivo(zibDe(QStringLiteral("20250302")));
        // A stale working file of an earlier hand-over is not read back.
        QVERIFY(gravaArquivo(ctx().DirXML + QStringLiteral("/KVT_velho.XML"), "<arquivo/>"));

        usuario.answers = {true};
        const TResultadoEnvio resultado = btEnviarClick(ctx(), lista);
        QVERIFY2(resultado.executado, qPrintable(resultado.erro));
        QCOMPARE(resultado.entregues.size(), 2);
        QVERIFY(resultado.saidaTransmissor.contains(QStringLiteral("recusado")));
        QCOMPARE(usuario.questions.value(0), QStringLiteral("Confirma transmissão dos arquivos selecionados?"));
        QCOMPARE(usuario.lastStatus(), QStringLiteral("Transmissão concluída"));
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QVERIFY(!QFile::exists(ctx().DirXML + QStringLiteral("/KVT_velho.XML")));
        QCOMPARE(resultado.leitura.lidos, 2);
        QCOMPARE(resultado.leitura.transmitidos, 1);

        DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
        QVERIFY(t.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(zibDe(QStringLiteral("20250301"))).fileName()));
        QCOMPARE(t.text(QStringLiteral("FL_TRANSMITIDO")), QStringLiteral("Sim"));
        QCOMPARE(t.text(QStringLiteral("FL_ENVIAR")), QStringLiteral("N"));
        const QString numero = t.text(QStringLiteral("NR_PROTOCOLO"));
        const QString hora = t.text(QStringLiteral("HR_PROTOCOLO"));
        const QDate data = t.value(QStringLiteral("DT_PROTOCOLO")).toDateTime().date();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{17}$")).match(numero).hasMatch());
        QVERIFY(QTime::fromString(hora, QStringLiteral("HH:mm:ss")).isValid());
        QVERIFY(data.isValid());

        // The archive copy carries the receipt in its name.
        const QString arquivo = ctx().DirMidasTransmitidas + QStringLiteral("/KVT_P_26_12345678000195_20250301_D") +
                                data.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral("_H") +
                                QString(hora).remove(QLatin1Char(':')) + QStringLiteral("_P") + numero +
                                QStringLiteral(".xml");
        QVERIFY2(QFile::exists(arquivo), qPrintable(arquivo));
        QCOMPARE(QDir(ctx().DirMidasTransmitidas).entryList(QDir::Files).size(), 1);
        const QByteArray transmitido = leArquivo(arquivo);
        QVERIFY(transmitido.contains("<numero>" + numero.toLatin1() + "</numero>"));
        QVERIFY(verificadorConfereExterno(transmitido));
        // The kept .zib now holds the receipt.
        QByteArray conteudo;
        QVERIFY(DescomprimirDados(leArquivo(zibDe(QStringLiteral("20250301"))), conteudo));
        QCOMPARE(conteudo, transmitido);

        // The register holds one row, for the transmitted content.
        DataSet& registro = ctx().dm->cdsTransmissoes_Realizadas;
        QCOMPARE(registro.recordCount(), 1);
        registro.first();
        QCOMPARE(registro.text(QStringLiteral("NR_PROTOCOLO")), numero);
        QCOMPARE(registro.text(QStringLiteral("CNPJ")), kCnpj);
        QCOMPARE(registro.value(QStringLiteral("QT_TENTATIVAS")).toInt(), 0);
        QCOMPARE(registro.text(QStringLiteral("CD_SHA1")), t.text(QStringLiteral("CD_SHA1")));

        // The refused file got nothing and stays marked.
        QVERIFY(t.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(zibDe(QStringLiteral("20250302"))).fileName()));
        QCOMPARE(t.text(QStringLiteral("FL_TRANSMITIDO")), QStringLiteral("Não"));
        QCOMPARE(t.text(QStringLiteral("FL_ENVIAR")), QStringLiteral("S"));
        QVERIFY(t.isNull(QStringLiteral("DT_PROTOCOLO")));
        QCOMPARE(leArquivo(zibDe(QStringLiteral("20250302"))), zibAlterado);
        QVERIFY(lista.enviarHabilitado());

        // Generating the transmitted content again is refused.
        usuario.clear();
        QVERIFY(geraMidiaDeTeste(ctx(), nomeMidia(kCnpj, QStringLiteral("20250301")), kCnpj, QStringLiteral("Posto"),
                                 corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"), 2,
                                              QStringLiteral("05/03/2025 14:07:01")))
                    .isEmpty());
        QVERIFY(usuario.lastMessage().startsWith(QStringLiteral("Já existe uma transmissão realizada")));
        QVERIFY(usuario.lastMessage().contains(numero));
    }

    // A receipt the transmitter wrote after the program last read the folder (the program died meanwhile) is read
    // back by the next hand-over before that file is deleted; receipts already read back are not counted again.
    void pendingReceiptReadBeforeDeleting() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        preparaMarcadas(lista, {QStringLiteral("20250301"), QStringLiteral("20250302")});
        const QString pendente = ctx().DirXML + QLatin1Char('/') + nomeMidia(kCnpj, QStringLiteral("20250301"));
        QVERIFY(Descomprimir(zibDe(QStringLiteral("20250301")), pendente));
        QCOMPARE(QProcess::execute(QStringLiteral(KVT_TRANSMITTER), {pendente}), 0);
        QVERIFY(leArquivo(pendente).contains("</numero>"));
        DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
        QVERIFY(t.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(zibDe(QStringLiteral("20250301"))).fileName()));
        QVERIFY(lista.MarcaParaEnvio(false));

        usuario.answers = {true};
        TResultadoEnvio resultado = btEnviarClick(ctx(), lista);
        QVERIFY2(resultado.executado, qPrintable(resultado.erro));
        QCOMPARE(resultado.entregues.size(), 1);
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QVERIFY(!QFile::exists(pendente));
        QCOMPARE(QDir(ctx().DirMidasTransmitidas).entryList(QDir::Files).size(), 2);
        DataSet& registro = ctx().dm->cdsTransmissoes_Realizadas;
        QCOMPARE(registro.recordCount(), 2);
        QVERIFY(t.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(zibDe(QStringLiteral("20250301"))).fileName()));
        QCOMPARE(t.text(QStringLiteral("FL_TRANSMITIDO")), QStringLiteral("Sim"));
        QByteArray conteudo;
        QVERIFY(DescomprimirDados(leArquivo(zibDe(QStringLiteral("20250301"))), conteudo));
        QVERIFY(conteudo.contains("</numero>"));

        // The next hand-over finds the receipts of this one already read back: nothing is counted twice.
        usuario.clear();
        const TResultadoLeitura denovo = AtualizaTransmissoes(ctx(), true);
        QCOMPARE(denovo.transmitidos, 0);
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        for (registro.first(); !registro.eof(); registro.next())
            QCOMPARE(registro.value(QStringLiteral("QT_TENTATIVAS")).toInt(), 0);
    }

    // A working file that holds its receipt but whose product list was cut (the transmitter died writing it) is not
    // taken for transmitted: reported with the parser's message and left as it is, by the hand-over's read-back and
    // by the pending read-back of the next hand-over.
    void cutReceiptedFileLeftAsItIs() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        const QString a = QStringLiteral("20250301"), b = QStringLiteral("20250302");
        preparaMarcadas(lista, {a, b}, 200);
        marcaSomente(lista, a);
        const QString pasta = transmissorQueCorta();
        QVERIFY(!pasta.isEmpty());
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"), pasta));
        const QByteArray zibAntes = leArquivo(zibDe(a));

        usuario.answers = {true};
        TResultadoEnvio resultado = btEnviarClick(ctx(), lista);
        QVERIFY2(resultado.executado, qPrintable(resultado.erro));
        QCOMPARE(resultado.entregues.size(), 1);
        const QString trabalho = resultado.entregues.first();
        const QByteArray cortado = leArquivo(trabalho);
        QVERIFY(cortado.contains("</numero>"));
        QVERIFY(!cortado.contains("</listaProdutos>"));
        QVERIFY(cortado.contains("<listaProdutos>"));

        // Reported once, with the parser's place, and nothing made of it.
        const auto conferePreservado = [&](const QStringList& erros) {
            QCOMPARE(erros.size(), 1);
            QVERIFY2(erros.first().contains(QFileInfo(trabalho).fileName()), qPrintable(erros.first()));
            QVERIFY2(erros.first().contains(QStringLiteral("linha")), qPrintable(erros.first()));
            QCOMPARE(leArquivo(trabalho), cortado);
            QCOMPARE(leArquivo(zibDe(a)), zibAntes);
            QVERIFY(QDir(ctx().DirMidasTransmitidas)
                        .entryList({QStringLiteral("*") + a + QStringLiteral("_D*")}, QDir::Files)
                        .isEmpty());
            DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
            QVERIFY(t.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(zibDe(a)).fileName()));
            QCOMPARE(t.text(QStringLiteral("FL_TRANSMITIDO")), QStringLiteral("Não"));
        };
        QCOMPARE(resultado.leitura.transmitidos, 0);
        QCOMPARE(usuario.messages, resultado.leitura.erros);
        conferePreservado(resultado.leitura.erros);
        QCOMPARE(ctx().dm->cdsTransmissoes_Realizadas.recordCount(), 0);

        // The next hand-over, of the other file, reads the cut file back first: reported again, and not deleted.
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"), pastaTransmissor()));
        marcaSomente(lista, b);
        usuario.clear();
        usuario.answers = {true};
        resultado = btEnviarClick(ctx(), lista);
        QVERIFY2(resultado.executado, qPrintable(resultado.erro));
        QCOMPARE(resultado.entregues.size(), 1);
        QCOMPARE(resultado.leitura.transmitidos, 1);
        conferePreservado(usuario.messages);
        QCOMPARE(ctx().dm->cdsTransmissoes_Realizadas.recordCount(), 1);
        QCOMPARE(QDir(ctx().DirMidasTransmitidas).entryList(QDir::Files).size(), 1);
    }

    // The program died after the archive copy of a receipt was written and before its register was saved: the
    // pending read-back goes by the register, adds the missing row and saves it, and the content is refused anew.
    void pendingReceiptWithArchiveCopyButNoRow() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        const QString data = QStringLiteral("20250301");
        preparaMarcadas(lista, {data});
        const QString pendente = ctx().DirXML + QLatin1Char('/') + nomeMidia(kCnpj, data);
        QVERIFY(Descomprimir(zibDe(data), pendente));
        QCOMPARE(QProcess::execute(QStringLiteral(KVT_TRANSMITTER), {pendente}), 0);
        TCabecalhoMidia cabecalho;
        QVERIFY(LeCabecalhoArquivoMidia(pendente, cabecalho));
        QString nomeArquivo;
        QVERIFY(NomeArquivoTransmitido(QFileInfo(pendente).fileName(), cabecalho.dataProtocolo, cabecalho.horaProtocolo,
                                       cabecalho.numeroProtocolo, nomeArquivo));
        const QString arquivo = ctx().DirMidasTransmitidas + QLatin1Char('/') + nomeArquivo;
        QVERIFY(QFile::copy(pendente, arquivo));
        DataSet& registro = ctx().dm->cdsTransmissoes_Realizadas;
        QCOMPARE(registro.recordCount(), 0);

        TResultadoLeitura leitura = AtualizaTransmissoes(ctx(), true);
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QCOMPARE(leitura.transmitidos, 1);
        QCOMPARE(registro.recordCount(), 1);
        registro.first();
        QCOMPARE(registro.text(QStringLiteral("CD_SHA1")), cabecalho.verificador);
        QCOMPARE(registro.value(QStringLiteral("QT_TENTATIVAS")).toInt(), 0);
        QCOMPARE(QDir(ctx().DirMidasTransmitidas).entryList(QDir::Files).size(), 1);

        // Saved at once: a kill now loses nothing.
        DataSet salvo;
        QString erro;
        QCOMPARE(DataSetFile::load(ctx().DirCorrente + QStringLiteral("Transmissoes.bin"), salvo, erro),
                 DataSetFile::Outcome::Loaded);
        QCOMPARE(salvo.recordCount(), 1);
        salvo.first();
        QCOMPARE(salvo.text(QStringLiteral("CD_SHA1")), cabecalho.verificador);

        // Read back once more: the register already holds this receipt, nothing changes.
        leitura = AtualizaTransmissoes(ctx(), true);
        QCOMPARE(leitura.transmitidos, 0);
        QCOMPARE(registro.recordCount(), 1);
        registro.first();
        QCOMPARE(registro.value(QStringLiteral("QT_TENTATIVAS")).toInt(), 0);

        // The same content generated again is refused.
        usuario.clear();
        QVERIFY(geraMidiaDeTeste(ctx(), nomeMidia(kCnpj, data), kCnpj, QStringLiteral("Posto"),
                                 corpoDeTeste(kCnpj, QStringLiteral("Posto"), QStringLiteral("MODO PRODUCAO"), 2,
                                              QStringLiteral("05/03/2025 14:07:01")))
                    .isEmpty());
        QVERIFY(usuario.lastMessage().startsWith(
            QStringLiteral("Já existe uma transmissão realizada para este mesmo conteúdo!")));
    }

    // The register cannot be written (a folder stands where its file goes, which stops root as well): the read-back
    // says so with the file's name, and the next hand-overs keep every working file whose row the register holds
    // in memory only. Once the register can be written, the next hand-over saves it and then deletes them.
    void unsavedRegisterKeepsTheWorkingFiles() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        const QString a = QStringLiteral("20250301"), b = QStringLiteral("20250302");
        preparaMarcadas(lista, {a, b});
        marcaSomente(lista, a);
        const QString bin = ctx().dm->arquivoTransmissoes();
        QFile::remove(bin);
        QVERIFY(QDir().mkdir(bin));
        DataSet& registro = ctx().dm->cdsTransmissoes_Realizadas;

        usuario.answers = {true};
        TResultadoEnvio resultado = btEnviarClick(ctx(), lista);
        QVERIFY2(resultado.executado, qPrintable(resultado.erro));
        QCOMPARE(resultado.leitura.transmitidos, 1);
        const QString trabalhoA = resultado.entregues.value(0);
        QCOMPARE(usuario.messages.size(), 1);
        QVERIFY2(usuario.lastMessage().contains(bin), qPrintable(usuario.lastMessage()));
        QCOMPARE(registro.recordCount(), 1);

        // The next hand-over, of the other file: the first one's file stays, receipt and all, and is named.
        marcaSomente(lista, b);
        usuario.clear();
        usuario.answers = {true};
        resultado = btEnviarClick(ctx(), lista);
        QVERIFY2(resultado.executado, qPrintable(resultado.erro));
        QCOMPARE(resultado.leitura.transmitidos, 1);
        const QString trabalhoB = resultado.entregues.value(0);
        QVERIFY(QFile::exists(trabalhoA));
        QVERIFY(leArquivo(trabalhoA).contains("</numero>"));
        QVERIFY(!usuario.messages.isEmpty());
        QVERIFY2(usuario.messages.first().contains(bin) &&
                     usuario.messages.first().contains(QFileInfo(trabalhoA).fileName()),
                 qPrintable(usuario.messages.join('|')));
        QCOMPARE(registro.recordCount(), 2);

        // Writable again: the next hand-over (nothing marked) puts the register on disk, then deletes the files.
        QVERIFY(QDir().rmdir(bin));
        usuario.clear();
        usuario.answers = {true};
        resultado = btEnviarClick(ctx(), lista);
        QVERIFY(resultado.entregues.isEmpty());
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        DataSet salvo;
        QString erro;
        QCOMPARE(DataSetFile::load(bin, salvo, erro), DataSetFile::Outcome::Loaded);
        QCOMPARE(salvo.recordCount(), 2);
        QVERIFY(!QFile::exists(trabalhoA));
        QVERIFY(!QFile::exists(trabalhoB));
    }

    void unreadableCopyDoesNotStopOthers() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        preparaMarcadas(lista, {QStringLiteral("20250301"), QStringLiteral("20250302")});
        // The copy is damaged after the list was built.
        QByteArray danificado = leArquivo(zibDe(QStringLiteral("20250301")));
        danificado.truncate(danificado.size() / 2);
        QVERIFY(gravaArquivo(zibDe(QStringLiteral("20250301")), danificado));

        usuario.answers = {true};
        const TResultadoEnvio resultado = btEnviarClick(ctx(), lista);
        QVERIFY(resultado.executado);
        QCOMPARE(resultado.entregues.size(), 1);
        QCOMPARE(usuario.messages.size(), 1);
        QVERIFY(usuario.lastMessage().contains(QFileInfo(zibDe(QStringLiteral("20250301"))).fileName()));
        QCOMPARE(resultado.leitura.transmitidos, 1);
        QCOMPARE(ctx().dm->cdsTransmissoes_Realizadas.recordCount(), 1);
        QCOMPARE(usuario.lastStatus(), QStringLiteral("Transmissão concluída"));
    }

    // The file work runs out of memory on the second file, after the first was written: the failure is told as an
    // error, the program goes on, and nothing of the hand-over is left: no working file, no transmitter started, the
    // rows still marked and not transmitted.
    void fileWorkFailureToldWithNothingLeft() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        preparaMarcadas(lista, {QStringLiteral("20250301"), QStringLiteral("20250302")});
        int preparadas = 0;
        const auto semMemoria = [&preparadas](const QString& zib, const QString& xml, qint64 limite, QString* erro) {
            if (++preparadas == 2)
                throw std::bad_alloc();
            return PreparaParaEnvio(zib, xml, limite, erro);
        };

        usuario.answers = {true};
        const TResultadoEnvio resultado = btEnviarClick(ctx(), lista, semMemoria);
        QCOMPARE(preparadas, 2);
        QVERIFY(!resultado.executado);
        QVERIFY(resultado.entregues.isEmpty());
        QVERIFY(resultado.saidaTransmissor.isEmpty());
        QCOMPARE(usuario.messages.size(), 1);
        QVERIFY2(usuario.lastMessage().contains(QStringLiteral("Memória insuficiente")),
                 qPrintable(usuario.lastMessage()));
        QCOMPARE(resultado.erro, usuario.lastMessage().section(QLatin1Char('\n'), 0, 0));
        QVERIFY(usuario.lastStatus().isEmpty());
        const QStringList sobras = QDir(ctx().DirXML).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(sobras.isEmpty(), qPrintable(sobras.join(' ')));
        QVERIFY(QDir(ctx().DirMidasTransmitidas).entryList(QDir::Files).isEmpty());
        DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
        QVERIFY(!t.controlsDisabled());
        for (int i = 1; i <= t.recordCount(); ++i) {
            t.setRecNo(i);
            QCOMPARE(t.text(QStringLiteral("FL_ENVIAR")), QStringLiteral("S"));
            QVERIFY(t.text(QStringLiteral("FL_TRANSMITIDO")) != QStringLiteral("Sim"));
        }
    }

    void transmitterMissingOrNotStarting() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        preparaMarcadas(lista, {QStringLiteral("20250301")});
        const QString pasta = m_programa->path() + QStringLiteral("/plx/");
        QVERIFY(QDir().mkpath(pasta));
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"), pasta));

        // No program in the folder: the download is offered; No ends the command.
        usuario.answers = {true, false};
        TResultadoEnvio resultado = btEnviarClick(ctx(), lista);
        QVERIFY(!resultado.executado);
        QVERIFY(usuario.questions.value(1).startsWith(
            QStringLiteral("Plexivar (PLX) não encontrado no local de instalação indicado (") + pasta + ')'));
        QVERIFY(!usuario.statuses.contains(QStringLiteral("Transmissão concluída")));

        // A program that cannot be started: "Ocorreu o seguinte erro: " and the reason, never "Transmissão concluída".
        QVERIFY(gravaArquivo(pasta + QStringLiteral("PlxKrv.exe"), "not a program"));
        usuario.clear();
        usuario.answers = {true};
        resultado = btEnviarClick(ctx(), lista);
        QVERIFY(!resultado.executado);
        QCOMPARE(resultado.entregues.size(), 1);
        QVERIFY(usuario.lastMessage().startsWith(QStringLiteral("Ocorreu o seguinte erro: ")));
        QVERIFY(!usuario.statuses.contains(QStringLiteral("Transmissão concluída")));
        QCOMPARE(ctx().dm->cdsTransmissoes_Realizadas.recordCount(), 0);

        // A folder that does not exist.
        QVERIFY(
            ctx().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"), pasta + QStringLiteral("x/")));
        usuario.clear();
        usuario.answers = {true};
        resultado = btEnviarClick(ctx(), lista);
        QVERIFY(usuario.lastMessage().startsWith(QStringLiteral("Diretório ( ") + pasta + QStringLiteral("x/ )")));
    }

    void refusalsBeforeStarting() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        // No CNPJ selected (nothing listed).
        lista.DescompactaArquivosZib();
        TResultadoEnvio resultado = btEnviarClick(ctx(), lista);
        QCOMPARE(usuario.lastMessage(),
                 QStringLiteral("Favor selecionar na lista de inscrição o item que pretende gerar o envio!"));
        QVERIFY(resultado.entregues.isEmpty());
        // The user says No.
        preparaMarcadas(lista, {QStringLiteral("20250301")});
        usuario.clear();
        usuario.answers = {false};
        resultado = btEnviarClick(ctx(), lista);
        QVERIFY(resultado.entregues.isEmpty());
        QVERIFY(QDir(ctx().DirXML).entryList({QStringLiteral("KVT*")}, QDir::Files).size() <= 1);
    }
};

QTEST_GUILESS_MAIN(TestEnvioPLXKRV)
#include "TestEnvioPLXKRV.moc"
