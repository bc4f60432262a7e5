/*
 * Commands for compressing and decompressing single files by hand. Each one works out its target
 * with trocaExtensao, checks it, and asks before an existing file is replaced. It then calls
 * Comprimir or Descomprimir from uCompacta, and reports the outcome through the context's user
 * port. DescomprimirArquivo also stores the target's folder under [PARAMETROS] "DirDescomp", and
 * PastaDescompressao reads it back as the dialog's starting folder.
 */
#include "uFerramentasCompressao.h"

#include "Context.h"
#include "IniFile.h"
#include "UserPort.h"
#include "uCompacta.h"
#include "uMensagens.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString Parametros_ = QStringLiteral("PARAMETROS");

// The file name with every occurrence of its own extension (from its last ".", ignoring case) replaced by `nova`.
QString trocaExtensao(const QString& arquivo, const QString& nova) {
    const QFileInfo info(arquivo);
    QString nome = info.fileName();
    // The extension starts at the last ".": in "a.zib.zib" it is ".zib".
    const qsizetype ponto = nome.lastIndexOf(QLatin1Char('.'));
    // With no "." the path comes back unchanged, which AlvoDescompressao turns into an empty
    // target.
    if (ponto < 0)
        return arquivo;
    const QString extensao = nome.mid(ponto);
    // Every occurrence in the name is replaced, not only the final one, so "a.zib.zib" becomes
    // "a.xml.xml".
    nome.replace(extensao, nova, Qt::CaseInsensitive);
    // The folder part is kept exactly as written in `arquivo`, taken by length rather than rebuilt
    // from QFileInfo.
    const QString pasta = arquivo.left(arquivo.size() - info.fileName().size());
    return pasta + nome;
}

bool confirmaSobreposicao(const Context& ctx, const QString& alvo) {
    // A target that does not exist yet replaces nothing, so no question is asked.
    if (!QFileInfo::exists(alvo))
        return true;
    return ctx.usuario().question(QStringLiteral("O arquivo de destino da compactação (") +
                                      QDir::toNativeSeparators(alvo) + QStringLiteral(") já existe!") +
                                      QStringLiteral("\n\n") +
                                      QStringLiteral("Deseja continuar mesmo assim sobrepondo o arquivo?"),
                                  QStringLiteral("Compactação para .zib"));
}

} // namespace

QString PastaDescompressao(Context& ctx) {
    // Without a loaded configuration, the dialog falls back to DirZIB.
    return ctx.CONFIG ? ctx.CONFIG->readString(Parametros_, QStringLiteral("DirDescomp"), ctx.DirZIB) : ctx.DirZIB;
}

QString AlvoDescompressao(const QString& arquivo) {
    const QString alvo = trocaExtensao(arquivo, QStringLiteral(".xml"));
    // An unchanged path means the name already ends in ".xml" or has no "." at all. Decompressing
    // would then overwrite the source, so callers get an empty string and must refuse.
    return alvo == arquivo ? QString() : alvo;
}

bool DescomprimirArquivo(Context& ctx, const QString& arquivo) {
    const QString alvo = AlvoDescompressao(arquivo);
    QString erro;
    bool ok = false;
    if (alvo.isEmpty()) {
        erro = QStringLiteral("O arquivo escolhido já tem a extensão .xml (ou não tem extensão): a descompressão o "
                              "sobreporia. Escolha um arquivo compactado (.zib).");
    } else {
        // The context's LimiteMidia caps how many bytes the decompressed file may reach.
        ok = Descomprimir(arquivo, alvo, &erro, ctx.LimiteMidia);
    }
    if (ok) {
        // A configuration that cannot be written only warns. The decompression has still
        // succeeded, so "Descompressão OK" follows and the result stays true.
        if (!ctx.CONFIG ||
            !ctx.CONFIG->writeString(Parametros_, QStringLiteral("DirDescomp"), QFileInfo(alvo).absolutePath()))
            ctx.usuario().message(QStringLiteral("Erro 9 - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\nProvável "
                                                 "restrição de privilégios de gravação na pasta da aplicação."));
        ctx.usuario().message(QStringLiteral("Descompressão OK"));
    } else {
        ctx.usuario().message(QStringLiteral("Erro ao descompactar o arquivo!\n\n") + erro, UserPort::Icon::Error);
    }
    ctx.usuario().status({});
    return ok;
}

bool CompactarXmlParaZib(Context& ctx, const QString& arquivo) {
    const QString alvo =
        ctx.DirZIB + QLatin1Char('/') + QFileInfo(trocaExtensao(arquivo, QStringLiteral(".zib"))).fileName();
    // QFileInfo compares the resolved paths. Choosing DirZIB/x.zib itself would give the same
    // target, DirZIB/x.zib, and is refused.
    if (QFileInfo(alvo) == QFileInfo(arquivo)) {
        ctx.usuario().message(QStringLiteral("O arquivo escolhido é o próprio destino da compactação!"),
                              UserPort::Icon::Warning);
        return false;
    }
    if (!confirmaSobreposicao(ctx, alvo))
        return false;
    pMsgPanel(ctx, QStringLiteral("Compactando. Aguarde..."));
    QString erro;
    const bool ok = Comprimir(arquivo, alvo, &erro);
    if (!ok) {
        // The status panel is cleared only on failure. On success it keeps showing "Concluído".
        ctx.usuario().status({});
        ctx.usuario().message(QStringLiteral("Erro ao compactar o arquivo!\n\n") + erro, UserPort::Icon::Error);
        return false;
    }
    pMsgPanel(ctx, QStringLiteral("Concluído"));
    return true;
}

bool DescompactarArquivoZib(Context& ctx, const QString& arquivo) {
    // The suffix is the text after the last ".", compared ignoring case, so "X.ZIB" is accepted.
    if (QFileInfo(arquivo).suffix().compare(QLatin1String("zib"), Qt::CaseInsensitive) != 0) {
        ctx.usuario().message(QStringLiteral("Extensão do arquivo selecionado deve corresponder a um tipo .zib!"));
        return false;
    }
    // Since the suffix is "zib", replacing it with ".xml" always changes the name, so the target
    // is never empty here.
    const QString alvo = AlvoDescompressao(arquivo);
    if (!confirmaSobreposicao(ctx, alvo))
        return false;
    pMsgPanel(ctx, QStringLiteral("Descompactando. Aguarde..."));
    QString erro;
    const bool ok = Descomprimir(arquivo, alvo, &erro, ctx.LimiteMidia);
    // The "Descompactando" status is cleared whatever the outcome, before any message is shown.
    ctx.usuario().status({});
    if (!ok) {
        ctx.usuario().message(QStringLiteral("Erro ao descompactar o arquivo!\n\n") + erro, UserPort::Icon::Error);
        return false;
    }
    ctx.usuario().message(QStringLiteral("Desompactação concluída para o mesmo diretório do arquivo fonte"));
    return true;
}
