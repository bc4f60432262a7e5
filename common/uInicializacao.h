#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>

struct Context;

class QLockFile;

// The pieces of program start that decide something: the single-instance lock, the titles, the install-folder test,
// the gates of the activation and the once-a-day announcement.

// The message a second copy shows before it ends.
QString MensagemInstanciaDuplicada();
// Takes the single-copy lock of the program folder `pastaPrograma`, the lock file "KVT_QZ.lock" in it: what two
// copies would both write are that folder's files, so a copy run from another folder, by this user or another, is not
// refused, whatever its executable's name. Null when another running copy of the same folder holds the lock; the lock
// lasts as long as the returned object. In a folder where no lock file can be made (one the user cannot write) the
// object holds no lock and the start goes on: the first write there fails and says so.
std::unique_ptr<QLockFile> TravaInstanciaUnica(const QString& pastaPrograma);

// The application title: the version as two-digit groups and " - ß - KVT - Tabela de Orvelim".
QString TituloAplicativo();
// The main window's caption: title + " (" + program folder + "  Ativado em: " + dd/mm/yyyy hh:mm:ss + ")".
QString CaptionPrincipal(const QString& titulo, const QString& pastaPrograma, const QDateTime& inicio);

// The install-folder test of an empty register: the folder in lower case from "/krv" on (the whole folder when it has
// no "/krv") must hold no blank, because the transmitter cannot take such a path.
bool PastaInstalacaoAceita(const QString& pasta);
QString MensagemPastaInstalacao(const QString& pasta);

// The Windows user domain is the revenue office's own ([AMBIENTE] "DominioReceita", default "KRVQZ").
bool DominioReceita(const Context& ctx);
// The revenue office's domain on a workstation whose address ends in [AMBIENTE] "FinalEnderecoIP" (a two-digit
// ending; none configured by default, so the staff tools it gates stay hidden).
bool EstacaoDaReceita(const Context& ctx);
// The mode option may be changed from 01/07/2023 on, or in the revenue office's domain.
bool ModoOperacaoHabilitado(const QDate& hoje, bool dominioReceita);

// Once per calendar day: true (and today written to [PARAMETROS] "DataComunicado") when the announcement is due.
bool ComunicadoDevido(const Context& ctx, const QDate& hoje);

// The activation messages.
QString MensagemSemConexao();
QString MensagemSemConexaoNaCarga();
