#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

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

// Parses the bytes of a transmission file into `doc`. A DOCTYPE is refused before anything is read (no DTD, no
// entities from outside); a text that is not well-formed XML is refused with the parser's message, line and column.
bool CarregaXmlMidia(const QByteArray& bytes, QDomDocument& doc, QString* erro = nullptr);
// The same for a file; a file that cannot be read gives false with the reason.
bool CarregaArquivoXmlMidia(const QString& arquivo, QDomDocument& doc, QString* erro = nullptr);

// The text of an element of a parsed transmission file as the program wrote it: the files declare ISO-8859-1 but
// hold Windows-1252 bytes.
QString TextoElementoMidia(const QDomElement& elemento);

// Reads the catalogue of a parsed transmission file. Missing elements read as empty texts (the document is not
// changed). False, with `erro`, when `quantidadeProdutos` holds something other than a whole number; the record is
// then left as it was.
bool RetornaCatalogoXml(const QDomDocument& DocXML, TCatalogoXml& catalogo, QString* erro = nullptr);

// Forgets who and what a catalogue describes: FL_ARQTESTE, IEST, CNPJ, XNOME, DS_AMBIENTE and NM_ARQUIVO become
// empty (false); the segment, period, receipt, counts, versions and digests stay.
void LimpaCatalogo(TCatalogoXml& catalogo);
