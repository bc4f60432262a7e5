#include "DMOManipula_XML.h"

#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uCatalogoXml.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uHash.h"
#include "uMensagens.h"
#include "uSistema.h"

#include <QDate>
#include <QDomDocument>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kLinhaComplemento = QByteArrayLiteral("<complemento></complemento>\r\n");

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

int parteNumerica(const QString& texto) {
    bool ok = false;
    const int valor = texto.toInt(&ok);
    return ok ? valor : 0;
}

} // namespace

QString CaminhoZibDaMidia(const QString& arquivoXml) {
    QString nome = QFileInfo(arquivoXml).fileName();
    if (nome.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        nome.chop(4);
    return DirZIB + QLatin1Char('/') + nome + QStringLiteral(".zib");
}

bool MontaArquivoSemVerificador(const QString& nomeArquivo, const QString& cnpj, const QString& sTagDados,
                                QByteArray& bytes, QString* erro) {
    const QString nome = QFileInfo(nomeArquivo).fileName();
    const QDate referencia(parteNumerica(nome.mid(24, 4)), parteNumerica(nome.mid(28, 2)),
                           parteNumerica(nome.mid(30, 2)));
    if (!referencia.isValid()) {
        defineErro(erro, QStringLiteral("Data de referência inválida no nome do arquivo %1.").arg(nome));
        return false;
    }
    const QString data = FormatoBR::date(referencia);
    const QStringList linhas = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
        QStringLiteral("<arquivo>"),
        QStringLiteral("<cabecalho>"),
        QStringLiteral("<tipo_identificador>CNPJ</tipo_identificador>"),
        QStringLiteral("<identificador>") + cnpj + QStringLiteral("</identificador>"),
        QStringLiteral("<tipo_arquivo>26</tipo_arquivo>"),
        QStringLiteral("<versao_programa_gerador>10.00.00</versao_programa_gerador>"),
        QStringLiteral("<periodo_referencia>"),
        QStringLiteral("<data_inicial>") + data + QStringLiteral("</data_inicial>"),
        QStringLiteral("<data_final>") + data + QStringLiteral("</data_final>"),
        QStringLiteral("</periodo_referencia>"),
        QStringLiteral("<substituicao>"),
        QStringLiteral("<indicativo_substituicao>S</indicativo_substituicao>"),
        QStringLiteral("<protocolo_substituicao>S</protocolo_substituicao>"),
        QStringLiteral("</substituicao>"),
        QStringLiteral("<protocolo>"),
        QStringLiteral("<data></data>"),
        QStringLiteral("<hora></hora>"),
        QStringLiteral("<numero></numero>"),
        QStringLiteral("</protocolo>"),
        QStringLiteral("<complemento></complemento>"),
        QStringLiteral("</cabecalho>"),
        QStringLiteral("<dados>") + sTagDados + QStringLiteral("</dados>"),
        QStringLiteral("</arquivo>"),
    };
    QByteArray saida;
    for (const QString& linha : linhas)
        saida += toWindows1252(linha) + kCrLf;
    bytes = saida;
    return true;
}

QString VerificadorIntegridade(const QByteArray& semVerificador) {
    return GeraSHA1Dados(semVerificador);
}

QByteArray InsereVerificador(const QByteArray& semVerificador, const QString& verificador) {
    QByteArray texto = semVerificador;
    const qsizetype posicao = texto.indexOf(kLinhaComplemento);
    if (posicao < 0)
        return texto;
    texto.insert(posicao + kLinhaComplemento.size(),
                 "<verificador_integridade>" + verificador.toLatin1() + "</verificador_integridade>" + kCrLf);
    return texto;
}

bool GravaCabecalhoArquivoXML(const QString& sNomeArquivo, TInfCabecalho* InfCabecalho, const QString& sTagDados,
                              bool ExibMsg, QString* erro) {
    Q_UNUSED(InfCabecalho);
    defineErro(erro, QString());
    const QString nome = QFileInfo(sNomeArquivo).fileName();
    // The selected declarant; before any selection was refreshed, the register's current row.
    QString cnpj = ParametrosCadastro.CNPJ;
    if (cnpj.isEmpty() && dm->cdsDeclarantes.isActive())
        cnpj = dm->cdsDeclarantes.text(QStringLiteral("CNPJ"));

    QByteArray semVerificador;
    if (!MontaArquivoSemVerificador(sNomeArquivo, cnpj, sTagDados, semVerificador, erro))
        return false;

    // The file as written is the serialisation the integrity value covers; parsing only proves it well-formed.
    QDomDocument documento;
    QString erroXml;
    if (!CarregaXmlMidia(semVerificador, documento, &erroXml)) {
        defineErro(erro, QStringLiteral("Erro de XML na mídia %1: %2").arg(nome, erroXml));
        return false;
    }

    const QString verificador = VerificadorIntegridade(semVerificador);
    DataSet& registro = dm->cdsTransmissoes_Realizadas;
    if (registro.isActive() && registro.locate(QStringLiteral("CD_SHA1"), verificador, LocateOptions{true, false})) {
        QString texto = QStringLiteral("Já existe uma transmissão realizada para este mesmo conteúdo!\n\n");
        for (int i = 0; i < registro.fieldCount(); ++i)
            texto += registro.text(registro.field(i).name) + QLatin1Char('\n');
        userPort().message(texto, UserPort::Icon::Warning);
        return false;
    }

    // Written whole to a temporary file and renamed, so a failure never leaves half a file over the earlier one.
    const QByteArray finalizado = InsereVerificador(semVerificador, verificador);
    QSaveFile saida(sNomeArquivo);
    if (!saida.open(QIODevice::WriteOnly) || saida.write(finalizado) != finalizado.size() || !saida.commit()) {
        defineErro(erro,
                   QStringLiteral("Não foi possível gravar a mídia %1: %2").arg(sNomeArquivo, saida.errorString()));
        return false;
    }
    QString erroZib;
    if (!Comprimir(sNomeArquivo, CaminhoZibDaMidia(sNomeArquivo), &erroZib)) {
        defineErro(erro, QStringLiteral("Não foi possível compactar a mídia %1: %2").arg(nome, erroZib));
        return false;
    }

    if (ExibMsg) {
        pMsgPanel(QStringLiteral("Concluído!"));
        const int registros = dm->cdsDados.isActive() ? dm->cdsDados.recordCount() : 0;
        userPort().message(QStringLiteral("Mídia de transmissão gerada como ") + nome + QStringLiteral("\n\n") +
                           QStringLiteral("Tabela Orvelim: ") +
                           FormatoBR::formatNumber(registros, QStringLiteral("#,##0")) + QStringLiteral(" registros") +
                           QStringLiteral("\n\n") +
                           QStringLiteral("Esse arquivo encontra-se disponível para visualização/impressão/transmissão "
                                          "através da guia <Mídias geradas/transmitidas> deste formulário"));
    }
    return true;
}
