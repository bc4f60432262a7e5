#include "uRede.h"

#include "Context.h"

#include "AtomicWrite.h"
#include "IniFile.h"
#include "uSistema.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {

constexpr int TempoLimitePadraoSegundos = 60;
constexpr int MaximoRedirecionamentos = 10;
constexpr qint64 BlocoCopia = 64 * 1024;
constexpr qint64 BufferDeRede = 1024 * 1024;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

IniFile config(const Context& ctx) {
    return IniFile(ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
}

// The system's proxy settings, except for the loopback host, which is always reached directly.
class ProxyDoSistema : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        QHostAddress address;
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (address.setAddress(host) && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

QString userAgent() {
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return exe.isEmpty() ? QStringLiteral("KVT") : exe;
}

QNetworkRequest pedido(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed within the same scheme or to a safer one (never https to http), a bounded number.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaximoRedirecionamentos);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(timeoutMs);
    return request;
}

void prepareManager(QNetworkAccessManager& manager) {
    manager.setProxyFactory(new ProxyDoSistema); // owned by the manager
    manager.setCache(nullptr);
}

QString erroGravacao(const QString& targetFile, const QString& reason) {
    return QStringLiteral("Erro ao gravar o arquivo \"%1\": %2").arg(QDir::toNativeSeparators(targetFile), reason);
}

QString erroLimite(const QString& shown, qint64 limite) {
    return QStringLiteral("O download de \"%1\" foi interrompido: o arquivo passa do limite de %2 para este "
                          "download.")
        .arg(shown, TextoLimite(limite));
}

// Writes what is left, checks that the buffered bytes reached the disk and puts the file in place; on failure the
// temporary file is dropped and `error` says why (the free space when the disk is full, never a bare "Unknown
// error").
bool conclui(QSaveFile& out, const QByteArray& rest, const QString& targetFile, QString* error) {
    QString reason;
    if (commitThrough(
            out, out, [&rest](QIODevice& device, QString* why) { return writeAll(device, rest, why); }, &reason))
        return true;
    setError(error, erroGravacao(targetFile, reason));
    return false;
}

bool copiaArquivoLocal(const QUrl& url, const QString& targetFile, qint64 limite, QString* error) {
    const QString source = url.toLocalFile();
    const QFileInfo info(source);
    if (!info.isFile()) {
        setError(error, QStringLiteral("O arquivo \"%1\" não foi encontrado.").arg(url.toDisplayString()));
        return false;
    }
    if (info.size() > limite) {
        setError(error, erroLimite(url.toDisplayString(), limite));
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error,
                 QStringLiteral("Não foi possível abrir \"%1\": %2").arg(url.toDisplayString(), in.errorString()));
        return false;
    }
    QSaveFile out(targetFile);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Não foi possível criar o arquivo \"%1\": %2")
                            .arg(QDir::toNativeSeparators(targetFile), out.errorString()));
        return false;
    }
    QByteArray buffer(BlocoCopia, Qt::Uninitialized);
    qint64 copiados = 0;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            setError(error, QStringLiteral("Erro ao ler \"%1\": %2").arg(url.toDisplayString(), in.errorString()));
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        // A file that grows while it is copied stops at the limit as well.
        copiados += n;
        if (copiados > limite) {
            setError(error, erroLimite(url.toDisplayString(), limite));
            out.cancelWriting();
            return false;
        }
        QString why;
        if (!writeAll(out, QByteArrayView(buffer.constData(), n), &why)) {
            setError(error, erroGravacao(targetFile, why));
            out.cancelWriting();
            return false;
        }
    }
    return conclui(out, {}, targetFile, error);
}

