/*
 * Runs the online version check. AtualizaVersaoAplicativo downloads the version parameters into
 * the program folder, takes the element named after the executable, stores the fuel-type codes in
 * the context, fetches the announcement through buscaComunicado when today falls in its window,
 * and, when the published version is newer, asks the user and hands over to instala. instala gets
 * the installer through BaixarArquivoDeInstalacao, compares its SHA-256 with the published one and
 * starts it. ctx.ErroSocket is shared by every download and the messages that report them. Every
 * run past the early return writes its code and last network error to CONFIG.
 */
#include "uVersaoAplicativo.h"

#include "Context.h"
#include "IniFile.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlWellFormed.h"
#include "uFuncoes.h"
#include "uHash.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uRede.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

// The CONFIG section holding "CodVer". It is read on the early return and written at the end of a
// full check.
const QString Parametros_ = QStringLiteral("PARAMETROS");
// Attempts at the parameters file. The loop stops sooner once a file arrives or the user asks to
// leave.
constexpr int Tentativas = 3;

// The message for a failed CONFIG write; `numero` tells where it happened, "3" being the end of
// the version check.
QString erroConfig(const QString& numero) {
    return QStringLiteral("Erro ") + numero +
           QStringLiteral(" - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\nProvável restrição de privilégios de "
                          "gravação na pasta da aplicação.");
}

QString mensagemFalhaParametros() {
    return QStringLiteral(
        "Detectado erros ao tentar atualizar a versão desta aplicação!\n\nPara atualizar diretamente da página KRV "
        "siga "
        "as descrições: Empresas-Sistemas-Orvelim ou clicando na opção <Links> acima.\n\nMantenha sempre atualizada a "
        "sua versão para garantir o aproveitamento das funcionalidades de acordo com os parâmetros esperados.");
}

QString perguntaAtualizacao(const QString& minhaVersao, const QString& exigida, const QString& instalador) {
    return QStringLiteral("Senhor usuário,\n\nEncontra-se disponível uma nova versão deste aplicativo.\n\n"
                          "Minha versão.......: ") +
           minhaVersao + QStringLiteral("\n") + QStringLiteral("Versão exigida.....: ") + exigida +
           QStringLiteral(" ou superior") + QStringLiteral("\n") + QStringLiteral("\n") +
           QStringLiteral("Siga os passos: ") + QStringLiteral("\n") + QStringLiteral(" 1. Clique em SIM; ") +
           QStringLiteral("\n") + QStringLiteral(" 2. Aguarde até que a versão atual finalize; ") +
           QStringLiteral("\n") +
           QStringLiteral(" 3. Verifique possível minimização da janela de instalação, maximizando-a;") +
           QStringLiteral("\n") + QStringLiteral(" 4. Prossiga clicando nas opções sugeridas pelo instalador. ") +
           QStringLiteral("\n\n") +
           QStringLiteral("Na hipótese de erro durante a instalação, favor instalar pelo arquivo <") + instalador +
           QStringLiteral("> disponível na pasta de instalação do aplicativo") + QStringLiteral("\n\n") +
           QStringLiteral("O programa instalador poderá ficar minimizado na barra inferior de tarefas, verifique.") +
           QStringLiteral("\n\n") +
           QStringLiteral(
               "A versão atual encontra-se também disponível na página da KRV: ../empresas/sistemas/orvelim/") +
           QStringLiteral("\n\n") + QStringLiteral("Deseja instalar a nova versão agora?");
}

QString mensagemRecusa() {
    return QStringLiteral("A atualização da versão do aplicativo é necessária em razão de suas atualizações voltadas a "
                          "melhorias ou ajustes!\n\nClicar em ") +
           QLatin1Char('"') + QStringLiteral("(NÃO) atualizar") + QLatin1Char('"') +
           QStringLiteral(" consiste na presunção em adiar a atualização mas nunca manter a versão anterior.\n\n"
                          "Clique OK para finalizar.");
}

