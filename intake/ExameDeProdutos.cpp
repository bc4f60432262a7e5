#include "ExameDeProdutos.h"

#include "Context.h"
#include "ExpatParser.h"
#include "XmlEscape.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uGravaValorCampo.h"
#include "uValidaCamposTag.h"

#include <expat.h>

namespace {

using Filho = ElementoXml;

} // namespace

TagsDeProdutoXml::TagsDeProdutoXml(const DataSet& dados) {
    for (int i = 0; i < dados.fieldCount(); ++i)
        m_campos << dados.field(i).name;
}

const ElementoXml& TagsDeProdutoXml::filho(const char* nome, size_t posicao) {
    if (posicao < m_porPosicao.size() && std::strcmp(m_porPosicao[posicao].first.constData(), nome) == 0)
        return m_porPosicao[posicao].second;
    auto it = m_porNome.constFind(QByteArray::fromRawData(nome, qsizetype(std::strlen(nome))));
    if (it == m_porNome.constEnd()) {
        ElementoXml f;
        f.nome = QString::fromUtf8(nome);
        f.campo = f.nome.toUpper();
        // DataSet::fieldIndex over the copied names.
        for (int i = 0; i < m_campos.size() && f.indice < 0; ++i)
            if (m_campos.at(i).compare(f.campo, Qt::CaseInsensitive) == 0)
                f.indice = i;
        it = m_porNome.insert(QByteArray(nome), f);
    }
    if (posicao >= m_porPosicao.size())
        m_porPosicao.resize(posicao + 1);
    m_porPosicao[posicao] = {it.key(), *it};
    return m_porPosicao[posicao].second;
}

namespace {

// The checks and values of a product that is no duplicate, into a new record of `dados`: the segment check, then
// each value through GravaValorCampo, then the row's digest; the record is posted when `posta`, and otherwise left
// in the table's edit buffer. Reads the context only, so that a worker may run it over a table of its own.
DestinoProduto validaProduto(const Context& ctx, Run& run, DataSet& dados, const ProdutoXml& p, int numero,
                             int indiceMd5, const QString& md5, bool emLotes, bool posta) {
    TProcesso& processo = run.Processo;
    const Filho* codigo = nullptr;
    const Filho* descricao = nullptr;
    bool segmentoErrado = false;
    for (const Filho& f : p.filhos) {
        if (f.indice < 0)
            continue;
        const QString& campo = f.campo;
        if (campo == QLatin1String("VA_AC") && ctx.SegmentoSelecionado.CdCodigo == QLatin1String("P1")) {
            ComandaProcesso(cpErro, processo,
                            QStringLiteral("O conjunto de tags do elemento <produto> do xml, contendo estrutura de "
                                           "Veículos Automotores, é incompatível com o segmento selecionado ") +
                                ctx.SegmentoSelecionado.DsDescricao);
            segmentoErrado = true;
        } else if (campo == QLatin1String("CPROD")) {
            codigo = &f;
        } else if (campo == QLatin1String("XPROD")) {
            descricao = &f;
        }
    }
    if (segmentoErrado)
        return DestinoProduto::Pulado;

    // The batch reader labels its items wider, without fill or closing bar. Made only for an error line.
    const auto rotulo = [&]() {
        const QString codigoEDescricao = (codigo ? codigo->texto.trimmed() : QString()) + " - " +
                                         (descricao ? descricao->texto.trimmed() : QString());
        return emLotes ? QStringLiteral("Item   ") + QString::number(numero).rightJustified(6, ' ') +
                             QStringLiteral(" Cod.Prod. ") + codigoEDescricao
                       : QStringLiteral("Item   ") + QString::number(numero).rightJustified(4, ' ') +
                             QStringLiteral(" Cod.Prod. ") + PadLeft(codigoEDescricao, 80, '.') + " | ";
    };
    const RotuloItem sItem(rotulo);
    run.VeiculoAutoMotor = ctx.SegmentoSelecionado.CdCodigoAplicado == QLatin1String("P2");
    processo.patamar = processo.erros;

    if (!dados.insert())
        return DestinoProduto::Pare;
    bool limite = false;
    for (const Filho& f : p.filhos) {
        QString valor = f.texto.trimmed();
        if (f.indice >= 0)
            GravaValorCampo(ctx, run, dados, f.indice, f.campo, valor, sItem);
        if (processo.erros >= LimiteInconsistencias) {
            // The batch reader says why it stopped, as an error line of its own.
            if (emLotes)
                ComandaProcesso(cpErro, processo,
                                QStringLiteral("Processamento cancelado após alcançar o limite de ") +
                                    QString::number(LimiteInconsistencias) + QStringLiteral(" inconsistências."));
            else
                ComandaProcesso(cpCancela, processo);
            limite = true;
            break;
        }
    }
    if (indiceMd5 >= 0)
        dados.setValue(indiceMd5, md5);
    else
        dados.setValue(QStringLiteral("CD_MD5"), md5);
    if (!posta)
        return limite ? DestinoProduto::Pare : DestinoProduto::Gravado;
    const bool gravado = dados.post();
    run.VeiculoAutoMotor = false;
    if (!gravado) {
        dados.cancel();
        return DestinoProduto::Pare;
    }
    return limite ? DestinoProduto::Pare : DestinoProduto::Gravado;
}

// The tag check of the first product and the duplicate check; true when the product is a duplicate (reported).
// Otherwise its key is kept, so that a later product of the same text is one.
bool duplicado(Context& ctx, TProcesso& processo, const ProdutoXml& p, int numero, GravacaoProdutosXml& gravacao) {
    processo.patamar = processo.erros;
    if (numero == 1) {
        QStringList tags;
        for (const Filho& f : p.filhos)
            tags << f.nome;
        Valida_CamposTag_X_Estrutura(ctx, 1, p.nome, tags, processo);
    }

    // Duplicates are the same exact text: two products that differ only in an accent are two products.
    GravacaoProdutosXml::Chave chave;
    if (p.digerido)
        std::memcpy(chave.sha1, p.sha1, sizeof chave.sha1);
    else
        gravacao.digestos.sha1(p.forma, chave.sha1);
    if (gravacao.vistos.contains(chave)) {
        QString linha = QStringLiteral("Item ") + PadR(QString::number(numero), 6) + " - | ";
        // A "|" or a line break inside a value would split the record of the duplicates file.
        for (const Filho& f : p.filhos) {
            QString valor = f.texto.trimmed();
            for (QChar& c : valor)
                if (c == u'|' || c == u'\r' || c == u'\n')
                    c = u' ';
            linha += valor + "|";
        }
        ComandaProcesso(cpDuplicado, processo, linha);
        return true;
    }
    gravacao.vistos.insert(chave);
    processo.patamar = processo.erros;
    return false;
}

} // namespace

