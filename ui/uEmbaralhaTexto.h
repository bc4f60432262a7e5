#pragma once

#include <QString>

class QWidget;
class QTableView;
class TfPrincipal;
struct Context;

// Masks the personal data that `janela` shows (F2), changing the screen only: the text of every edit box whose name
// holds "CPF"; when `foco` is a grid over an open table, the personal columns of its current row and the next 50;
// the personal lines of every memo and rich-text box. Pressing it again masks again.
void EmbaralhaTexto(QWidget* janela, QWidget* foco);

// The first grid of `janela`, in the order its controls were made, whose table is open; null when none.
QTableView* PrimeiraGradeAberta(QWidget* janela);
// Scrambles the table of that grid (EmbaralhaDadosPessoais) and marks the run. Returns a message for the user when
// some rows were refused, else "".
QString EmbaralhaDadosPessoaisDaJanela(Context& ctx, QWidget* janela);

// True when the system login, in lower case, is the configured developer login ([AMBIENTE] "LoginDesenvolvedor",
// unset by default, so nobody is).
bool UsuarioDesenvolvedor(Context& ctx);

// F2 anywhere in the main window masks what it shows, the key then going on to the focused control; the declarant
// menu gains the item "tempo" (scrambling), visible only for the developer login.
void InstalaEmbaralhamento(TfPrincipal& janela);
