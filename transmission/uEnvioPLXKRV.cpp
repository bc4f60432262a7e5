#include "uEnvioPLXKRV.h"

#include "Context.h"
#include "ForaDaJanela.h"
#include "UserPort.h"
#include "uCatalogoXml.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uFuncoes.h"
#include "uInicializacao.h"
#include "uListaMidias.h"
#include "uMensagens.h"
#include "uRede.h"
#include "uSistema.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <vector>

namespace {

const QString kSecaoPath = QStringLiteral("PATH");
const QString kChavePath = QStringLiteral("PathPLX");
const QString kPastaPadrao = QStringLiteral("/opt/KRV/PLXKRV/");
const QString kPrograma = QStringLiteral("PlxKrv.exe");
const QString kTituloPLX = QStringLiteral("Transmissor PLXKRV");

QString comBarra(const QString& pasta) {
    return pasta.endsWith(QLatin1Char('/')) ? pasta : pasta + QLatin1Char('/');
}

struct Execucao {
    bool iniciou = false;
    bool terminouNormal = false;
    QString erro;
    QString saida;
};

// Runs the transmitter and waits for it without a time limit; the event loop keeps the window painted meanwhile but
// holds the user's input back, as a download does. The transmitter is never killed: should the loop be ended from
// outside (the application quitting), the wait goes on without it, since the receipts it writes must be read back.
Execucao executaTransmissor(const QString& programa, const QStringList& caminhos) {
    Execucao execucao;
    QProcess processo;
    processo.setProgram(programa);
    processo.setArguments(caminhos);
    processo.setWorkingDirectory(QStringLiteral("/"));
    processo.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop espera;
    QObject::connect(&processo, &QProcess::readyReadStandardOutput, &espera,
                     [&] { execucao.saida += QString::fromLocal8Bit(processo.readAllStandardOutput()); });
    QObject::connect(&processo, &QProcess::finished, &espera, &QEventLoop::quit);
    QObject::connect(&processo, &QProcess::errorOccurred, &espera, [&](QProcess::ProcessError erro) {
        if (erro == QProcess::FailedToStart)
            espera.quit();
    });
    processo.start();
    // A program that cannot be started has already reported it when start() returns.
    if (processo.state() != QProcess::NotRunning)
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    if (processo.state() != QProcess::NotRunning)
        processo.waitForFinished(-1);
    if (processo.error() == QProcess::FailedToStart) {
        execucao.erro = processo.errorString();
        return execucao;
    }
    execucao.iniciou = true;
    execucao.saida += QString::fromLocal8Bit(processo.readAllStandardOutput());
    execucao.terminouNormal = processo.exitStatus() == QProcess::NormalExit;
    if (!execucao.terminouNormal)
        execucao.erro = processo.errorString();
    return execucao;
}

// The transmitter takes no path with a blank in it: false, told, when the program's folder has one.
bool pastaAceitaPeloTransmissor(const Context& ctx) {
    const QString pastaPrograma = QDir::toNativeSeparators(ctx.DirCorrente);
    if (!pastaPrograma.contains(QLatin1Char(' ')))
        return true;
    ctx.usuario().message(
        QStringLiteral("O nome definido para a pasta de instalação do aplicativo (\n\n") + pastaPrograma +
            QStringLiteral("\n\n") +
            QStringLiteral(") contém espaços em sua formatação, não reconhecido pelo programa transmissor, "
                           "implicando em erro ao tentar transmitir o(s) arquivo(s) gerados.") +
            QStringLiteral("\n\n") +
            QStringLiteral("Veja instruções de ajustes na página 4 do manual. Este procedimento requer o "
                           "encerramento do aplicativo.") +
            QStringLiteral("\n\n") + QStringLiteral("Clique OK para retornar"),
        UserPort::Icon::Warning);
    return false;
}

// The user's go-ahead: on the revenue office's network a staff login is asked whether a test transmission is meant;
// elsewhere a declarant must be selected and the hand-over confirmed.
bool usuarioConfirma(const Context& ctx, const TListaMidias& lista) {
    if (RedeKRV(ctx) && UserName().contains(QLatin1Char('.')))
        return ctx.usuario().question(
            QStringLiteral("Esta transmissão está sendo proposta no ambiente da rede vestorária, "
                           "presumidamente atendendo a um propósito de teste de transmissão!\n\n "
                           "Deseja continuar mesmo assim?"),
            kTituloPLX);
    if (lista.cnpjSelecionado() < 0) {
        ctx.usuario().message(
            QStringLiteral("Favor selecionar na lista de inscrição o item que pretende gerar o envio!"));
        return false;
    }
    return ctx.usuario().question(QStringLiteral("Confirma transmissão dos arquivos selecionados?"),
                                  QStringLiteral("Transmissão-KRV"));
}

// The transmitter's program in its configured folder; empty, told (and its installer offered), when it is not there.
QString localizaTransmissor(const Context& ctx) {
    const QString pasta = PathPLX(ctx);
    if (!QFileInfo(pasta).isDir()) {
        ctx.usuario().message(
            QStringLiteral("Diretório ( ") + pasta + QStringLiteral(" ) de instalação do PLXKRV não foi encontrado!") +
                QStringLiteral("\n") + QStringLiteral("Consultar o manual para correção do problema."),
            UserPort::Icon::Warning);
        return {};
    }
    const QString programa = pasta + kPrograma;
    if (QFileInfo::exists(programa))
        return programa;
    if (ctx.usuario().question(
            QStringLiteral("Plexivar (PLX) não encontrado no local de instalação indicado (") + pasta +
                QStringLiteral(")") + QStringLiteral("\n\n") +
                QStringLiteral("Caso ainda não o tenha instalado neste equipamento acesse o sítio da KRV-QZ para "
                               "instalação") +
                QStringLiteral("\n\n") + QStringLiteral("Deseja para fazer o download do programa instalador?"),
            kTituloPLX, true))
        AcessaPaginaPLXKRV(ctx);
    return {};
}

// Clears the working folder of earlier hand-overs. A receipt the transmitter wrote into an earlier file after the
// program last read them (it died meanwhile) is read back first; a file whose read-back failed, or whose row the
// register could not put on disk, stays, reported, rather than take its receipt with it.
void descartaArquivosAnteriores(const Context& ctx) {
    const TResultadoLeitura pendentes = AtualizaTransmissoes(ctx, true);
    QStringList antigos;
    ListarArquivos(ctx.DirXML + QStringLiteral("/KVT*.xml"), false, antigos);
    for (const QString& antigo : antigos)
        if (!pendentes.comErro.contains(antigo))
            QFile::remove(antigo);
}

// One marked row of the media list on its way to the transmitter.
struct Preparo {
    QString nomeZib;
    QString xml;
    QString erro;
    bool pronto = false;
};

// The marked rows, in the order the filter shows them.
std::vector<Preparo> linhasMarcadas(const Context& ctx, DataSet& t) {
    std::vector<Preparo> marcadas;
    for (int i = 0; i < t.recordCount(); ++i) {
        t.setRecNo(i + 1);
        if (t.text(QStringLiteral("FL_ENVIAR")).compare(QLatin1String("S"), Qt::CaseInsensitive) != 0)
            continue;
        const QString nomeZib = t.text(QStringLiteral("NM_ARQUIVO"));
        marcadas.push_back(
            {nomeZib, ctx.DirXML + QLatin1Char('/') + QFileInfo(nomeZib).completeBaseName() + QStringLiteral(".xml"),
             QString()});
    }
    return marcadas;
}

// Re-creates the XML files of the marked rows from their compressed copies with `prepara`, off the window's thread:
// the paths of the files that are whole go to `prontos`, the others are told. False, with `falha`, when the work
// itself failed (a full memory, a failed read): then nothing of it is left for the transmitter or a later hand-over.
bool recriaArquivos(const Context& ctx, std::vector<Preparo>& marcadas, const PreparoParaEnvio& prepara,
                    QStringList& prontos, QString& falha) {
    const QString dirZib = ctx.DirZIB;
    const qint64 limite = ctx.LimiteMidia;
    const bool preparadas = TentaForaDaJanela(
        [&marcadas, &dirZib, limite, &prepara] {
            for (Preparo& p : marcadas)
                p.pronto = prepara(dirZib + QLatin1Char('/') + p.nomeZib, p.xml, limite, &p.erro);
        },
        &falha);
    if (!preparadas) {
        for (const Preparo& p : marcadas)
            QFile::remove(p.xml);
        return false;
    }
    for (const Preparo& p : marcadas) {
        if (!p.pronto) {
            ctx.usuario().message(p.erro + QStringLiteral("\n") + QStringLiteral("Arquivo: ") + p.nomeZib,
                                  UserPort::Icon::Error);
            continue;
        }
        prontos.append(p.xml);
    }
    return true;
}

// Hands `resultado.entregues` to the transmitter and reads their receipts back; true when it ran to its end.
bool transmite(const Context& ctx, const QString& programa, TResultadoEnvio& resultado) {
    const Execucao execucao = executaTransmissor(programa, resultado.entregues);
    resultado.saidaTransmissor = execucao.saida;
    // Only the files of this hand-over: one kept from an earlier one was read back before.
    if (execucao.iniciou)
        resultado.leitura = AtualizaTransmissoes(ctx, false, resultado.entregues);
    resultado.executado = execucao.iniciou && execucao.terminouNormal;
    if (!execucao.erro.isEmpty()) {
        resultado.erro = QStringLiteral("Ocorreu o seguinte erro: ") + execucao.erro;
        ctx.usuario().message(resultado.erro, UserPort::Icon::Error);
    }
    return resultado.executado;
}

} // namespace

