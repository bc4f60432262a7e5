/*
 * Downloads a table file into a folder after checking the file name and the connection, and keeps
 * the user's status line in step with the progress. The caller gets a message to show; the same
 * connection check drives the offline notice below.
 */
#include "uDownloadTabela.h"

#include "Context.h"
#include "UserPort.h"
#include "uRede.h"

bool ExecutaDownload(const Context& ctx, const QString& endereco, const QString& nomeArquivo, const QString& pasta,
                     QString& mensagem) {
    // A name with a separator or ".." could land the file outside `pasta`, so it is refused before
    // any network use.
    if (nomeArquivo.isEmpty() || nomeArquivo.contains(u'/') || nomeArquivo.contains(u'\\') ||
        nomeArquivo.contains(QLatin1String(".."))) {
        mensagem = QStringLiteral("Nome de arquivo inválido para o download: ") + nomeArquivo;
        return false;
    }
    if (!ConexaoInterNetOk(ctx)) {
        // Left meanwhile: nothing to say.
        mensagem = ctx.Saida.feito() ? QString() : QStringLiteral("No momento você não está conectado à Internet!");
        return false;
    }
    ctx.usuario().status(QStringLiteral("Fazendo download da Tabela Códigos NCM..."));
    QString erro;
    if (!DownloadArquivo(ctx, endereco, pasta + nomeArquivo, &erro, LimiteTabelaDoSite)) {
        // The status line is cleared on failure so the progress text does not stay beside the
        // error.
        ctx.usuario().status(QString());
        mensagem = QStringLiteral("Erro ao fazer download da tabela de códigos NCM!\n\nContate o suporte indicado na "
                                  "primeira página do manual.\n\n") +
                   erro;
        return false;
    }
    ctx.usuario().status(QStringLiteral("Download concluído"));
    mensagem.clear();
    return true;
}

QString PesquisarCodigoSemConexao(const Context& ctx) {
    // Empty when the site answers or ctx.Saida reports done, so no notice is shown then.
    if (ConexaoInterNetOk(ctx) || ctx.Saida.feito())
        return {};
    return QStringLiteral("Sem conexão com a internet no momento!\n\nAlgumas funções não estarão disponiveis no "
                          "aplicativo, especialmente em relação a \"download\" de tabelas utilizadas, entre elas a "
                          "tabela de NCM");
}
