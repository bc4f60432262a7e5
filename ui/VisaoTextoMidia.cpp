/*
 * Builds plain-text views of a transmission file for a monospaced font and stores such lines
 * compactly. One template, geraVisaoTexto, serves both the QStringList and the LinhasTexto
 * overloads. It measures the title line with RetornaComprimentoColunasTitulos and uses that length
 * for the rules. It then walks the table from its first row, writing one RetornaColunasDeValores
 * line per row, and ends with a legend matched from the hints table. Title and value lines take
 * their widths from LarguraColunaTexto, so they line up field by field; FormataComoTexto renders
 * only the current row.
 */
#include "VisaoTextoMidia.h"

#include "DataSet.h"
#include "FormatoBR.h"
#include "Windows1252.h"
#include "uFunString.h"

namespace {

// Only these three types count as numeric; they choose the numeric padding in both the title and
// the value lines.
bool numerico(FieldType tipo) {
    return tipo == FieldType::Integer || tipo == FieldType::LargeInt || tipo == FieldType::Float;
}

// Style 1 gives the field name; any other style value, not only 0, gives the display label.
QString titulo(const FieldDef& campo, int estilo) {
    return estilo == 1 ? campo.name : campo.displayLabel();
}

// A header line: the label padded with dots to 30, ": " and the value.
QString rotulado(const QString& rotulo, const QString& valor) {
    return PadLeft(rotulo, 30, QLatin1Char('.')) + QStringLiteral(": ") + valor;
}

// The visible fields' positions, in field order.
QList<int> visiveis(const DataSet& tabela) {
    QList<int> campos;
    for (int i = 0; i < tabela.fieldCount(); ++i)
        if (tabela.field(i).visible)
            campos.append(i);
    return campos;
}

// A value of the current row as a text for the fixed-width view, before alignment.
QString valorDaColuna(const DataSet& tabela, int indice) {
    const FieldDef& campo = tabela.field(indice);
    const QVariant valor = tabela.value(indice);
    // Dates and date-times go through FormatoBR, numeric types through the field's edit mask after
    // conversion to double, and every other type takes the data set's own text for the field.
    switch (campo.type) {
    case FieldType::Date:
        return FormatoBR::date(valor.toDate());
    case FieldType::DateTime:
        return FormatoBR::dateTime(valor.toDateTime());
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
        return FormatoBR::formatNumber(valor.toDouble(), campo.editMask);
    default:
        return tabela.text(campo.name);
    }
}

// A date or date-time later than 01/01/1900; earlier and empty ones are not shown in the row's list.
bool dataExibida(const QDateTime& momento) {
    return momento.isValid() && momento.date() > QDate(1900, 1, 1);
}

} // namespace

// Worked example, descriptive style: a text field of size 40 with no display width and the label
// "Razão social" (12 characters) gets max(12, 40 + 1) = 41. In structural style with the name
// "XNOME" it gets max(40, 5) + 1 = 41. A numeric field without display width counts 10, so a
// 19-character label wins over 11.
int LarguraColunaTexto(const FieldDef& campo, int estilo) {
    const int exibicao = campo.displayWidth > 0                              ? campo.displayWidth
                         : campo.type == FieldType::String && campo.size > 0 ? campo.size
                                                                             : 10;
    if (estilo == 1)
        return int(qMax<qsizetype>(exibicao, campo.name.size())) + 1;
    return int(qMax<qsizetype>(campo.displayLabel().size(), exibicao + 1));
}

// When each padded title takes exactly its column width, the result is the sum of the widths plus
// one "|" between each pair, so columns of 41, 10 and 19 give 72. With no visible field the line
// is empty and the result is 0.
int RetornaComprimentoColunasTitulos(const DataSet& tabela, int estilo, QStringList& slTitulos) {
    slTitulos.clear();
    QStringList colunas;
    for (const int i : visiveis(tabela)) {
        const FieldDef& campo = tabela.field(i);
        const int largura = LarguraColunaTexto(campo, estilo);
        colunas << (numerico(campo.type) ? PadR(titulo(campo, estilo), largura) : PadL(titulo(campo, estilo), largura));
    }
    slTitulos << colunas.join(QLatin1Char('|'));
    return int(slTitulos.first().size());
}

QString RetornaColunasDeValores(const DataSet& tabela, int estilo) {
    QStringList colunas;
    for (const int i : visiveis(tabela)) {
        const FieldDef& campo = tabela.field(i);
        const int largura = LarguraColunaTexto(campo, estilo);
        const QString valor = valorDaColuna(tabela, i);
        // Dates and date-times are centred with PadC here, while their titles use PadL because
        // they are not numeric.
        if (campo.type == FieldType::Date || campo.type == FieldType::DateTime)
            colunas << PadC(valor, largura);
        else if (numerico(campo.type))
            colunas << PadR(valor, largura);
        else
            colunas << PadL(valor, largura);
    }
    // The removal runs on the joined line, so it applies to every column's text whatever its type.
    return colunas.join(QLatin1Char('|')).remove(QLatin1Char('#'));
}

