#include "uImportaXml.h"

#include "DataSet.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uValidaCamposTag.h"
#include "uValidacoes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <vector>

QString ErroParse;

namespace {

struct Filho {
    QString nome;
    QString texto;
};

// What the first reading learns about the document's top level.
struct Estrutura {
    bool cabecalhoComFilhos = false;
    QString verificador;
    QHash<QString, QList<Filho>> grupos; // first element of each accepted declarant-group name: its children
    QHash<QString, int> listas;          // first element of each accepted product-list name: its child count
};

QString mensagemDoctype() {
    return QStringLiteral("O arquivo-fonte contém uma declaração DOCTYPE e foi recusado: definições de tipo de "
                          "documento e entidades externas não são aceitas.");
}

QString semQuebras(QString texto) {
    texto.remove('\r');
    texto.remove('\n');
    return texto;
}

QString erroDoLeitor(const QXmlStreamReader& xml) {
    return semQuebras(xml.errorString()) +
           QStringLiteral(" (linha %1, coluna %2)").arg(xml.lineNumber()).arg(xml.columnNumber());
}

// The file's text: the encoding its declaration or byte-order mark names when that is UTF-8 or UTF-16, otherwise
// Windows-1252 (the code page source files are written in).
QString textoDoArquivo(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(QStringDecoder::Utf16);
        return decoder.decode(bytes);
    }
    static const QRegularExpression declaracao(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QRegularExpressionMatch m = declaracao.match(QString::fromLatin1(bytes.left(200)));
    if (m.hasMatch() && m.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes);
    return fromWindows1252(bytes);
}

void escapa(QString& saida, QStringView texto) {
    for (const QChar c : texto) {
        switch (c.unicode()) {
        case '&':
            saida += QLatin1String("&amp;");
            break;
        case '<':
            saida += QLatin1String("&lt;");
            break;
        case '>':
            saida += QLatin1String("&gt;");
            break;
        case '"':
            saida += QLatin1String("&quot;");
            break;
        default:
            saida += c;
        }
    }
}

void abreTag(QString& saida, const QXmlStreamReader& xml) {
    saida += '<';
    saida += xml.qualifiedName();
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        saida += ' ';
        saida += a.qualifiedName();
        saida += QLatin1String("=\"");
        escapa(saida, a.value());
        saida += '"';
    }
    saida += '>';
}

// Reads the current element through to its end: its text (nested elements' texts included) and, into `forma`, its
// text form.
QString leElemento(QXmlStreamReader& xml, QString& forma) {
    abreTag(forma, xml);
    QString texto;
    int nivel = 1;
    while (nivel > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++nivel;
            abreTag(forma, xml);
            break;
        case QXmlStreamReader::EndElement:
            --nivel;
            forma += QLatin1String("</");
            forma += xml.qualifiedName();
            forma += '>';
            break;
        case QXmlStreamReader::Characters:
            texto += xml.text();
            escapa(forma, xml.text());
            break;
        default:
            break;
        }
    }
    return texto;
}

// First reading: refuses a DTD, checks that the whole document is well-formed, and keeps the header flag, the
// candidate declarant groups and the sizes of the candidate product lists.
bool leEstrutura(const QString& texto, const QStringList& nomesGrupo, const QStringList& nomesLista, Estrutura& e,
                 QString& erro) {
    QXmlStreamReader xml(texto);
    int nivel = 0;
    QString listaAtual;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            erro = mensagemDoctype();
            return false;
        }
        if (token == QXmlStreamReader::EndElement) {
            --nivel;
            if (nivel == 1)
                listaAtual.clear();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++nivel;
        if (nivel == 3 && !listaAtual.isEmpty()) {
            ++e.listas[listaAtual];
            xml.skipCurrentElement();
            --nivel;
            continue;
        }
        if (nivel != 2)
            continue;
        const QString nome = xml.name().toString();
        if (nome == QLatin1String("cabecalho")) {
            int sub = 0;
            while (!xml.atEnd()) {
                const auto t = xml.readNext();
                if (t == QXmlStreamReader::StartElement) {
                    ++sub;
                    e.cabecalhoComFilhos = true;
                    if (sub == 1 && xml.name() == QLatin1String("verificador_integridade") && e.verificador.isEmpty()) {
                        e.verificador = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                        --sub;
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    if (sub == 0)
                        break;
                    --sub;
                } else if (t == QXmlStreamReader::DTD) {
                    break;
                }
            }
            --nivel;
        } else if (nomesGrupo.contains(nome) && !e.grupos.contains(nome)) {
            QList<Filho>& filhos = e.grupos[nome];
            while (xml.readNextStartElement()) {
                Filho f;
                f.nome = xml.name().toString();
                f.texto = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                filhos << f;
            }
            --nivel;
        } else if (nomesLista.contains(nome) && !e.listas.contains(nome)) {
            e.listas[nome] = 0;
            listaAtual = nome;
        } else {
            xml.skipCurrentElement();
            --nivel;
        }
    }
    if (xml.hasError()) {
        erro = erroDoLeitor(xml);
        return false;
    }
    return true;
}

