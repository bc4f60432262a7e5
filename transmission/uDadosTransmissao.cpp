#include "uDadosTransmissao.h"

#include "Context.h"
#include "ForaDaJanela.h"
#include "DataSet.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlEscape.h"
#include "uDataModulo.h"
#include "uEnvioPLXKRV.h"
#include "uFuncoes.h"
#include "uHash.h"
#include "uImportacao.h"
#include "uMensagens.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uTabelasXml.h"

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace {

const QString kFim = QStringLiteral("\r\n");

QString elemento(const QString& nome, const QString& valor) {
    const QString tag = nome.toLower();
    return QLatin1Char('<') + tag + QLatin1Char('>') + XmlEscape::escaped(valor) + QStringLiteral("</") + tag +
           QLatin1Char('>');
}

QString linha(const QString& tag, const QString& valor) {
    return QLatin1Char('<') + tag + QLatin1Char('>') + XmlEscape::escaped(valor) + QStringLiteral("</") + tag +
           QLatin1Char('>');
}

} // namespace

namespace {

// A stored value as the file writes it, by its field's type; `escrito` false for a type the file leaves out.
QString valorTransmissao(FieldType tipo, const QVariant& v, bool* escrito) {
    if (escrito)
        *escrito = true;
    switch (tipo) {
    case FieldType::String:
        return v.toString();
    case FieldType::Float:
        return FormatoBR::formatNumber(v.isNull() ? 0.0 : v.toDouble(), QStringLiteral("0.00###"));
    case FieldType::Integer: {
        const qint64 n = v.isNull() ? 0 : v.toLongLong();
        return n < 0 ? QLatin1Char('-') + QString::number(-n).rightJustified(4, QLatin1Char('0'))
                     : QString::number(n).rightJustified(4, QLatin1Char('0'));
    }
    case FieldType::Date:
        return v.isNull() ? QStringLiteral("30/12/1899") : v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case FieldType::DateTime:
        return v.isNull() ? QStringLiteral("30/12/1899 00:00:00")
                          : v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    default:
        if (escrito)
            *escrito = false;
        return QString();
    }
}

} // namespace

QString ValorCampoTransmissao(const DataSet& dados, int campo, bool* escrito) {
    return valorTransmissao(dados.field(campo).type, dados.value(campo), escrito);
}

bool OrdemDaMidiaPronta(const DataSet& dados, const QString& CampoIndex) {
    const QString chave = QStringLiteral("indexChave");
    if (!dados.isActive() || CampoIndex.isEmpty() || dados.indexes().size() != 1 || dados.indexName() != chave)
        return false;
    // The names the command and the body add on the way: were CampoIndex one of them, the body would keep that index.
    for (const QString& nome : {chave, QStringLiteral("indexCodProd"), QStringLiteral("indexProduto")})
        if (CampoIndex.compare(nome, Qt::CaseInsensitive) == 0)
            return false;
    const IndexDef& atual = dados.indexes().constFirst();
    if (atual.name != chave || atual.descending || !atual.descendingFields.isEmpty() || atual.caseInsensitive)
        return false;
    QStringList campos;
    for (const QString& parte : CampoIndex.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!parte.trimmed().isEmpty())
            campos << parte.trimmed();
    return atual.fields == campos;
}

bool GeraDadosParaTransmissao(const Context& ctx, Run& run, DataSet& dados, QString& corpo, QString* erro) {
    QByteArray bytes;
    if (!GeraDadosParaTransmissao1252(ctx, run, dados, bytes, erro))
        return false;
    corpo = fromWindows1252(bytes);
    return true;
}

