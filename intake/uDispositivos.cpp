/*
 * Reads codes embedded in file names and counts elements of a parsed document. RetornaDispositivo
 * scans for the earliest of three markers and keeps the digits and dots after it.
 * RetornaCodigoFinalidade starts at a fixed position. AtualizaDispositivos walks the root's
 * children named "dispositivos". None of them touches files or shared state.
 */
#include "uDispositivos.h"

#include <QDomDocument>

QString RetornaDispositivo(const QString& nomeArquivo) {
    qsizetype inicio = -1;
    for (const auto marca : {u"_RS", u"_DC", u"_LE"}) {
        const qsizetype pos = nomeArquivo.indexOf(QStringView(marca));
        // The smallest position wins whichever marker it belongs to, so in "A_LE7_RS12" the code
        // after "_LE" is taken ("7").
        if (pos >= 0 && (inicio < 0 || pos < inicio))
            inicio = pos;
    }
    if (inicio < 0)
        return {};
    QString codigo;
    for (qsizetype i = inicio + 3; i < nomeArquivo.size(); ++i) {
        const QChar c = nomeArquivo.at(i);
        if ((c < u'0' || c > u'9') && c != u'.')
            break;
        codigo += c;
    }
    // Dots are kept while scanning so that "12.3" stays whole, but a dot at the end goes, e.g.
    // "X_RS12.3._a" gives "12.3"; "_RS.." leaves nothing.
    while (codigo.endsWith(u'.'))
        codigo.chop(1);
    return codigo;
}

QString RetornaCodigoFinalidade(const QString& nomeArquivo) {
    QString codigo;
    // Index 16 is the 17th character; a name of 16 characters or fewer never enters the loop and
    // gives "".
    for (qsizetype i = 16; i < nomeArquivo.size(); ++i) {
        const QChar c = nomeArquivo.at(i);
        if (c == u'_' || c == u' ')
            break;
        codigo += c;
    }
    return codigo;
}

int AtualizaDispositivos(const QDomDocument& documento) {
    int quantidade = 0;
    for (QDomElement e = documento.documentElement().firstChildElement(QStringLiteral("dispositivos")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("dispositivos")))
        ++quantidade;
    return quantidade;
}