struct RegistroDeclarante {
    QString cnpj;
    QString iest;
    QString nome;
};

// The declarant checks of the file's group against the register row; error lines through the report.
void validaDeclarante(const QList<Filho>& grupo, const QStringList& nomesNome, const RegistroDeclarante& cadastro) {
    auto erro = [](const QString& texto) { ComandaProcesso(cpErro, ProcessoFonte, texto); };
    auto textoDe = [&](const QString& nome) -> const Filho* {
        for (const Filho& f : grupo)
            if (f.nome == nome)
                return &f;
        return nullptr;
    };
    // An alphanumeric CNPJ keeps its letters: digits and upper-case letters, zero-filled in front to 14.
    const Filho* cnpjArq = textoDe(QStringLiteral("CNPJ"));
    const QString cnpj = PadRight(RetornaSomenteDigitosELetras(cnpjArq ? cnpjArq->texto : QString(), 0), 14, '0');
    const Filho* iestArq = textoDe(QStringLiteral("IEST"));
    const QString iest = RetornaSomenteDigitos(iestArq ? iestArq->texto : QString());
    QString nome;
    bool achouNome = false;
    for (const QString& n : nomesNome) {
        const Filho* f = textoDe(n);
        if (f && !f->texto.trimmed().isEmpty()) {
            nome = f->texto.trimmed();
            achouNome = true;
            break;
        }
    }

    if (!achouNome) {
        erro(QStringLiteral("Tag identificadora do nome do declarante não encontrada ou grafada fora do padrão "
                            "esperado (xNome ou razaoSocial)"));
    } else if (cadastro.cnpj == cadastro.iest) {
        erro(QStringLiteral("CNPJ e IE-ST são iguais!"));
    } else if (cadastro.cnpj != cnpj) {
        erro(QStringLiteral("CNPJ do declarante indicado no cadastro (") + cadastro.cnpj +
             QStringLiteral(") é diferente do CNPJ informado em dados do declarante no arquivo-fonte xml (") + cnpj +
             ")!");
    }
    if (!iest.isEmpty()) {
        if (iest == QString(13, iest[0])) {
            erro(QStringLiteral("IE-ST do declarante indicada como replicação do dígito \"") + iest[0] + "\" (" + iest +
                 ")");
        } else if (!Empty(cadastro.iest) && cadastro.iest != iest) {
            erro(QStringLiteral("IE-ST do declarante informada no cadastro (") + cadastro.iest +
                 QStringLiteral(") é diferente da IE-ST informada em dados do declarante no arquivo-fonte xml (") +
                 iest + ")!");
        } else if (!ChecaInscQZ(iest)) {
            erro(QStringLiteral("IE-ST do declarante informada na Tag <dadosDeclarante> (") + iest +
                 QStringLiteral(") inválida quanto ao cálculo do DV!"));
        }
    }
    if (achouNome && cadastro.nome.toUpper() != nome.toUpper())
        erro(QStringLiteral("Nome do Declarante indicado no cadastro (") + cadastro.nome +
             QStringLiteral(") é diferente do informado em dados do declarante no arquivo-fonte xml (") + nome + ")!");
}

// Closing of every run that got past the loading: the error count into the register row, the table ready to
// browse.
void fechamento() {
    DataSet& cad = dm->cdsDeclarantes;
    if (cad.isActive() && cad.currentRow() >= 0 && cad.state() == DataSet::State::Browse && cad.edit()) {
        cad.setValue(QStringLiteral("QT_ERROS"), qint64(ProcessoFonte.erros));
        if (!cad.post())
            cad.cancel();
    }
    DataSet& dados = dm->cdsDados;
    if (dados.state() == DataSet::State::Insert || dados.state() == DataSet::State::Edit)
        dados.cancel();
    dados.enableControls();
    if (dados.hasIndex(QStringLiteral("indexChave")))
        dados.setIndexName(QStringLiteral("indexChave"));
    dados.first();
    userPort().progress(0, 0);
}

} // namespace

