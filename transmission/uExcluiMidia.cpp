/*
 * Deletes the compressed file behind the current row of the media list. It first refuses
 * transmitted rows and names that could point outside `dirZib`, then asks the user, and it reports
 * each outcome except an inactive or empty list.
 */
#include "uExcluiMidia.h"

#include "Context.h"
#include "DataSet.h"
#include "UserPort.h"

#include <QFile>

bool Excluiroarquivodeorigemcorrespondente(const Context& ctx, DataSet& midias, const QString& dirZib) {
    // With no open dataset or no current row there is nothing to delete, so it returns false
    // without any message.
    if (!midias.isActive() || midias.isEmpty())
        return false;
    if (midias.text(QStringLiteral("FL_TRANSMITIDO")).compare(QLatin1String("Sim"), Qt::CaseInsensitive) == 0) {
        ctx.usuario().message(QStringLiteral("Exclusão permitida apenas para arquivos transmissíveis (linhas cinzas)"));
        return false;
    }
    const QString nome = midias.text(QStringLiteral("NM_ARQUIVO"));
    // Refusing separators and ".." keeps the deleted path inside `dirZib`: "../x.zib" or
    // "sub/x.zib" is rejected before the user is asked.
    if (nome.isEmpty() || nome.contains(u'/') || nome.contains(u'\\') || nome.contains(QLatin1String(".."))) {
        ctx.usuario().message(QStringLiteral("Nome de arquivo inválido para exclusão: ") + nome, UserPort::Icon::Error);
        return false;
    }
    if (!ctx.usuario().question(QStringLiteral("Confirma exclusão do arquivo original?"),
                                QStringLiteral("Exclusão de arquivo")))
        return false;
    if (!QFile::remove(dirZib + u'/' + nome)) {
        ctx.usuario().message(QStringLiteral("Ocorreu um erro ao tentar excluir o arquivo!"), UserPort::Icon::Error);
        return false;
    }
    ctx.usuario().message(QStringLiteral("Exclusão realizada com sucesso!"));
    return true;
}
