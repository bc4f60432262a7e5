#include "MidiaRealDeTeste.h"

#include "FonteXml.h"
#include "IniFile.h"
#include "uDataModulo.h"
#include "uEnvioPLXKRV.h"
#include "uGeraMidia.h"
#include "uListaMidias.h"
#include "uSistema.h"

#include <QDate>
#include <QFileInfo>
#include <QUrl>

MidiaRealDeTeste::MidiaRealDeTeste() {
    if (!isValid())
        return;
    contexto().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"),
                                   QUrl::fromLocalFile(QStringLiteral(KVT_SOURCE_DIR "/standins/site")).toString());
    contexto().CONFIG->writeString(QStringLiteral("PATH"), QStringLiteral("PathPLX"),
                                   QFileInfo(QStringLiteral(KVT_TRANSMITTER)).absolutePath() + QLatin1Char('/'));
}

bool MidiaRealDeTeste::gera(int produtos, bool transmite, QString& erro) {
    // Production mode, matching the P in the source name below.
    contexto().ModoOperacional = 1;
    const QString fonte = QStringLiteral("KVT_P_25_") + FonteXml::Cnpj + QLatin1Char('_') +
                          QString::number(QDate::currentDate().year()) + QStringLiteral("0301.xml");
    const TResultadoImportacao importada = m_importacao.importa(fonte, FonteXml::gera(produtos));
    if (!importada.sucesso) {
        erro = QStringLiteral("import: ") + importada.statusFinal + QLatin1Char(' ') + importada.erroLeitura +
               user().messages.join(QLatin1Char('|')) + m_importacao.relatorio;
        return false;
    }
    const TResultadoGeracao gerada = sbGerarEnvioClick(contexto());
    if (!gerada.gerada) {
        erro = QStringLiteral("generation: ") + user().messages.join(QLatin1Char('|'));
        return false;
    }
    nomeMidia = QFileInfo(gerada.arquivoXml).fileName();

    TListaMidias lista(contexto());
    // Decompressing fills the media list, where the generated .zib must then be found by file
    // name, ignoring case.
    lista.DescompactaArquivosZib();
    DataSet& midias = contexto().dm->cdsArquivosTransmissiveis;
    if (!midias.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(gerada.arquivoZib).fileName(),
                       {.caseInsensitive = true})) {
        erro = QStringLiteral("the media list has no row for ") + gerada.arquivoZib;
        return false;
    }
    if (transmite) {
        if (!lista.MarcaParaEnvio(true)) {
            erro = QStringLiteral("the row cannot be marked: ") + user().messages.join(QLatin1Char('|'));
            return false;
        }
        const TResultadoEnvio enviada = btEnviarClick(contexto(), lista);
        // Exactly one file must be counted as transmitted.
        if (!enviada.executado || enviada.leitura.transmitidos != 1) {
            erro = QStringLiteral("hand-over: ") + enviada.erro + enviada.saidaTransmissor;
            return false;
        }
        // Locates the row again after sending, so the double click acts on the generated media.
        midias.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(gerada.arquivoZib).fileName(), {.caseInsensitive = true});
    }
    bool texto = false;
    // A true texto means the row was shown as text instead of being decompressed to
    // arquivoVisualizacao, which counts as a failure.
    if (!lista.GradeMidiasDblClick(&arquivoVisualizacao, &transmitido, &texto) || texto) {
        erro = QStringLiteral("the double click did not decompress the copy");
        return false;
    }
    return true;
}
