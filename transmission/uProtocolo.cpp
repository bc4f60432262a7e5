/*
 * Lays out and prints the one-page receipt of a transmission, or the summary of a file not yet
 * transmitted. PreparaProtocolo refuses a file that is unloaded or untransmitted, unless redeKRV
 * is set, and gathers the page data into TDadosProtocolo. PaginaProtocolo turns that data into
 * positioned text, image and rule items, and ImprimeProtocolo paints those items through
 * ReportCanvas. Whether the file is transmitted, decided from the receipt number, chooses the
 * title, the protocol lines and the extra authentication. The date of generation chooses the
 * header image.
 */
#include "uProtocolo.h"

#include "Context.h"
#include "ReportCanvas.h"
#include "UserPort.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uHash.h"
#include "uInicializacao.h"
#include "uMensagens.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace {

// Left margin and line step, in the units that ReportCanvas maps to the device. The step is the
// same for every font size.
constexpr double kMargem = 1.0;
constexpr double kSalto = 0.4;
// Width of a rule in characters, and the width a label is padded to before ": ".
constexpr int kComplin = 190;
constexpr int kRotulo = 35;

const QString kVerdana = QStringLiteral("Verdana");
const QString kCourier = QStringLiteral("Courier New");

QString formatoDataHora(const QDateTime& momento) {
    return momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Builds the page line by line, each one line feed below the previous one.
class Pagina {
public:
    explicit Pagina(double primeiraLinha) : m_y(primeiraLinha) {}

    QList<TItemProtocolo> itens;

    // Each call places the text on the current line and moves down one step, so items appear in
    // call order from top to bottom.
    void texto(double x, const QString& texto, const QString& fonte, int tamanho, bool negrito) {
        itens.append({x, m_y, texto, fonte, tamanho, negrito, {}, 0, 0});
        m_y += kSalto;
    }
    void corpo(const QString& texto, bool negrito) { this->texto(kMargem, texto, kCourier, 9, negrito); }
    void regra(QChar c = QLatin1Char('-')) { corpo(QString(kComplin, c), true); }
    // The label padded with dots to 35 characters (a longer one cut), ": " and the value.
    void rotulado(const QString& rotulo, const QString& valor, bool negrito, QChar preenche = QLatin1Char('.')) {
        corpo(PadLeft(rotulo, kRotulo, preenche) + QStringLiteral(": ") + valor, negrito);
    }
    double y() const { return m_y; }

private:
    double m_y;
};

} // namespace

// Only a non-blank receipt number counts; a date or time without a number does not.
bool MidiaTransmitida(const TCatalogoXml& catalogo) {
    return !catalogo.NR_PROTOCOLO.trimmed().isEmpty();
}

// Each character is followed by the number n + i + 1 before hashing. Example: "ab" has n = 2 and
// gives "a3b4", whose MD5 is returned.
QString RetornaMixMD5(const QString& textoMix) {
    const qsizetype n = textoMix.size();
    QString mix;
    for (qsizetype i = 0; i < n; ++i)
        mix += textoMix.at(i) + QString::number(n + i + 1);
    return GeraMD5Texto(mix);
}

QString AutenticacaoProtocolo(const TCatalogoXml& catalogo) {
    // Date and time are cut together to 20 characters, the number is appended, and the whole is
    // cut to 40. That text is hashed, then mixed and hashed again.
    const QString texto =
        LeftStr(LeftStr(catalogo.DT_PROTOCOLO + catalogo.HR_PROTOCOLO, 20) + catalogo.NR_PROTOCOLO, 40);
    return RetornaMixMD5(GeraMD5Texto(texto));
}

bool BrasaoNoCabecalho(const QDate& data) {
    // Years 2024 to 2055 as bits (year - 2024) of a mask: 2026, 2030, ..., 2050.
    constexpr quint32 anos = (1u << 2) | (1u << 6) | (1u << 10) | (1u << 14) | (1u << 18) | (1u << 22) | (1u << 26);
    const int bit = data.year() - 2024;
    // Example: July of 2030 gives bit 6, which is set, so true; May of the same year fails the
    // month test. The bit < 32 test keeps the shift defined for years from 2056 on.
    return data.month() >= 6 && bit >= 0 && bit < 32 && (anos & (1u << bit)) != 0;
}