bool ImportaTabelasDoXml(const QString& ArquivoFonte) {
    const qint64 tamanho = xFileSize(ArquivoFonte);
    if (tamanho <= 0)
        return false;

    userPort().status(QStringLiteral("Carregando arquivo ") + ArquivoFonte + "...");
    QString texto;
    {
        QFile arquivo(ArquivoFonte);
        if (!arquivo.open(QIODevice::ReadOnly)) {
            ErroParse = semQuebras(arquivo.errorString());
            userPort().status({});
            userPort().message(ErroParse, UserPort::Icon::Error);
            return false;
        }
        texto = textoDoArquivo(arquivo.readAll());
    }

    const QStringList nomesGrupo = NomesPossiveis(nodeTagDadosDeclarantePossiveis);
    const QStringList nomesNome = NomesPossiveis(nodeTagNomesDeclarantePossiveis);
    const QStringList nomesLista = NomesPossiveis(nodeTagListaProdutosPossiveis);
    Estrutura estrutura;
    QString erro;
    if (!leEstrutura(texto, nomesGrupo, nomesLista, estrutura, erro)) {
        ErroParse = erro;
        userPort().status({});
        userPort().message(erro, UserPort::Icon::Error);
        return false;
    }
    if (estrutura.cabecalhoComFilhos && !estrutura.verificador.isEmpty()) {
        userPort().message(
            QStringLiteral("O arquivo selecionado não corresponde a um tipo de fonte para importação de dados gerados "
                           "sob as orientações do Manual mas sim a um arquivo de mídia gerado para o propósito de "
                           "transmissão que provavelmente fora movido inadvertidamente para a pasta "
                           "<..\\\\Arquivos_Importacao>.\n\nAo prosseguir a aplicação importará eventuais dados já "
                           "salvos por ocasião da última importação."),
            UserPort::Icon::Warning);
        return false;
    }
    userPort().status({});

    // Preparation.
    ConsiderarProcedimentoDados = false;
    RetornaParametrosCadastro(ParametrosCadastro);
    GeraNomesDestinoXml(ArquivoDeOrigemDosDadosSelecionado);
    DataSet& dados = dm->cdsDados;
    dados.disableControls();
    const DataSet& cad = dm->cdsDeclarantes;
    const RegistroDeclarante cadastro{cad.text(QStringLiteral("CNPJ")), cad.text(QStringLiteral("IEST")),
                                      cad.text(QStringLiteral("XNOME"))};

    // Declarant group and product list: the first accepted name whose element has children.
    const QList<Filho>* grupo = nullptr;
    for (const QString& n : nomesGrupo) {
        const auto it = estrutura.grupos.constFind(n);
        if (it != estrutura.grupos.constEnd() && !it->isEmpty()) {
            grupo = &*it;
            break;
        }
    }
    QString nomeLista;
    int totalProdutos = 0;
    for (const QString& n : nomesLista) {
        if (estrutura.listas.value(n) > 0) {
            nomeLista = n;
            totalProdutos = estrutura.listas.value(n);
            break;
        }
    }
    if (!grupo) {
        userPort().message(QStringLiteral("Elemento <dadosDeclarante> não localizado no xml-fonte ou grafado em "
                                          "desacordo com o padrão esperado: <dadosDeclarante>"),
                           UserPort::Icon::Warning);
        fechamento();
        return false;
    }
    if (grupo->size() < 3) {
        QString informado;
        for (const Filho& f : *grupo)
            informado += "<" + f.nome + ">" + " - " + f.texto + "\n";
        userPort().message(QStringLiteral("Esperada uma quantidade mínima de 3 elementos para o grupo de tags "
                                          "\"nomeDeclarante\" como identificadores dos campos:\n<CNPJ>\n<IEST> "
                                          "(inscrição ST QZ)\n<xNome> ou <razaoSocial>\n\n\n\nInformado:\n") +
                               informado,
                           UserPort::Icon::Warning);
        fechamento();
        return false;
    }
    if (nomeLista.isEmpty()) {
        userPort().message(
            QStringLiteral("Elemento <listaProdutos> não encontrado ou não contém dados!\n\nO grupo de elementos "
                           "denominado <listaProdutos> é esperado no contexto do arquivo xml. Certifique-se de tê-lo "
                           "criado, se sua grafia corresponde a indicada como <listaProdutos> e se o mesmo contém a "
                           "lista de \"tags\" pertinentes aos itens dos produtos denominada de <produto>.\n\nClique "
                           "botão direito sobre o icone da seta azul mostrada acima e selecione a opção \"2 - Exemplo "
                           "de arquivo-fonte para o formato selecionado\"."),
            UserPort::Icon::Warning);
        if (JanelaDeclarantes.mostraListaDeclarantes)
            JanelaDeclarantes.mostraListaDeclarantes();
        fechamento();
        return false;
    }
    validaDeclarante(*grupo, nomesNome, cadastro);
    if (ProcessoFonte.erros > 0) {
        fechamento();
        return false;
    }

    // Product loop, second reading of the same text.
    dados.emptyDataSet();
    userPort().status(QStringLiteral("Importando dados de ") + DirImportacao + "/" +
                      ArquivoDeOrigemDosDadosSelecionado + "...");
    userPort().progress(0, totalProdutos);
    QSet<QByteArray> vistos;
    vistos.reserve(totalProdutos);
    QString ultimoRotulo;
    bool cancelado = false;

    QXmlStreamReader xml(texto);
    xml.readNextStartElement(); // the root
    bool naLista = false;
    while (!naLista && xml.readNextStartElement()) {
        if (xml.name() == nomeLista)
            naLista = true;
        else
            xml.skipCurrentElement();
    }
    int numero = 0;
    std::vector<Filho> filhos;
    QString forma;
    while (naLista && !cancelado && xml.readNextStartElement()) {
        ++numero;
        // One product: its children's names and texts, and its text form for the digest.
        const QString nomeProduto = xml.name().toString();
        forma.clear();
        abreTag(forma, xml);
        filhos.clear();
        while (xml.readNextStartElement()) {
            Filho f;
            f.nome = xml.name().toString();
            f.texto = leElemento(xml, forma);
            filhos.push_back(std::move(f));
        }
        forma += QLatin1String("</");
        forma += nomeProduto;
        forma += '>';

        userPort().progress(numero, totalProdutos);
        if (InterrompeSePedido(ProcessoFonte)) {
            cancelado = true;
            break;
        }
        ProcessoFonte.patamar = ProcessoFonte.erros;
        if (numero == 1) {
            QStringList tags;
            for (const Filho& f : filhos)
                tags << f.nome;
            Valida_CamposTag_X_Estrutura(1, nomeProduto, tags, ProcessoFonte);
        }

        // Duplicates are the same exact text: two products that differ only in an accent are two products.
        const QByteArray chave = QCryptographicHash::hash(forma.toUtf8(), QCryptographicHash::Sha1);
        if (vistos.contains(chave)) {
            QString linha = QStringLiteral("Item ") + PadR(QString::number(numero), 6) + " - | ";
            for (const Filho& f : filhos)
                linha += f.texto.trimmed() + "|";
            ultimoRotulo = linha;
            ComandaProcesso(cpDuplicado, ProcessoFonte, linha);
            continue;
        }
        vistos.insert(chave);
        ProcessoFonte.patamar = ProcessoFonte.erros;

        const Filho* codigo = nullptr;
        const Filho* descricao = nullptr;
        bool segmentoErrado = false;
        for (const Filho& f : filhos) {
            const QString campo = f.nome.toUpper();
            if (!dados.hasField(campo))
                continue;
            if (campo == QLatin1String("VA_AC") && SegmentoSelecionado.CdCodigo == QLatin1String("P1")) {
                ComandaProcesso(cpErro, ProcessoFonte,
                                QStringLiteral("O conjunto de tags do elemento <produto> do xml, contendo estrutura de "
                                               "Veículos Automotores, é incompatível com o segmento selecionado ") +
                                    SegmentoSelecionado.DsDescricao);
                segmentoErrado = true;
            } else if (campo == QLatin1String("CPROD")) {
                codigo = &f;
            } else if (campo == QLatin1String("XPROD")) {
                descricao = &f;
            }
        }
        if (segmentoErrado)
            continue;

        const QString sItem = QStringLiteral("Item   ") + QString::number(numero).rightJustified(4, ' ') +
                              QStringLiteral(" Cod.Prod. ") +
                              PadLeft((codigo ? codigo->texto.trimmed() : QString()) + " - " +
                                          (descricao ? descricao->texto.trimmed() : QString()),
                                      80, '.') +
                              " | ";
        ultimoRotulo = sItem;
        VeiculoAutoMotor = SegmentoSelecionado.CdCodigoAplicado == QLatin1String("P2");
        ProcessoFonte.patamar = ProcessoFonte.erros;

        if (!dados.insert())
            break;
        bool limite = false;
        for (const Filho& f : filhos) {
            QString valor = f.texto.trimmed();
            GravaValorCampo(dados, f.nome.toUpper(), valor, sItem, VeiculoAutoMotor);
            if (ProcessoFonte.erros >= LimiteInconsistencias) {
                ComandaProcesso(cpCancela, ProcessoFonte);
                limite = true;
                break;
            }
        }
        dados.setValue(QStringLiteral("CD_MD5"), GeraMD5Texto(forma));
        const bool gravado = dados.post();
        VeiculoAutoMotor = false;
        if (!gravado) {
            dados.cancel();
            break;
        }
        if (limite)
            break;
    }
    if (xml.hasError() && !cancelado)
        ErroParse = erroDoLeitor(xml);

    fechamento();
    return ProcessoFonte.erros == 0 && !cancelado && !ProcessoFonte.interrompido;
}
