#include "uAtualizaTransmissoes.h"

#include "Context.h"
#include "AtomicWrite.h"
#include "ForaDaJanela.h"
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
#include <vector>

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

namespace {

// What the read-back learns of one working file off the window's thread.
struct LeituraArquivo {
    QString caminho;
    QString nome;
    bool analisado = false; // it parsed (as far as a header value that does not convert, when one does not)
    bool lido = false;      // parsed to its end, with a header whose values convert
    QString erro;           // why not
    TCabecalhoMidia cabecalho;
    // Set on the window's thread for a receipt to record.
    QString arquivo; // its archive copy, when the receipt number may name one
    QString zib;     // its compressed copy
    QStringList falhas;
    bool arquivado = false;
};

// Reads the file to its end in the one stream: a header with a receipt says nothing of the products after it, and
// a file cut while it was written (a transmitter killed, a full disk) must not stand for the content transmitted.
void leArquivoInteiro(LeituraArquivo& l) {
    QFile entrada(l.caminho);
    if (!entrada.open(QIODevice::ReadOnly)) {
        l.erro = entrada.errorString();
        return;
    }
    l.analisado = true;
    LeitorMidia leitor(entrada);
    if (!leitor.leCabecalho(l.cabecalho)) {
        l.analisado = !leitor.falhaDeLeitura();
        l.erro = leitor.erro();
        return;
    }
    if (!leitor.leAteOFim()) {
        l.analisado = false;
        l.erro = leitor.erro();
        return;
    }
    l.lido = true;
}

// The archive copy (written once) and the compressed copy, which now carries the receipt; Comprimir replaces it only
// when complete.
void copiaTransmitido(LeituraArquivo& l) {
    QString erro;
    if (!l.arquivo.isEmpty() && !QFileInfo::exists(l.arquivo)) {
        if (copiaUmaVez(l.caminho, l.arquivo, &erro))
            l.arquivado = true;
        else
            l.falhas << QStringLiteral("Cópia para %1 não gravada: %2").arg(l.arquivo, erro);
    }
    if (!Comprimir(l.caminho, l.zib, &erro))
        l.falhas << QStringLiteral("Cópia compactada não gravada: %1").arg(erro);
}

// The register holds a row for this content with this receipt number (as the register keeps it, cut to its field).
bool reciboRegistrado(DataSet& registro, const TCatalogoXml& catalogo) {
    if (!registro.isActive() ||
        !registro.locate(QStringLiteral("CD_SHA1"), catalogo.CD_SHA1, LocateOptions{true, false}))
        return false;
    const FieldDef* campo = registro.findField(QStringLiteral("NR_PROTOCOLO"));
    const int tamanho = campo ? campo->size : 0;
    return registro.text(QStringLiteral("NR_PROTOCOLO")) ==
           (tamanho > 0 ? catalogo.NR_PROTOCOLO.left(tamanho) : catalogo.NR_PROTOCOLO);
}

} // namespace

