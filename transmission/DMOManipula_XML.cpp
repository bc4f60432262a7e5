#include "DMOManipula_XML.h"

#include "Context.h"
#include "AtomicWrite.h"
#include "ForaDaJanela.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlWellFormed.h"
#include "uCatalogoXml.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uHash.h"
#include "uMensagens.h"
#include "uSistema.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <exception>
#include <thread>

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kLinhaComplemento = QByteArrayLiteral("<complemento></complemento>\r\n");

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

int parteNumerica(const QString& texto) {
    bool ok = false;
    const int valor = texto.toInt(&ok);
    return ok ? valor : 0;
}

} // namespace

bool GravaMidiaComCopia(const Context& ctx, const QString& arquivoXml, const QByteArray& bytes,
                        const QByteArray& comprimido, QString* erro, const PairDeviceWrap& envoltorio) {
    const auto escreve = [](const QByteArray& conteudo) {
        return [&conteudo](QIODevice& d, QString* e) { return writeAll(d, conteudo, e); };
    };
    return savePair(arquivoXml, escreve(bytes), CaminhoZibDaMidia(ctx, arquivoXml), escreve(comprimido), erro,
                    envoltorio);
}

QStringList RecuperaGravacoesDeMidias(const Context& ctx) {
    QStringList tratados;
    const QDir pasta(ctx.DirXML);
    const QStringList sobras =
        pasta.entryList({QStringLiteral("*.novo"), QStringLiteral("*.anterior")}, QDir::Files | QDir::Hidden);
    for (const QString& sobra : sobras) {
        const QString xml = pasta.filePath(sobra.left(sobra.lastIndexOf(QLatin1Char('.'))));
        if (recoverPair(xml, CaminhoZibDaMidia(ctx, xml)))
            tratados << QFileInfo(xml).fileName();
    }
    // A compressed copy waiting alone had its transmission file put in place already.
    const QDir zibs(ctx.DirZIB);
    for (const QString& sobra : zibs.entryList({QStringLiteral("*.novo")}, QDir::Files | QDir::Hidden)) {
        const QString zib = zibs.filePath(sobra.chopped(5));
        const QString xml = ctx.DirXML + QLatin1Char('/') + QFileInfo(zib).completeBaseName() + QStringLiteral(".xml");
        if (recoverPair(xml, zib))
            tratados << QFileInfo(xml).fileName();
    }
    return tratados;
}

QString CaminhoZibDaMidia(const Context& ctx, const QString& arquivoXml) {
    QString nome = QFileInfo(arquivoXml).fileName();
    if (nome.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        nome.chop(4);
    return ctx.DirZIB + QLatin1Char('/') + nome + QStringLiteral(".zib");
}

bool MontaArquivoSemVerificador(const QString& nomeArquivo, const QString& cnpj, const QString& sTagDados,
                                QByteArray& bytes, QString* erro) {
    return MontaArquivoSemVerificador(nomeArquivo, cnpj, toWindows1252(sTagDados), bytes, erro);
}

namespace {

// The file's bytes with `linhaVerificador` (empty: none) placed right after the line "<complemento></complemento>";
// `corte` receives the offset of that place, `inicioCorpo` (optional) that of the body's first byte. The header goes
// in front of the body's own bytes: a body made with room in front of it (RetornaDadosXML_DataSet1252) is not copied
// at all.
bool MontaArquivo(const QString& nomeArquivo, const QString& cnpj, QByteArray corpo1252,
                  const QByteArray& linhaVerificador, QByteArray& bytes, qsizetype& corte, QString* erro,
                  qsizetype* inicioCorpo = nullptr) {
    const QString nome = QFileInfo(nomeArquivo).fileName();
    const QDate referencia(parteNumerica(nome.mid(24, 4)), parteNumerica(nome.mid(28, 2)),
                           parteNumerica(nome.mid(30, 2)));
    if (!referencia.isValid()) {
        defineErro(erro, QStringLiteral("Data de referência inválida no nome do arquivo %1.").arg(nome));
        return false;
    }
    const QString data = FormatoBR::date(referencia);
    const QStringList antes = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
        QStringLiteral("<arquivo>"),
        QStringLiteral("<cabecalho>"),
        QStringLiteral("<tipo_identificador>CNPJ</tipo_identificador>"),
        QStringLiteral("<identificador>") + cnpj + QStringLiteral("</identificador>"),
        QStringLiteral("<tipo_arquivo>26</tipo_arquivo>"),
        QStringLiteral("<versao_programa_gerador>10.00.00</versao_programa_gerador>"),
        QStringLiteral("<periodo_referencia>"),
        QStringLiteral("<data_inicial>") + data + QStringLiteral("</data_inicial>"),
        QStringLiteral("<data_final>") + data + QStringLiteral("</data_final>"),
        QStringLiteral("</periodo_referencia>"),
        QStringLiteral("<substituicao>"),
        QStringLiteral("<indicativo_substituicao>S</indicativo_substituicao>"),
        QStringLiteral("<protocolo_substituicao>S</protocolo_substituicao>"),
        QStringLiteral("</substituicao>"),
        QStringLiteral("<protocolo>"),
        QStringLiteral("<data></data>"),
        QStringLiteral("<hora></hora>"),
        QStringLiteral("<numero></numero>"),
        QStringLiteral("</protocolo>"),
        QStringLiteral("<complemento></complemento>"),
    };
    QByteArray cabeca;
    for (const QString& linha : antes)
        cabeca += toWindows1252(linha) + kCrLf;
    corte = cabeca.size();
    cabeca += linhaVerificador;
    cabeca += "</cabecalho>\r\n<dados>";
    if (inicioCorpo)
        *inicioCorpo = cabeca.size();
    corpo1252.prepend(cabeca);
    corpo1252.append("</dados>\r\n</arquivo>\r\n");
    bytes = std::move(corpo1252);
    return true;
}

} // namespace

