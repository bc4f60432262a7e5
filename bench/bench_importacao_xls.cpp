// Writes a source workbook of 24,000 items with the program's workbook writer, imports it with no window, and
// prints the import's time beside the time openpyxl (Debian's /usr/bin/python3) takes to read the same file's cell
// values in read-only mode.
//
//   bench_importacao_xls <output folder>

#include "Bancada.h"

#include "Alocador.h"

#include "uProcesso.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr int Itens = 24000;

const char LeitorOpenpyxl[] = R"(
import sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for ws in wb.worksheets:
    for linha in ws.iter_rows(values_only=True):
        for v in linha:
            n += 1
print(n)
)";

} // namespace

int main(int argc, char** argv) {
    PreparaAlocador(); // as the program starts
    QCoreApplication app(argc, argv);
    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("importacao_xls")))
        return 1;
    bancada.contexto.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 0); // ".XLSX"
    bancada.nome.replace(QStringLiteral(".xml"), QStringLiteral(".xlsx"));
    const QString arquivo = bancada.arquivo();
    {
        QElapsedTimer t;
        t.start();
        QString erro;
        if (!GravaFonteXlsx(arquivo, Itens, erro)) {
            std::fprintf(stderr, "workbook not written: %s\n", qPrintable(erro));
            return 1;
        }
        std::printf("workbook source: %s, %d items, %lld bytes, written in %lld ms\n", qPrintable(arquivo), Itens,
                    QFileInfo(arquivo).size(), t.elapsed());
    }

    // The import and openpyxl interleaved, each the best of five.
    qint64 importacaoMs = -1, openpyxlMs = -1;
    TResultadoImportacao r;
    for (int i = 0; i < 5; ++i) {
        if (bancada.contexto.dm->cdsDados.isActive())
            bancada.contexto.dm->cdsDados.emptyDataSet();
        QElapsedTimer t;
        t.start();
        r = bancada.importa();
        const qint64 ms = t.elapsed();
        importacaoMs = importacaoMs < 0 ? ms : qMin(importacaoMs, ms);
        QString falha;
        const qint64 py = TempoDoPrograma(QStringLiteral("/usr/bin/python3"),
                                          {QStringLiteral("-c"), QString::fromUtf8(LeitorOpenpyxl), arquivo}, &falha);
        if (py < 0) {
            std::printf("openpyxl read-only: not run (%s)\n", qPrintable(falha));
            break;
        }
        openpyxlMs = openpyxlMs < 0 ? py : qMin(openpyxlMs, py);
    }
    std::printf("workbook import: %s, %d rows, %d errors, %lld ms; openpyxl read-only, every cell value: %lld ms; "
                "ratio %.2f (target <= 0.5); best of 5, %s\n",
                qPrintable(r.statusFinal), bancada.contexto.dm->cdsDados.recordCount(),
                bancada.contexto.ProcessoFonte.erros, importacaoMs, openpyxlMs,
                openpyxlMs > 0 ? double(importacaoMs) / double(openpyxlMs) : 0.0, qPrintable(Carga()));
    return r.sucesso ? 0 : 1;
}
