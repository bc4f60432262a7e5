/*
 * Writes a whole DataSet to a device, either as "|"-separated lines or as an XML price document,
 * each line in Windows-1252 with CR LF through escreve. Both walk the rows with paraCadaLinha,
 * which stops at the first refused write and restores the current row. The file overloads hand the
 * device writer to SaveFile::write and pass its failure reason on to the caller.
 */
#include "uGravaDadosTabela.h"

#include "Context.h"
#include "DataSet.h"
#include "SaveFile.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlEscape.h"
#include "uTabelasXml.h"

#include <QIODevice>

namespace {

bool escreve(QIODevice& destino, const QString& linha, QString* erro) {
    // A short write counts as a failure, the same as -1; `erro` is filled only when the caller
    // passed one.
    const QByteArray bytes = toWindows1252(linha) + "\r\n";
    if (destino.write(bytes) == bytes.size())
        return true;
    if (erro)
        *erro = QStringLiteral("Ocorreu um erro ao gravar o arquivo: ") + destino.errorString();
    return false;
}

// The value of field `f` of the current row as one piece of a line: its plain pt-BR text, which never holds a
// separator or a line end.
QString valorCSV(const DataSet& tabela, int f) {
    QString texto = tabela.text(tabela.field(f).name);
    for (QChar& c : texto)
        if (c == u'|' || c == u'\r' || c == u'\n')
            c = u' ';
    return texto;
}

// Runs `corpo` over every row from the first and puts the current row back.
template <typename F> bool paraCadaLinha(DataSet& tabela, F corpo) {
    // The bookmark is taken before first() moves the table; when bookmarkValid rejects it, the
    // table stays where the loop ended.
    const Bookmark marca = tabela.bookmark();
    // enableControls below is reached whether or not a row failed, since the loop only stops early
    // and never returns.
    tabela.disableControls();
    bool ok = true;
    for (tabela.first(); ok && !tabela.eof(); tabela.next())
        ok = corpo();
    if (tabela.bookmarkValid(marca))
        tabela.gotoBookmark(marca);
    tabela.enableControls();
    return ok;
}

QString elemento(const QString& nome, const QString& valor) {
    // Only the value is escaped; the element name is written as given.
    return u'<' + nome + u'>' + XmlEscape::escaped(valor) + QStringLiteral("</") + nome + u'>';
}

} // namespace

bool GravaDadosComoCSV(QIODevice& destino, DataSet& tabela, QString* erro) {
    if (!escreve(destino, RetornaColunas(tabela, 1, QStringLiteral("|")), erro))
        return false;
    return paraCadaLinha(tabela, [&] {
        QString linha;
        // Every value, the last included, is followed by "|", so a row with three visible fields
        // reads "a|b|c|".
        for (int f = 0; f < tabela.fieldCount(); ++f)
            if (tabela.field(f).visible)
                linha += valorCSV(tabela, f) + u'|';
        return escreve(destino, linha, erro);
    });
}

bool GravaDadosComoCSV(const Context& ctx, const QString& arquivo, DataSet& tabela, QString* erro) {
    ctx.usuario().status(QStringLiteral("Gravando dados como CSV para o arquivo: ") + arquivo +
                         QStringLiteral(". Aguarde..."));
    QString motivo;
    const bool ok = SaveFile::write(
        arquivo, [&](QIODevice& d, QString& e) { return GravaDadosComoCSV(d, tabela, &e); }, motivo);
    // `erro` gets the reason only on failure, and the status line is then cleared instead of
    // showing "Concluído".
    if (!ok && erro)
        *erro = motivo;
    ctx.usuario().status(ok ? QStringLiteral("Concluído") : QString());
    return ok;
}

bool GravaXmlDados(QIODevice& destino, DataSet& dados, const DataSet& cadastro, QString* erro) {
    // An inactive register or a missing field gives an empty element, not a failure.
    const auto doCadastro = [&](const QString& campo) {
        return cadastro.isActive() && cadastro.hasField(campo) ? cadastro.text(campo) : QString();
    };
    const QStringList inicio{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
        QStringLiteral("<contextoArquivo>"),
        QStringLiteral(" <dadosDeclarante>"),
        QStringLiteral("  ") + elemento(QStringLiteral("IEST"), doCadastro(QStringLiteral("IEST"))),
        QStringLiteral("  ") + elemento(QStringLiteral("CNPJ"), doCadastro(QStringLiteral("CNPJ"))),
        QStringLiteral("  ") + elemento(QStringLiteral("xNome"), doCadastro(QStringLiteral("XNOME"))),
        QStringLiteral("  ") + elemento(QStringLiteral("cd_segmento"), doCadastro(QStringLiteral("CD_SEGMENTO"))),
        QStringLiteral(" </dadosDeclarante>"),
        QStringLiteral(" <orvelim>"),
        QStringLiteral("  <produtos>"),
    };
    for (const QString& linha : inicio)
        if (!escreve(destino, linha, erro))
            return false;
    // An inactive data table writes no produto rows but the document is still closed; && stops at
    // the first refused write.
    const bool ok = !dados.isActive() || paraCadaLinha(dados, [&] {
        QString linha = QStringLiteral("   <produto>");
        // Each visible field becomes an element named after the field in lower case, holding the
        // text from ValorParaXml.
        for (int f = 0; f < dados.fieldCount(); ++f)
            if (dados.field(f).visible)
                linha += elemento(dados.field(f).name.toLower(), ValorParaXml(dados, f));
        return escreve(destino, linha + QStringLiteral("</produto>"), erro);
    });
    return ok && escreve(destino, QStringLiteral("  </produtos>"), erro) &&
           escreve(destino, QStringLiteral(" </orvelim>"), erro) &&
           escreve(destino, QStringLiteral("</contextoArquivo>"), erro);
}

bool GravaXmlDados(const QString& arquivo, DataSet& dados, const DataSet& cadastro, QString& mensagem) {
    QString motivo;
    if (!SaveFile::write(
            arquivo, [&](QIODevice& d, QString& e) { return GravaXmlDados(d, dados, cadastro, &e); }, motivo)) {
        mensagem = motivo;
        return false;
    }
    mensagem = QStringLiteral("Gravação concluída para o arquivo de destino: ") + arquivo;
    return true;
}
