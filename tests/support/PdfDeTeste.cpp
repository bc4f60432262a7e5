/*
 * Prints a receipt to PDF with the program's own print routine and reads it back as text through
 * the external pdftotext tool, optionally keeping a copy of the PDF.
 */
#include "PdfDeTeste.h"

#include "uProtocolo.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

QString protocoloEmPdf(const TDadosProtocolo& dados, const QString& arquivoPdf) {
    {
        QPdfWriter pdf(arquivoPdf);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(300);
        QPainter pintor(&pdf);
        ImprimeProtocolo(pintor, dados);
    }
    return textoDoPdf(arquivoPdf, QStringLiteral("protocolo.pdf"));
}

QString textoDoPdf(const QString& arquivoPdf, const QString& copia) {
    // To look at the page: KVT_SCREENSHOT_DIR gets a copy of every page printed.
    if (const QString pasta = qEnvironmentVariable("KVT_SCREENSHOT_DIR"); !pasta.isEmpty()) {
        QFile::remove(pasta + QLatin1Char('/') + copia);
        QFile::copy(arquivoPdf, pasta + QLatin1Char('/') + copia);
    }
    QProcess leitor;
    leitor.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                               QStringLiteral("UTF-8"), arquivoPdf, QStringLiteral("-")});
    // Waits up to 60 s; a timeout, a crash or a non-zero exit returns the failure text with stderr
    // instead of the page text.
    if (!leitor.waitForFinished(60000) || leitor.exitStatus() != QProcess::NormalExit || leitor.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + leitor.errorString() +
               QString::fromUtf8(leitor.readAllStandardError());
    return QString::fromUtf8(leitor.readAllStandardOutput());
}