QList<TItemProtocolo> PaginaProtocolo(const TDadosProtocolo& dados) {
    const TCatalogoXml& c = dados.catalogo;
    const bool transmitida = MidiaTransmitida(c);
    const QString titulo = transmitida ? QStringLiteral("PROTOCOLO DA TRANSMISSÃO DE DADOS À KRV/QZ")
                                       : QStringLiteral("RESUMO - ") + c.DS_SEGMENTO;
    const QString geradoEm = formatoDataHora(dados.geradoEm);

    Pagina p(1.4);
    // The image is added only when its file exists. The header column still moves to 2.8 or 5.0
    // either way, so the text never overlaps the image.
    const bool brasao = BrasaoNoCabecalho(dados.geradoEm.date());
    const QString imagem = dados.pastaImagens +
                           (brasao ? QStringLiteral("BrasaoArmasDoEstado_Vestora.bmp") : QStringLiteral("LogoKRV.bmp"));
    if (QFile::exists(imagem)) {
        if (brasao)
            p.itens.append({kMargem, 1.0, {}, {}, 0, false, imagem, 2.4, 1.9});
        else
            p.itens.append({kMargem, 1.2, {}, {}, 0, false, imagem, 4.5, 1.5});
    }
    const double coluna = kMargem + (brasao ? 2.8 : 5.0);
    const auto cabecalho = [&](const QString& texto, int tamanho, bool negrito) {
        // Header lines are trimmed and cut to the rule width.
        p.texto(coluna, LeftStr(texto.trimmed(), kComplin), kVerdana, tamanho, negrito);
    };
    cabecalho(QStringLiteral("KORVALE"), 10, true);
    cabecalho(QStringLiteral("TARNESCA"), 9, true);
    cabecalho(QStringLiteral("VALDORIS - GAMLER"), 8, true);
    cabecalho(QStringLiteral("Gerado em: ") + geradoEm + QStringLiteral(" - Página: 1"), 8, false);

    p.regra();
    p.corpo(titulo, true);
    p.rotulado(QStringLiteral("Declarante - Nome"), c.XNOME, true);
    p.rotulado(QStringLiteral("             CNPJ"), c.CNPJ, true);
    p.regra();
    p.rotulado(QStringLiteral("Nome da aplicação geradora"), dados.tituloAplicacao, false);
    p.rotulado(QStringLiteral("Fornecedor"), QStringLiteral("KRV-QZ/TOVIR/GAMLER"), false);
    p.rotulado(QStringLiteral("Plexivar"), QStringLiteral("PLXKRV"), false);
    p.regra();
    p.rotulado(QStringLiteral("Arquivo de origem"), c.NM_ARQUIVO, false);
    // The file's MD5 line appears only when PreparaProtocolo could hash the copy.
    if (!dados.md5Arquivo.isEmpty())
        p.rotulado(QStringLiteral("Autenticação do arquivo"), dados.md5Arquivo, false);
    p.rotulado(QStringLiteral("Data de geração da mídia"), c.DT_GERACAO_XML, false);
    p.rotulado(QStringLiteral("Segmento"), c.DS_SEGMENTO, false);
    p.rotulado(QStringLiteral("Quantidade de itens considerados"), QString::number(c.QT_OPERACOES), false);
    p.regra();
    if (transmitida) {
        p.rotulado(QStringLiteral("Data transmissão"), LeftStr(c.DT_PROTOCOLO, 10), true);
        p.rotulado(QStringLiteral("Hora transmissão"), LeftStr(c.HR_PROTOCOLO, 10), true);
        p.rotulado(QStringLiteral("Número protocolo"), LeftStr(c.NR_PROTOCOLO, 21), true);
        p.regra();
    } else {
        p.rotulado(QStringLiteral("Status PLXKRV"), QStringLiteral("Arquivo não transmitido"), true);
    }
    p.regra(QLatin1Char('='));
    p.rotulado(transmitida ? QStringLiteral("Data de geração deste PROTOCOLO")
                           : QStringLiteral("Data de geração deste RESUMO"),
               geradoEm, false);
    p.rotulado(QStringLiteral("Versão geradora"), dados.versao, false);
    p.regra();
    // The authentication lines pad their labels with spaces instead of dots.
    p.rotulado(QStringLiteral("Autenticação de integridade PLXKRV"), dados.verificadorIntegridade, true,
               QLatin1Char(' '));
    if (transmitida)
        p.rotulado(QStringLiteral("Autenticação protocolo"), AutenticacaoProtocolo(c), true, QLatin1Char(' '));

    // The closing band: each rule one line feed lower and one centimetre further right.
    const double topo = p.y();
    // The band starts at the line after the last text, with 22 rules of 110 dashes.
    for (int i = 0; i < 22; ++i)
        p.itens.append({kMargem + i, topo + i * kSalto, QString(110, QLatin1Char('-')), kCourier, 9, true, {}, 0, 0});
    return p.itens;
}

