#include "Importer.h"

#include "Context.h"
#include "uImportaXml.h"
#include "uImportacao.h"

namespace {

// A format this build does not read yet: the run fails with a message that names it.
class ImportadorIndisponivel : public Importer {
public:
    explicit ImportadorIndisponivel(QString formato) : m_formato(std::move(formato)) {}

    ImportOutcome importa(Context& ctx, Run&, const QString&) override {
        ImportOutcome r;
        r.mensagem = QStringLiteral("A importação de arquivos-fontes no formato ") + m_formato +
                     QStringLiteral(" não está disponível nesta versão do aplicativo.\n\nArquivo selecionado: ") +
                     ctx.ArquivoDeOrigemDosDadosSelecionado;
        r.nadaLido = true;
        return r;
    }

private:
    QString m_formato;
};

} // namespace

std::unique_ptr<Importer> ImportadorDoFormato(const QString& extensao, qint64 tamanho) {
    if (extensao.contains(QLatin1String(".xlsx")))
        return std::make_unique<ImportadorIndisponivel>(QStringLiteral(".XLSX"));
    if (extensao == QLatin1String(".xml") && tamanho < TamanhoMaximoXmlDocumento)
        return std::make_unique<ImportadorXml>();
    if (extensao == QLatin1String(".xml"))
        return std::make_unique<ImportadorIndisponivel>(QStringLiteral(".XML de 10.000.000 bytes ou mais"));
    if (extensao == QLatin1String(".txt"))
        return std::make_unique<ImportadorIndisponivel>(QStringLiteral(".TXT"));
    return nullptr;
}
