#pragma once

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The processing report of a long run (an import, a media generation): a text report of what the run found and,
// for an import, a semicolon-separated file of the records found duplicated. Both are written only through
// ComandaProcesso, in Windows-1252 with CR LF line ends.

struct Context;
struct Run;

struct TProcesso {
    QString ArquivoAlvo;               // full path of the report; set by command 0
    qint32 patamar = 0;                // the importers' watermark: `erros` when the current source record began
    qint32 idDeclaranteProcessado = 0; // register ID when the report was opened
    qint32 IdDeclaranteMovido = 0;     // register ID the run moved to
    qint32 erros = 0;                  // "Erro ->" lines
    qint32 avisos = 0;                 // "Aviso ->" lines
    qint32 tabDados = 0;               // "Tabela ->" lines
    qint32 duplicatas = 0;             // "Duplicado ->" lines
    QDateTime inicio;
    QDateTime fim;
    bool cancelado = false;      // the last command given was a cancelling one (holds until the next command)
    qint32 tipoCancelamento = 0; // code of the last cancelling command
    // The user confirmed a cancellation with Esc during this run (InterrompeSePedido). Unlike `cancelado` it holds
    // until the next run opens its report, so the run ends as failed.
    bool interrompido = false;

    // The context whose declarant and source file the report describes: its header is read from it, and the
    // context's import report is the one that keeps a duplicates file. Set by the context for its two reports; a
    // report of its own has none, and its header then holds no declarant. (Assigning a fresh record to one of the
    // context's reports would drop it: a new context is the way to start afresh.)
    Context* contexto = nullptr;
    // The report and the duplicates file while the report is open (shared, so a copy of the record closes the same
    // files). Each is written to a temporary file beside its name, which takes the place of the earlier file only
    // when the closing finds it complete: a disk that fills up midway leaves the earlier file as it was.
    std::shared_ptr<QSaveFile> tfInconsistencias;
    std::shared_ptr<QSaveFile> tfDuplicacoes;
    // The first failure to write the report or the duplicates file since the report was opened; empty while every
    // line reached its file.
    QString falhaGravacao;
    // When set, commands are held here (code and text) instead of being carried out, only "Erro ->" lines counted:
    // a worker checking values for a run keeps its lines, and the run gives them later, in order.
    std::vector<std::pair<int, QString>>* retidos = nullptr;
};

// Command codes of ComandaProcesso.
enum : int {
    cpAbre = 0,
    cpErro = 1,
    cpAviso = 2,
    cpDuplicado = 3,
    cpCancela = 11,
    cpLinha = 93,
    cpZera = 94,
    cpMoveDeclarante = 96,
    cpTabela = 97,
    cpFecha = 100,
};

// Runs one command on the report of `ProcessoAtivo`:
//   0 opens the report `Texto` (replacing it) with the declarant's header, zeroes the counters and, for the import run
//     (the context's ProcessoFonte) only, creates the duplicates file ArqErrosDuplicacoes with its header line; the
//     run's `interrompido` flag is cleared, as a new task starts here;
//   1, 2, 3, 97 write an error, warning, duplicate or table line and count it (3 also writes the duplicates file);
//     a line the disk refuses still counts, as the run found it, and its failure is kept in `falhaGravacao`;
//   93 writes `Texto` as it is; 94 resets the counters and IDs; 96 takes the price table's current ID;
//   11, 21, 31, 91, 92, 95 mark the run cancelled and write nothing;
//   100 writes the closing line and the totals, closes both files and deletes a report without errors, warnings or
//     duplicates (table lines alone do not keep it); the duplicates file is kept. Each file takes the place of its
//     earlier one only when every line of it was written; otherwise the earlier file stays, `falhaGravacao` and
//     `erro` say which file could not be written and why, and `ArquivoAlvo` is emptied, so that an earlier report is
//     never shown as this run's.
// After every command `cancelado` tells whether it was a cancelling one. False, with `erro`, when a file cannot be
// created or written, or the report is not open (nothing is then counted).
bool ComandaProcesso(int paramProcesso, TProcesso& ProcessoAtivo, const QString& Texto = {}, QString* erro = nullptr);

// What the user is told when closing a report (command 100) failed with `erro`: the report or the duplicates file
// was not written whole and the earlier file, if any, was kept.
QString MensagemRelatorioNaoGravado(const QString& erro);

// True while the report of `processo` is open.
bool RelatorioAberto(const TProcesso& processo);

// The header block of command 0 for the selected declarant and source file of `ctx`, one text per line (without the
// workbook orientation block).
QStringList PreencheDadosDeclarante(const Context& ctx);

// Polls Esc (ctx.usuario().escapePressed(), which also lets pending window events run); when it was pressed, asks
// "Confirma cancelamento?" captioned "Interrupção de Tarefa", No preselected. True when the user answered Yes.
bool ConfirmaCancelamento(const Context& ctx);

// For the loop of a run: when the user confirms a cancellation (ConfirmaCancelamento), marks the run's report
// interrupted, sets run.Cancelado and gives command 11. True when the run must stop, that is when it was interrupted
// now or earlier in this run.
bool InterrompeSePedido(Run& run);