namespace {

// The table in the media's order: "indexChave" on CampoIndex, unless an index of that name exists or the table is
// already in that order.
void ordenaParaMidia(DataSet& dados, const QString& CampoIndex) {
    if (CampoIndex.isEmpty() || dados.hasIndex(CampoIndex) || OrdemDaMidiaPronta(dados, CampoIndex))
        return;
    // Leaving the old order keeps the current row in place, which costs a sort when the old order was never
    // built; the first product becomes current below in any case, so only an edit still pending needs it.
    if (dados.state() != DataSet::State::Browse)
        dados.setIndexName(QString());
    dados.clearIndexes();
    dados.addIndex(
        {QStringLiteral("indexChave"), CampoIndex.split(QLatin1Char(';'), Qt::SkipEmptyParts), false, {}, false});
    dados.setIndexName(QStringLiteral("indexChave"));
}

// The declarant block: the environment and every filled field of the register's current row but QT_ERROS.
QString blocoDeclarante(const Context& ctx) {
    QString texto = QStringLiteral("    <dadosDeclarante>") + kFim;
    if (RedeKRV(ctx))
        texto += QStringLiteral("<ambiente>TESTE KRV - SEM VALOR LEGAL</ambiente>") + kFim;
    else if (ctx.ModoOperacional == 0)
        texto += QStringLiteral("<ambiente>HOMOLOGACAO - SEM VALOR LEGAL</ambiente>") + kFim;
    else if (ctx.ModoOperacional == 1)
        texto += QStringLiteral("<ambiente>MODO PRODUCAO</ambiente>") + kFim;
    const DataSet& declarantes = ctx.dm->cdsDeclarantes;
    for (int i = 0; declarantes.isActive() && i < declarantes.fieldCount(); ++i) {
        const FieldDef& f = declarantes.field(i);
        if (f.name.compare(QLatin1String("QT_ERROS"), Qt::CaseInsensitive) == 0)
            continue;
        if (declarantes.text(f.name).trimmed().isEmpty())
            continue;
        bool escrito = false;
        const QString valor = ValorCampoTransmissao(declarantes, i, &escrito);
        if (escrito)
            texto += elemento(f.name, valor) + kFim;
    }
    texto += QStringLiteral("</dadosDeclarante>") + kFim;
    return texto;
}

// The general parameters, in two pieces around the source's MD5 line, which is known only later.
struct ParametrosGerais {
    QString antesDoMd5; // the declarant block and the parameters before the MD5 line
    QString depoisDoMd5;
};

ParametrosGerais parametrosGerais(const Context& ctx, const DataSet& dados, const QString& fonte) {
    ParametrosGerais p;
    const DataSet& declarantes = ctx.dm->cdsDeclarantes;
    const QString dsSegmento = declarantes.isActive() ? declarantes.text(QStringLiteral("DS_SEGMENTO")) : QString();
    const QString recuo = QStringLiteral("      ");
    const QString sufixo = QFileInfo(fonte).suffix();
    const QDateTime agora = DataHoraInternet(ctx);
    QString geracao = agora.date().toString(QStringLiteral("dd/MM/yyyy"));
    if (agora.time() != QTime(0, 0))
        geracao += QLatin1Char(' ') + agora.time().toString(QStringLiteral("HH:mm:ss"));
    QString& texto = p.antesDoMd5;
    texto = blocoDeclarante(ctx);
    texto += QStringLiteral("    <parametrosGerais>") + kFim;
    texto += recuo + linha(QStringLiteral("versaoDados"), VersaoAtual()) + kFim;
    texto += recuo + linha(QStringLiteral("nomeEnvio"), QFileInfo(ctx.Parametros.Arquivo_Xml).fileName()) + kFim;
    texto += recuo + linha(QStringLiteral("dsFonteExt"), sufixo.isEmpty() ? QString() : '.' + sufixo.toLower()) + kFim;
    QString& resto = p.depoisDoMd5;
    resto +=
        recuo +
        linha(QStringLiteral("dtFonteCriacao"), DataDeCriacao(fonte).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))) +
        kFim;
    resto += recuo +
             linha(QStringLiteral("dtFonteModificacao"),
                   DataDoArquivo(fonte).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))) +
             kFim;
    resto += recuo +
             linha(QStringLiteral("qtFonteTamanho"),
                   FormatoBR::formatNumber(double(std::max<qint64>(0, xFileSize(fonte))), QStringLiteral("#,##0")) +
                       QStringLiteral(" bytes")) +
             kFim;
    resto +=
        recuo +
        linha(QStringLiteral("ds_segmento"), dsSegmento.isEmpty() ? ctx.SegmentoSelecionado.DsDescricao : dsSegmento) +
        kFim;
    resto += recuo + linha(QStringLiteral("cd_segmento"), dsSegmento.left(2)) + kFim;
    resto += recuo + linha(QStringLiteral("cd_segmento_aplicado"), ctx.SegmentoSelecionado.CdCodigoAplicado) + kFim;
    resto += recuo + linha(QStringLiteral("quantidadeProdutos"), QString::number(dados.recordCount())) + kFim;
    resto += recuo + linha(QStringLiteral("colunasTabela"), RetornaColunas(dados, 1, QStringLiteral("|"))) + kFim;
    resto += recuo + linha(QStringLiteral("dataGeracaoXml"), geracao) + kFim;
    resto += QStringLiteral("    </parametrosGerais>") + kFim;
    return p;
}

// A column the product list writes: its field, its type, and its tags made once.
struct Coluna {
    int campo;
    FieldType tipo;
    QByteArray abre;
    QByteArray fecha;
};

