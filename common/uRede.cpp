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
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace {

constexpr int TempoLimitePadraoSegundos = 60;
constexpr int MaximoRedirecionamentos = 10;
constexpr qint64 BlocoCopia = 64 * 1024;
constexpr qint64 BufferDeRede = 1024 * 1024;
// The slow but acceptable speed that a download's deadline allows for its size limit.
constexpr qint64 VelocidadeAceitavel = 256 * 1024; // bytes per second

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

QNetworkRequest pedido(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed within the same scheme or to a safer one (never https to http), a bounded number.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaximoRedirecionamentos);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    return request;
}

// While a download holds the window the user's input to the widgets is dropped, and no shortcut fires; a request to
// leave the program is taken instead (the window's close would otherwise wait, unseen, for the download's end, and be
// lost in a message box that follows it). A close asked of another window (the one the download serves) ends the
// wait too, and goes on to that window's own handling. With `retemEntrada` false the input reaches the windows as
// ever and only the requests to leave are taken: a click on "Finalizar" or "Sair" still works its button (whose close
// is then taken here), while the window's close steps wait for the end of the wait.
class EntradaRetida : public QObject {
public:
    EntradaRetida(PedidoDeSaida& saida, bool retemEntrada, std::function<void()> janelaFechada)
        : m_saida(saida), m_retemEntrada(retemEntrada), m_janelaFechada(std::move(janelaFechada)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EntradaRetida() override { QCoreApplication::instance()->removeEventFilter(this); }
    EntradaRetida(const EntradaRetida&) = delete;
    EntradaRetida& operator=(const EntradaRetida&) = delete;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (m_saida.ehPedido(alvo, evento)) {
            m_saida.pede();
            if (!m_retemEntrada && evento->type() != QEvent::Close)
                return false;
            evento->ignore();
            return true;
        }
        if (!m_retemEntrada)
            return false;
        switch (evento->type()) {
        case QEvent::Close:
            // The user's own close, from the window system; the program's closes (a tip going) are no request.
            if (alvo->isWidgetType() && evento->spontaneous() && m_janelaFechada)
                m_janelaFechada();
            return false;
        case QEvent::ShortcutOverride:
            // Taken by the focused control: the shortcut does not fire.
            evento->accept();
            return true;
        case QEvent::Shortcut:
            return true;
        default:
            return alvo->isWidgetType() && EntradaDoUsuario(evento->type());
        }
    }

private:
    PedidoDeSaida& m_saida;
    bool m_retemEntrada;
    std::function<void()> m_janelaFechada;
};

// How a wait for an answer ended, when not by the answer.
struct FimDaEspera {
    bool esgotado = false;   // no progress or past its deadline
    bool abandonado = false; // the user asked to leave the program
    bool fechada = false;    // the user closed the window the wait serves
};

// Runs a local loop until `reply` finishes, on two clocks: the request is aborted when it makes no progress for
// `semProgressoMs`, or when it has not finished `prazoMs` after it started (a site that trickles a byte now and
// then would otherwise hold it without end). An error ends the wait as well: a compressed answer that inflates past
// the network layer's safety ratio is reported as an error that never finishes. With `retemEntrada` user input stays
// out (the caller's window must not change under a running download), and a close asked of a window aborts the
// request; without it the windows answer meanwhile. With `saida`, a request to leave the program aborts the request
// too; without it the window's input, a close among it, waits for the end.
FimDaEspera esperaResposta(QNetworkReply* reply, int semProgressoMs, qint64 prazoMs, PedidoDeSaida* saida = nullptr,
                           bool retemEntrada = true) {
    FimDaEspera fim;
    if (reply->isFinished())
        return fim;
    QEventLoop loop;
    bool& esgotado = fim.esgotado;
    QTimer semProgresso;
    QTimer prazo;
    for (QTimer* timer : {&semProgresso, &prazo}) {
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, &loop, [&esgotado, reply] {
            esgotado = true;
            reply->abort();
        });
    }
    const auto progresso = [&semProgresso] { semProgresso.start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, progresso);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, progresso);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, progresso);
    QObject::connect(reply, &QNetworkReply::redirected, &loop, progresso);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::errorOccurred, &loop, &QEventLoop::quit);
    semProgresso.start(semProgressoMs);
    prazo.start(int(std::clamp<qint64>(prazoMs, 0, std::numeric_limits<int>::max())));
    if (!saida || !QCoreApplication::instance()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return fim;
    }
    const auto abandona = [&fim, reply] {
        fim.abandonado = true;
        reply->abort();
    };
    QObject::connect(saida, &PedidoDeSaida::pedido, &loop, abandona);
    const EntradaRetida retida(*saida, retemEntrada, [&fim, reply] {
        fim.fechada = true;
        reply->abort();
    });
    if (saida->feito())
        abandona();
    if (!reply->isFinished())
        loop.exec();
    return fim;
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

