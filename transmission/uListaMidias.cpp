/*
 * Rebuilds the grid's list of transmission files from the compressed copies in DirZIB and lets the
 * user filter, mark and open its rows. A rebuild reads only the header of each copy, and only for
 * copies written after their row was last filled. It keeps a sorted list of the declarant CNPJs
 * found, whose chosen entry is stored in the configuration and reselected on the next rebuild.
 * Every method works on the shared dataset dm->cdsArquivosTransmissiveis and emits changed() after
 * altering the state the page reads. The CNPJ list is filled only by a rebuild, so a rebuild has
 * to run before a CNPJ can be chosen.
 */
#include "uListaMidias.h"

#include "Context.h"
#include "UserPort.h"
#include "uCatalogoXml.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uMensagens.h"
#include "uSistema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Section and key of the configuration that keep the chosen CNPJ between runs. The rebuild reads
// them and ListaFiltroCNPJClick writes them.
const QString kSecao = QStringLiteral("PARAMETROS");
const QString kChaveCnpj = QStringLiteral("cnpjDeclarante");
// Limit in bytes, compared with the TM_ARQUIVO that leCopia stores. Above it, a double click
// offers a plain text file instead of the viewer.
constexpr qint64 kLimiteVisualizacao = 15000000;

// Every method reads and moves this one dataset, so its cursor and filter are shared with the
// grid.
DataSet& lista(const Context& ctx) {
    return ctx.dm->cdsArquivosTransmissiveis;
}

// dataGeracaoXml holds the short date and, unless it is midnight, the long time.
QDateTime dataHoraGeracao(const QString& texto) {
    const QString t = texto.trimmed();
    QDateTime valor = QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    if (!valor.isValid()) {
        const QDate data = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        if (data.isValid())
            valor = QDateTime(data, QTime(0, 0));
    }
    return valor;
}

// Where the rows' file dates come from: the copy's last write at full resolution, so that a copy re-made within
// the same second as the row was read is still read again.
QDateTime dataDaCopia(const QString& arquivo) {
    // The rebuild compares this value with the row's DT_ARQUIVO to decide whether a copy needs to
    // be read again.
    return QFileInfo(arquivo).lastModified();
}

} // namespace