QList<Coluna> colunasDaLista(const DataSet& dados) {
    QList<Coluna> colunas;
    for (int i = 0; i < dados.fieldCount(); ++i) {
        const FieldDef& f = dados.field(i);
        if (f.name.compare(QLatin1String("cd_md5"), Qt::CaseInsensitive) == 0)
            continue;
        // The types the body writes (ValorCampoTransmissao); any other is left out of every product.
        if (f.type != FieldType::String && f.type != FieldType::Float && f.type != FieldType::Integer &&
            f.type != FieldType::Date && f.type != FieldType::DateTime)
            continue;
        const QByteArray nome = toWindows1252(f.name.toLower());
        colunas.append({i, f.type, '<' + nome + '>', "</" + nome + '>'});
    }
    return colunas;
}

// One product of the list from a row (a RowView, read in place, or the current record): a text column's value is
// its stored text itself.
template <typename Linha> void anexaProduto(QByteArray& saida, const Linha& linha, const QList<Coluna>& colunas) {
    saida += "  <produto>";
    for (const Coluna& c : colunas) {
        saida += c.abre;
        if (c.tipo == FieldType::String)
            XmlEscape::appendWindows1252(saida, linha.text(c.campo));
        else
            XmlEscape::appendWindows1252(saida, valorTransmissao(c.tipo, linha.value(c.campo), nullptr));
        saida += c.fecha;
    }
    saida += "  </produto>\r\n";
}

// The current record read through the edit buffer while a row is being edited, as value() does.
struct RegistroAtual {
    const DataSet& dados;
    QString text(int campo) const { return dados.value(campo).toString(); }
    QVariant value(int campo) const { return dados.value(campo); }
};

void anexaProdutoAtual(QByteArray& saida, const DataSet& dados, const QList<Coluna>& colunas) {
    anexaProduto(saida, RegistroAtual{dados}, colunas);
}

// Every row from the first as a product, one at a time, with progress; false when the user cancelled the run with
// Esc. For a table with a row being edited.
bool anexaProdutosEmOrdem(const Context& ctx, Run& run, DataSet& dados, const QList<Coluna>& colunas,
                          QByteArray& saida) {
    const int total = dados.recordCount();
    int feitos = 0;
    while (!dados.eof() && !run.Cancelado) {
        // Esc confirmed by the user stops the generation run here.
        if (InterrompeSePedido(run))
            break;
        ctx.usuario().progress(++feitos, total);
        anexaProdutoAtual(saida, dados, colunas);
        dados.next();
    }
    return !run.Cancelado;
}

