/*
 * Builds transmission-file bodies and names for tests and writes them through the program's header
 * routine, first making sure a declarant row exists. It also checks a finished file's integrity
 * verifier by hashing the file directly. corpoDeTeste produces the text that geraMidiaDeTeste
 * hands to GravaCabecalhoArquivoXML, and verificadorConfereExterno reads the written bytes back.
 */
#include "MidiaDeTeste.h"

#include "Context.h"
#include "DMOManipula_XML.h"
#include "uDataModulo.h"
#include "uSistema.h"

#include <QCryptographicHash>
#include <QRegularExpression>

QString corpoDeTeste(const QString& cnpj, const QString& xnome, const QString& ambiente, int produtos,
                     const QString& geracao) {
    const QString fim = QStringLiteral("\r\n");
    QString corpo = QStringLiteral("    <dadosDeclarante>") + fim;
    corpo += QStringLiteral("<ambiente>") + ambiente + QStringLiteral("</ambiente>") + fim;
    corpo += QStringLiteral("<id>0007</id>") + fim;
    corpo += QStringLiteral("<cnpj>") + cnpj + QStringLiteral("</cnpj>") + fim;
    corpo += QStringLiteral("<iest>123456789</iest>") + fim;
    corpo += QStringLiteral("<xnome>") + xnome + QStringLiteral("</xnome>") + fim;
    corpo += QStringLiteral("<ds_segmento>26 - Combustíveis</ds_segmento>") + fim;
    corpo += QStringLiteral("<cd_segmento>26</cd_segmento>") + fim;
    corpo += QStringLiteral("<cd_segmento_aplicado>P2</cd_segmento_aplicado>") + fim;
    corpo += QStringLiteral("</dadosDeclarante>") + fim;
    corpo += QStringLiteral("    <parametrosGerais>") + fim;
    corpo += QStringLiteral("      <versaoDados>01.01.00.08</versaoDados>") + fim;
    corpo += QStringLiteral("      <nomeEnvio>KVT.xml</nomeEnvio>") + fim;
    corpo += QStringLiteral("      <dsFonteExt>.xlsx</dsFonteExt>") + fim;
    corpo += QStringLiteral("      <cdFonteHashMD5>0123456789ABCDEF0123456789ABCDEF</cdFonteHashMD5>") + fim;
    corpo += QStringLiteral("      <quantidadeProdutos>%1</quantidadeProdutos>").arg(produtos) + fim;
    corpo += QStringLiteral("      <dataGeracaoXml>") + geracao + QStringLiteral("</dataGeracaoXml>") + fim;
    corpo += QStringLiteral("    </parametrosGerais>") + fim;
    corpo += QStringLiteral("<listaProdutos>") + fim;
    // Product codes are zero-padded to four digits (7 gives "0007"), and each name carries an
    // escaped ampersand.
    for (int i = 1; i <= produtos; ++i)
        corpo += QStringLiteral("  <produto><cprod>%1</cprod><xprod>Produto %1 &amp; cia</xprod><vunit>5,79</vunit>  "
                                "</produto>")
                     .arg(i, 4, 10, QLatin1Char('0')) +
                 fim;
    corpo += QStringLiteral("</listaProdutos>") + fim;
    return corpo;
}

// The letter is H with homologacao and P otherwise; cnpj "11222333000181" with "20250301" gives
// KVT_P_26_11222333000181_20250301.xml.
QString nomeMidia(const QString& cnpj, const QString& aaaammdd, bool homologacao) {
    return QStringLiteral("KVT_%1_26_%2_%3.xml")
        .arg(homologacao ? QStringLiteral("H") : QStringLiteral("P"), cnpj, aaaammdd);
}

QString geraMidiaDeTeste(Context& ctx, const QString& nome, const QString& cnpj, const QString& xnome,
                         const QString& corpo) {
    DataSet& d = ctx.dm->cdsDeclarantes;
    // A row with this CNPJ is reused as the current one. If there is none, a row is appended with
    // its ID taken from recordCount() while it is still pending, and a failed post gives an empty
    // path.
    if (!d.locate(QStringLiteral("CNPJ"), cnpj)) {
        d.append();
        d.setValue(QStringLiteral("ID"), d.recordCount() + 1);
        d.setValue(QStringLiteral("CNPJ"), cnpj);
        d.setValue(QStringLiteral("XNOME"), xnome);
        if (!d.post())
            return QString();
    }
    const QString caminho = ctx.DirXML + QLatin1Char('/') + nome;
    QString erro;
    // A failed write gives an empty path; the routine's message stays in erro.
    if (!GravaCabecalhoArquivoXML(ctx, caminho, nullptr, corpo, false, &erro))
        return QString();
    return caminho;
}

bool verificadorConfereExterno(const QByteArray& bytes) {
    // The verifier is 40 uppercase hex digits, the size of a SHA-1, with CRLF on both sides.
    static const QRegularExpression linha(
        QStringLiteral("\r\n<verificador_integridade>([0-9A-F]{40})</verificador_integridade>\r\n"));
    static const QRegularExpression protocolo(
        QStringLiteral("(<protocolo>\r\n<data>)[^<]*(</data>\r\n<hora>)[^<]*(</hora>\r\n<numero>)[^<]*(</numero>)"));
    QString texto = QString::fromLatin1(bytes);
    const QRegularExpressionMatch achado = linha.match(texto);
    if (!achado.hasMatch())
        return false;
    const QString declarado = achado.captured(1);
    // The verifier line and its CRLFs collapse to a single CRLF, as if the line had never been
    // written.
    texto.replace(achado.capturedStart(), achado.capturedLength(), QStringLiteral("\r\n"));
    // Writing back only the four captured tag groups leaves, for example, <data></data> with its
    // value removed.
    texto.replace(protocolo, QStringLiteral("\\1\\2\\3\\4"));
    // The SHA-1 of the remaining Latin-1 bytes, in uppercase hex, must equal the declared value
    // exactly.
    return QCryptographicHash::hash(texto.toLatin1(), QCryptographicHash::Sha1).toHex().toUpper() ==
           declarado.toLatin1();
}
