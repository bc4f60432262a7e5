// Imports a clean source of 24,000 items with no window, exports the price table to a workbook and to ";" text, and
// prints each export's time beside the time Debian's /usr/bin/python3 takes to write the same rows: openpyxl in
// write-only mode for the workbook, the csv module for the text. Python's times cover the writing only (its own
// clock, after the rows were read into memory). Both sides run interleaved; each figure is the best of five, with
// the machine's load.
//
//   bench_exportacao <output folder>

#include "Bancada.h"

#include "Alocador.h"

#include "DataSet.h"
#include "uExportacoes.h"
#include "uProcesso.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

constexpr int Itens = 24000;
constexpr int Rodadas = 5;

// Reads the exported text back (not timed), turns the number and date columns into numbers and dates, then times
// writing the rows with openpyxl write-only and with csv.writer. Prints "<openpyxl ms> <csv ms>".
const char EscritorPython[] = R"(
import csv, datetime, sys, time
import openpyxl
origem, tipos, xlsx, texto = sys.argv[1:5]
def valor(t, s):
    if s == "":
        return None
    if t in "IF":
        return float(s.replace(".", "").replace(",", "."))
    if t == "D":
        d, m, a = s.split("/")
        return datetime.datetime(int(a), int(m), int(d))
    return s
with open(origem, newline="", encoding="cp1252") as f:
    linhas = list(csv.reader(f, delimiter=";"))
cabecalho = linhas[0][:len(tipos)]
dados = [[valor(t, s) for t, s in zip(tipos, l)] for l in linhas[1:]]
inicio = time.perf_counter()
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Consulta_1")
ws.append(cabecalho)
for l in dados:
    ws.append(l)
wb.save(xlsx)
meio = time.perf_counter()
with open(texto, "w", newline="", encoding="cp1252", errors="replace") as f:
    w = csv.writer(f, delimiter=";", lineterminator="\r\n")
    w.writerow(cabecalho)
    w.writerows([linhas[i] for i in range(1, len(linhas))])
fim = time.perf_counter()
print(int((meio - inicio) * 1000), int((fim - meio) * 1000))
)";

QString tiposDasColunas(const DataSet& ds) {
    QString tipos;
    for (const FieldDef& f : ds.fields()) {
        if (!f.visible)
            continue;
        switch (f.type) {
        case FieldType::Integer:
        case FieldType::LargeInt:
            tipos += QLatin1Char('I');
            break;
        case FieldType::Float:
            tipos += QLatin1Char('F');
            break;
        case FieldType::Date:
            tipos += QLatin1Char('D');
            break;
        default:
            tipos += QLatin1Char('S');
            break;
        }
    }
    return tipos;
}

} // namespace

int main(int argc, char** argv) {
    PreparaAlocador(); // as the program starts
    QCoreApplication app(argc, argv);
    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("exportacao")))
        return 1;
    if (!FonteXml::grava(bancada.arquivo(), FonteXml::gera(Itens)))
        return 1;
    const TResultadoImportacao importacao = bancada.importa();
    const DataSet& dados = bancada.contexto.dm->cdsDados;
    std::printf("price table: %s, %d rows, %d visible columns\n", qPrintable(importacao.statusFinal),
                dados.recordCount(), int(tiposDasColunas(dados).size()));
    if (!importacao.sucesso || dados.recordCount() != Itens)
        return 1;

    const QString pasta = QFileInfo(bancada.arquivo()).absolutePath();
    const QString xlsx = pasta + QStringLiteral("/grade.xlsx");
    const QString csv = pasta + QStringLiteral("/grade.csv");

    qint64 xlsxMs = -1, csvMs = -1, openpyxlMs = -1, pythonCsvMs = -1;
    const auto melhor = [](qint64& atual, qint64 novo) { atual = atual < 0 ? novo : qMin(atual, novo); };
    for (int rodada = 0; rodada < Rodadas; ++rodada) {
        QElapsedTimer t;
        t.start();
        const TResultadoExportacao planilha = ExportaParaExcelFormatado(bancada.contexto, dados, xlsx, false);
        melhor(xlsxMs, t.elapsed());
        t.restart();
        const TResultadoExportacao texto = ExpCSV(bancada.contexto, dados, csv, true, false);
        melhor(csvMs, t.elapsed());
        if (!planilha.sucesso || !texto.sucesso) {
            std::fprintf(stderr, "export failed: %s %s\n", qPrintable(planilha.mensagem), qPrintable(texto.mensagem));
            return 1;
        }
        if (rodada == 0) {
            std::printf("xlsx export: %d rows, %lld bytes\n", planilha.linhas, QFileInfo(xlsx).size());
            std::printf("text export: %d rows, %lld bytes\n", texto.linhas, QFileInfo(csv).size());
        }
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(EscritorPython), csv, tiposDasColunas(dados),
                  pasta + QStringLiteral("/openpyxl.xlsx"), pasta + QStringLiteral("/python.csv")});
        const QList<QByteArray> tempos = py.waitForFinished(-1) && py.exitCode() == 0
                                             ? py.readAllStandardOutput().trimmed().split(' ')
                                             : QList<QByteArray>();
        if (tempos.size() != 2) {
            std::printf("python writers: not run (%s)\n", py.readAllStandardError().left(300).constData());
            return 0;
        }
        melhor(openpyxlMs, tempos.at(0).toLongLong());
        melhor(pythonCsvMs, tempos.at(1).toLongLong());
    }
    std::printf("xlsx export %lld ms; openpyxl write-only, same rows: %lld ms\n", xlsxMs, openpyxlMs);
    std::printf("text export %lld ms; python csv.writer, same rows: %lld ms\n", csvMs, pythonCsvMs);
    std::printf("ratio: xlsx export/openpyxl time %.2f (target <= 0.3); best of %d, %s\n",
                openpyxlMs > 0 ? double(xlsxMs) / double(openpyxlMs) : 0.0, Rodadas, qPrintable(Carga()));
    std::printf("ratio: text export/python csv time %.2f (target <= 0.3); best of %d, %s\n",
                pythonCsvMs > 0 ? double(csvMs) / double(pythonCsvMs) : 0.0, Rodadas, qPrintable(Carga()));
    return 0;
}
