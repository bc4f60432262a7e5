// A workbook (.xlsx): opened, and every used value of every sheet read; read a row at a time as well, which must
// give the same rows, or the same refusal, as the whole reading.

#include "Ambiente.h"

#include "Workbook.h"
#include "XlsxReader.h"

#include <QStringList>

#include <cstdlib>

namespace {

// Formats one row as "number:type value|type value", so comparing two such texts compares the row
// number and each value's type name and text; for example, row 3 holding an int 5 and a text "a"
// gives "3:int 5|QString a".
QString linha(int numero, const QList<QVariant>& valores) {
    QStringList textos;
    for (const QVariant& v : valores)
        textos << QString::fromLatin1(v.typeName()) + QLatin1Char(' ') + v.toString();
    return QString::number(numero) + QLatin1Char(':') + textos.join(QLatin1Char('|'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    // An empty path means the input could not be written, and the run ends.
    const QString caminho = Ambiente::grava(Ambiente::pasta() + QStringLiteral("fuzz.xlsx"), dados, tamanho);
    if (caminho.isEmpty())
        return 0;
    Workbook planilha;
    QString erro;
    const bool aberta = planilha.open(caminho, &erro);
    XlsxRowReader leitor;
    QString erroLeitor;
    const XlsxRowReader::Opened lido = leitor.open(caminho, &erroLeitor);
    // The two readings must agree on opening: a failed row reader needs the workbook to have
    // failed too, with the same message.
    if (lido == XlsxRowReader::Opened::Failed && (aberta || erroLeitor != erro))
        std::abort();
    if (lido == XlsxRowReader::Opened::Rows && (!aberta || leitor.sheetCount() != planilha.sheetCount()))
        std::abort();
    if (!aberta)
        return 0;
    for (int s = 1; s <= planilha.sheetCount(); ++s) {
        QStringList linhas;
        QString recusa;
        // The callback returns true so that every used row is visited; the rows are kept as text
        // for the comparison below.
        const bool percorrida = planilha.forEachUsedRow(
            s,
            [&linhas](int numero, const QList<QVariant>& valores) {
                linhas << linha(numero, valores);
                return true;
            },
            &recusa);
        if (lido != XlsxRowReader::Opened::Rows)
            continue;
        if (leitor.sheetName(s) != planilha.sheetName(s))
            std::abort();
        qsizetype n = 0;
        bool igual = true;
        QString recusaLeitor;
        const bool percorridaLeitor = leitor.forEachUsedRow(
            s,
            [&](int numero, const QList<QVariant>& valores) {
                // Stays false once a row differs or the row reader gives more rows than the whole
                // reading; n counts every row given.
                igual = igual && n < linhas.size() && linhas.at(n) == linha(numero, valores);
                ++n;
                return true;
            },
            &recusaLeitor);
        // The row counts must match only when the reading ran to the end; after a refusal, only
        // the refusal texts and the rows given before it are compared.
        if (percorrida != percorridaLeitor || recusa != recusaLeitor || !igual || (percorrida && n != linhas.size()))
            std::abort();
    }
    return 0;
}