TResultadoLeitura AtualizaTransmissoes(const Context& ctx, bool somentePendentes, const QStringList& somente) {
    TResultadoLeitura resultado;
    const auto relata = [&ctx, &resultado](const QString& nome, const QString& texto) {
        const QString linha = QStringLiteral("Arquivo: ") + nome + QStringLiteral("\n") + texto;
        resultado.erros.append(linha);
        const QString caminho = ctx.DirXML + QLatin1Char('/') + nome;
        if (!resultado.comErro.contains(caminho))
            resultado.comErro.append(caminho);
        ctx.usuario().message(linha, UserPort::Icon::Error);
    };
    // A failure of the work on all the files at once: each is reported with it, the user is told once.
    const auto relataTodos = [&ctx, &resultado](const QStringList& nomes, const QString& texto) {
        for (const QString& nome : nomes) {
            resultado.erros.append(QStringLiteral("Arquivo: ") + nome + QStringLiteral("\n") + texto);
            resultado.comErro.append(ctx.DirXML + QLatin1Char('/') + nome);
        }
        ctx.usuario().message(QStringLiteral("Arquivos: ") + nomes.join(QStringLiteral(", ")) + QStringLiteral("\n") +
                                  texto,
                              UserPort::Icon::Error);
    };

    QStringList arquivos = somente;
    if (somente.isEmpty())
        ListarArquivos(ctx.DirXML + QStringLiteral("/KVT*.xml"), false, arquivos);
    if (arquivos.isEmpty())
        return resultado;
    std::vector<LeituraArquivo> leituras(size_t(arquivos.size()));
    for (qsizetype i = 0; i < arquivos.size(); ++i) {
        leituras[size_t(i)].caminho = arquivos.at(i);
        leituras[size_t(i)].nome = QFileInfo(arquivos.at(i)).fileName();
    }
    // The files are read whole, and the copies made, off the window's thread; the tables and the user's messages stay
    // on it. One unreadable file does not cost the receipts of the others.
    QString falha;
    if (!TentaForaDaJanela(
            [&leituras] {
                for (LeituraArquivo& l : leituras)
                    leArquivoInteiro(l);
            },
            &falha)) {
        // No receipt is taken from a read that failed halfway: every file stays, reported, for a later read-back.
        QStringList nomes;
        for (const LeituraArquivo& l : leituras)
            nomes << l.nome;
        relataTodos(nomes, falha);
        return resultado;
    }

    DataSet& registro = ctx.dm->cdsTransmissoes_Realizadas;
    std::vector<LeituraArquivo*> transmitidos;
    QStringList comRecibo; // files whose row the register holds, or is to hold
    for (LeituraArquivo& l : leituras) {
        if (l.analisado)
            ++resultado.lidos;
        if (!l.lido) {
            relata(l.nome, l.erro);
            continue;
        }
        const TCatalogoXml& catalogo = l.cabecalho.catalogo;
        if (catalogo.DT_PROTOCOLO.isEmpty() || catalogo.HR_PROTOCOLO.isEmpty() || catalogo.NR_PROTOCOLO.isEmpty())
            continue;
        comRecibo.append(l.caminho);
        // A receipt read back before is one the register holds: the register decides, not the archive copy, which a
        // program killed before saving the register leaves without its row.
        if (somentePendentes && reciboRegistrado(registro, catalogo))
            continue;
        QString erro, arquivo;
        if (NomeArquivoTransmitido(l.nome, catalogo.DT_PROTOCOLO, catalogo.HR_PROTOCOLO, catalogo.NR_PROTOCOLO, arquivo,
                                   &erro))
            l.arquivo = ctx.DirMidasTransmitidas + QLatin1Char('/') + arquivo;
        else
            l.falhas << erro;
        l.zib = copiaCompactada(ctx, l.nome);
        transmitidos.push_back(&l);
    }
    if (!TentaForaDaJanela(
            [&transmitidos] {
                for (LeituraArquivo* l : transmitidos)
                    copiaTransmitido(*l);
            },
            &falha)) {
        // The copies are each whole or not there; the receipts are recorded by a later read-back.
        QStringList nomes;
        for (const LeituraArquivo* l : transmitidos)
            nomes << l->nome;
        relataTodos(nomes, falha);
        return resultado;
    }

    for (LeituraArquivo* l : transmitidos) {
        const QString& nome = l->nome;
        const TCatalogoXml& catalogo = l->cabecalho.catalogo;
        ++resultado.transmitidos;
        if (l->arquivado)
            resultado.arquivados.append(l->arquivo);
        for (const QString& falha : std::as_const(l->falhas))
            relata(nome, falha);

        // Media list row.
        DataSet& lista = ctx.dm->cdsArquivosTransmissiveis;
        if (lista.isActive() &&
            lista.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(l->zib).fileName(), LocateOptions{true, false})) {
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

    // What was recorded is on disk at once (written whole and renamed into place): a program killed before its exit
    // loses no row, and the same content is refused by the next generation. Rows an earlier save could not write are
    // tried again. While the register is not on disk the files whose rows it holds are the only record of their
    // receipts: they are kept, and read back again by the next hand-over.
    QString erro;
    if (ctx.dm->transmissoesPorGravar() > 0 && !ctx.dm->salvaTransmissoes(&erro)) {
        QStringList nomes;
        for (const QString& caminho : std::as_const(comRecibo)) {
            nomes.append(QFileInfo(caminho).fileName());
            if (!resultado.comErro.contains(caminho))
                resultado.comErro.append(caminho);
        }
        QString texto = QStringLiteral("Registro de transmissões não gravado: ") + erro;
        if (!nomes.isEmpty())
            texto +=
                QStringLiteral("\n\nOs arquivos com recibo foram mantidos em %1 até que o registro seja gravado:\n")
                    .arg(QDir::toNativeSeparators(ctx.DirXML)) +
                nomes.join(QLatin1Char('\n'));
        resultado.erros.append(texto);
        ctx.usuario().message(texto, UserPort::Icon::Error);
    }
    return resultado;
}
