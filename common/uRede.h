#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

struct Context;

// The most a download may bring, fitted to what it fetches: a server that sends without end, or far more than such a
// file ever holds, is cut off there instead of filling the disk or the memory.
// The layout catalog, the version parameters and the announcement: XML files of some tens of kilobytes.
inline constexpr qint64 LimiteArquivoDoSite = 8 * 1024 * 1024;
// A code table (CSV) from the site: a few megabytes.
inline constexpr qint64 LimiteTabelaDoSite = 32 * 1024 * 1024;
// The installer of a newer version: a setup program of some tens of megabytes.
inline constexpr qint64 LimiteInstalador = 256 * 1024 * 1024;

// A size limit as the messages name it: "8 MB", "64 KB", or "100 bytes" when it is not a whole number of either.
QString TextoLimite(qint64 bytes);

// Base address of the revenue office's main site: the context's CONFIG_KVT.ini, section "SITES", key "SitePrincipal".
// The default is the product folder that ships beside the executable, as a file: URL (DirCorrente + "site"). No
// trailing "/". Every address here is fully encoded (a blank as "%20", an accent as its UTF-8 bytes), so a path
// appended to it parses again as the same place; a configured address may be written as a user types it.
QString EnderecoSitePrincipal(const Context& ctx);
// The other sites the program opens pages of, each a setting of section "SITES" like the main one (no trailing "/";
// the main site's address when unset): the office's second site ("SiteSecundario", its password page), its help
// desk ("SiteAtendimento") and the tax council's legislation site ("SiteLegislacao").
QString EnderecoSiteSecundario(const Context& ctx);
QString EnderecoSiteAtendimento(const Context& ctx);
QString EnderecoSiteLegislacao(const Context& ctx);

// The longest time limit a setting gives, in seconds: a day, which in practice is no limit (a larger value, such as
// one written to mean "no limit", counts as this).
inline constexpr int TempoLimiteMaximoSegundos = 24 * 60 * 60;
// A time-limit setting written in whole seconds, in milliseconds: 1 to TempoLimiteMaximoSegundos as written, a larger
// number (however many digits) as TempoLimiteMaximoSegundos, and 0, a negative number or any other text as
// `padraoSegundos`.
int TempoLimiteEmMs(const QString& texto, int padraoSegundos);

// Time a download or a connection probe may stay without progress before it fails, in milliseconds: section "SITES",
// key "TempoLimite" (seconds, default 60, read by TempoLimiteEmMs). It is also the whole time a download of one of the
// site's files or a connection probe may take, counted from its start, however steadily the bytes come.
int TempoLimiteRede(const Context& ctx);

// The whole time, in milliseconds, for a download larger than the site's files (the installer): TempoLimiteRede as
// a floor, plus the time `limite` bytes take at a slow but acceptable 256 KB/s (about 2 Mbit/s). A file of the size
// such downloads really have arrives well within it on a slow line; the 256 MB installer limit gives some 18 minutes.
qint64 PrazoParaLimite(const Context& ctx, qint64 limite);

// Why a download failed, for the callers that tell the causes apart.
enum class FalhaDownload {
    Nenhuma,       // it arrived
    Limite,        // stopped at its size limit
    TempoEsgotado, // no progress within TempoLimiteRede, or not finished within its deadline
    Outra,         // anything else: connection, status, content, writing
    Abandonada,    // the user asked to leave the program (Context::Saida) or closed the window it serves
};

// Downloads `url` into `targetFile`. The body goes to a temporary file that replaces the target only when the whole
// body arrived with a success status; a failed connection, a status other than 2xx, a redirect to a less safe scheme,
// a body larger than `limite` bytes (announced or received), a time-out or a write failure give false, leave the
// previous target (if any) untouched, and set `error` and `falha`; a body past the limit is not read any further and
// the message names the limit. A download times out when it makes no progress for TempoLimiteRede, or when it has not
// finished `prazoMs` after it started (0: TempoLimiteRede, the deadline of the site's files); both give the same
// message. Supports http://, https:// and file:// URLs. Nothing is taken from or stored in a cache.
// While it waits the user's input to the windows is dropped, except a request to leave the program (ctx.Saida) and a
// close asked of a window (the one the download serves): either ends the download at once as failed (Abandonada), and
// no download starts while a request to leave stands. The close goes on to its window.
bool DownloadArquivo(const Context& ctx, const QString& url, const QString& targetFile, QString* error = nullptr,
                     qint64 limite = LimiteArquivoDoSite, qint64 prazoMs = 0, FalhaDownload* falha = nullptr);

// The longest a connection test waits for the site's answer, in milliseconds (less when TempoLimiteRede is less):
// well inside the 30 seconds between the status timer's checks, and short enough for a window that waits on it.
inline constexpr int PrazoVerificacaoConexao = 10000;
// PrazoVerificacaoConexao, or TempoLimiteRede when shorter.
int PrazoConexao(const Context& ctx);

// How the windows' input is taken while a connection test waits.
enum class EntradaNoTeste {
    Retida, // dropped, as while a download runs: the test is a step of a command that holds the window
    Livre,  // handled as ever: the window answers meanwhile (the activation's test, a help page's)
};

// True when the main site answers: an HTTP answer of any status to a HEAD of the base address within PrazoConexao,
// or, for a file: base address, the folder exists. The windows show the result in their status box. A request to
// leave the program (ctx.Saida: the main window's close, "Finalizar", "Sair") made before or while it waits ends it at
// once with false; the caller then says nothing about the connection and leaves the request to be carried out.
bool ConexaoInterNetOk(const Context& ctx, EntradaNoTeste entrada = EntradaNoTeste::Retida);

// The connection check of the window's status timer, asked without waiting for it: start() sends a HEAD of the main
// site's base address and returns at once; finished() brings the answer (as ConexaoInterNetOk's) when it comes, or
// false when PrazoConexao passes first. While a check is pending, start()
// asks nothing more and that check's answer serves. A file: base address is answered within start().
class ConnectionCheck : public QObject {
    Q_OBJECT
public:
    explicit ConnectionCheck(QObject* parent = nullptr);
    ~ConnectionCheck() override;

    // False when a check is still pending (no second one is sent).
    bool start(const Context& ctx);
    bool isPending() const { return m_reply != nullptr; }

Q_SIGNALS:
    void finished(bool online);

private:
    void answered();

    QNetworkAccessManager* m_manager = nullptr; // made at the first check over the network
    QNetworkReply* m_reply = nullptr;
    QTimer* m_deadline = nullptr;
};

// Deletes nothing: this program keeps no URL cache and every download bypasses caches, so a fetched file is never an
// old copy. Kept for the callers that empty the cache before they fetch.
void DeleteCacheInternet();
