#pragma once

#include <QList>
#include <QString>

class QIODevice;

// What a transmission file says about itself. Texts keep at most the length noted beside them; longer values are
// cut when the record is filled.
struct TCatalogoXml {
    QString CD_SEGMENTO;          // 2
    QString CD_SEGMENTO_APLICADO; // 2
    QString DS_SEGMENTO;          // 100
    QString DT_INICIAL;           // unbounded, as written (dd/mm/yyyy)
    QString DT_FINAL;             // unbounded
    bool FL_ARQTESTE = false;     // the environment text holds "SEM VALOR"
    QString IEST;                 // 13
    QString CNPJ;                 // 14
    QString XNOME;                // 80: xnome and razaosocial joined, trimmed
    QString DS_AMBIENTE;          // 50, not filled by the reader
    QString NM_ARQUIVO;           // 60
    QString DT_GERACAO_XML;       // 20
    QString DT_PROTOCOLO;         // 10
    QString HR_PROTOCOLO;         // 10
    QString NR_PROTOCOLO;         // 20
    int QT_OPERACOES = 0;
    QString DS_VERSAO_GERADOR; // 10
    QString DS_VERSAO_DADOS;   // 10
    QString DT_DATAHORAXML;    // 20, not filled by the reader
    QString CD_SHA1;           // 40
    QString CD_FONTE_MD5;      // 32
    QString DS_FONTE_EXT;      // 5
};

// What the readers take from the beginning of a transmission file: its catalogue, and the receipt and integrity
// value whole, as written (the catalogue keeps them to its fields' lengths).
struct TCabecalhoMidia {
    TCatalogoXml catalogo;
    QString dataProtocolo;
    QString horaProtocolo;
    QString numeroProtocolo;
    QString verificador;
    bool raizArquivo = false; // the root element is `arquivo`
};

// One product of the list: its data elements in order, each with its text.
struct TElementoProduto {
    QString nome;
    QString valor;
};
using TProdutoMidia = QList<TElementoProduto>;

// Reads a transmission file (its XML bytes, from `entrada`'s position) in a stream, a block at a time, and keeps only
// what it is asked for: so the header of a large file costs what the header costs. A DOCTYPE is refused before
// anything is read (no DTD, no entities from outside), as is a document nested too deep (XmlLimits); a text that is
// not well-formed XML where it is read is refused with the parser's message, line and column. So are, naming their
// element, a value over 65,536 characters, a run of text or markup over 1 MiB, and a block of the header or a product
// with more than 2048 elements. Once refused, a document stays refused: every later call gives the same error.
// Elements are looked up by name under their parent (the first of each name counts), whatever their order and the
// blanks between them; a missing element reads as an empty text. Texts are those the program wrote: the files
// declare ISO-8859-1 but hold Windows-1252 bytes.
class LeitorMidia {
public:
    explicit LeitorMidia(QIODevice& entrada);
    ~LeitorMidia();
    LeitorMidia(const LeitorMidia&) = delete;
    LeitorMidia& operator=(const LeitorMidia&) = delete;

    // Reads up to the end of the header, the declarant block and the general parameters (or of the whole document
    // when it lacks one of them) and stops there. False, with erro(), when what was read does not parse or
    // `quantidadeProdutos` holds something other than a whole number.
    bool leCabecalho(TCabecalhoMidia& cabecalho);
    // The next product of arquivo/dados/listaProdutos, in document order; false at the end of the list (erro() empty)
    // or when the document does not parse up to there (erro() set). Reads only what the product takes.
    bool proximoProduto(TProdutoMidia& produto);
    // Reads the rest of the document: true when all of it is well-formed.
    bool leAteOFim();

    const QString& erro() const { return m_erro; }
    // The failure is the document's (it does not parse, or the input failed), not a value of it.
    bool falhaDeLeitura() const { return m_falhaDeLeitura; }
    // How many bytes of `entrada` were taken so far.
    qint64 bytesLidos() const;

private:
    struct Estado;
    Estado* m_estado;
    QString m_erro;
    bool m_falhaDeLeitura = false;
};

// The header of the transmission file `arquivo` (plain XML), read as LeitorMidia::leCabecalho does; a file that
// cannot be opened gives false with the reason.
bool LeCabecalhoArquivoMidia(const QString& arquivo, TCabecalhoMidia& cabecalho, QString* erro = nullptr);
// The same for a whole document, read to its end: false when any of it does not parse.
bool ConfereArquivoMidia(const QString& arquivo, TCabecalhoMidia& cabecalho, QString* erro = nullptr);

// Forgets who and what a catalogue describes: FL_ARQTESTE, IEST, CNPJ, XNOME, DS_AMBIENTE and NM_ARQUIVO become
// empty (false); the segment, period, receipt, counts, versions and digests stay.
void LimpaCatalogo(TCatalogoXml& catalogo);