DestinoProduto GravaProdutoXml(Context& ctx, Run& run, const ProdutoXml& p, int numero, GravacaoProdutosXml& gravacao,
                               bool emLotes) {
    if (duplicado(ctx, run.Processo, p, numero, gravacao))
        return DestinoProduto::Pulado;
    const QString md5 = p.digerido ? p.md5 : gravacao.digestos.md5TextoUtf8(p.forma);
    return validaProduto(ctx, run, ctx.dm->cdsDados, p, numero, gravacao.indiceMd5, md5, emLotes, true);
}

namespace {

// Levels as in the document: the wrapper of the stretch stands for the list (2), its products are 3.
void XMLCALL produtosInicio(void* dados, const XML_Char* nome, const XML_Char** atributos) {
    auto* l = ExpatParser::context<LeituraDeProdutos>(dados);
    ++l->nivel;
    if (l->nivel < 3)
        return;
    if (l->nivel == 3) {
        LoteDeProdutos& lote = *l->lote;
        if (lote.usados == lote.produtos.size())
            lote.produtos.emplace_back();
        l->produto = &lote.produtos[lote.usados++];
        ProdutoXml& p = *l->produto;
        if (l->nomeDoProduto.isNull() || std::strcmp(l->nomeDoProduto.constData(), nome) != 0) {
            l->nomeDoProduto = QByteArray(nome);
            l->nomeDoProdutoTexto = QString::fromUtf8(nome);
        }
        // Compared by content: a batch moves between workers, and taking another worker's copy of a name would have
        // two threads count references to one text at every product.
        if (p.nome != l->nomeDoProdutoTexto)
            p.nome = l->nomeDoProdutoTexto;
        p.forma.truncate(0); // its storage kept for the next product
        l->filhos = 0;
        p.digerido = false;
    } else if (l->nivel == 4) {
        // A batch's product keeps the children of the product it held before, which are mostly the same tags: a
        // child is replaced only when its tag differs, sparing a copy of the tag's texts for every child. Compared by
        // content, as the product's name is.
        ProdutoXml& p = *l->produto;
        const ElementoXml& tag = l->tags.filho(nome, l->filhos);
        if (p.filhos.capacity() == 0)
            p.filhos.reserve(l->tags.quantos()); // the children of a product before it: no room grown to waste
        if (l->filhos == p.filhos.size())
            p.filhos.push_back(tag);
        else if (p.filhos[l->filhos].nome != tag.nome)
            p.filhos[l->filhos] = tag;
        ++l->filhos;
        l->texto.truncate(0);
    }
    ExpatAppendStartTag(l->produto->forma, nome, atributos);
}

void XMLCALL produtosFim(void* dados, const XML_Char* nome) {
    auto* l = ExpatParser::context<LeituraDeProdutos>(dados);
    const int nivel = l->nivel--;
    if (nivel < 3)
        return;
    ProdutoXml& p = *l->produto;
    XmlEscape::appendVerbatim(p.forma, "</");
    XmlEscape::appendVerbatim(p.forma, nome);
    XmlEscape::appendVerbatim(p.forma, ">");
    if (nivel == 4)
        p.filhos[l->filhos - 1].texto = QString::fromUtf8(l->texto);
    else if (nivel == 3 && p.filhos.size() > l->filhos)
        p.filhos.resize(l->filhos);
}

void XMLCALL produtosTexto(void* dados, const XML_Char* s, int n) {
    auto* l = ExpatParser::context<LeituraDeProdutos>(dados);
    if (l->nivel < 4)
        return;
    XmlEscape::appendVerbatim(l->texto, QByteArrayView(s, n));
    XmlEscape::appendDigestForm(l->produto->forma, QByteArrayView(s, n));
}

} // namespace