const QString ContinuaVersaoAtual = QStringLiteral("\n\nO aplicativo continua com a versão atual.");

// A name from the parameters becomes a file of the program folder only when it is a plain file name.
bool nomeDeArquivoSimples(const QString& nome) {
    // Rejects blanks, any slash or backslash, any "..", and ".". Joined to the program folder,
    // such a name cannot reach into another folder.
    return !nome.trimmed().isEmpty() && !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) &&
           !nome.contains(QStringLiteral("..")) && nome != QLatin1String(".");
}

// Lower-cased and stripped of every ".exe" in any case: "Prog.EXE" gives "prog", the element
// looked up in the parameters.
QString nomeDoElemento(const TOpcoesVersao& opcoes) {
    QString exe = opcoes.nomeExecutavel;
    if (exe.isEmpty() && QCoreApplication::instance())
        exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return exe.toLower().remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
}

// A missing child gives a null element whose text is "", so an absent field reads as empty.
QString textoDe(const QDomElement& pai, const QString& nome) {
    return pai.firstChildElement(nome).text();
}

// A date of the announcement window; one that does not read counts as yesterday.
QDate dataDaJanela(const QString& texto, const QDate& hoje) {
    const QDate d = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    // An unreadable start date becomes yesterday and keeps today inside the window. An unreadable
    // end date also becomes yesterday, puts today past the end, and so stops the announcement.
    return d.isValid() ? d : hoje.addDays(-1);
}

bool removeSeExiste(const QString& arquivo) {
    // True when the file is absent or was removed; false only for an existing file that could not
    // be removed.
    return !QFileInfo::exists(arquivo) || QFile::remove(arquivo);
}