namespace {

// `Linhas` takes lines with <<: a QStringList or LinhasTexto.
template <typename Linhas>
void geraVisaoTexto(Linhas& linhas, DataSet& tabela, const DataSet& hints, const TCatalogoXml& catalogo, int estilo,
                    int& Complin, const std::function<void(int)>& aposLinha) {
    QStringList slTitulos;
    // Every "=" rule and the fallback "-" rule below use W, so they match the title line's width.
    const int W = RetornaComprimentoColunasTitulos(tabela, estilo, slTitulos);
    Complin = W;

    linhas << QStringLiteral("VISUALIZAÇÃO PARA SIMPLES CONFERÊNCIA");
    linhas << rotulado(QStringLiteral("Arquivo XML de origem"), catalogo.NM_ARQUIVO);
    linhas << rotulado(QStringLiteral("Arquivo XML gerado em"), catalogo.DT_GERACAO_XML);
    // With no protocol number the three transmission lines are replaced by a single status line.
    if (!catalogo.NR_PROTOCOLO.isEmpty()) {
        linhas << rotulado(QStringLiteral("Data transmissão"), catalogo.DT_PROTOCOLO);
        linhas << rotulado(QStringLiteral("Hora transmissão"), catalogo.HR_PROTOCOLO);
        linhas << rotulado(QStringLiteral("Número protocolo"), catalogo.NR_PROTOCOLO);
    } else {
        linhas << rotulado(QStringLiteral("Status PLX"), QStringLiteral("Arquivo não transmitido"));
    }
    linhas << rotulado(QStringLiteral("Segmento"), catalogo.DS_SEGMENTO);
    linhas << rotulado(QStringLiteral("Mídia gerada em"), catalogo.DT_INICIAL);
    linhas << rotulado(QStringLiteral("Quantidade de registros"), QString::number(catalogo.QT_OPERACOES));
    linhas << rotulado(QStringLiteral("Declarante"), catalogo.XNOME);
    linhas << rotulado(QStringLiteral("CNPJ"), catalogo.CNPJ);
    linhas << rotulado(QStringLiteral("Inscrição Estadual-QZ (ST)"), catalogo.IEST);

    linhas << QString(W, QLatin1Char('=')) << slTitulos.first() << QString(W, QLatin1Char('='));
    if (tabela.isActive()) {
        int numero = 0;
        // The loop moves the data set's cursor; aposLinha receives a running 1-based count of rows
        // written, not the data set's record number.
        for (tabela.first(); !tabela.eof(); tabela.next()) {
            linhas << RetornaColunasDeValores(tabela, estilo);
            if (aposLinha)
                aposLinha(++numero);
        }
    }
    linhas << QString(W, QLatin1Char('='));

    // The naming line is cut to 150 characters, and the dashed rule under it takes that cut
    // length, not W.
    const QString nomenclatura =
        LeftStr(QStringLiteral("Nomenclatura utilizada para o tipo de informação: ") + catalogo.DS_SEGMENTO, 150);
    linhas << nomenclatura << QString(nomenclatura.size(), QLatin1Char('-'));

    // A field matches the first hint whose NM_CAMPO equals its name ignoring case; the break
    // ignores later duplicates. Fields without a hint get no legend line, and the legend follows
    // field order rather than the hints' order.
    if (hints.isActive() && !hints.isEmpty()) {
        const int nome = hints.fieldIndex(QStringLiteral("NM_CAMPO"));
        const int hint = hints.fieldIndex(QStringLiteral("DS_HINT"));
        for (const int i : visiveis(tabela)) {
            const FieldDef& campo = tabela.field(i);
            for (int h = 0; h < hints.recordCount(); ++h) {
                if (hints.valueAt(h, nome).toString().compare(campo.name, Qt::CaseInsensitive) != 0)
                    continue;
                const QString legenda =
                    estilo == 1 ? campo.name + QStringLiteral(" (") + campo.displayLabel() + QLatin1Char(')')
                                : campo.displayLabel() + QStringLiteral(" (") + campo.name + QLatin1Char(')');
                linhas << PadLeft(legenda, 60, QLatin1Char('.')) + QStringLiteral(": ") +
                              hints.valueAt(h, hint).toString();
                break;
            }
        }
    } else {
        // An inactive or empty hints table gives a W-wide rule and a pointer to the XML tab
        // instead of a legend.
        linhas << QString(W, QLatin1Char('-'))
               << QStringLiteral("Arquivo sem informações de apuração. Mais informações no contexto de dados do "
                                 "arquivo xml da aba <Formato Xml>");
    }
    // Rewinds so the table ends on its first row whatever the loop left; an inactive table is not
    // touched.
    if (tabela.isActive())
        tabela.first();
}

} // namespace

QStringList GeraVisaoTextoDados(DataSet& tabela, const DataSet& hints, const TCatalogoXml& catalogo, int estilo,
                                int& Complin, const std::function<void(int)>& aposLinha) {
    QStringList linhas;
    geraVisaoTexto(linhas, tabela, hints, catalogo, estilo, Complin, aposLinha);
    return linhas;
}