// Why a reply failed. The network layer's refusal of a compressed body is a text in English that names no cause
// (an answer that inflates past its safety ratio gives an empty one): it is said here with its cause.
QString motivoFalha(const QNetworkReply& reply) {
    const QByteArray codificacao = reply.rawHeader("Content-Encoding").trimmed();
    const bool compactado = !codificacao.isEmpty() && codificacao.compare("identity", Qt::CaseInsensitive) != 0;
    const bool conteudo =
        reply.error() == QNetworkReply::UnknownContentError || reply.error() == QNetworkReply::ProtocolFailure;
    if (compactado && conteudo)
        return QStringLiteral("o conteúdo compactado (%1) enviado pelo servidor não pôde ser descompactado: está "
                              "danificado ou se expande muito além do tamanho recebido (possível bomba de "
                              "compactação).")
            .arg(QString::fromLatin1(codificacao));
    return reply.errorString();
}

QString erroTempo(const QString& shown) {
    return QStringLiteral("O download de \"%1\" foi interrompido: o tempo limite para este download se esgotou.")
        .arg(shown);
}

QString erroSaida(const QString& shown) {
    return QStringLiteral("O download de \"%1\" foi interrompido: o aplicativo está sendo encerrado.").arg(shown);
}

QString erroFechamento(const QString& shown) {
    return QStringLiteral("O download de \"%1\" foi interrompido: a janela que o pediu foi fechada.").arg(shown);
}

void defineFalha(FalhaDownload* falha, FalhaDownload motivo) {
    if (falha)
        *falha = motivo;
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

// Each helper below returns why it failed, FalhaDownload::Nenhuma when the target is in place.

FalhaDownload copiaArquivoLocal(const QUrl& url, const QString& targetFile, qint64 limite, QString* error) {
    const QString source = url.toLocalFile();
    const QFileInfo info(source);
    if (!info.isFile()) {
        setError(error, QStringLiteral("O arquivo \"%1\" não foi encontrado.").arg(url.toDisplayString()));
        return FalhaDownload::Outra;
    }
    if (info.size() > limite) {
        setError(error, erroLimite(url.toDisplayString(), limite));
        return FalhaDownload::Limite;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error,
                 QStringLiteral("Não foi possível abrir \"%1\": %2").arg(url.toDisplayString(), in.errorString()));
        return FalhaDownload::Outra;
    }
    QSaveFile out(targetFile);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Não foi possível criar o arquivo \"%1\": %2")
                            .arg(QDir::toNativeSeparators(targetFile), out.errorString()));
        return FalhaDownload::Outra;
    }
    QByteArray buffer(BlocoCopia, Qt::Uninitialized);
    qint64 copiados = 0;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            setError(error, QStringLiteral("Erro ao ler \"%1\": %2").arg(url.toDisplayString(), in.errorString()));
            out.cancelWriting();
            return FalhaDownload::Outra;
        }
        if (n == 0)
            break;
        // A file that grows while it is copied stops at the limit as well.
        copiados += n;
        if (copiados > limite) {
            setError(error, erroLimite(url.toDisplayString(), limite));
            out.cancelWriting();
            return FalhaDownload::Limite;
        }
        QString why;
        if (!writeAll(out, QByteArrayView(buffer.constData(), n), &why)) {
            setError(error, erroGravacao(targetFile, why));
            out.cancelWriting();
            return FalhaDownload::Outra;
        }
    }
    return conclui(out, {}, targetFile, error) ? FalhaDownload::Nenhuma : FalhaDownload::Outra;
}