// Events keep running while the window waits, so it stays painted.
void esperaComEventos(int ms) {
    // Zero or negative waits return at once, as does a run with no application object.
    if (ms <= 0 || !QCoreApplication::instance())
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Starts the program with no arguments in `pasta` and does not wait for it; a failed start returns
// QProcess's error text.
bool iniciaDestacado(const QString& programa, const QString& pasta, QString& erro) {
    QProcess processo;
    processo.setProgram(programa);
    processo.setArguments({});
    processo.setWorkingDirectory(pasta);
    if (processo.startDetached())
        return true;
    erro = processo.errorString();
    return false;
}

// The announcement of the window of days: downloaded, its raw text taken, then its `comunicado`.
void buscaComunicado(Context& ctx, const QDomElement& programa, TResultadoVersao& r) {
    // Today comes from the internet time, not from the local clock.
    const QDate hoje = DataHoraInternet(ctx).date();
    const QDomElement janela = programa.firstChildElement(QStringLiteral("mensagemRotativa"));
    const QDate ini = dataDaJanela(textoDe(janela, QStringLiteral("vigenciaIni")), hoje);
    const QDate fim = dataDaJanela(textoDe(janela, QStringLiteral("vigenciaFim")), hoje);
    // Cleared before any exit, so every return below leaves the button hidden; only a parsed file
    // sets it again.
    r.botaoComunicado = false;
    // Both bounds are inclusive: a today equal to the start or the end still fetches.
    if (hoje < ini || hoje > fim)
        return;
    const QString local = ctx.DirCorrente + QLatin1String(ArquivoMensagemRotativa);
    // A stale copy goes first, so a failed download cannot show an earlier announcement.
    removeSeExiste(local);
    const QString url = EnderecoSitePrincipal(ctx) + QStringLiteral("/empresas/sistemas/orvelim/files/") +
                        QLatin1String(ArquivoMensagemRotativa);
    QString erro;
    FalhaDownload falha = FalhaDownload::Nenhuma;
    if (!DownloadArquivo(ctx, url, local, &erro, LimiteArquivoDoSite, 0, &falha)) {
        // A notice that could not be had is no news to the user, except one cut off at its limit: that is a site
        // gone wrong.
        if (falha == FalhaDownload::Limite)
            ctx.usuario().message(QStringLiteral("Não foi possível baixar a mensagem de abertura <") +
                                      QLatin1String(ArquivoMensagemRotativa) + QStringLiteral(">!\n\n") + erro,
                                  UserPort::Icon::Warning);
        return;
    }
    QFile arquivo(local);
    if (!arquivo.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = arquivo.readAll();
    arquivo.close();
    // The Windows-1252 text is kept as the announcement when the file does not parse; a parsed
    // file replaces it with its `comunicado` element.
    r.comunicado = fromWindows1252(bytes);
    QDomDocument doc;
    if (!ParseCatalogo(bytes, doc))
        return;
    r.comunicado = doc.documentElement().firstChildElement(QStringLiteral("comunicado")).text();
    r.botaoComunicado = true;
}

// Yes to the question: the installer is fetched, checked against its published SHA-256 and started.
void instala(Context& ctx, const QDomElement& programa, const TOpcoesVersao& opcoes, TResultadoVersao& r) {
    // The name is checked here as well as inside BaixarArquivoDeInstalacao, so a refusal sets
    // VersaoDownloadFalhou and says the current version continues.
    const QString nome = textoDe(programa, QStringLiteral("arquivoInstalacao")).trimmed();
    if (!nomeDeArquivoSimples(nome)) {
        ctx.usuario().message(QStringLiteral("O nome do arquivo de instalação publicado (") + nome +
                                  QStringLiteral(") não é um nome de arquivo simples e foi recusado!") +
                                  ContinuaVersaoAtual,
                              UserPort::Icon::Warning);
        r.codigo = VersaoDownloadFalhou;
        return;
    }
    // BaixarArquivoDeInstalacao returns true whatever the download gave. False here means no
    // connection or a refused name; whether the file arrived is checked below.
    if (!BaixarArquivoDeInstalacao(ctx, nome, opcoes.limiteInstalador)) {
        ctx.usuario().message(QStringLiteral("Arquivo de instalação não encontrado!"));
        r.codigo = VersaoDownloadFalhou;
        return;
    }
    // The user asked to leave while the installer came: it failed, and the program ends without a word about it.
    if (ctx.Saida.feito()) {
        r.codigo = VersaoDownloadFalhou;
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QString caminho = ctx.DirCorrente + nome;
    const QString mostrado = QDir::toNativeSeparators(caminho);
    // The earlier copy was removed before the download, so a missing file means this download
    // failed; ctx.ErroSocket holds the reason shown.
    if (!QFileInfo(caminho).isFile()) {
        ctx.usuario().message(QStringLiteral("Não foi possível baixar o arquivo de instalação <") + nome +
                                  QStringLiteral(">!\n\n") + ctx.ErroSocket + ContinuaVersaoAtual,
                              UserPort::Icon::Warning);
        r.codigo = VersaoDownloadFalhou;
        return;
    }
    // The comparison below is exact, so the published text is trimmed and upper-cased first. An
    // empty one stops the installation without computing anything.
    const QString publicado = textoDe(programa, QStringLiteral("hashInstalacao")).trimmed().toUpper();
    if (publicado.isEmpty()) {
        ctx.usuario().message(QStringLiteral("O arquivo de instalação foi salvo em ") + mostrado +
                                  QStringLiteral(", mas a página da KRV não publicou o seu resumo SHA-256.\n\nSem essa "
                                                 "conferência o instalador não será executado.") +
                                  ContinuaVersaoAtual,
                              UserPort::Icon::Warning);
        r.codigo = VersaoInstaladorNaoIniciado;
        return;
    }
    QString erro;
    // An empty result means the digest could not be computed; the message then shows `erro` in its
    // place.
    const QString obtido = GeraSHA256Arquivo(caminho, &erro);
    if (obtido != publicado) {
        ctx.usuario().message(QStringLiteral("O arquivo de instalação salvo em ") + mostrado +
                                  QStringLiteral(" não confere com o resumo SHA-256 publicado pela KRV e não será "
                                                 "executado.\n\nPublicado: ") +
                                  publicado + QStringLiteral("\nObtido: ") + (obtido.isEmpty() ? erro : obtido) +
                                  ContinuaVersaoAtual,
                              UserPort::Icon::Warning);
        r.codigo = VersaoInstaladorNaoIniciado;
        return;
    }
    pMsgPanel(ctx, QStringLiteral("Preparando... Aguarde até aparecer a tela do instalador que pode demorar alguns "
                                  "segundos contados do encerramento da versão atual"));
    // A downloaded file carries no execute permission; the checked one gets it for its owner.
    QFile::setPermissions(caminho, QFile::permissions(caminho) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // The caller may supply its own starter through the options; the default starts a detached
    // QProcess.
    const std::function<bool(const QString&, const QString&, QString&)> inicia =
        opcoes.iniciaPrograma ? opcoes.iniciaPrograma : iniciaDestacado;
    if (!inicia(caminho, ctx.DirCorrente, erro)) {
        ctx.usuario().message(QStringLiteral("Não foi possível iniciar o instalador ") + mostrado +
                                  QStringLiteral("!\n\n") + erro + ContinuaVersaoAtual,
                              UserPort::Icon::Warning);
        r.codigo = VersaoInstaladorNaoIniciado;
        return;
    }
    // The window stays painted during the wait. The code VersaoSemNovidade with encerrar set tells
    // the caller to end the program while the installer runs.
    esperaComEventos(opcoes.esperaAposInstaladorMs);
    r.codigo = VersaoSemNovidade;
    r.encerrar = true;
}

} // namespace

// Shows the text in the user port's notice window, together with the product folder's address.
bool ExibeComunicado(const Context& ctx, const QString& texto) {
    if (texto.isEmpty())
        return false;
    ctx.usuario().notice(texto, EnderecoPastaProduto(ctx));
    return true;
}

// Twenty-seven two-digit codes in braces, used when the parameters publish none.
QString TiposCombustivelPadrao() {
    return QStringLiteral("{01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27}");
}

QString EnderecoPastaProduto(const Context& ctx) {
    return EnderecoSitePrincipal(ctx) + QStringLiteral("/empresas/sistemas/orvelim/");
}

// The internet cache is cleared before each download. The status line is reset whether or not the
// file arrived.
bool BaixarArquivo(const Context& ctx, const QString& url, const QString& salvarComo, QString* erro) {
    ctx.usuario().status(QStringLiteral("Estabelecendo conexão..."));
    DeleteCacheInternet();
    const bool ok = DownloadArquivo(ctx, url, salvarComo, erro, LimiteArquivoDoSite);
    ctx.usuario().status({});
    return ok;
}

bool BaixarArquivoDeInstalacao(Context& ctx, const QString& nomeArquivo, qint64 limite) {
    // A user who is already leaving is not told about the missing connection.
    if (!ConexaoInterNetOk(ctx)) {
        if (!ctx.Saida.feito())
            ctx.usuario().message(QStringLiteral("Dispositivo sem conexão com a internet no momento!"));
        return false;
    }
    if (!nomeDeArquivoSimples(nomeArquivo)) {
        ctx.usuario().message(QStringLiteral("O nome do arquivo de instalação publicado (") + nomeArquivo +
                                  QStringLiteral(") não é um nome de arquivo simples e foi recusado!"),
                              UserPort::Icon::Warning);
        return false;
    }
    // Cleared first, so the messages and CONFIG carry only this download's error.
    ctx.ErroSocket.clear();
    ctx.usuario().status({});
    pMsgPanel(ctx, QStringLiteral("Fazendo download do arquivo <") + nomeArquivo + QStringLiteral(">. Aguarde..."));
    const QString destino = ctx.DirCorrente + nomeArquivo;
    // An earlier copy goes first, so that a download that breaks off leaves no file to be taken for this one.
    if (!removeSeExiste(destino)) {
        ctx.ErroSocket =
            QStringLiteral("Não foi possível substituir o arquivo \"%1\".").arg(QDir::toNativeSeparators(destino));
    } else {
        pMsgPanel(ctx, QStringLiteral("Aguarde download do arquivo!"));
        // PrazoParaLimite derives the deadline from the size limit. The caller judges success by
        // the file and ctx.ErroSocket.
        DownloadArquivo(ctx, EnderecoPastaProduto(ctx) + nomeArquivo, destino, &ctx.ErroSocket, limite,
                        PrazoParaLimite(ctx, limite));
    }
    // Written whenever CONFIG exists, also after a failed removal, so SocketResult_4 holds this
    // attempt's outcome.
    if (ctx.CONFIG)
        ctx.CONFIG->writeString(QStringLiteral("SOCKET_RESULT"), QStringLiteral("SocketResult_4"), ctx.ErroSocket);
    ctx.usuario().status({});
    return true;
}

TResultadoVersao AtualizaVersaoAplicativo(Context& ctx, const QString& parametros, const TOpcoesVersao& opcoes) {
    TResultadoVersao r;
    // A network error earlier in the run skips the check. executou stays false, and the code is
    // refreshed from "CodVer" (0 when it is absent or there is no CONFIG).
    if (ctx.ErroSocketRetornado != 0) {
        ctx.ErroSocketRetornado = ctx.CONFIG ? ctx.CONFIG->readInteger(Parametros_, QStringLiteral("CodVer"), 0) : 0;
        return r;
    }
    r.executou = true;
    const QString elemento = nomeDoElemento(opcoes);
    // The local copy and the URL carry the same file name, the parameters name passed in.
    const QString local = ctx.DirCorrente + parametros;
    const QString url = EnderecoSitePrincipal(ctx) + QStringLiteral("/empresas/sistemas/orvelim/files//") + parametros;
    QDomElement programa;
    bool obtido = false;
    bool legivel = false;
    QString erroXml;
    // A request to leave the program ends the attempts: the user is not kept for the next ones.
    for (int tentativa = 1; tentativa <= Tentativas && !obtido && !ctx.Saida.feito(); ++tentativa) {
        pMsgPanel(ctx, QStringLiteral("Pesquisando novas versões..."));
        removeSeExiste(ctx.DirCorrente + QStringLiteral("kvt_qz_mensagemRotativa.txt"));
        removeSeExiste(ctx.DirCorrente + QLatin1String(ArquivoMensagemRotativa));
        if (!removeSeExiste(local))
            ctx.usuario().message(QStringLiteral("Falha ao excluir o arquivos de parâmetros de versão!"));
        ctx.ErroSocket.clear();
        BaixarArquivo(ctx, url, local, &ctx.ErroSocket);
        // No file means another attempt. A file that arrived ends the loop even if it does not
        // parse, because obtido is set before parsing.
        if (!QFileInfo(local).isFile())
            continue;
        obtido = true;
        QFile arquivo(local);
        QDomDocument doc;
        erroXml.clear();
        legivel = arquivo.open(QIODevice::ReadOnly);
        if (legivel) {
            const QByteArray bytes = arquivo.readAll();
            legivel = ParseCatalogo(bytes, doc);
            // The well-formedness check tells a refused DOCTYPE from a damaged file, and says why.
            if (!legivel)
                XmlWellFormed::document({bytes}, &erroXml);
        }
        if (legivel)
            programa = doc.documentElement().firstChildElement(elemento);
    }

    if (!obtido && ctx.Saida.feito()) {
        // The user is leaving: the failure is no news to them.
    } else if (!obtido) {
        // The last attempt's error says why, a size limit or a time-out among others.
        ctx.usuario().message(ctx.ErroSocket.isEmpty()
                                  ? mensagemFalhaParametros()
                                  : mensagemFalhaParametros() + QStringLiteral("\n\n") + ctx.ErroSocket);
    } else if (!legivel) {
        // Only a refused DOCTYPE is told to the user; other damage leaves just the code in CONFIG.
        r.codigo = VersaoParametrosIlegiveis;
        if (erroXml == XmlWellFormed::mensagemDoctype())
            ctx.usuario().message(erroXml + QStringLiteral("\n") + QStringLiteral("Arquivo: ") + parametros,
                                  UserPort::Icon::Warning);
    } else {
        const QString tipos = textoDe(programa, QStringLiteral("tiposCombustivel")).trimmed();
        // A blank list of fuel types falls back to the default codes.
        ctx.conjuntoTiposCombXml = tipos.isEmpty() ? TiposCombustivelPadrao() : tipos;
        buscaComunicado(ctx, programa, r);

        const QString publicada = textoDe(programa, QStringLiteral("versaoAtual")).trimmed();
        const QString emUso = opcoes.versaoEmUso.isEmpty() ? VersaoAtual() : opcoes.versaoEmUso;
        // Nothing is asked and the code stays VersaoSemNovidade unless the published version is
        // newer than the one in use.
        if (VersaoMaisNova(publicada, emUso)) {
            const QString instalador = textoDe(programa, QStringLiteral("arquivoInstalacao")).trimmed();
            // The message shown before the update appears only when exibirMsgPre reads exactly
            // "S".
            if (textoDe(programa, QStringLiteral("exibirMsgPre")) == QLatin1String("S"))
                ctx.usuario().message(QStringLiteral("Nova versão disponível: ") + publicada + QStringLiteral("\n\n") +
                                      textoDe(programa, QStringLiteral("mensagemPre")) + QStringLiteral("\n\n") +
                                      QStringLiteral("Clique OK para prosseguir com a atualização da versão"));
            // An installer already in use is reported and nothing is installed; the code stays
            // VersaoSemNovidade.
            if (!instalador.isEmpty() && IsFileInUse(ctx, ctx.DirCorrente + instalador)) {
                ctx.usuario().status({});
                ctx.usuario().message(QStringLiteral(
                    "O programa instalador já está em uso no momento!\n\nProvável minimização da janela - "
                    "Verifique.\n\nCertifique a existência do instalador na barra inferior e clique nele para "
                    "maximização de sua janela, encerre sua versão em uso e prossiga com a instalação."));
            } else if (ctx.usuario().question(perguntaAtualizacao(emUso, publicada, instalador),
                                              QStringLiteral("Atualização de versão"), true)) {
                instala(ctx, programa, opcoes, r);
            } else {
                r.codigo = VersaoRecusada;
                ctx.usuario().message(mensagemRecusa());
                // Declining ends the program as well, with VersaoRecusada stored.
                r.encerrar = true;
            }
        }
    }

    // The .txt announcement file is removed again at the end, whatever the outcome.
    removeSeExiste(ctx.DirCorrente + QStringLiteral("kvt_qz_mensagemRotativa.txt"));
    ctx.usuario().status({});
    // gravou starts false without CONFIG, so a missing CONFIG also reports error 3. Each write
    // comes before the &&, so all three are tried: ok, failed, ok gives false and one message.
    bool gravou = ctx.CONFIG != nullptr;
    if (ctx.CONFIG) {
        gravou = ctx.CONFIG->writeInteger(Parametros_, QStringLiteral("CodVer"), r.codigo);
        gravou = ctx.CONFIG->writeString(QStringLiteral("SOCKET_RESULT"), QStringLiteral("SocketResult_1"),
                                         ctx.ErroSocket) &&
                 gravou;
        // The check reads no source file, so no parse error of an import stands at its end.
        gravou = ctx.CONFIG->writeString(QStringLiteral("PARSE_RESULT"), QStringLiteral("ParseResult_1"), QString()) &&
                 gravou;
    }
    if (!gravou)
        ctx.usuario().message(erroConfig(QStringLiteral("3")));
    return r;
}