// Every row as a product, in the table's order, with progress; false when the user cancelled the run with Esc.
// The rows are written in parts of consecutive rows on every core, each part into its own bytes, joined in order
// at the end; meanwhile this thread shows the progress and polls Esc, so the window stays alive. The event loop
// turns only while no part is being read, so nothing it runs changes a row under a reader.
// Each part is also checked to be well-formed XML content by the core that wrote it, while it is still in that
// core's cache: the file's own check then reads around the list instead of reading it whole on one core.
// `conferida` tells whether every part passed.
bool anexaProdutos(const Context& ctx, Run& run, DataSet& dados, QByteArray& saida, bool& conferida) {
    conferida = false;
    const QList<Coluna> colunas = colunasDaLista(dados);
    if (dados.state() != DataSet::State::Browse)
        return anexaProdutosEmOrdem(ctx, run, dados, colunas, saida);
    const int total = dados.recordCount(); // builds the table's order before any other thread reads it
    // Small parts: the event loop waits for the parts being read whenever it turns.
    constexpr int LinhasPorParte = 128;
    const int partes = (total + LinhasPorParte - 1) / LinhasPorParte;
    std::vector<QByteArray> pedacos(static_cast<size_t>(partes));
    std::atomic<int> proxima{0}, feitas{0}, malFormadas{0};
    std::atomic<bool> parar{false};
    std::shared_mutex tabela;
    // Set while this thread waits for the table: readers let it in before their next part. The lock itself favours
    // readers, and one that takes part after part would keep the event loop waiting until the whole list is written.
    std::atomic<bool> vez{false};
    const auto trabalha = [&] {
        for (;;) {
            const int k = proxima.fetch_add(1);
            if (k >= partes || parar.load())
                return;
            const int fim = qMin(total, (k + 1) * LinhasPorParte);
            QByteArray& pedaco = pedacos[size_t(k)];
            while (vez.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::shared_lock leitura(tabela);
            for (int linha = k * LinhasPorParte; linha < fim; ++linha) {
                anexaProduto(pedaco, dados.rowAt(linha), colunas);
                // Room for the rest of the part, judged by its first product.
                if (linha == k * LinhasPorParte)
                    pedaco.reserve(pedaco.size() * qsizetype(fim - linha) * 9 / 8 + 64);
            }
            // A part begins with blanks and ends with a line end, so parts side by side are content as each is.
            if (!XmlWellFormed::content(pedaco))
                malFormadas.fetch_add(1);
            feitas.fetch_add(fim - k * LinhasPorParte);
        }
    };
    // Esc confirmed by the user stops the generation run: it is polled before the parts start, every 10 ms while
    // they are written, and once more when they are all done.
    const auto paradaPedida = [&] {
        if (run.Cancelado || InterrompeSePedido(run))
            parar = true;
        return parar.load();
    };
    ctx.usuario().progress(0, total);
    if (paradaPedida())
        return false;
    // A worker's failure (a full memory) stops the others and is thrown on this thread once they are all joined.
    std::exception_ptr falhaDeTrabalhador;
    std::once_flag primeiraFalha;
    const auto protegido = [&](const auto& corpo) {
        return [&] {
            try {
                corpo();
            } catch (...) {
                std::call_once(primeiraFalha, [&] { falhaDeTrabalhador = std::current_exception(); });
                parar = true;
            }
        };
    };
    const int nucleos = int(qMax(1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> trabalhadores;
    for (int t = 0; t < qMin(nucleos, partes); ++t)
        trabalhadores.emplace_back(protegido(trabalha));
    for (;;) {
        const bool prontas = feitas.load() >= total; // taken before the poll, so that one poll follows the last part
        {
            vez = true;
            const std::unique_lock pausa(tabela);
            vez = false;
            if (paradaPedida())
                break;
            ctx.usuario().progress(feitas.load(), total);
            dados.recordCount(); // the table's order rebuilt here, should the event loop have changed the table
        }
        if (prontas)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    trabalhadores.clear(); // joins
    if (falhaDeTrabalhador)
        std::rethrow_exception(falhaDeTrabalhador);
    if (parar.load())
        return false;
    // The parts go to their places in the body on every core too: the fresh memory they fill is faulted in by all of
    // them at once. Room is left behind them for the closing lines of the body and of the file.
    std::vector<qsizetype> posicoes(static_cast<size_t>(partes) + 1, saida.size());
    for (int k = 0; k < partes; ++k)
        posicoes[size_t(k) + 1] = posicoes[size_t(k)] + pedacos[size_t(k)].size();
    saida.reserve(posicoes.back() + 256);
    saida.resize(posicoes.back());
    char* destino = saida.data();
    std::atomic<int> copia{0};
    const auto copiaPartes = [&] {
        for (int k = copia.fetch_add(1); k < partes; k = copia.fetch_add(1)) {
            std::memcpy(destino + posicoes[size_t(k)], pedacos[size_t(k)].constData(),
                        size_t(pedacos[size_t(k)].size()));
            pedacos[size_t(k)] = QByteArray();
        }
    };
    // Over a hundred megabytes: the window's thread waits for it in its event loop (nothing reads the table now).
    ForaDaJanela([&] {
        for (int t = 0; t < qMin(nucleos, partes); ++t)
            trabalhadores.emplace_back(protegido(copiaPartes));
        trabalhadores.clear(); // joins
        if (falhaDeTrabalhador)
            std::rethrow_exception(falhaDeTrabalhador);
    });
    conferida = malFormadas.load() == 0;
    return !run.Cancelado;
}

} // namespace

bool GeraDadosParaTransmissao1252(const Context& ctx, Run& run, DataSet& dados, QByteArray& corpo, QString* erro,
                                  XmlWellFormed::Trecho* conferido) {
    if (conferido)
        *conferido = {};
    if (!dados.isActive()) {
        if (erro)
            *erro = QStringLiteral("A tabela de preços não está aberta.");
        return false;
    }
    pMsgPanel(ctx, QStringLiteral("Classificando tabela. Aguarde..."));
    dados.disableControls();
    ordenaParaMidia(dados, ctx.CampoIndex);
    // A large table takes a while to sort: off the window's thread, which keeps turning its event loop.
    try {
        dados.buildView(ForaDaJanela);
    } catch (...) {
        dados.enableControls();
        if (erro)
            *erro = TextoDaFalha(std::current_exception());
        return false;
    }
    pMsgPanel(ctx, QStringLiteral("Gerando mídia para transmissão. Aguarde..."));
    const bool filtrada = dados.filtered();
    dados.setFiltered(false);
    dados.first();

    const QString fonte = ctx.ArquivoEPathDeOrigemDosDadosSelecionado;
    // The source's MD5 is a pass over the whole source file: it is taken on another core while the products are
    // written, and its line goes into its place when they are done.
    std::future<QString> md5Fonte = std::async(std::launch::async, [fonte] { return GeraMD5Arquivo(fonte); });
    const ParametrosGerais parametros = parametrosGerais(ctx, dados, fonte);

    ctx.usuario().progress(0, dados.recordCount());
    // The product list, the bulk of a large file, goes straight into Windows-1252 bytes: the tags of every field are
    // made once, text values are escaped into the buffers of the parts written side by side.
    // The general parameters before the source's MD5 go in front when it is known. Room for them is left at the
    // start now (an MD5 line is short and of fixed length), so that putting them there copies no product.
    // Beyond that, room for the transmission file's header, which GravaCabecalhoArquivoXML then writes in front of
    // the body without copying it.
    const qsizetype frente = toWindows1252(parametros.antesDoMd5).size() + 128 + 4096;
    QByteArray saida(frente, ' ');
    saida += toWindows1252(parametros.depoisDoMd5 + QStringLiteral("<listaProdutos>") + kFim);
    pMsgPanel(ctx, QStringLiteral("Gerando mídia para transmissão. Aguarde..."));
    const qsizetype inicioLista = saida.size();
    bool listaConferida = false;
    bool completa = false;
    QString falha;
    try {
        completa = anexaProdutos(ctx, run, dados, saida, listaConferida);
    } catch (...) {
        falha = TextoDaFalha(std::current_exception());
    }
    const qsizetype fimLista = saida.size();
    saida += "</listaProdutos>\r\n";

    pMsgPanel(ctx, QStringLiteral("Mídia gerada"));
    dados.enableControls();
    dados.setFiltered(filtrada);
    dados.first();
    ctx.usuario().progress(0, 0);
    if (!completa) {
        if (erro)
            *erro = falha.isEmpty() ? QStringLiteral("Geração da mídia cancelada pelo usuário.") : falha;
        return false;
    }
    // A large source may still be read for its MD5: waited for in the event loop.
    QString md5;
    if (!TentaForaDaJanela([&md5Fonte, &md5] { md5 = md5Fonte.get(); }, &falha)) {
        if (erro)
            *erro = falha;
        return false;
    }
    // The file is 8-bit text: what Windows-1252 cannot hold became "?" already here.
    const QByteArray cabeca = toWindows1252(parametros.antesDoMd5 + QStringLiteral("      ") +
                                            linha(QStringLiteral("cdFonteHashMD5"), md5) + kFim);
    if (cabeca.size() <= frente) {
        std::memcpy(saida.data() + (frente - cabeca.size()), cabeca.constData(), size_t(cabeca.size()));
        saida.remove(0, frente - cabeca.size()); // taken off the front, the bytes after it do not move
    } else {
        saida.remove(0, frente);
        saida.prepend(cabeca);
    }
    if (conferido && listaConferida) {
        const qsizetype desloca = cabeca.size() - frente;
        *conferido = {inicioLista + desloca, fimLista + desloca};
    }
    corpo = std::move(saida);
    return true;
}

QString RetornaDadosXML_DataSet(Context& ctx, Run& run, DataSet& dados) {
    return fromWindows1252(RetornaDadosXML_DataSet1252(ctx, run, dados));
}

QByteArray RetornaDadosXML_DataSet1252(Context& ctx, Run& run, DataSet& dados, XmlWellFormed::Trecho* conferido) {
    pMsgPanel(ctx, QStringLiteral("Gerando dados de cabeçaho e parâmetros gerais do estoque. Aguarde..."));
    dados.disableControls();
    // The body replaces every index when the table is already in its order; "indexProduto" would go with them.
    if (dados.isActive() && !dados.hasIndex(QStringLiteral("indexProduto")) &&
        !OrdemDaMidiaPronta(dados, ctx.CampoIndex)) {
        dados.addIndex({QStringLiteral("indexProduto"), {QStringLiteral("CPROD")}, false, {}, false});
    }
    ctx.ConsiderarProcedimentoDados = false;
    QByteArray corpo;
    const bool ok = GeraDadosParaTransmissao1252(ctx, run, dados, corpo, nullptr, conferido);
    dados.enableControls();
    if (!ok) {
        pMsgPanel(ctx, QStringLiteral("Operação não realizada!"));
        return QByteArray();
    }
    pMsgPanel(ctx, QStringLiteral("Preparando mídia para envio. Aguarde..."));
    pMsgPanel(ctx, QString());
    dados.first();
    return corpo;
}
