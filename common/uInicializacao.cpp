/*
 * Start-up decisions that need no window: the per-folder single-copy lock, the title and caption
 * strings, the install-folder blank test, the domain and workstation gates read from the
 * configuration, and the once-a-day announcement flag. The functions that take a Context read its
 * CONFIG and answer "no" when it is missing rather than failing. ComunicadoDevido is the only one
 * that writes back to the configuration.
 */
#include "uInicializacao.h"

#include "Context.h"
#include "uDataModulo.h"
#include "uFuncoes.h"

#include <QDir>
#include <QLockFile>

QString MensagemInstanciaDuplicada() {
    return QStringLiteral("Já existe uma instância deste aplicativo (KVT_QZ.exe) em uso no momento!");
}

std::unique_ptr<QLockFile> TravaInstanciaUnica(const QString& pastaPrograma) {
    auto trava = std::make_unique<QLockFile>(QDir(pastaPrograma).filePath(QStringLiteral("KVT_QZ.lock")));
    // A lock left by a copy that crashed is taken over (the lock file names its process).
    trava->setStaleLockTime(0);
    // Only LockFailedError means another live copy holds the lock. Any other failure, such as a
    // folder that cannot be written, falls through and returns the unlocked object, so the start
    // goes on. tryLock(0) returns at once instead of waiting.
    if (!trava->tryLock(0) && trava->error() == QLockFile::LockFailedError)
        return nullptr;
    return trava;
}

QString TituloAplicativo() {
    return VersaoAtual() + QStringLiteral(" - ß - KVT - Tabela de Orvelim");
}

QString CaptionPrincipal(const QString& titulo, const QString& pastaPrograma, const QDateTime& inicio) {
    return titulo + QStringLiteral(" (") + pastaPrograma + QStringLiteral("  Ativado em: ") +
           inicio.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + ')';
}

bool PastaInstalacaoAceita(const QString& pasta) {
    const QString p = pasta.toLower();
    // Example: "C:/Apps/Meu App/KRV/bin" is lowered to "c:/apps/meu app/krv/bin". The test starts
    // at "/krv/bin", which has no blank, so the folder is accepted even though "meu app" has one.
    const qsizetype at = p.indexOf(QStringLiteral("/krv"));
    return !p.mid(at < 0 ? 0 : at).contains(' ');
}

QString MensagemPastaInstalacao(const QString& pasta) {
    return QStringLiteral("A pasta indicada para instalação deste aplicativo (") + pasta +
           QStringLiteral(") foi redefinida com ocorrência de espaço(s) no seu nome. Espaços no nome da pasta implica "
                          "em erro ao tentar transmitir os arquivos gerados pelo programa PLXKRV, após gerados com "
                          "essa finalidade.") +
           QStringLiteral("\n\n") +
           QStringLiteral("O aplicativo será fechado para permitir essa manutenção de correção antes que seja "
                          "iniciada a sua fase operacional");
}

bool DominioReceita(const Context& ctx) {
    const QString dominio = ctx.CONFIG
                                ? ctx.CONFIG->readString(QStringLiteral("AMBIENTE"), QStringLiteral("DominioReceita"),
                                                         QStringLiteral("KRVQZ"))
                                : QStringLiteral("KRVQZ");
    // An empty configured domain never matches, so clearing the setting closes the gate instead of
    // comparing against an empty name.
    return !dominio.isEmpty() && DominioRede().compare(dominio, Qt::CaseInsensitive) == 0;
}

bool EstacaoDaReceita(const Context& ctx) {
    if (!ctx.CONFIG || !DominioReceita(ctx))
        return false;
    const QString final =
        ctx.CONFIG->readString(QStringLiteral("AMBIENTE"), QStringLiteral("FinalEnderecoIP")).trimmed();
    // The ending is a plain text suffix of the local address string, not a whole address part. An
    // empty setting makes the gate false.
    return !final.isEmpty() && IP_Local().endsWith(final);
}

bool ModoOperacaoHabilitado(const QDate& hoje, bool dominioReceita) {
    // The cut-off date is inclusive: from that day on the option is open to everyone, and before
    // it only inside the domain.
    return hoje >= QDate(2023, 7, 1) || dominioReceita;
}

bool ComunicadoDevido(const Context& ctx, const QDate& hoje) {
    if (!ctx.CONFIG)
        return false;
    const QDate ultimo = ctx.CONFIG->readDate(QStringLiteral("PARAMETROS"), QStringLiteral("DataComunicado"));
    if (ultimo == hoje)
        return false;
    // Today is written before returning true, so a second call on the same day returns false. A
    // stored date from any other day, earlier or later, counts as due.
    ctx.CONFIG->writeDate(QStringLiteral("PARAMETROS"), QStringLiteral("DataComunicado"), hoje);
    return true;
}

QString MensagemSemConexao() {
    return QStringLiteral("Sem conexão com a internet no momento!\n\nO arquivo de ajuda não pode ser visualizado!");
}

QString MensagemSemConexaoNaCarga() {
    return QStringLiteral("Dispositivo sem conexão com a internet no momento!\nAs funcionalidades dependentes deste "
                          "recurso ficarão indisponíveis,\ncomo por exemplo a transmissão dos dados à KRV.");
}