QString PathPLX(const Context& ctx) {
    const QString valor = ctx.CONFIG ? ctx.CONFIG->readString(kSecaoPath, kChavePath, kPastaPadrao) : kPastaPadrao;
    return comBarra(valor.isEmpty() ? kPastaPadrao : valor);
}

bool RedeKRV(const Context& ctx) {
    return DominioReceita(ctx);
}

bool PreparaParaEnvio(const QString& zib, const QString& xml, qint64 limite, QString* erro) {
    // A copy that no longer decompresses or parses is left out; the others still go.
    if (!Descomprimir(zib, xml, erro, limite))
        return false;
    // What goes to the transmitter must be whole: the whole file is parsed, in a stream that keeps nothing.
    TCabecalhoMidia cabecalho;
    if (ConfereArquivoMidia(xml, cabecalho, erro))
        return true;
    QFile::remove(xml);
    return false;
}

TResultadoEnvio btEnviarClick(Context& ctx, TListaMidias& lista, const PreparoParaEnvio& prepara) {
    TResultadoEnvio resultado;
    if (!pastaAceitaPeloTransmissor(ctx) || !usuarioConfirma(ctx, lista))
        return resultado;
    const QString programa = localizaTransmissor(ctx);
    if (programa.isEmpty())
        return resultado;

    DataSet& t = ctx.dm->cdsArquivosTransmissiveis;
    const Bookmark linha = t.bookmark();
    t.disableControls();
    pMsgPanel(ctx, QStringLiteral("Carregando/atualizando mídias para transmissão ou transmitidas..."));
    descartaArquivosAnteriores(ctx);
    std::vector<Preparo> marcadas = linhasMarcadas(ctx, t);
    QString falha;
    if (!recriaArquivos(ctx, marcadas, prepara, resultado.entregues, falha)) {
        resultado.erro = QStringLiteral("Ocorreu o seguinte erro: ") + falha;
        ctx.usuario().message(resultado.erro + QStringLiteral("\n\nNenhum arquivo foi transmitido."),
                              UserPort::Icon::Error);
        t.gotoBookmark(linha);
        t.enableControls();
        pMsgPanel(ctx, QString());
        return resultado;
    }
    const bool concluida = !resultado.entregues.isEmpty() && transmite(ctx, programa, resultado);
    t.gotoBookmark(linha);
    t.enableControls();
    pMsgPanel(ctx, concluida ? QStringLiteral("Transmissão concluída") : QString());
    lista.atualizaEnviar();
    return resultado;
}

