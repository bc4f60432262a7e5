/*
 * Sets up a temporary program folder with a selected declarant and drives the import command
 * through a TJanelaImportacao whose callbacks come from this object's members. The constructor
 * prepares the module, stores the format option under the declarant's CNPJ and creates a scripted
 * user. importa writes the source, runs the command and keeps the report it shows in relatorio,
 * which corpo then splits.
 */
#include "ImportacaoDeTeste.h"

#include "FonteXml.h"
#include "uGravaValorCampo.h"

ImportacaoDeTeste::ImportacaoDeTeste(int indiceFormato) {
    if (!m_pasta.isValid())
        return;
    m_dm = FonteXml::preparaAmbiente(m_ctx, m_pasta.path(), FonteXml::Catalogo);
    if (m_ctx.CONFIG)
        m_ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), indiceFormato);
    m_user = std::make_unique<ScriptedUserPort>(m_ctx);
    m_user->defaultAnswer = true;
    m_ctx.conjuntoTiposCombXml = QString::fromLatin1(ConjuntoTiposCombustivel);
}

ImportacaoDeTeste::~ImportacaoDeTeste() {
    // Resetting here fixes the order: the user port goes first, then the module, both before the
    // context and the folder.
    m_user.reset();
    m_dm.reset();
}

bool ImportacaoDeTeste::isValid() const {
    return m_pasta.isValid() && m_dm && !m_ctx.NodeEstruTab.isNull() && m_ctx.ParametrosCadastro.CNPJ == FonteXml::Cnpj;
}

TResultadoImportacao ImportacaoDeTeste::importa(const QString& nome, const QByteArray& conteudo) {
    relatorio.clear();
    if (!conteudo.isNull())
        FonteXml::grava(m_ctx.DirImportacao + "/" + nome, conteudo);
    TJanelaImportacao janela;
    janela.escolheArquivo = [nome](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    janela.mostraRelatorio = [this](const QString& arquivo) { FonteXml::leRelatorio(arquivo, relatorio); };
    janela.importadorDoFormato = importador;
    janela.arquivoSelecionado = [this](const QString&) {
        if (arquivoMostrado)
            arquivoMostrado();
    };
    return sbImportarFormatoSelecionadoClick(m_ctx, janela);
}

QStringList ImportacaoDeTeste::corpo() const {
    return FonteXml::corpoRelatorio(relatorio);
}
