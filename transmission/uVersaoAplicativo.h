#pragma once

#include "uRede.h"

#include <QString>

#include <functional>
#include <optional>

struct Context;

// The version check of every online activation: the version parameters published in the product folder of the
// revenue office's site give the fuel-type codes, the announcement's window of days and the published version;
// when that version is newer the user is asked to install it. The installer runs only when the parameters publish
// its SHA-256 and the downloaded file matches it.

// The parameters file's name in the product folder and in the program folder.
inline constexpr char ArquivoParametrosVersao[] = "kvt_qz_parametros.xml";
// The announcement file's name in the product folder and in the program folder.
inline constexpr char ArquivoMensagemRotativa[] = "kvt_qz_mensagemRotativa.xml";
// The fuel-type codes used when the parameters publish none.
QString TiposCombustivelPadrao();

// Result codes, stored in [PARAMETROS] "CodVer".
enum CodigoVersao : qint16 {
    VersaoSemNovidade = 0,         // no newer version, parameters not obtained, installer started, or declined earlier
    VersaoParametrosIlegiveis = 1, // the parameters file is not an XML document
    VersaoDownloadFalhou = 2,      // no connection for the installer, or its download failed
    VersaoInstaladorNaoIniciado = 3, // the installer was refused (no or another SHA-256) or could not be started
    VersaoRecusada = 5,              // the user declined the installation
};

// What the caller may change for a check; the defaults are the program's.
struct TOpcoesVersao {
    // The executable's file name; its lower-case form without ".exe" names the program's element in the parameters.
    // Empty: the running executable's.
    QString nomeExecutavel;
    // The running version as two-digit groups; empty: VersaoAtual().
    QString versaoEmUso;
    // How long the window stays after the installer started, before the program ends (events keep running).
    int esperaAposInstaladorMs = 4000;
    // Starts the installer (no shell, no arguments, working folder `pasta`); false with `erro` set when it did not
    // start. Empty: a detached QProcess.
    std::function<bool(const QString& programa, const QString& pasta, QString& erro)> iniciaPrograma;
    // The most the installer's download may bring.
    qint64 limiteInstalador = LimiteInstalador;
};

struct TResultadoVersao {
    bool executou = false; // false when a network error of the run kept the check from running
    qint16 codigo = VersaoSemNovidade;
    bool encerrar = false; // the installer was started or the user declined: the program ends
    // The announcement, when the check reached it: the text for the announcement window (the file's raw text when it
    // was read but is not XML) and whether the "Rever mensagem de abertura" button shows.
    std::optional<QString> comunicado;
    std::optional<bool> botaoComunicado;
};

// The whole check: downloads the parameters (three attempts), sets ctx.conjuntoTiposCombXml, fetches the
// announcement while today (DataHoraInternet) lies in its window, compares the versions and, for a newer one, asks
// and installs. At its end [PARAMETROS] "CodVer", [SOCKET_RESULT] "SocketResult_1" and [PARSE_RESULT]
// "ParseResult_1" are written. With ctx.ErroSocketRetornado not 0 nothing runs but the refresh of that code from
// "CodVer".
TResultadoVersao AtualizaVersaoAplicativo(Context& ctx,
                                          const QString& parametros = QLatin1String(ArquivoParametrosVersao),
                                          const TOpcoesVersao& opcoes = {});

// The product folder of the main site: EnderecoSitePrincipal() + "/empresas/sistemas/orvelim/".
QString EnderecoPastaProduto(const Context& ctx);

// Downloads `url` into `salvarComo` with "Estabelecendo conexão..." on the status line, cleared afterwards; false
// with `erro` set when the file did not arrive whole.
bool BaixarArquivo(const Context& ctx, const QString& url, const QString& salvarComo, QString* erro = nullptr);

// Downloads the installer `nomeArquivo` from the product folder into the program folder, at most `limite` bytes
// within the deadline that size allows (PrazoParaLimite).
// False when there is no connection (the user is told) or the name is not a plain file name (told as well); otherwise
// true whatever the download gave: ctx.ErroSocket holds its error, also written to [SOCKET_RESULT] "SocketResult_4".
bool BaixarArquivoDeInstalacao(Context& ctx, const QString& nomeArquivo, qint64 limite = LimiteInstalador);

// Shows the announcement `texto` in its window; an empty one shows nothing. True when it was shown.
bool ExibeComunicado(const Context& ctx, const QString& texto);