FalhaDownload baixaHttp(const Context& ctx, const QUrl& url, const QString& targetFile, qint64 limite, qint64 prazoMs,
                        QString* error) {
    QSaveFile out(targetFile);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Não foi possível criar o arquivo \"%1\": %2")
                            .arg(QDir::toNativeSeparators(targetFile), out.errorString()));
        return FalhaDownload::Outra;
    }
    QNetworkAccessManager manager;
    prepareManager(manager);
    QNetworkReply* reply = manager.get(pedido(url));
    // The network holds no more than this before the loop takes it, however fast the server sends.
    reply->setReadBufferSize(BufferDeRede);
    const auto sucesso = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    QString writeError;
    bool excedeu = false;
    qint64 recebidos = 0; // every body byte, an error page's too: an endless one is cut off as well
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // A body announced larger than the limit is refused before it comes.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (sucesso() && length.isValid() && length.toLongLong() > limite) {
            excedeu = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // The body of a redirect or of an error page is never kept: only a 2xx answer's body is written. A compressed
        // body counts as it comes out of the inflation, so an answer that inflates without end stops here too.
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
    const FimDaEspera fim = esperaResposta(reply, TempoLimiteRede(ctx), prazoMs, &ctx.Saida);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.toInt();
    const QString shown = url.toDisplayString();
    FalhaDownload falha = FalhaDownload::Outra;
    if (!writeError.isEmpty()) {
        setError(error, writeError);
    } else if (statusAttr.isValid() && (status < 200 || status > 299)) {
        setError(error, QStringLiteral("O servidor respondeu %1 %2 para \"%3\".")
                            .arg(status)
                            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), shown));
    } else if (excedeu) {
        setError(error, erroLimite(shown, limite));
        falha = FalhaDownload::Limite;
    } else if (fim.abandonado) {
        setError(error, erroSaida(shown));
        falha = FalhaDownload::Abandonada;
    } else if (fim.fechada) {
        setError(error, erroFechamento(shown));
        falha = FalhaDownload::Abandonada;
    } else if (fim.esgotado) {
        setError(error, erroTempo(shown));
        falha = FalhaDownload::TempoEsgotado;
    } else if (reply->error() != QNetworkReply::NoError) {
        setError(error, QStringLiteral("Falha ao baixar \"%1\": %2").arg(shown, motivoFalha(*reply)));
    } else if (!statusAttr.isValid()) {
        setError(error, QStringLiteral("Falha ao baixar \"%1\": resposta sem estado.").arg(shown));
    } else {
        const QByteArray rest = reply->readAll();
        if (recebidos + rest.size() > limite) {
            setError(error, erroLimite(shown, limite));
            falha = FalhaDownload::Limite;
        } else if (conclui(out, rest, targetFile, error)) {
            falha = FalhaDownload::Nenhuma;
        }
    }
    if (falha != FalhaDownload::Nenhuma)
        out.cancelWriting();
    // A reply left by an error before it finished is aborted by its deletion.
    delete reply;
    return falha;
}

} // namespace

namespace {
// A site's base address from its key of section "SITES", without trailing "/"; `padrao` when unset.
QString enderecoSite(const Context& ctx, const QString& chave, const QString& padrao) {
    QString endereco = config(ctx).readString(QStringLiteral("SITES"), chave, padrao).trimmed();
    if (endereco.isEmpty())
        endereco = padrao;
    // An address typed as a user types it (a blank in a folder's name, an accent) is taken in its encoded form; one
    // that does not parse even so stays as written, and the download names it as invalid.
    const QUrl url(endereco, QUrl::TolerantMode);
    if (url.isValid() && !url.isRelative())
        endereco = url.toString(QUrl::FullyEncoded);
    while (endereco.endsWith(QLatin1Char('/')))
        endereco.chop(1);
    return endereco;
}
} // namespace

