/*
 * Rebuilds rows of an open DataSet from a saved XML working table in one pass of QXmlStreamReader.
 * After the bounds check, each outermost `produto` element opens an appended row and its direct
 * children fill fields by name; its end tag decides whether the row is posted or cancelled. Counts
 * go to a local CargaXmlDados that is copied to `carga` only on success. Bookmarks of the posted
 * rows let a later parse error take them out again.
 */
#include "uCarregaXmlDados.h"

#include "DataSet.h"
#include "Windows1252.h"
#include "XmlLimits.h"
#include "uCarregaTexto.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace {

void define(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// True when every date of the current edit buffer lies within the period.
bool dentroDoPeriodo(const DataSet& dados, const QDate& inicio, const QDate& fim) {
    // Only Date and DateTime fields take part and null values are skipped, so a product with no
    // date always passes.
    for (int f = 0; f < dados.fieldCount(); ++f) {
        const QVariant v = dados.value(f);
        if (v.isNull())
            continue;
        QDate data;
        if (dados.field(f).type == FieldType::Date)
            data = v.toDate();
        else if (dados.field(f).type == FieldType::DateTime)
            data = v.toDateTime().date();
        else
            continue;
        if (data < inicio || data > fim)
            return false;
    }
    return true;
}

// The working table writes an empty date as the zero date; it reads back as an empty value.
bool dataVazia(const FieldDef& campo, const QString& valor) {
    // For example, "30/12/1899 00:00:00" in a DateTime field is not set at all.
    return (campo.type == FieldType::Date || campo.type == FieldType::DateTime) &&
           valor.trimmed().startsWith(QLatin1String("30/12/1899"));
}

} // namespace

bool CarregaXmlDados(QIODevice& origem, DataSet& dados, const QDate& inicio, const QDate& fim, CargaXmlDados& carga,
                     QString* erro) {
    if (!dados.isActive()) {
        define(erro, QStringLiteral("A tabela de destino não está aberta!"));
        return false;
    }
    QByteArray bytes;
    if (!LeConteudo(origem, bytes, erro))
        return false;
    QString limite;
    if (!XmlLimits::check(bytes, &limite)) {
        define(erro, limite);
        return false;
    }

    CargaXmlDados lida;
    const ControlsBlocker gradeDesligada(dados);
    QList<Bookmark> incluidas;
    QXmlStreamReader xml(fromWindows1252(bytes));
    int numero = 0;
    int nivelProduto = -1; // depth of the open product element, -1 outside one
    // `nivel` counts open elements from 1 at the root. With the root and the product at levels 1
    // and 2, each field is read at level 3 and leaves `nivel` back at 2.
    int nivel = 0;
    QString motivo;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType tipo = xml.readNext();
        if (tipo == QXmlStreamReader::DTD) { // only the prolog holds one, before any product
            define(erro, QStringLiteral("O arquivo contém uma declaração DOCTYPE e foi recusado: definições de tipo de "
                                        "documento e entidades externas não são aceitas."));
            return false;
        }
        if (tipo == QXmlStreamReader::StartElement) {
            ++nivel;
            // A `produto` is only taken outside another one; a `produto` directly inside a product
            // is read as a field.
            if (nivelProduto < 0 && xml.name() == QLatin1String("produto")) {
                nivelProduto = nivel;
                ++numero;
                motivo.clear();
                dados.append();
            } else if (nivelProduto >= 0 && nivel == nivelProduto + 1) {
                const int campo = dados.fieldIndex(xml.name().toString());
                const QString valor = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --nivel; // readElementText consumed the end of the element
                // After the first refused value `motivo` stays set, and the product's later values
                // are read but not stored.
                if (campo >= 0 && motivo.isEmpty() && !dataVazia(dados.field(campo), valor) &&
                    !dados.setValue(campo, valor))
                    motivo = dados.lastError();
            }
        } else if (tipo == QXmlStreamReader::EndElement) {
            if (nivel == nivelProduto) {
                nivelProduto = -1;
                QString falha;
                // Only the first failure is reported, checked in this order: a refused value, then
                // the period, then the post.
                if (!motivo.isEmpty())
                    falha = QStringLiteral("Linha %1: %2").arg(numero).arg(motivo);
                else if (!dentroDoPeriodo(dados, inicio, fim))
                    falha = QStringLiteral("Linha %1 não contida no intervalo do período selecionado").arg(numero);
                else if (!dados.post())
                    falha = QStringLiteral("Linha %1: %2").arg(numero).arg(dados.lastError());
                if (falha.isEmpty()) {
                    ++lida.registros;
                    incluidas << dados.bookmark();
                } else {
                    dados.cancel();
                    lida.erros << falha;
                }
            }
            --nivel;
        }
    }
    if (xml.hasError()) {
        // The open row is cancelled and every posted row is removed again, which leaves the
        // table's earlier rows; `carga` keeps its previous value.
        if (nivelProduto >= 0)
            dados.cancel();
        for (Bookmark b : incluidas)
            if (dados.gotoBookmark(b))
                dados.remove();
        define(erro, QStringLiteral("%1 (linha %2, coluna %3)")
                         .arg(xml.errorString())
                         .arg(xml.lineNumber())
                         .arg(xml.columnNumber()));
        return false;
    }
    carga = lida;
    return true;
}
