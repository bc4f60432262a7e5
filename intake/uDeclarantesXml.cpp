/*
 * Reads declarant data out of XML source files for two uses. ValidaDeclarante checks one text's
 * declarant group against the current record of the declarant table. CadastraDeclarantesDeXml
 * registers or updates one declarant per chosen file and moves that file into the import folder.
 * Both walk the XML with the same helpers over QXmlStreamReader: proximo turns any DOCTYPE into a
 * reader error, and each helper consumes the current element through its end tag, so the calls
 * chain from child to child.
 */
#include "uDeclarantesXml.h"

#include "Context.h"
#include "DataSet.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uValidacoes.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QXmlStreamReader>

namespace {

using Elementos = QList<QPair<QString, QString>>; // child elements: name and text (nested texts included)

QString mensagemDoctype() {
    return QStringLiteral("O arquivo contém uma declaração DOCTYPE e foi recusado: definições de tipo de documento e "
                          "entidades externas não são aceitas.");
}

// Reads the next token, refusing a DTD as an error of the reader.
QXmlStreamReader::TokenType proximo(QXmlStreamReader& xml) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::DTD)
        xml.raiseError(mensagemDoctype());
    return token;
}

// Stops on the next start tag (true) or on the end tag of the element being read (false). Repeated
// calls therefore visit the current element's children in order, provided each child is consumed
// before the next call.
bool proximoInicio(QXmlStreamReader& xml) {
    while (!xml.atEnd()) {
        const auto token = proximo(xml);
        if (token == QXmlStreamReader::StartElement)
            return true;
        if (token == QXmlStreamReader::EndElement)
            return false;
    }
    return false;
}

// Joins all character data down to the matching end tag, so <a>x<b>y</b>z</a> gives "xyz". A
// reader error ends the loop, since atEnd is then true.
QString textoDoElemento(QXmlStreamReader& xml) {
    QString texto;
    int nivel = 1;
    while (nivel > 0 && !xml.atEnd()) {
        switch (proximo(xml)) {
        case QXmlStreamReader::StartElement:
            ++nivel;
            break;
        case QXmlStreamReader::EndElement:
            --nivel;
            break;
        case QXmlStreamReader::Characters:
            texto += xml.text();
            break;
        default:
            break;
        }
    }
    return texto;
}

void pulaElemento(QXmlStreamReader& xml) {
    int nivel = 1;
    while (nivel > 0 && !xml.atEnd()) {
        const auto token = proximo(xml);
        if (token == QXmlStreamReader::StartElement)
            ++nivel;
        else if (token == QXmlStreamReader::EndElement)
            --nivel;
    }
}

// Returns after consuming the parent's end tag, because proximoInicio returns false there.
Elementos leFilhos(QXmlStreamReader& xml) {
    Elementos filhos;
    while (proximoInicio(xml)) {
        const QString nome = xml.name().toString();
        filhos << qMakePair(nome, textoDoElemento(xml));
    }
    return filhos;
}

QString erroDoLeitor(const QXmlStreamReader& xml) {
    QString texto = xml.errorString();
    // Line breaks are removed so that the message and its position fit on one line.
    texto.remove('\r');
    texto.remove('\n');
    return texto + QStringLiteral(" (linha %1, coluna %2)").arg(xml.lineNumber()).arg(xml.columnNumber());
}

bool repetido(const QString& texto, int tamanho) {
    // True when the text has exactly `tamanho` characters, all equal to the first; fourteen "1"s
    // with 14 gives true. The size test comes first, so an empty text never reaches at(0).
    return texto.size() == tamanho && texto == QString(tamanho, texto.at(0));
}

// What the bulk registration reads of one source file: the children of the first declarant group (of each accepted
// name) that has children, and for the first product list that has children, the name of its first product's first
// child.
struct LeituraFonte {
    QHash<QString, Elementos> grupos;
    QHash<QString, QString> primeiroElemento; // product-list name -> first child of its first product ("" none)
};