QString EnderecoSitePrincipal(const Context& ctx) {
    // Encoded, so that a program folder holding a blank, "#", "%" or an accent gives an address that every caller
    // can extend with a path and parse again.
    return enderecoSite(ctx, QStringLiteral("SitePrincipal"),
                        QUrl::fromLocalFile(ctx.DirCorrente + QStringLiteral("site")).toString(QUrl::FullyEncoded));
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

int TempoLimiteEmMs(const QString& texto, int padraoSegundos) {
    static const QRegularExpression inteiro(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = texto.trimmed();
    if (!inteiro.match(t).hasMatch() || t.startsWith(QLatin1Char('-')))
        return padraoSegundos * 1000;
    bool ok = false;
    const qulonglong segundos = t.toULongLong(&ok);
    // Digits past what a 64-bit number holds are a larger number still.
    if (ok && segundos == 0)
        return padraoSegundos * 1000;
    if (!ok || segundos > qulonglong(TempoLimiteMaximoSegundos))
        return TempoLimiteMaximoSegundos * 1000;
    return int(segundos) * 1000;
}

int TempoLimiteRede(const Context& ctx) {
    return TempoLimiteEmMs(config(ctx).readString(QStringLiteral("SITES"), QStringLiteral("TempoLimite")),
                           TempoLimitePadraoSegundos);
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

qint64 PrazoParaLimite(const Context& ctx, qint64 limite) {
    return TempoLimiteRede(ctx) + limite * 1000 / VelocidadeAceitavel;
}

bool DownloadArquivo(const Context& ctx, const QString& url, const QString& targetFile, QString* error, qint64 limite,
                     qint64 prazoMs, FalhaDownload* falha) {
    DeleteCacheInternet();
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    FalhaDownload motivo = FalhaDownload::Outra;
    if (ctx.Saida.feito()) {
        setError(error, erroSaida(u.toDisplayString()));
        motivo = FalhaDownload::Abandonada;
    } else if (!u.isValid() || u.isRelative())
        setError(error, QStringLiteral("Endereço inválido: \"%1\".").arg(url));
    else if (scheme == QLatin1String("file"))
        motivo = copiaArquivoLocal(u, targetFile, limite, error);
    else if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        motivo = baixaHttp(ctx, u, targetFile, limite, prazoMs > 0 ? prazoMs : TempoLimiteRede(ctx), error);
    else
        setError(error, QStringLiteral("Endereço não suportado: \"%1\".").arg(url));
    defineFalha(falha, motivo);
    return motivo == FalhaDownload::Nenhuma;
}

int PrazoConexao(const Context& ctx) {
    return std::min(TempoLimiteRede(ctx), PrazoVerificacaoConexao);
}

bool ConexaoInterNetOk(const Context& ctx, EntradaNoTeste entrada) {
    if (ctx.Saida.feito())
        return false;
    const QUrl base(EnderecoSitePrincipal(ctx) + QLatin1Char('/'));
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return QFileInfo(base.toLocalFile()).isDir();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    QNetworkAccessManager manager;
    prepareManager(manager);
    QNetworkReply* reply = manager.head(pedido(base));
    const int prazo = PrazoConexao(ctx);
    esperaResposta(reply, prazo, prazo, &ctx.Saida, entrada == EntradaNoTeste::Retida);
    // Any HTTP answer, even an error status, means the site is reachable.
    const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    delete reply;
    return ok;
}

ConnectionCheck::ConnectionCheck(QObject* parent) : QObject(parent), m_deadline(new QTimer(this)) {
    m_deadline->setSingleShot(true);
    // A site that takes the connection and never answers is offline for the lamp; the abort finishes the reply.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

ConnectionCheck::~ConnectionCheck() {
    // The reply goes with the manager, without an answer for anyone.
    if (m_reply)
        m_reply->disconnect(this);
}

bool ConnectionCheck::start(const Context& ctx) {
    if (m_reply)
        return false;
    const QUrl base(EnderecoSitePrincipal(ctx) + QLatin1Char('/'));
    const QString scheme = base.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        Q_EMIT finished(scheme == QLatin1String("file") && QFileInfo(base.toLocalFile()).isDir());
        return true;
    }
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        prepareManager(*m_manager);
    }
    m_reply = m_manager->head(pedido(base));
    connect(m_reply, &QNetworkReply::finished, this, &ConnectionCheck::answered);
    m_deadline->start(PrazoConexao(ctx));
    return true;
}

void ConnectionCheck::answered() {
    if (!m_reply)
        return;
    m_deadline->stop();
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    // Any HTTP answer, even an error status, means the site is reachable.
    const bool online = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    reply->deleteLater();
    Q_EMIT finished(online);
}

void DeleteCacheInternet() {}