bool MontaArquivoSemVerificador(const QString& nomeArquivo, const QString& cnpj, const QByteArray& corpo1252,
                                QByteArray& bytes, QString* erro) {
    qsizetype corte = 0;
    return MontaArquivo(nomeArquivo, cnpj, corpo1252, QByteArray(), bytes, corte, erro);
}

QString VerificadorIntegridade(const QByteArray& semVerificador) {
    return GeraSHA1Dados(semVerificador);
}

QByteArray InsereVerificador(const QByteArray& semVerificador, const QString& verificador) {
    QByteArray texto = semVerificador;
    const qsizetype posicao = texto.indexOf(kLinhaComplemento);
    if (posicao < 0)
        return texto;
    texto.insert(posicao + kLinhaComplemento.size(),
                 "<verificador_integridade>" + verificador.toLatin1() + "</verificador_integridade>" + kCrLf);
    return texto;
}

qint64 TamanhoMaximoMidia(const Context& ctx) {
    return ctx.LimiteMidia - ReservaProtocoloMidia;
}

bool GravaCabecalhoArquivoXML(const Context& ctx, const QString& sNomeArquivo, TInfCabecalho* InfCabecalho,
                              const QString& sTagDados, bool ExibMsg, QString* erro) {
    return GravaCabecalhoArquivoXML(ctx, sNomeArquivo, InfCabecalho, toWindows1252(sTagDados), ExibMsg, erro);
}

bool GravaCabecalhoArquivoXML(const Context& ctx, const QString& sNomeArquivo, TInfCabecalho* InfCabecalho,
                              const QByteArray& corpo1252, bool ExibMsg, QString* erro) {
    return GravaCabecalhoArquivoXML(ctx, sNomeArquivo, InfCabecalho, QByteArray(corpo1252), ExibMsg, erro);
}

