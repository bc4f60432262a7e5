#pragma once

#include "Importer.h"
#include "LeituraAntecipada.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// The large XML source importer: sources of 10,000,000 bytes and more. The file is never held whole, neither as a
// document nor as text: a first streaming read (expat, no DTD) checks that it is well-formed and not a transmission
// file; then the file is read in blocks with its line breaks removed, the declarant group is cut from the first
// "<dadosDeclarante>" to the first "</dadosDeclarante>" and checked against the register (ValidaDeclarante), and the
// products, each from a "<produto" (followed by a blank or ">") to the next "</produto>", are parsed 300 at a time.
// Every product goes through the same steps as in the XML importer; errors found in one batch end the run before
// the next batch.

inline constexpr int ProdutosPorLote = 300;

// What the whole-file check found: whether the file is well-formed without a DTD (else the parser's text), and
// whether it is a transmission file (a header with children and its integrity value filled in).
struct ResultadoVerificacao {
    bool ok = false;
    QString erro;
    bool arquivoDeMidia = false;
    bool porPedacos = false; // the pieces told, without the reading from start to end
};

// The whole-file check of `caminho`, read by expat in `codificacao`; `nomesLista`: the names the product list may
// have. With `emPedacos`, the list is read in pieces first; the result is the same either way. `parar`, once set,
// ends the check early with nothing to keep.
ResultadoVerificacao VerificaXmlKingSize(const QString& caminho, const char* codificacao, const QStringList& nomesLista,
                                         bool emPedacos = true, const std::atomic<bool>* parar = nullptr);

// The whole-file check started on a thread of its own before the run is confirmed, while the import command takes
// the file's digest (LeituraAntecipada.h): the encoding it read the file in (nullptr when it could not open the file
// or found it in UTF-16, which the run refuses itself) and what it found.
struct VerificacaoFeita {
    const char* codificacao = nullptr;
    ResultadoVerificacao resultado;
};
using VerificacaoAntecipadaXmlKingSize = LeituraAntecipada<VerificacaoFeita>;

// Entry as for every Importer. Successful when the run wrote no error line and was not cancelled.
// Worker threads cut and parse the batches ahead of the run and, with `examinaAdiante`, check their products too;
// the run's thread then stores them in the file's order with the report lines, rows and stop point of a single pass.
// Without it, every product is checked and stored on the run's thread, one after the other: that single pass.
// The whole-file check reads the product list in pieces on worker threads (LeituraEmPedacos.h) and falls back to the
// reading from start to end whenever the pieces cannot tell; with `verificaEmPedacos` false it reads from start to
// end only. A check done ahead (`antecipada`) of this very file, unchanged since, stands for the run's own.
ImportOutcome ImportaTabelasDoXmlKingSize(Context& ctx, Run& run, const QString& ArquivoFonte,
                                          bool examinaAdiante = true, bool verificaEmPedacos = true,
                                          VerificacaoAntecipadaXmlKingSize* antecipada = nullptr);

// The XML format from TamanhoMaximoXmlDocumento bytes on.
class ImportadorXmlKingSize : public Importer {
public:
    explicit ImportadorXmlKingSize(bool examinaAdiante = true, bool verificaEmPedacos = true)
        : m_examinaAdiante(examinaAdiante), m_verificaEmPedacos(verificaEmPedacos) {}
    ImportOutcome importa(Context& ctx, Run& run, const QString& arquivo) override;
    // The whole-file check on threads of its own.
    void antecipaLeitura(const Context& ctx, const QString& arquivo) override;

private:
    bool m_examinaAdiante;
    bool m_verificaEmPedacos;
    std::unique_ptr<VerificacaoAntecipadaXmlKingSize> m_antecipada;
};