void LeituraDeProdutos::comeca(ExpatParser& parser, LoteDeProdutos* destino, int nivelInicial) {
    analisador = &parser;
    lote = destino;
    nivel = nivelInicial;
    XML_SetElementHandler(parser.parser(), produtosInicio, produtosFim);
    XML_SetCharacterDataHandler(parser.parser(), produtosTexto);
}

ExaminadorDeProdutos::ExaminadorDeProdutos(const QList<FieldDef>& campos, int separadorDecimais)
    : m_run(std::make_unique<Run>(m_processo)) {
    for (const FieldDef& campo : campos)
        m_rascunho.addField(campo);
    m_rascunho.createDataSet();
    m_run->SeparadorDecimais = separadorDecimais;
}

ExaminadorDeProdutos::~ExaminadorDeProdutos() {
    m_processo.retidos = nullptr;
}

void ExaminadorDeProdutos::digere(LoteDeProdutos& lote) {
    for (size_t k = 0; k < lote.usados; ++k)
        digere(lote.produtos[k]);
}

void ExaminadorDeProdutos::digere(ProdutoXml& p) {
    m_digestos.sha1(p.forma, p.sha1);
    p.md5 = m_digestos.md5TextoUtf8(p.forma);
    p.digerido = true;
}

void ExaminadorDeProdutos::examina(const Context& ctx, LoteDeProdutos& lote, int primeiro, int indiceMd5,
                                   bool emLotes) {
    if (lote.exames.size() < lote.usados)
        lote.exames.resize(lote.usados);
    for (size_t k = 0; k < lote.usados; ++k) {
        ProdutoXml& p = lote.produtos[k];
        ExameDeProduto& exame = lote.exames[k];
        if (!p.digerido)
            digere(p);
        exame.comandos.clear();
        m_processo.retidos = &exame.comandos;
        m_processo.erros = 0;
        m_run->VeiculoAutoMotor = false;
        const int numero = primeiro + int(k);
        exame.destino = validaProduto(ctx, *m_run, m_rascunho, p, numero, indiceMd5, p.md5, emLotes, false);
        exame.erros = m_processo.erros;
        // The row is laid out here, off the run's thread, which then only takes it.
        exame.registro = m_rascunho.state() == DataSet::State::Insert ? m_rascunho.takeRecord() : StoredRecord();
        // Texts repeated from the product before share its storage already here, so that storing the record finds
        // them shared instead of comparing them on the run's thread.
        if (k > 0)
            exame.registro.shareTexts(lote.exames[k - 1].registro);
    }
}

DestinoProduto GravaProdutoExaminado(Context& ctx, Run& run, const ProdutoXml& p, ExameDeProduto& exame, int numero,
                                     GravacaoProdutosXml& gravacao, bool emLotes) {
    TProcesso& processo = run.Processo;
    DataSet& dados = ctx.dm->cdsDados;
    // The first product's tag check and a product that may reach the limit are left to the single pass.
    if (numero == 1 || processo.erros + exame.erros >= LimiteInconsistencias || dados.afterInsert)
        return GravaProdutoXml(ctx, run, p, numero, gravacao, emLotes);
    if (duplicado(ctx, processo, p, numero, gravacao))
        return DestinoProduto::Pulado;
    const auto daAsLinhas = [&] {
        for (const auto& [comando, texto] : exame.comandos)
            ComandaProcesso(comando, processo, texto);
    };
    if (exame.destino == DestinoProduto::Pulado) { // the wrong segment
        daAsLinhas();
        return DestinoProduto::Pulado;
    }
    run.VeiculoAutoMotor = ctx.SegmentoSelecionado.CdCodigoAplicado == QLatin1String("P2");
    if (!dados.insertRecord(std::move(exame.registro)))
        return DestinoProduto::Pare;
    daAsLinhas();
    const bool gravado = dados.post();
    run.VeiculoAutoMotor = false;
    if (!gravado) {
        dados.cancel();
        return DestinoProduto::Pare;
    }
    return DestinoProduto::Gravado;
}