bool GravaCabecalhoArquivoXML(const Context& ctx, const QString& sNomeArquivo, TInfCabecalho* InfCabecalho,
                              QByteArray&& corpo1252, bool ExibMsg, QString* erro,
                              const XmlWellFormed::Trecho& conferido) {
    Q_UNUSED(InfCabecalho);
    defineErro(erro, QString());
    const QString nome = QFileInfo(sNomeArquivo).fileName();
    // The selected declarant; before any selection was refreshed, the register's current row.
    QString cnpj = ctx.ParametrosCadastro.CNPJ;
    if (cnpj.isEmpty() && ctx.dm->cdsDeclarantes.isActive())
        cnpj = ctx.dm->cdsDeclarantes.text(QStringLiteral("CNPJ"));

    // The file is laid out in its final bytes at once, its integrity line holding zeros for now. The integrity value
    // covers every byte but that line, and the parse that proves the file well-formed reads the same bytes, so both
    // take the two stretches around it. The parse runs on another core, and the compression on all of them while the
    // value is computed: only the blocks that read the integrity line wait for its digits. The parse's verdict is
    // still taken first, and nothing is shown or written before it is in. The stretch of the body that was proven
    // well-formed content as it was written (the product list, checked part by part on every core) is left out of
    // the parse: the document around it is checked without it.
    const QByteArray abre = QByteArrayLiteral("<verificador_integridade>");
    const QByteArray linhaVerificador = abre + QByteArray(40, '0') + "</verificador_integridade>" + kCrLf;
    QByteArray arquivo;
    qsizetype corte = 0;
    qsizetype inicioCorpo = 0;
    const qsizetype tamanhoCorpo = corpo1252.size();
    const bool trechoValido = !conferido.vazio() && conferido.inicio >= 0 && conferido.fim <= tamanhoCorpo;
    if (!MontaArquivo(sNomeArquivo, cnpj, std::move(corpo1252), linhaVerificador, arquivo, corte, erro, &inicioCorpo))
        return false;
    // A file that the media list, the viewer and the hand-over would refuse to read back is not written at all.
    const qint64 maximo = TamanhoMaximoMidia(ctx);
    if (arquivo.size() > maximo) {
        defineErro(erro, QStringLiteral("Mídia de transmissão não gerada!\n\nO arquivo ") + nome +
                             QStringLiteral(" teria ") +
                             FormatoBR::formatNumber(double(arquivo.size()), QStringLiteral("#,##0")) +
                             QStringLiteral(" bytes, acima do limite de ") +
                             FormatoBR::formatNumber(double(maximo), QStringLiteral("#,##0")) +
                             QStringLiteral(" bytes das mídias que a guia <Mídias geradas/transmitidas> lê para "
                                            "visualização, impressão e transmissão.\n\nNenhuma mídia foi gravada."));
        return false;
    }
    char* bytes = arquivo.data(); // detached here, before any other thread reads it
    const qsizetype fimLinha = corte + linhaVerificador.size();
    const QByteArrayView antes(bytes, corte);
    const QByteArrayView depois(bytes + fimLinha, arquivo.size() - fimLinha);

    // The parse, the integrity value and the compression run off the window's thread, which is painted and runs its
    // timers meanwhile; the user's clicks and keys wait, as during any status line. A refusal below throws this work
    // away.
    QString erroXml;
    bool bemFormado = false;
    QString verificador;
    QByteArray comprimido;
    QString falha;
    const bool preparada = TentaForaDaJanela(
        [&] {
            // The check's failure (a full memory) is thrown here once it is joined, as the rest of this work's.
            std::exception_ptr falhaDaVerificacao;
            std::jthread verificacao([&] {
                try {
                    if (!trechoValido) {
                        bemFormado = XmlWellFormed::document({antes, depois}, &erroXml);
                        return;
                    }
                    const qsizetype de = inicioCorpo + conferido.inicio, ate = inicioCorpo + conferido.fim;
                    bemFormado = XmlWellFormed::document({antes, QByteArrayView(bytes + fimLinha, de - fimLinha),
                                                          QByteArrayView(bytes + ate, arquivo.size() - ate)},
                                                         &erroXml);
                } catch (...) {
                    falhaDaVerificacao = std::current_exception();
                }
            });
            CompressaoEmBlocos compressao(QByteArrayView(bytes, arquivo.size()), fimLinha);
            verificador = GeraSHA1Pedacos({antes, depois});
            if (verificador.size() == 40)
                std::memcpy(bytes + corte + abre.size(), verificador.toLatin1().constData(), 40);
            compressao.libera();
            comprimido = compressao.resultado();
            verificacao.join();
            if (falhaDaVerificacao)
                std::rethrow_exception(falhaDaVerificacao);
        },
        &falha);
    const QByteArray& gravado = arquivo;

    if (!preparada) {
        defineErro(
            erro,
            QStringLiteral("Não foi possível preparar a mídia %1: %2\n\nNenhuma mídia foi gravada.").arg(nome, falha));
        return false;
    }

    if (!bemFormado) {
        defineErro(erro, QStringLiteral("Erro de XML na mídia %1: %2").arg(nome, erroXml));
        return false;
    }
    if (verificador.size() != 40) {
        defineErro(erro,
                   QStringLiteral("Não foi possível calcular o verificador de integridade da mídia %1.").arg(nome));
        return false;
    }
    DataSet& registro = ctx.dm->cdsTransmissoes_Realizadas;
    if (registro.isActive() && registro.locate(QStringLiteral("CD_SHA1"), verificador, LocateOptions{true, false})) {
        QString texto = QStringLiteral("Já existe uma transmissão realizada para este mesmo conteúdo!\n\n");
        for (int i = 0; i < registro.fieldCount(); ++i)
            texto += registro.text(registro.field(i).name) + QLatin1Char('\n');
        ctx.usuario().message(texto, UserPort::Icon::Warning);
        return false;
    }

    // The file and its compressed copy replace the earlier pair together: a failure, or a kill between them, never
    // leaves a new file beside an old copy.
    QString erroGravacao;
    if (comprimido.isEmpty()) {
        defineErro(erro, QStringLiteral("Não foi possível compactar a mídia %1.").arg(nome));
        return false;
    }
    bool gravada = false;
    // Large files take a while to reach the disk: written off the window's thread too.
    if (!TentaForaDaJanela([&] { gravada = GravaMidiaComCopia(ctx, sNomeArquivo, gravado, comprimido, &erroGravacao); },
                           &falha))
        erroGravacao = falha;
    if (!gravada) {
        defineErro(erro, QStringLiteral("Não foi possível gravar a mídia %1: %2").arg(nome, erroGravacao));
        return false;
    }

    if (ExibMsg) {
        pMsgPanel(ctx, QStringLiteral("Concluído!"));
        const int registros = ctx.dm->cdsDados.isActive() ? ctx.dm->cdsDados.recordCount() : 0;
        ctx.usuario().message(
            QStringLiteral("Mídia de transmissão gerada como ") + nome + QStringLiteral("\n\n") +
            QStringLiteral("Tabela Orvelim: ") + FormatoBR::formatNumber(registros, QStringLiteral("#,##0")) +
            QStringLiteral(" registros") + QStringLiteral("\n\n") +
            QStringLiteral("Esse arquivo encontra-se disponível para visualização/impressão/transmissão "
                           "através da guia <Mídias geradas/transmitidas> deste formulário"));
    }
    return true;
}
