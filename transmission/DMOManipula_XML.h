#pragma once

#include "AtomicWrite.h"
#include "XmlWellFormed.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct Context;

// The envelope of a transmission file. Never filled: the routine below takes what it needs from the shared state.
class TInfCabecalho;

// Writes the transmission file `arquivoXml` and its compressed copy (CaminhoZibDaMidia) as one pair: both replace
// the earlier pair, or neither does. False, with `erro` naming the file and the reason, on any failure. `envoltorio`
// lets a test put a failing device around either file.
bool GravaMidiaComCopia(const Context& ctx, const QString& arquivoXml, const QByteArray& bytes,
                        const QByteArray& comprimido, QString* erro = nullptr, const PairDeviceWrap& envoltorio = {});

// At start: settles every pair of transmission file and compressed copy that a killed generation left half replaced
// (see savePair). The names of the transmission files concerned are returned.
QStringList RecuperaGravacoesDeMidias(const Context& ctx);

// The compressed copy of a transmission file: DirZIB + "/" + its file name with the extension ".xml" (any case)
// replaced by ".zib".
QString CaminhoZibDaMidia(const Context& ctx, const QString& arquivoXml);

// The 24 lines of a transmission file before its integrity value exists, for the declarant `cnpj`, the reference
// date taken from characters 25 to 32 (AAAAMMDD) of `nomeArquivo` and the body `sTagDados`, as Windows-1252 bytes
// with CR LF. False with `erro` when that date does not exist.
bool MontaArquivoSemVerificador(const QString& nomeArquivo, const QString& cnpj, const QString& sTagDados,
                                QByteArray& bytes, QString* erro = nullptr);
// The same with the body already in Windows-1252 bytes.
bool MontaArquivoSemVerificador(const QString& nomeArquivo, const QString& cnpj, const QByteArray& corpo1252,
                                QByteArray& bytes, QString* erro = nullptr);
// The integrity value of the bytes above and the finished file's bytes: the line
// "<verificador_integridade>" + value + "</verificador_integridade>" inserted after the line
// "<complemento></complemento>".
QString VerificadorIntegridade(const QByteArray& semVerificador);
QByteArray InsereVerificador(const QByteArray& semVerificador, const QString& verificador);

// Room kept in every transmission file, below the limit of its readers (Context::LimiteMidia), for the receipt that
// the transmitter writes into it (date, time and number): the copy re-made with the receipt must still be read back.
inline constexpr qint64 ReservaProtocoloMidia = 64 * 1024;
// The largest transmission file the generation writes: its readers' limit less the room for the receipt.
qint64 TamanhoMaximoMidia(const Context& ctx);

// Writes the transmission file `sNomeArquivo` (header for the selected declarant, ParametrosCadastro.CNPJ, else the
// current row of dm->cdsDeclarantes; body `sTagDados`), its integrity value and its compressed copy. The file is
// checked to be well-formed XML first. Content whose integrity value is already in the register of transmissions is
// refused with the register's row shown to the user; nothing is written then and `erro` stays empty. Any other failure
// gives false with `erro` set (for the caller to show) and leaves the earlier file and copy as they were; so does a
// file larger than TamanhoMaximoMidia, refused before any work on it. With ExibMsg the closing message is shown.
bool GravaCabecalhoArquivoXML(const Context& ctx, const QString& sNomeArquivo, TInfCabecalho* InfCabecalho,
                              const QString& sTagDados, bool ExibMsg, QString* erro = nullptr);
// The same with the body already in Windows-1252 bytes (RetornaDadosXML_DataSet1252), which spares a large file two
// conversions.
bool GravaCabecalhoArquivoXML(const Context& ctx, const QString& sNomeArquivo, TInfCabecalho* InfCabecalho,
                              const QByteArray& corpo1252, bool ExibMsg, QString* erro = nullptr);
// The same taking the body's bytes over: the header is written in front of them, with no copy of the body when it
// has the room there (RetornaDadosXML_DataSet1252 leaves it). `conferido` is the stretch of the body that its
// builder already proved well-formed content (RetornaDadosXML_DataSet1252 tells it); the check of the file then
// reads around it.
bool GravaCabecalhoArquivoXML(const Context& ctx, const QString& sNomeArquivo, TInfCabecalho* InfCabecalho,
                              QByteArray&& corpo1252, bool ExibMsg, QString* erro = nullptr,
                              const XmlWellFormed::Trecho& conferido = {});
