#include "uAtualizaTransmissoes.h"

#include "Context.h"
#include "AtomicWrite.h"
#include "UserPort.h"
#include "uCatalogoXml.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uSistema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// The compressed copy of a working XML file: the copy of that name in DirZIB whatever the case of its letters,
// else base name + ".zib".
QString copiaCompactada(const Context& ctx, const QString& nomeXml) {
    const QString base = QFileInfo(nomeXml).completeBaseName();
    const QStringList existentes =
        QDir(ctx.DirZIB).entryList({base + QStringLiteral(".zib")}, QDir::Files | QDir::CaseSensitive);
    if (!existentes.isEmpty())
        return ctx.DirZIB + QLatin1Char('/') + existentes.first();
    const QStringList semCaixa = QDir(ctx.DirZIB).entryList({base + QStringLiteral(".zib")}, QDir::Files);
    for (const QString& nome : semCaixa)
        if (nome.compare(base + QStringLiteral(".zib"), Qt::CaseInsensitive) == 0)
            return ctx.DirZIB + QLatin1Char('/') + nome;
    return ctx.DirZIB + QLatin1Char('/') + base + QStringLiteral(".zib");
}

bool copiaUmaVez(const QString& origem, const QString& destino, QString* erro) {
    QFile entrada(origem);
    if (!entrada.open(QIODevice::ReadOnly)) {
        defineErro(erro, entrada.errorString());
        return false;
    }
    return saveFile(
        destino, [&entrada](QIODevice& saida, QString* e) { return CopiaDispositivo(entrada, saida, e); }, erro);
}

} // namespace

bool CopiaDispositivo(QIODevice& origem, QIODevice& destino, QString* erro) {
    QByteArray bloco(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 lidos = origem.read(bloco.data(), bloco.size());
        if (lidos < 0) {
            defineErro(erro, origem.errorString());
            return false;
        }
        if (lidos == 0)
            return true;
        if (!writeAll(destino, QByteArrayView(bloco.constData(), lidos), erro))
            return false;
    }
}

bool NomeArquivoTransmitido(const QString& nomeXml, const QString& data, const QString& hora, const QString& numero,
                            QString& nome, QString* erro) {
    const bool controle = std::any_of(numero.begin(), numero.end(), [](QChar c) { return c.unicode() < 0x20; });
    if (controle || numero.contains(QLatin1Char('/')) || numero.contains(QLatin1Char('\\')) ||
        numero.contains(QLatin1String(".."))) {
        defineErro(
            erro,
            QStringLiteral("Número de protocolo recusado para compor o nome do arquivo transmitido: %1").arg(numero));
        return false;
    }
    const QFileInfo info(nomeXml);
    const QString sufixo = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    nome = info.completeBaseName() + QStringLiteral("_D") + RetornaSomenteDigitos(data) + QStringLiteral("_H") +
           RetornaSomenteDigitos(hora) + QStringLiteral("_P") + numero + sufixo;
    return true;
}