bool leFonte(const QString& caminho, const QStringList& nomesGrupo, const QStringList& nomesLista, LeituraFonte& l,
             QString& erro) {
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        erro = arquivo.errorString();
        return false;
    }
    QXmlStreamReader xml(&arquivo);
    // Only the root's direct children are examined; deeper elements are skipped whole by
    // pulaElemento.
    if (proximoInicio(xml)) { // the root
        while (proximoInicio(xml)) {
            const QString nome = xml.name().toString();
            if (nomesGrupo.contains(nome) && !l.grupos.contains(nome)) {
                const Elementos filhos = leFilhos(xml);
                // An empty group is not stored, so a later group of the same name can still supply
                // the children.
                if (!filhos.isEmpty())
                    l.grupos.insert(nome, filhos);
            } else if (nomesLista.contains(nome) && !l.primeiroElemento.contains(nome)) {
                // A list with no product stores nothing, and its end tag is consumed here. When
                // the product has no child, the inner proximoInicio consumes the product's end tag
                // and the stored name is "".
                if (proximoInicio(xml)) { // the first product
                    QString primeiro;
                    if (proximoInicio(xml)) { // its first child
                        primeiro = xml.name().toString();
                        pulaElemento(xml); // the child
                        pulaElemento(xml); // the rest of the product
                    }
                    l.primeiroElemento.insert(nome, primeiro);
                    pulaElemento(xml); // the rest of the list
                }
            } else {
                pulaElemento(xml);
            }
        }
    }
    // Drains the rest of the document, so a DOCTYPE or malformed text after the needed parts is
    // still reported.
    while (!xml.atEnd())
        proximo(xml);
    if (xml.hasError()) {
        erro = erroDoLeitor(xml);
        return false;
    }
    return true;
}

} // namespace

QString CnpjDoXml(const QString& texto) {
    return PadRight(RetornaSomenteDigitosELetras(texto, 0), 14, '0');
}

QString IestDoXml(const QString& texto) {
    // Only digits count. A value with none gives an empty IEST, which both callers treat as no
    // IEST.
    const QString digitos = RetornaSomenteDigitos(texto);
    return digitos.isEmpty() ? QString() : PadRight(digitos, 13, '0');
}