void ImprimeProtocolo(QPainter& painter, const TDadosProtocolo& dados) {
    ReportCanvas canvas(painter);
    // Pen and font changes are undone by restore, so the caller's painter comes back unchanged.
    painter.save();
    painter.setPen(Qt::black);
    for (const TItemProtocolo& item : PaginaProtocolo(dados)) {
        if (!item.imagem.isEmpty()) {
            const QImage imagem(item.imagem);
            // An image that does not load is skipped, and the rest of the page is still painted.
            if (!imagem.isNull())
                painter.drawImage(canvas.toDevice(QRectF(item.x, item.y, item.largura, item.altura)), imagem);
            continue;
        }
        QFont fonte(item.fonte);
        fonte.setStyleHint(item.fonte == kCourier ? QFont::TypeWriter : QFont::SansSerif);
        fonte.setPointSizeF(item.tamanho);
        fonte.setBold(item.negrito);
        // Creating the font for the painter's device makes the point size follow that device's
        // resolution.
        painter.setFont(QFont(fonte, painter.device()));
        painter.drawText(canvas.toDevice(item.x, item.y), item.texto);
    }
    painter.restore();
}

// Returns false after a message when the file was not loaded, or when it was not transmitted and
// redeKRV is false. With redeKRV set, an untransmitted file goes on after a second message.
// `dados` is replaced only on success.
bool PreparaProtocolo(const Context& ctx, bool carregado, const QString& verificador, const TCatalogoXml& catalogo,
                      bool redeKRV, const QString& dirCorrente, const QString& dirXML, TDadosProtocolo& dados) {
    if (!carregado) {
        ctx.usuario().message(QStringLiteral("Arquivo XML não pode ser carregado, provavelmente por não atender a uma "
                                             "estrutura de esperada para um foramto XML!"),
                              UserPort::Icon::Warning);
        return false;
    }
    if (!MidiaTransmitida(catalogo)) {
        ctx.usuario().message(
            QStringLiteral("Arquivo não transmitido!\n\nA visualização ou impressão deste conteúdo deve "
                           "ser precedida da transmissão do arquivo à KRV/QZ!"),
            UserPort::Icon::Warning);
        if (!redeKRV)
            return false;
        ctx.usuario().message(QStringLiteral("Prossegue na condição de teste para este perfil KRV"));
    }
    pMsgPanel(ctx, QStringLiteral("Gerando Resumo/Protocolo..."));

    TDadosProtocolo novo;
    novo.catalogo = catalogo;
    novo.verificadorIntegridade = verificador;
    novo.tituloAplicacao = ctx.TituloAplicacao;
    novo.versao = VersaoAtual();
    // The name comes from the file itself: it may name a file of that folder, nothing else.
    const QString& nome = catalogo.NM_ARQUIVO;
    const bool nomeSimples = !nome.isEmpty() && !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) &&
                             !nome.contains(QLatin1String(".."));
    const QString copia = dirXML + QLatin1Char('/') + nome;
    // With an unsafe name or a missing copy, md5Arquivo stays empty and the page leaves out its
    // line.
    if (nomeSimples && QFile::exists(copia))
        novo.md5Arquivo = GeraMD5Arquivo(copia);
    // This time is printed twice on the page and also chooses the header image.
    novo.geradoEm = QDateTime::currentDateTime();
    novo.pastaImagens = dirCorrente;
    dados = novo;
    return true;
}
