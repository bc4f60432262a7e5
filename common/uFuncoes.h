#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

struct Context;
class DataSet;

// Dates in source files, the program version, file facts and the workstation's environment.

// Reads "dd/mm/yyyy", "yyyy-mm-dd" or "yyyymmdd" (not trimmed). Anything else, "0000-00-00", or a date that
// does not exist (31/02/2024) gives the null date, which callers take as an invalid date.
QDate RetornaStringToDate(const QString& texto);
// The same reading written as "yyyy-mm-dd"; "0000-00-00" for every text that gives no date.
QString RetornaStringDataFormato_AAAA_MM_DD(const QString& texto);
// The local date and time of the computer's clock (no network access), or the context's fixed clock while it holds
// one (tests that need two runs in the same second, such as a transmission file generated twice with one content).
QDateTime DataHoraInternet(const Context& ctx);

// The program's version as four two-digit groups, e.g. "01.01.00.08" for 1.1.0.8.
QString VersaoAtual();
// A dotted version "a.b.c.d" (numbers) as four two-digit groups: each group plus 100, its second and third
// digits (so 10.2.0.15 gives "10.02.00.15" and 105 gives "05"). Missing or unreadable groups count as 0.
QString VersaoEmGrupos(const QString& versao);
// The first four characters of `texto` joined by "." ("1108" gives "1.1.0.8").
QString FormataVersao(const QString& texto);
// Compares two dotted versions group by group as numbers (a missing group is 0): -1, 0 or 1. A text that is
// empty or has a group that is not a number sets *ok to false and compares as 0.
int ComparaVersoes(const QString& a, const QString& b, bool* ok = nullptr);
// True when `publicada` is a readable version greater than `atual` (an empty or unreadable one never is).
bool VersaoMaisNova(const QString& publicada, const QString& atual);

// The file's last write in local time, at the two-second resolution of the classic file-date format; the
// null date-time when the file is missing.
QDateTime DataDoArquivo(const QString& arquivo);
// The file's creation time in local time, same resolution; where the file system keeps no creation time, its
// last write. The null date-time when the file is missing.
QDateTime DataDeCriacao(const QString& arquivo);
// Size in bytes (64-bit); -1 when the name is missing, is a folder or is a hidden file.
qint64 xFileSize(const QString& arquivo);
// Appends folder + "/" + name for each file matching `Diretorio` (a folder, "/" and a mask such as
// "KVT*.zib"; names matched without regard to case), sorted by name; with `Sub`, subfolders are searched the
// same way. Nothing matching leaves `Lista` unchanged.
void ListarArquivos(const QString& Diretorio, bool Sub, QStringList& Lista);

// Closes the table and resets its definition (fields, current index, filter) so it can be defined anew.
void LimpaDataSet(DataSet& dataSet);

// Who and where the user is comes from the system alone: the configuration file may set the values these are
// compared with (the office's domain, a login, an address), never the identity itself, or editing it would grant
// the staff-only functions.
// The operating system account's login (at most 20 characters).
QString UserName();
// The USERDOMAIN environment variable (at most 30 characters), "%USERDOMAIN%" when it is not set.
QString DominioRede();
// The first IPv4 address of this computer that is not a loopback one, dotted; "" when there is none.
QString IP_Local();

// True, after telling the user "sistema ja esta aberto", when a window of this program is titled `titulo`.
bool IsFileInUse(const Context& ctx, const QString& titulo);
// True, after telling the user and raising it, when a window of this program bears the file's base name.
bool ArquivoPreCarregado(const Context& ctx, const QString& arquivo);