QStringList ValidaDeclarante(const Context& ctx, const QString& TextoNodoDecla) {
    // The comparisons use whichever record of the declarant table is current at the call.
    const DataSet& cad = ctx.dm->cdsDeclarantes;
    const QString cnpjCadastro = cad.text(QStringLiteral("CNPJ"));
    const QString iestCadastro = cad.text(QStringLiteral("IEST"));
    const QString nomeCadastro = cad.text(QStringLiteral("XNOME"));
    QStringList achados;

    QXmlStreamReader xml(TextoNodoDecla);
    Elementos grupo;
    if (proximoInicio(xml)) {
        while (proximoInicio(xml)) {
            // Uses the first dadosDeclarante among the root's children that has at least one
            // child; the root's own name is not checked.
            if (xml.name() == QLatin1String("dadosDeclarante") && grupo.isEmpty())
                grupo = leFilhos(xml);
            else
                pulaElemento(xml);
        }
    }
    while (!xml.atEnd())
        proximo(xml);
    if (xml.hasError()) {
        achados << erroDoLeitor(xml);
    } else if (grupo.isEmpty()) {
        achados << QStringLiteral("Elemento <dadosDeclarante> não localizado no xml-fonte ou grafia diferente do "
                                  "esperado (<dadosDeclarante>...</dadosDeclarante>");
    } else {
        TDeclaranteXml d;
        for (const auto& [nome, texto] : std::as_const(grupo)) {
            // Tag names are matched in upper case, with razaoSocial standing for XNOME. A tag that
            // names no field of the table is a finding, and a later tag overrides an earlier one
            // of the same kind.
            QString campo = nome.toUpper();
            if (campo == QLatin1String("RAZAOSOCIAL"))
                campo = QStringLiteral("XNOME");
            if (!cad.hasField(campo))
                achados << QStringLiteral("Tag ") + nome +
                               QStringLiteral(" não contida na lista de Tags válidas para o elemento "
                                              "<dadosDeclarante>: (CNPJ/IEST/xNome)");
            else if (campo == QLatin1String("CNPJ"))
                d.cnpj = CnpjDoXml(texto);
            else if (campo == QLatin1String("IEST"))
                d.iest = IestDoXml(texto);
            else if (campo == QLatin1String("XNOME"))
                d.nome = texto.trimmed();
        }
        // The content checks run only when every tag was accepted. CNPJ and IEST each yield at
        // most one finding, while the name is compared exactly after trimming.
        if (achados.isEmpty()) {
            if (!d.cnpj.isEmpty() && repetido(d.cnpj, 14))
                achados << QStringLiteral("CNPJ do declarante (") + d.cnpj +
                               QStringLiteral(") com replicação do dígito ") + d.cnpj.at(0);
            else if (!TestaCgc(d.cnpj))
                achados << QStringLiteral("CNPJ do Declarante (") + d.cnpj + QStringLiteral(") inválido!");
            else if (d.cnpj != cnpjCadastro)
                achados << QStringLiteral("CNPJ do Declarante (") + d.cnpj +
                               QStringLiteral(") no arquivo-fonte é diferente do informado no cadastro do "
                                              "Declarante! (") +
                               cnpjCadastro + ")";
            // An IEST that is absent or has no digits is not checked.
            if (!d.iest.isEmpty()) {
                if (repetido(d.iest, 13))
                    achados << QStringLiteral("IEST do declarante (") + d.iest +
                                   QStringLiteral(") indicada com replicação do dígito ") + d.iest.at(0);
                else if (!ChecaInscQZ(d.iest))
                    achados << QStringLiteral("IEST (inscrição ST qorzana)  (") + d.iest +
                                   QStringLiteral(") do Declarante inválida!");
                else if (d.iest != iestCadastro)
                    achados << QStringLiteral("IEST do Declarante  (") + d.iest +
                                   QStringLiteral(") no arquivo-fonte é diferente da informada no cadastro do "
                                                  "Declarante (") +
                                   iestCadastro + ") !";
            }
            if (d.nome != nomeCadastro)
                achados << QStringLiteral("Nome empresarial no arquivo-fonte: <") + d.nome +
                               QStringLiteral("> é diferente do informado no cadastro do Declarante: <") +
                               nomeCadastro + ">!";
        }
    }
    return achados;
}

QString PastaInicialCadastroXml(const Context& ctx) {
    const QString pasta =
        ctx.CONFIG ? ctx.CONFIG->readString(QStringLiteral("PARAMETROS"), QStringLiteral("UltimaPasta")) : QString();
    // Falls back to the import folder when there is no configuration or stored folder, or when the
    // stored path is no longer a folder.
    return pasta.isEmpty() || !QFileInfo(pasta).isDir() ? ctx.DirImportacao : pasta;
}