TListaMidias::TListaMidias(Context& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {}

QString TListaMidias::instrucoes() {
    return QStringLiteral("Duplo clique na linha do arquivo para visualizar. Para transmitir filtre pela lista de "
                          "inscrições e selecione as linhas de arquivos transmissíveis (cor cinza gerados em "
                          "<P>rodução), a partir da coluna <Enviar>");
}

// Gives "" while nothing is selected (-1) or the index is out of range.
QString TListaMidias::cnpjSelecionadoTexto() const {
    return m_cnpjSelecionado >= 0 && m_cnpjSelecionado < m_cnpjs.size() ? m_cnpjs.at(m_cnpjSelecionado) : QString();
}

void TListaMidias::filtraPor(const QString& cnpj) {
    lista(m_ctx).setFilter({FilterCondition{QStringLiteral("CNPJ"), FilterOp::Equal, TiraMascara(cnpj)}});
    lista(m_ctx).setFiltered(true);
    m_exibirTodosHabilitado = true;
}

// Recomputed from the rows each time, rather than kept as a count of marks.
void TListaMidias::atualizaEnviar() {
    m_enviarHabilitado = RetornaTemArquivoParaEnvio();
    Q_EMIT changed();
}

// Fills one row from the copy `zib`. When `existe` is true it edits the row on which the caller's
// locate left the cursor; otherwise it appends a row. It returns false after recording "name:
// reason" and leaves no half-written row.
bool TListaMidias::leCopia(const QString& zib, bool existe) {
    DataSet& t = lista(m_ctx);
    const QString nome = QFileInfo(zib).fileName();
    QString erro;
    // Each copy skipped is named with its reason: a parse error at once, the others together after the rebuild.
    const auto ignora = [&](const QString& motivo) {
        m_ignorados.append(nome + QStringLiteral(": ") + motivo);
        m_naoAvisados.append(m_ignorados.constLast());
        return false;
    };
    QFile origem(zib);
    if (!origem.open(QIODevice::ReadOnly))
        return ignora(QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                          .arg(QDir::toNativeSeparators(zib), origem.errorString()));
    // Only the header, the receipt and the declarant are read of the content; the rest is decompressed and dropped,
    // which tells its size and that the whole copy decompresses within the limit.
    LeituraZib conteudo(origem, m_ctx.LimiteMidia);
    LeitorMidia leitor(conteudo);
    TCabecalhoMidia cabecalho;
    const bool lido = leitor.leCabecalho(cabecalho);
    // The rest of the copy is decompressed before the header result is checked, so a copy that is
    // damaged or over LimiteMidia is skipped with that error even when its header was read.
    if (!conteudo.descartaResto(&erro))
        return ignora(erro);
    // A read failure is told at once and stays out of m_naoAvisados, so the message at the end of
    // the rebuild does not repeat it.
    if (!lido && leitor.falhaDeLeitura()) {
        m_ctx.usuario().message(leitor.erro() + QStringLiteral("\n") + QStringLiteral("Arquivo: ") + nome,
                                UserPort::Icon::Error);
        m_ignorados.append(nome + QStringLiteral(": ") + leitor.erro());
        return false;
    }
    if (!lido)
        return ignora(leitor.erro());
    const TCatalogoXml& catalogo = cabecalho.catalogo;
    const QString& data = cabecalho.dataProtocolo;
    const QString& hora = cabecalho.horaProtocolo;
    const QString& numero = cabecalho.numeroProtocolo;
    // A copy counts as transmitted exactly when its receipt number is not empty; the receipt's
    // date and time are used only then.
    const bool transmitido = !Empty(numero);

    const QDateTime geracao = dataHoraGeracao(catalogo.DT_GERACAO_XML);
    QDateTime dataProtocolo;
    if (transmitido)
        dataProtocolo = QDateTime(QDate::fromString(data.trimmed(), QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
    // Both dates are checked before the dataset enters edit or append, so a bad date leaves the
    // list untouched.
    if (!geracao.isValid() || (transmitido && !dataProtocolo.isValid()))
        return ignora(QStringLiteral("data que não se converte"));

    // FL_ENVIAR is cleared only on a new row, so a mark the user made survives when a changed copy
    // is read into its existing row.
    if (existe ? !t.edit() : !t.append())
        return ignora(t.lastError());
    if (!existe)
        t.setValue(QStringLiteral("FL_ENVIAR"), QString());
    // The count of bytes the reading took in, which the double click compares with
    // kLimiteVisualizacao.
    t.setValue(QStringLiteral("TM_ARQUIVO"), conteudo.lidos());
    t.setValue(QStringLiteral("QT_OPERACOES"), catalogo.QT_OPERACOES);
    t.setValue(QStringLiteral("CNPJ"), catalogo.CNPJ);
    t.setValue(QStringLiteral("IEST"), catalogo.IEST);
    t.setValue(QStringLiteral("XNOME"), catalogo.XNOME);
    t.setValue(QStringLiteral("NM_ARQUIVO"), nome);
    t.setValue(QStringLiteral("DT_GERACAO_XML"), geracao);
    // Storing the copy's own write time lets the next rebuild pass over this copy until it is
    // written again.
    t.setValue(QStringLiteral("DT_ARQUIVO"), dataDaCopia(zib));
    t.setValue(QStringLiteral("FL_TRANSMITIDO"), transmitido ? QStringLiteral("Sim") : QStringLiteral("Não"));
    t.setValue(QStringLiteral("DT_PROTOCOLO"), transmitido ? QVariant(dataProtocolo) : QVariant());
    t.setValue(QStringLiteral("HR_PROTOCOLO"), transmitido ? hora : QString());
    t.setValue(QStringLiteral("NR_PROTOCOLO"), transmitido ? numero : QString());
    t.setValue(QStringLiteral("CD_SHA1"), catalogo.CD_SHA1);
    t.setValue(QStringLiteral("CD_FONTE_MD5"), catalogo.CD_FONTE_MD5);
    t.setValue(QStringLiteral("DS_FONTE_EXT"), catalogo.DS_FONTE_EXT);
    // When the post fails, the row is cancelled to take the dataset out of edit or append before
    // the reason is recorded.
    if (!t.post()) {
        const QString motivo = t.lastError();
        t.cancel();
        return ignora(motivo);
    }
    // The list stays sorted and free of duplicates, and an empty CNPJ is never listed. Inserting a
    // CNPJ shifts the indexes, which is why the rebuild reselects by the stored text and not by
    // index.
    if (!catalogo.CNPJ.isEmpty() && !m_cnpjs.contains(catalogo.CNPJ)) {
        m_cnpjs.append(catalogo.CNPJ);
        m_cnpjs.sort();
    }
    return true;
}

// Order of the rebuild: clear the page state and the filter, create the dataset on the first run
// only, read the new or changed copies with the grid detached, index by generation date, then
// reselect and filter the stored CNPJ.
void TListaMidias::DescompactaArquivosZib() {
    DataSet& t = lista(m_ctx);
    m_gruposVisiveis = false;
    m_textoLocal = QStringLiteral("Local de origem dos arquivos gerados: ") + m_ctx.DirZIB;
    m_midiaSelecionada.clear();
    // The line above the pages names a media file on this page, never the declarant of another one.
    DefineCaptionDeclaranteSelecionado(m_ctx, false);
    m_ignorados.clear();
    m_naoAvisados.clear();
    // The filter goes off before the loop, so the lookup by file name and the final reselection
    // start from the whole list.
    btExibirTodosClick();
    m_ctx.usuario().progress(0, 0);

    // Only the first rebuild creates and empties the dataset and the CNPJ list. Later rebuilds
    // keep every row and CNPJ already read.
    if (!m_criada) {
        m_cnpjs.clear();
        m_cnpjSelecionado = -1;
        if (!t.isActive())
            t.createDataSet();
        t.emptyDataSet();
        m_criada = true;
    }

    QStringList arquivos;
    ListarArquivos(m_ctx.DirZIB + QStringLiteral("/KVT*.zib"), false, arquivos);
    // With no copies the page only shows the notice: the groups stay hidden and the progress has
    // already been reset.
    if (arquivos.isEmpty()) {
        m_textoLocal = QStringLiteral("Não há mídias geradas nem transmitidas até o momento");
        Q_EMIT changed();
        return;
    }

    m_tituloStatus = QStringLiteral("Status dos envios: preparando...");
    Q_EMIT changed();
    pMsgPanel(m_ctx, QStringLiteral("Descompactando e importando dados das mídias geradas. Aguarde..."));
    // The grid gets the list back once, rebuilt, rather than once for every row posted.
    t.disableControls();
    for (int i = 0; i < arquivos.size(); ++i) {
        const QString& zib = arquivos.at(i);
        m_ctx.usuario().progress(i + 1, int(arquivos.size()));
        pMsgPanel(m_ctx, QStringLiteral("Descompactando o arquivo ") + zib + QStringLiteral("..."));
        const bool existe =
            t.locate(QStringLiteral("NM_ARQUIVO"), QFileInfo(zib).fileName(), LocateOptions{true, false});
        if (existe) {
            const QDateTime naLista = t.value(QStringLiteral("DT_ARQUIVO")).toDateTime();
            // For example, a row filled from a copy whose last write is T holds T, and the copy is
            // skipped while it is unchanged. Once the copy is rewritten later than T, it is read
            // again into the same row.
            if (naLista.isValid() && naLista >= dataDaCopia(zib))
                continue;
        }
        leCopia(zib, existe);
    }
    // Copies skipped for reasons other than a read failure are told together in one warning.
    if (!m_naoAvisados.isEmpty())
        m_ctx.usuario().message(QStringLiteral("Mídias não incluídas na lista por não poderem ser lidas:\n\n") +
                                    m_naoAvisados.join(QStringLiteral("\n")),
                                UserPort::Icon::Warning);

    t.addIndex({QStringLiteral("INDEX1"), {QStringLiteral("DT_GERACAO_XML")}, true, {}, false});
    t.setIndexName(QStringLiteral("INDEX1"));
    t.first();
    t.enableControls();

    m_tituloStatus = QStringLiteral("Status dos envios:");
    const QString guardado = m_ctx.CONFIG ? m_ctx.CONFIG->readString(kSecao, kChaveCnpj) : QString();
    // indexOf gives -1 when the stored CNPJ is no longer listed, and max turns that into 0, the
    // first entry. With an empty list nothing is selected and no filter is set.
    m_cnpjSelecionado = m_cnpjs.isEmpty() ? -1 : std::max<int>(0, int(m_cnpjs.indexOf(guardado)));
    if (m_cnpjSelecionado >= 0)
        filtraPor(m_cnpjs.at(m_cnpjSelecionado));
    m_exibirTodosHabilitado = true;
    m_enviarHabilitado = RetornaTemArquivoParaEnvio();
    m_gruposVisiveis = true;
    m_ctx.usuario().progress(0, 0);
    pMsgPanel(m_ctx, QString());
    Q_EMIT changed();
}

// An out-of-range index changes nothing. A failure to store the choice is reported, but the filter
// has already been applied.
void TListaMidias::ListaFiltroCNPJClick(int indice) {
    if (indice < 0 || indice >= m_cnpjs.size())
        return;
    m_cnpjSelecionado = indice;
    filtraPor(m_cnpjs.at(indice));
    if (m_ctx.CONFIG && !m_ctx.CONFIG->writeString(kSecao, kChaveCnpj, m_cnpjs.at(indice)))
        m_ctx.usuario().message(QStringLiteral("Erro 13 - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\nProvável "
                                               "restrição de privilégios de gravação na pasta da aplicação."),
                                UserPort::Icon::Error);
    atualizaEnviar();
}

// Guarded because the rebuild calls this before the dataset has been created on its first run.
void TListaMidias::btExibirTodosClick() {
    if (lista(m_ctx).isActive()) {
        lista(m_ctx).setFiltered(false);
        lista(m_ctx).setFilter({});
    }
    m_exibirTodosHabilitado = false;
    Q_EMIT changed();
}

// Refusals are checked in order: empty list, test-mode file ("_H_" in the name), then a file that
// has a receipt date. The last two apply only to marking, so unmarking is always allowed. The
// selected file name is updated even when the mark is refused.
bool TListaMidias::MarcaParaEnvio(bool marcar) {
    DataSet& t = lista(m_ctx);
    if (!t.isActive() || t.isEmpty()) {
        m_ctx.usuario().message(QStringLiteral("Não há arquivos gerados até o momento!"));
        return false;
    }
    const QString nome = t.text(QStringLiteral("NM_ARQUIVO"));
    m_midiaSelecionada = nome;
    if (marcar && nome.contains(QLatin1String("_H_"), Qt::CaseInsensitive)) {
        m_ctx.usuario().message(QStringLiteral(
            "O arquivo selecionado foi gerado no modo <H>omologação cuja transmissão não é permitida aqui.\n\nPara "
            "gerar mídia transmissível deve-se alternar para o modo <P>rodução e reprocessar as informações visando "
            "a geração de uma nova mídia.\n\nDados em Homologação podem ser aproveitados em modo Produção mediante a "
            "renomeação interativa do arquivo-fonte onde a posição <H> pode ser substituída por <P>.\n\nApós isso, "
            "retornar à guia <Declarantes>, selecionar a linha correspondente ao Declarante gerador deste arquivo e "
            "alterar a opção da caixa \"Modo\" para <P>rodução.\n\nReprocessar a importação na condição de "
            "<Produção> assumindo-se que o conteúdo do arquivo tenham sido previamente conferido com vistas a "
            "atender a esse novo modo."));
        Q_EMIT changed();
        return false;
    }
    if (marcar && !t.isNull(QStringLiteral("DT_PROTOCOLO"))) {
        m_ctx.usuario().message(
            QStringLiteral("Arquivo transmitido!\n\nProtocolo: ") + t.text(QStringLiteral("NR_PROTOCOLO")) +
            QStringLiteral("\n") + QStringLiteral("Data: ") +
            t.value(QStringLiteral("DT_PROTOCOLO")).toDateTime().toString(QStringLiteral("dd/MM/yyyy")) +
            QStringLiteral("\n") + QStringLiteral("Hora: ") + t.text(QStringLiteral("HR_PROTOCOLO")) +
            QStringLiteral("\n\n") +
            QStringLiteral("Para substituir informações já enviadas à KRV-QZ, retornar ao modo de preparação de dados "
                           "e realizar uma nova importaçao ou fazer as alterações porventura necessárias e gerar uma "
                           "nova mídia para envio.") +
            QStringLiteral("\n\n") +
            QStringLiteral("Para visualizar os dados dar um duplo-clique em uma coluna diferente de <Enviar>"));
        Q_EMIT changed();
        return false;
    }
    // If the edit fails the mark stays as it was, but the send button is still recomputed.
    if (t.edit()) {
        t.setValue(QStringLiteral("FL_ENVIAR"), marcar ? QStringLiteral("S") : QString());
        t.post();
    }
    atualizaEnviar();
    return true;
}

// A click in any other column only selects the file.
void TListaMidias::GradeMidiasCellClick(const QString& coluna) {
    DataSet& t = lista(m_ctx);
    if (coluna.compare(QLatin1String("FL_ENVIAR"), Qt::CaseInsensitive) != 0) {
        m_midiaSelecionada = t.isActive() ? t.text(QStringLiteral("NM_ARQUIVO")) : QString();
        Q_EMIT changed();
        return;
    }
    // Toggles the mark: a row holding "S", in either case, is unmarked and any other row is
    // marked.
    const bool marcado =
        t.isActive() && t.text(QStringLiteral("FL_ENVIAR")).compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
    MarcaParaEnvio(!marcado);
}

// Scans by row position with valueAt rather than moving the cursor, so the grid's current row does
// not change.
bool TListaMidias::RetornaTemArquivoParaEnvio() const {
    const DataSet& t = m_ctx.dm->cdsArquivosTransmissiveis;
    if (!t.isActive())
        return false;
    const int campo = t.fieldIndex(QStringLiteral("FL_ENVIAR"));
    for (int linha = 0; linha < t.recordCount(); ++linha)
        if (t.valueAt(linha, campo).toString().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Decompresses the current row for viewing. A large copy takes the text-file path: it asks first,
// leaves the row's mark alone and does not set `*transmitido`.
bool TListaMidias::GradeMidiasDblClick(QString* arquivoVisualizacao, bool* transmitido, bool* arquivoTexto) {
    DataSet& t = lista(m_ctx);
    if (arquivoTexto)
        *arquivoTexto = false;
    if (!t.isActive() || t.isEmpty())
        return false;
    const QString copia = m_ctx.DirZIB + QLatin1Char('/') + t.text(QStringLiteral("NM_ARQUIVO"));
    if (!QFileInfo::exists(copia)) {
        m_ctx.usuario().message(QStringLiteral("Arquivo não localizado!"));
        return false;
    }
    if (t.value(QStringLiteral("TM_ARQUIVO")).toLongLong() > kLimiteVisualizacao) {
        if (!m_ctx.usuario().question(
                QStringLiteral("Arquivo grande para ser carregado e visualizado aqui!\n\nO conteúdo "
                               "xml pode ser visualizado em modo texto diretamente em uma janela do "
                               "sistema operacional.\n\nGostaria executar esse procedimento agora?"),
                QStringLiteral("Visualização de arquivo em modo texto")))
            return false;
        pMsgPanel(m_ctx, QStringLiteral("Descomprimindo o arquivo..."));
        const QString texto = m_ctx.DirCorrente + QStringLiteral("Tempo.txt");
        QString erro;
        const bool ok = Descomprimir(copia, texto, &erro, m_ctx.LimiteMidia);
        pMsgPanel(m_ctx, QString());
        if (!ok) {
            m_ctx.usuario().message(QStringLiteral("Erro ao descompactar o arquivo!"), UserPort::Icon::Error);
            return false;
        }
        if (arquivoVisualizacao)
            *arquivoVisualizacao = texto;
        if (arquivoTexto)
            *arquivoTexto = true;
        return true;
    }
    const QString visualizacao = m_ctx.DirCorrente + QStringLiteral("TempoImpress.xml");
    if (!Descomprimir(copia, visualizacao, nullptr, m_ctx.LimiteMidia)) {
        m_ctx.usuario().message(QStringLiteral("Erro ao descompactar o arquivo!"), UserPort::Icon::Error);
        return false;
    }
    // After a successful decompression for the viewer, the row loses its send mark, so opening a
    // file takes it out of the files to send.
    if (t.edit()) {
        t.setValue(QStringLiteral("FL_ENVIAR"), QString());
        t.post();
    }
    if (arquivoVisualizacao)
        *arquivoVisualizacao = visualizacao;
    // Read from the FL_TRANSMITIDO text that leCopia wrote ("Sim" or "Não").
    if (transmitido)
        *transmitido = t.text(QStringLiteral("FL_TRANSMITIDO")).compare(QLatin1String("Sim"), Qt::CaseInsensitive) == 0;
    atualizaEnviar();
    return true;
}