TResultadoLeitura AtualizaTransmissoes(const Context& ctx, bool somentePendentes) {
    TResultadoLeitura resultado;
    const auto relata = [&ctx, &resultado](const QString& nome, const QString& texto) {
        const QString linha = QStringLiteral("Arquivo: ") + nome + QStringLiteral("\n") + texto;
        resultado.erros.append(linha);
        const QString caminho = ctx.DirXML + QLatin1Char('/') + nome;
        if (!resultado.comErro.contains(caminho))
            resultado.comErro.append(caminho);
        ctx.usuario().message(linha, UserPort::Icon::Error);
    };

    QStringList arquivos;
    ListarArquivos(ctx.DirXML + QStringLiteral("/KVT*.xml"), false, arquivos);
    for (const QString& caminho : arquivos) {
        const QString nome = QFileInfo(caminho).fileName();
        QString erro;
        // Only the header and the declarant are read, in a stream. One unreadable file does not cost the receipts
        // of the others.
        QFile entrada(caminho);
        if (!entrada.open(QIODevice::ReadOnly)) {
            relata(nome, entrada.errorString());
            continue;
        }
        LeitorMidia leitor(entrada);
        TCabecalhoMidia cabecalho;
        const bool lido = leitor.leCabecalho(cabecalho);
        entrada.close();
        if (!lido && leitor.falhaDeLeitura()) {
            relata(nome, leitor.erro());
            continue;
        }
        ++resultado.lidos;
        if (!lido) {
            relata(nome, leitor.erro());
            continue;
        }
        const TCatalogoXml& catalogo = cabecalho.catalogo;
        if (catalogo.DT_PROTOCOLO.isEmpty() || catalogo.HR_PROTOCOLO.isEmpty() || catalogo.NR_PROTOCOLO.isEmpty())
            continue;

        // Archive copy, written once.
        QString arquivo;
        const bool nomeAceito = NomeArquivoTransmitido(nome, catalogo.DT_PROTOCOLO, catalogo.HR_PROTOCOLO,
                                                       catalogo.NR_PROTOCOLO, arquivo, &erro);
        const QString destino = ctx.DirMidasTransmitidas + QLatin1Char('/') + arquivo;
        if (somentePendentes && nomeAceito && QFileInfo::exists(destino))
            continue;
        ++resultado.transmitidos;
        if (!nomeAceito) {
            relata(nome, erro);
        } else {
            if (!QFileInfo::exists(destino)) {
                if (copiaUmaVez(caminho, destino, &erro))
                    resultado.arquivados.append(destino);
                else
                    relata(nome, QStringLiteral("Cópia para %1 não gravada: %2").arg(destino, erro));
            }
        }

        // The kept compressed copy now carries the receipt; Comprimir replaces it only when complete.
        const QString zib = copiaCompactada(ctx, nome);
        if (!Comprimir(caminho, zib, &erro))
            relata(nome, QStringLiteral("Cópia compactada não gravada: %1").arg(erro));

        // Media list row.
        DataSet& lista = ctx.dm->cdsArquivosTransmissiveis;
        if (lista.isActive() &&
            lista.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(zib).fileName(), LocateOptions{true, false})) {
            const QDate data = QDate::fromString(catalogo.DT_PROTOCOLO.trimmed(), QStringLiteral("dd/MM/yyyy"));
            if (!data.isValid()) {
                relata(nome, QStringLiteral("Data de protocolo inválida: %1").arg(catalogo.DT_PROTOCOLO));
            } else if (lista.edit()) {
                lista.setValue(QStringLiteral("FL_ENVIAR"), QStringLiteral("N"));
                lista.setValue(QStringLiteral("FL_TRANSMITIDO"),
                               Empty(catalogo.NR_PROTOCOLO) ? QStringLiteral("Não") : QStringLiteral("Sim"));
                lista.setValue(QStringLiteral("QT_OPERACOES"), catalogo.QT_OPERACOES);
                lista.setValue(QStringLiteral("DT_PROTOCOLO"), QDateTime(data, QTime(0, 0)));
                lista.setValue(QStringLiteral("HR_PROTOCOLO"), catalogo.HR_PROTOCOLO);
                lista.setValue(QStringLiteral("NR_PROTOCOLO"), catalogo.NR_PROTOCOLO);
                lista.setValue(QStringLiteral("CD_SHA1"), catalogo.CD_SHA1);
                lista.setValue(QStringLiteral("CD_FONTE_MD5"), catalogo.CD_FONTE_MD5);
                if (!lista.post()) {
                    relata(nome, lista.lastError());
                    lista.cancel();
                }
            }
        }

        // Register of transmissions, whatever happened to the list row.
        DataSet& registro = ctx.dm->cdsTransmissoes_Realizadas;
        if (!registro.isActive()) {
            relata(nome, QStringLiteral("Registro de transmissões não está aberto."));
            continue;
        }
        const bool existe = registro.locate(QStringLiteral("CD_SHA1"), catalogo.CD_SHA1, LocateOptions{true, false});
        const qint64 tentativas = existe ? registro.value(QStringLiteral("QT_TENTATIVAS")).toLongLong() + 1 : 0;
        if (existe ? !registro.edit() : !registro.append()) {
            relata(nome, registro.lastError());
            continue;
        }
        registro.setValue(QStringLiteral("QT_TENTATIVAS"), tentativas);
        registro.setValue(QStringLiteral("CD_SHA1"), catalogo.CD_SHA1);
        registro.setValue(QStringLiteral("CD_FONTE_MD5"), catalogo.CD_FONTE_MD5);
        registro.setValue(QStringLiteral("XNOME"), catalogo.XNOME);
        registro.setValue(QStringLiteral("CNPJ"), catalogo.CNPJ);
        registro.setValue(QStringLiteral("IEST"), catalogo.IEST);
        registro.setValue(QStringLiteral("NR_PROTOCOLO"), catalogo.NR_PROTOCOLO);
        registro.setValue(QStringLiteral("DT_PROTOCOLO"), catalogo.DT_PROTOCOLO);
        registro.setValue(QStringLiteral("HR_PROTOCOLO"), catalogo.HR_PROTOCOLO);
        if (!registro.post()) {
            relata(nome, registro.lastError());
            registro.cancel();
        }
    }
    return resultado;
}