// Clearing first matters because the template only appends.
void GeraVisaoTextoDados(LinhasTexto& linhas, DataSet& tabela, const DataSet& hints, const TCatalogoXml& catalogo,
                         int estilo, int& Complin, const std::function<void(int)>& aposLinha) {
    linhas.clear();
    geraVisaoTexto(linhas, tabela, hints, catalogo, estilo, Complin, aposLinha);
}

LinhasTexto::LinhasTexto(std::initializer_list<QString> linhas) {
    for (const QString& linha : linhas)
        append(linha);
}

void LinhasTexto::clear() {
    m_blocos = {};
    m_linhas = {};
    m_largura = 0;
}

void LinhasTexto::append(QStringView linha) {
    appendBytes(toWindows1252(linha));
}

void LinhasTexto::appendBytes(QByteArrayView bytes) {
    // A new block starts when there is none or the last one lacks room, so existing blocks never
    // grow past their reservation. Reserving max(Bloco, size) gives a line longer than Bloco a
    // block of its own. Example: with 100 bytes free and a 120-byte line, a new 1 MiB block is
    // made and the 100 bytes stay unused.
    if (m_blocos.empty() || m_blocos.back().capacity() - m_blocos.back().size() < bytes.size()) {
        m_blocos.emplace_back();
        m_blocos.back().reserve(qMax(Bloco, bytes.size()));
    }
    QByteArray& bloco = m_blocos.back();
    // Each index entry records the block number, start offset and length as int, so these must fit
    // an int.
    m_linhas.push_back({int(m_blocos.size() - 1), int(bloco.size()), int(bytes.size())});
    bloco.append(bytes);
    // The width is counted in bytes, which equals characters because Windows-1252 uses one byte
    // per character.
    m_largura = qMax(m_largura, bytes.size());
}

QByteArrayView LinhasTexto::bytes(qsizetype i) const {
    const Linha& l = m_linhas[size_t(i)];
    // No range check here; value() is the checked accessor.
    return QByteArrayView(m_blocos[size_t(l.bloco)]).sliced(l.inicio, l.tamanho);
}

QString LinhasTexto::at(qsizetype i) const {
    return fromWindows1252(bytes(i));
}

QString LinhasTexto::value(qsizetype i) const {
    return i >= 0 && i < size() ? at(i) : QString();
}

bool LinhasTexto::contains(QStringView linha) const {
    // The search text is encoded once and compared byte-wise with each stored line in a linear
    // scan.
    const QByteArray procurada = toWindows1252(linha);
    for (qsizetype i = 0; i < size(); ++i)
        if (bytes(i) == procurada)
            return true;
    return false;
}

QStringList LinhasTexto::lista() const {
    QStringList linhas;
    linhas.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        linhas << at(i);
    return linhas;
}

QStringList FormataComoTexto(const DataSet& tabela) {
    QStringList linhas;
    linhas << PadLeft(QStringLiteral("T Í T U L O"), 35, QLatin1Char(' ')) + QStringLiteral("  C O N T E Ú D O");
    linhas << QString(120, QLatin1Char('-'));
    for (const int i : visiveis(tabela)) {
        const FieldDef& campo = tabela.field(i);
        const QVariant valor = tabela.value(i);
        // The label gets 35 dots appended and is cut to 35, so "Código" (6 characters) becomes
        // "Código" plus 29 dots; a label of 35 or more is truncated with no dots.
        const QString rotulo = LeftStr(campo.displayLabel() + QString(35, QLatin1Char('.')), 35) + QStringLiteral(": ");
        switch (campo.type) {
        case FieldType::String:
            linhas << rotulo + valor.toString();
            break;
        case FieldType::Integer:
        case FieldType::LargeInt:
            linhas << rotulo + FormatoBR::formatNumber(valor.toDouble(), QStringLiteral("#,##0"));
            break;
        case FieldType::Float:
            // Two places, as the layout's decimal columns are masked.
            linhas << rotulo + FormatoBR::formatNumber(valor.toDouble(), QStringLiteral("#,##0.00"));
            break;
        case FieldType::Date: {
            // A plain date is wrapped at midnight so dataExibida can judge it: an invalid date
            // gives an invalid QDateTime and an empty value. 01/01/1900 itself also shows empty
            // because the check is strictly later.
            const QDateTime momento(valor.toDate(), QTime(0, 0));
            linhas << rotulo + (dataExibida(momento) ? FormatoBR::date(valor.toDate()) : QString());
            break;
        }
        case FieldType::DateTime: {
            const QDateTime momento = valor.toDateTime();
            // Date-times use their own pattern rather than FormatoBR, with " - " between date and
            // time.
            linhas << rotulo + (dataExibida(momento) ? momento.toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss"))
                                                     : QString());
            break;
        }
        default:
            break; // other kinds get no line
        }
    }
    return linhas;
}