int CadastraDeclarantesDeXml(Context& ctx, const QStringList& arquivos) {
    // Without the catalog no file could show its declarant group: say so rather than blame the first file.
    QString erroCatalogo;
    if (!arquivos.isEmpty() && !CarregaListasDeNomes(ctx, &erroCatalogo)) {
        ctx.usuario().message(erroCatalogo, UserPort::Icon::Error);
        return 0;
    }
    // The accepted group and list names, tried in this order when a file holds more than one of
    // them.
    const QStringList nomesGrupo = NomesPossiveis(ctx.nodeTagDadosDeclarantePossiveis);
    const QStringList nomesLista = NomesPossiveis(ctx.nodeTagListaProdutosPossiveis);
    DataSet& cad = ctx.dm->cdsDeclarantes;
    // The register's form and list follow the table once, when every file has been taken in.
    const ControlsBlocker cadastroDesligado(cad);
    int cadastrados = 0;
    QString ultimaPasta;
    // An Esc pressed while the files were chosen does not call the registration off.
    ctx.usuario().beginTask();
    for (const QString& caminho : arquivos) {
        // Checked before each file, so a cancel leaves the files already registered as they are.
        if (ConfirmaCancelamento(ctx))
            break;
        const QFileInfo info(caminho);
        // Recorded before the file is filtered, so the folder of the last listed file is saved
        // even when that file is skipped.
        ultimaPasta = info.absolutePath();
        // Files whose names start with "_" are the ones set aside as invalid below, so a later run
        // passes over them.
        if (info.suffix().toLower() != QLatin1String("xml") || info.fileName().startsWith('_'))
            continue;
        ctx.usuario().status(QStringLiteral("Processando renomeação do arquivo ") + caminho + " - " +
                             FormatoBR::formatNumber(double(info.size()), QStringLiteral("#,#00")) +
                             QStringLiteral(" bytes ..."));

        LeituraFonte leitura;
        QString erro;
        if (!leFonte(caminho, nomesGrupo, nomesLista, leitura, erro)) {
            ctx.usuario().message(info.fileName() + ":\n\n" + erro, UserPort::Icon::Error);
            // An unreadable or malformed file ends the whole run, not just this file; the
            // declarants registered so far stay.
            break;
        }
        const Elementos* grupo = nullptr;
        for (const QString& n : nomesGrupo)
            if (leitura.grupos.contains(n)) {
                grupo = &*leitura.grupos.constFind(n);
                break;
            }
        if (!grupo) {
            // The run ends here; say which file ended it rather than stop in silence.
            ctx.usuario().message(QStringLiteral("O arquivo ") + caminho +
                                      QStringLiteral(" não contém o grupo de dados do declarante (<dadosDeclarante>) "
                                                     "com seus elementos.\n\nO cadastramento foi interrompido neste "
                                                     "arquivo."),
                                  UserPort::Icon::Warning);
            break;
        }
        // A group with a single element is reported, and the file is skipped without stopping the
        // run.
        if (grupo->size() == 1) {
            ctx.usuario().message(QStringLiteral("Tab \"dadosDeclarante\" não disponivel!\n\nVerificar se há erro na "
                                                 "grafia."),
                                  UserPort::Icon::Warning);
            continue;
        }
        QString primeiro;
        bool temLista = false;
        for (const QString& n : nomesLista)
            if (leitura.primeiroElemento.contains(n)) {
                primeiro = leitura.primeiroElemento.value(n);
                temLista = true;
                break;
            }
        if (!temLista) {
            ctx.usuario().message(QStringLiteral("O arquivo ") + caminho +
                                      QStringLiteral(" não contém a lista de produtos (<listaProdutos>) com seus "
                                                     "itens.\n\nO cadastramento foi interrompido neste arquivo."),
                                  UserPort::Icon::Warning);
            break;
        }
        // The segment is P2 when the first product's first child is va_ac in any letter case. It
        // is P1 otherwise, including when the product has no child.
        const bool p2 = primeiro.toLower() == QLatin1String("va_ac");
        const QString codigo = p2 ? QStringLiteral("P2") : QStringLiteral("P1");
        const QString descricao = p2 ? QStringLiteral("P2 Atribuição genérica - TESTES P2")
                                     : QStringLiteral("P1 Atribuição genérica - TESTES P1");

        TDeclaranteXml d;
        QString xNome, razaoSocial;
        d.cnpj = CnpjDoXml(QString());
        // Here tag names must match exactly. xNome and razaoSocial are joined, so a group holding
        // both puts the two texts in one name.
        for (const auto& [nome, texto] : *grupo) {
            if (nome == QLatin1String("CNPJ"))
                d.cnpj = CnpjDoXml(texto);
            else if (nome == QLatin1String("IEST"))
                d.iest = IestDoXml(texto);
            else if (nome == QLatin1String("xNome"))
                xNome = texto;
            else if (nome == QLatin1String("razaoSocial"))
                razaoSocial = texto;
        }
        d.nome = (xNome + razaoSocial).trimmed();
        // A repeated-digit CNPJ or IEST skips the file quietly and leaves it in place. An empty
        // name or an invalid CNPJ or IEST renames the file with a leading "_".
        if (repetido(d.cnpj, 14) || (!d.iest.isEmpty() && repetido(d.iest, 13)))
            continue;
        if (d.nome.isEmpty() || !TestaCgc(d.cnpj) || (!d.iest.isEmpty() && !ChecaInscQZ(d.iest))) {
            QFile::rename(caminho, info.absolutePath() + "/_" + info.fileName());
            continue;
        }

        // The name is KVT_H_ + the segment code + "_" + the CNPJ + ".xml", inside the import
        // folder.
        const QString alvo = ctx.DirImportacao + QStringLiteral("/KVT_H_") + codigo + "_" + d.cnpj + ".xml";
        bool gravado = false;
        // An existing declarant only has its three segment fields changed; its name and IEST stay
        // as registered.
        if (cad.locate(QStringLiteral("CNPJ"), d.cnpj, LocateOptions{true, false})) {
            if (cad.edit()) {
                cad.setValue(QStringLiteral("CD_SEGMENTO"), codigo);
                cad.setValue(QStringLiteral("CD_SEGMENTO_APLICADO"), codigo);
                cad.setValue(QStringLiteral("DS_SEGMENTO"), descricao);
                gravado = cad.post();
            }
        } else if (cad.append()) {
            // The new ID is one above the largest ID kept in the context, which is raised before
            // the row is posted.
            ++ctx.MaiorIdDeclarantes;
            cad.setValue(QStringLiteral("ID"), ctx.MaiorIdDeclarantes);
            cad.setValue(QStringLiteral("CNPJ"), d.cnpj);
            cad.setValue(QStringLiteral("IEST"), d.iest);
            cad.setValue(QStringLiteral("XNOME"), d.nome);
            cad.setValue(QStringLiteral("CD_SEGMENTO"), codigo);
            cad.setValue(QStringLiteral("CD_SEGMENTO_APLICADO"), codigo);
            cad.setValue(QStringLiteral("DS_SEGMENTO"), descricao);
            gravado = cad.post();
        }
        // A row that cannot be edited, appended or posted is cancelled, and its file is left where
        // it is.
        if (!gravado) {
            cad.cancel();
            continue;
        }
        ++cadastrados;
        // The chosen file goes only when its bytes are safe in the import folder: copied now, or already there.
        bool copiado = false;
        bool mesmoConteudo = false;
        if (!QFile::exists(alvo)) {
            copiado = QFile::copy(caminho, alvo);
        } else {
            QFile a(caminho), b(alvo);
            mesmoConteudo = a.size() == b.size() && a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
                            a.readAll() == b.readAll();
        }
        // The source is removed only when its folder path does not contain the import folder's
        // path. A file chosen from the import folder or below it therefore stays, including when
        // it is the target itself.
        if ((copiado || mesmoConteudo) &&
            !info.absolutePath().contains(QFileInfo(ctx.DirImportacao).absoluteFilePath()))
            QFile::remove(caminho);
    }
    // With no files `ultimaPasta` stays empty, which PastaInicialCadastroXml treats as no stored
    // folder.
    if (ctx.CONFIG)
        ctx.CONFIG->writeString(QStringLiteral("PARAMETROS"), QStringLiteral("UltimaPasta"), ultimaPasta);
    // The declarant list is regenerated even when nothing was registered.
    GeraListaDeclarantes(ctx);
    ctx.usuario().status(QStringLiteral("Concluído"));
    return cadastrados;
}