bool CaminhoPLX1Click(Context& ctx) {
    ctx.usuario().message(QStringLiteral("Use esta opção para informar o local de instalação do PLXKRV, caso o tenha "
                                         "instalado em local diferente de ") +
                          kPastaPadrao + QStringLiteral(".\n\nVeja arquivo de ajuda para mais detalhes"));
    QString pasta = QFileInfo::exists(kPastaPadrao + kPrograma) ? kPastaPadrao : ctx.UltimoLocalPLXKRV;
    for (;;) {
        if (!ctx.usuario().input(QStringLiteral("Informe o local de instalação do PLXKRV"),
                                 QStringLiteral("Local PLXKRV"), pasta))
            return false;
        ctx.UltimoLocalPLXKRV = pasta;
        pasta = comBarra(QDir::fromNativeSeparators(pasta));
        if (!QFileInfo(pasta).isDir()) {
            ctx.usuario().message(QStringLiteral("Diretório não existe!"), UserPort::Icon::Warning);
            continue;
        }
        if (!QFileInfo::exists(pasta + kPrograma)) {
            ctx.usuario().message(QStringLiteral("Programa Transmissor não encontrado no diretório informado!"),
                                  UserPort::Icon::Warning);
            continue;
        }
        if (!ctx.usuario().question(QStringLiteral("Confirma diretório de instalação do PLXKRV?"),
                                    QStringLiteral("PLXKRV"), true))
            continue;
        break;
    }
    if (!ctx.CONFIG || !ctx.CONFIG->writeString(kSecaoPath, kChavePath, pasta)) {
        ctx.usuario().message(QStringLiteral("Erro 15 - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\nProvável "
                                             "restrição de privilégios de gravação na pasta da aplicação."),
                              UserPort::Icon::Error);
        return false;
    }
    return true;
}

void AcessaPaginaPLXKRV(const Context& ctx) {
    pMsgPanel(ctx, QStringLiteral("Carregando página. Aguarde..."));
    if (!ConexaoInterNetOk(ctx)) {
        if (!ctx.Saida.feito())
            ctx.usuario().message(QStringLiteral("Sem conexão com a internet no momento!"));
    } else {
        QDesktopServices::openUrl(
            QUrl(EnderecoSitePrincipal(ctx) + QStringLiteral("/empresas/plxkrv/files/InstalacaoPLXKRV.exe")));
    }
    pMsgPanel(ctx, QString());
}