bool baixaHttp(const Context& ctx, const QUrl& url, const QString& targetFile, qint64 limite, QString* error) {
    QSaveFile out(targetFile);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Não foi possível criar o arquivo \"%1\": %2")
                            .arg(QDir::toNativeSeparators(targetFile), out.errorString()));
        return false;
    }
    QNetworkAccessManager manager;
    prepareManager(manager);
    QNetworkReply* reply = manager.get(pedido(url, TempoLimiteRede(ctx)));
    // The network holds no more than this before the loop takes it, however fast the server sends.
    reply->setReadBufferSize(BufferDeRede);
    const auto sucesso = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    QString writeError;
    bool excedeu = false;
    qint64 recebidos = 0; // every body byte, an error page's too: an endless one is cut off as well
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        // A body announced larger than the limit is refused before it comes.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (sucesso() && length.isValid() && length.toLongLong() > limite) {
            excedeu = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // The body of a redirect or of an error page is never kept: only a 2xx answer's body is written.
        const QByteArray chunk = reply->readAll();
        recebidos += chunk.size();
        if (recebidos > limite) {
            excedeu = true;
            reply->abort();
            return;
        }
        if (!sucesso() || !writeError.isEmpty())
            return;
        QString why;
        if (!writeAll(out, chunk, &why)) {
            writeError = erroGravacao(targetFile, why);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.toInt();
    const QString shown = url.toDisplayString();
    bool ok = false;
    if (!writeError.isEmpty()) {
        setError(error, writeError);
    } else if (statusAttr.isValid() && (status < 200 || status > 299)) {
        setError(error, QStringLiteral("O servidor respondeu %1 %2 para \"%3\".")
                            .arg(status)
                            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), shown));
    } else if (excedeu) {
        setError(error, erroLimite(shown, limite));
    } else if (reply->error() != QNetworkReply::NoError) {
        setError(error, QStringLiteral("Falha ao baixar \"%1\": %2").arg(shown, reply->errorString()));
    } else if (!statusAttr.isValid()) {
        setError(error, QStringLiteral("Falha ao baixar \"%1\": resposta sem estado.").arg(shown));
    } else {
        const QByteArray rest = reply->readAll();
        if (recebidos + rest.size() > limite)
            setError(error, erroLimite(shown, limite));
        else
            ok = conclui(out, rest, targetFile, error);
    }
    if (!ok)
        out.cancelWriting();
    delete reply;
    return ok;
}

} // namespace

namespace {
// A site's base address from its key of section "SITES", without trailing "/"; `padrao` when unset.
QString enderecoSite(const Context& ctx, const QString& chave, const QString& padrao) {
    QString endereco = config(ctx).readString(QStringLiteral("SITES"), chave, padrao).trimmed();
    if (endereco.isEmpty())
        endereco = padrao;
    while (endereco.endsWith(QLatin1Char('/')))
        endereco.chop(1);
    return endereco;
}
} // namespace

QString EnderecoSitePrincipal(const Context& ctx) {
    return enderecoSite(ctx, QStringLiteral("SitePrincipal"),
                        QUrl::fromLocalFile(ctx.DirCorrente + QStringLiteral("site")).toString());
}

QString EnderecoSiteSecundario(const Context& ctx) {
    return enderecoSite(ctx, QStringLiteral("SiteSecundario"), EnderecoSitePrincipal(ctx));
}

QString EnderecoSiteAtendimento(const Context& ctx) {
    return enderecoSite(ctx, QStringLiteral("SiteAtendimento"), EnderecoSitePrincipal(ctx));
}

QString EnderecoSiteLegislacao(const Context& ctx) {
    return enderecoSite(ctx, QStringLiteral("SiteLegislacao"), EnderecoSitePrincipal(ctx));
}

int TempoLimiteRede(const Context& ctx) {
    const int segundos =
        config(ctx).readInteger(QStringLiteral("SITES"), QStringLiteral("TempoLimite"), TempoLimitePadraoSegundos);
    return (segundos > 0 ? segundos : TempoLimitePadraoSegundos) * 1000;
}

QString TextoLimite(qint64 bytes) {
    constexpr qint64 Kilo = 1024;
    constexpr qint64 Mega = 1024 * 1024;
    if (bytes >= Mega && bytes % Mega == 0)
        return QStringLiteral("%1 MB").arg(bytes / Mega);
    if (bytes >= Kilo && bytes % Kilo == 0)
        return QStringLiteral("%1 KB").arg(bytes / Kilo);
    return QStringLiteral("%1 bytes").arg(bytes);
}

bool DownloadArquivo(const Context& ctx, const QString& url, const QString& targetFile, QString* error, qint64 limite) {
    DeleteCacheInternet();
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.isRelative()) {
        setError(error, QStringLiteral("Endereço inválido: \"%1\".").arg(url));
        return false;
    }
    if (scheme == QLatin1String("file"))
        return copiaArquivoLocal(u, targetFile, limite, error);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return baixaHttp(ctx, u, targetFile, limite, error);
    setError(error, QStringLiteral("Endereço não suportado: \"%1\".").arg(url));
    return false;
}

bool ConexaoInterNetOk(const Context& ctx) {
    const QUrl base(EnderecoSitePrincipal(ctx) + QLatin1Char('/'));
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return QFileInfo(base.toLocalFile()).isDir();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    QNetworkAccessManager manager;
    prepareManager(manager);
    QNetworkReply* reply = manager.head(pedido(base, TempoLimiteRede(ctx)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Any HTTP answer, even an error status, means the site is reachable.
    const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    delete reply;
    return ok;
}

void DeleteCacheInternet() {}
