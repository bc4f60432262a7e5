#pragma once

#include "ExameDeProdutos.h"
#include "Importer.h"

#include <QString>

#include <memory>

// The XML source importer: reads one XML source file (below 10,000,000 bytes) into the price table dm->cdsDados.
// The file is parsed as a stream, without DTD processing: a document that declares a DOCTYPE is refused before
// anything in it is resolved. Transmission files are refused; the declarant group is checked against the
// declarant current in the register; the first product must carry every tag of the layout; every value passes
// through GravaValorCampo; duplicated products (same exact text) are reported and skipped; the run stops at 1000
// errors.

// Entry as for every Importer. Successful when the run wrote no error line and was not cancelled; a file that
// cannot be read or parsed gives the reader's text as message and as erroLeitura.
class LeituraAntecipadaXml;
ImportOutcome ImportaTabelasDoXml(Context& ctx, Run& run, const QString& ArquivoFonte,
                                  LeituraAntecipadaXml* antecipada = nullptr);

// The first reading of an XML source (well-formedness, top level, where the products lie), started on threads of its
// own before the run is confirmed, while the import command takes the file's digest. Nothing of it shows: the run
// takes what it learnt when it reads the same file, unchanged since, with the same catalog names, and otherwise
// reads the file itself. Destroying it stops the reading and waits for its threads.
class LeituraAntecipadaXml {
public:
    LeituraAntecipadaXml(const Context& ctx, const QString& arquivo);
    ~LeituraAntecipadaXml();
    LeituraAntecipadaXml(const LeituraAntecipadaXml&) = delete;
    LeituraAntecipadaXml& operator=(const LeituraAntecipadaXml&) = delete;

    struct Estado;
    Estado& estado() { return *m_estado; }

private:
    std::unique_ptr<Estado> m_estado;
};

// The XML format below TamanhoMaximoXmlDocumento bytes.
class ImportadorXml : public Importer {
public:
    ImportOutcome importa(Context& ctx, Run& run, const QString& arquivo) override;
    // The first reading of the file on threads of its own.
    void antecipaLeitura(const Context& ctx, const QString& arquivo) override;

private:
    std::unique_ptr<LeituraAntecipadaXml> m_antecipada;
};

// Closing of an XML import that got past the loading: the error count into the register row's QT_ERROS, the price
// table indexed, on its first row and its controls enabled again.
void FechamentoImportacaoXml(Context& ctx, Run& run);

// The refusal of a transmission file placed among the sources.
QString MensagemArquivoDeMidia();
