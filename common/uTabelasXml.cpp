#include "uTabelasXml.h"

#include "Context.h"
#include "AtomicWrite.h"
#include "Cadencia.h"
#include "DataSet.h"
#include "FieldValue.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlEscape.h"
#include "uDataModulo.h"
#include "uMensagens.h"
#include "uSistema.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const QDate DataZero(1899, 12, 30);

bool escreve(QIODevice& arquivo, const QString& linha) {
    QByteArray bytes = toWindows1252(linha);
    bytes += "\r\n";
    return writeAll(arquivo, bytes);
}

} // namespace

QString ConverteSimbolosParaXml(const QString& texto) {
    return XmlEscape::escaped(texto);
}

namespace {

// ValorParaXml of the stored value `v` of the field `f`.
QString valorParaXml(const FieldDef& f, const QVariant& v) {
    switch (f.type) {
    case FieldType::Float:
        return FormatoBR::formatNumber(v.isNull() ? 0.0 : v.toDouble(), QStringLiteral("0.00###"));
    case FieldType::Integer:
    case FieldType::LargeInt:
        return QString::number(v.isNull() ? 0 : v.toLongLong());
    case FieldType::Date:
        return FormatoBR::date(v.isNull() ? DataZero : v.toDate());
    case FieldType::DateTime:
        return FormatoBR::dateTime(v.isNull() ? QDateTime(DataZero, QTime(0, 0)) : v.toDateTime());
    default:
        return FieldValue::plainText(f.type, v);
    }
}

// One column of the working table's product line: its field and its tags.
struct Coluna {
    const FieldDef* campo = nullptr;
    QByteArray abre, fecha;
};

// Bytes laid out through a pointer into a block that grows when a row needs more room.
class Bloco {
public:
    explicit Bloco(qsizetype capacidade) {
        m_bytes.resize(capacidade);
        m_p = m_bytes.data();
        m_fim = m_p + capacidade;
    }
    // The place for the next `n` bytes; `avanca` then says where they end.
    char* lugar(qsizetype n) {
        if (m_fim - m_p < n) {
            const qsizetype usado = tamanho();
            m_bytes.resize(qMax(m_bytes.size() * 2, usado + n));
            m_p = m_bytes.data() + usado;
            m_fim = m_bytes.data() + m_bytes.size();
        }
        return m_p;
    }
    void avanca(char* fim) { m_p = fim; }
    void poe(QByteArrayView b) {
        char* p = lugar(b.size());
        std::memcpy(p, b.data(), size_t(b.size()));
        m_p = p + b.size();
    }
    qsizetype tamanho() const { return m_p - m_bytes.constData(); }
    QByteArrayView bytes() const { return {m_bytes.constData(), tamanho()}; }
    void esvazia() { m_p = m_bytes.data(); }

private:
    QByteArray m_bytes;
    char* m_p = nullptr;
    char* m_fim = nullptr;
};

// Two digits of `n` (below 100).
char* doisDigitos(char* p, int n) {
    *p++ = char('0' + n / 10);
    *p++ = char('0' + n % 10);
    return p;
}

// dd/mm/yyyy, as FormatoBR::date writes a date of a four-digit year.
char* escreveData(char* p, int ano, int mes, int dia) {
    p = doisDigitos(p, dia);
    *p++ = '/';
    p = doisDigitos(p, mes);
    *p++ = '/';
    p = doisDigitos(p, ano / 100);
    return doisDigitos(p, ano % 100);
}

// A decimal as formatNumber(v, "0.00###") writes it (at least two decimals, at most five, the decimal comma, no
// grouping), worked out from the value in whole hundred-thousandths when that rounds as the exact value does: below
// ten million the scaled product is within a ten-thousandth of the exact one, so a fraction farther than a
// thousandth from one half rounds the same way. Otherwise (a larger value, one next to a tie) nothing is written and
// the result is null, for the general routine.
char* escreveDecimal(char* p, double v) {
    const double a = std::fabs(v);
    if (!(a < 1e7))
        return nullptr;
    const double escalado = a * 100000.0;
    const double inteiro = std::floor(escalado);
    const double fracao = escalado - inteiro;
    if (std::fabs(fracao - 0.5) < 1e-3)
        return nullptr;
    const quint64 n = quint64(inteiro) + (fracao > 0.5 ? 1 : 0);
    if (v < 0 && n != 0)
        *p++ = '-';
    p = std::to_chars(p, p + 8, n / 100000).ptr;
    *p++ = ',';
    char decimais[5];
    quint64 resto = n % 100000;
    for (int i = 4; i >= 0; --i, resto /= 10)
        decimais[i] = char('0' + resto % 10);
    int casas = 5;
    while (casas > 2 && decimais[casas - 1] == '0')
        --casas;
    std::memcpy(p, decimais, size_t(casas));
    return p + casas;
}

// Room that every value the fast ways below write fits in.
constexpr qsizetype ValorCurto = 32;

// The value of column `campo` (of field `f`) of a row at `p`, which has ValorCurto bytes of room, for numbers and
// dates; null, having written nothing, for any other, which valorParaXml then writes.
char* escreveValorCurto(char* p, const FieldDef& f, const RowView& linha, int campo) {
    const bool vazio = linha.isNull(campo);
    switch (f.type) {
    case FieldType::Float:
        if (vazio)
            return static_cast<char*>(std::memcpy(p, "0,00", 4)) + 4;
        return escreveDecimal(p, linha.number(campo));
    case FieldType::Integer:
    case FieldType::LargeInt:
        if (vazio) {
            *p = '0';
            return p + 1;
        }
        return std::to_chars(p, p + ValorCurto, linha.integer(campo)).ptr;
    case FieldType::Date:
    case FieldType::DateTime: {
        QDate dia = DataZero;
        QTime hora(0, 0);
        if (!vazio && f.type == FieldType::Date) {
            dia = linha.date(campo);
        } else if (!vazio) {
            const QDateTime& momento = linha.dateTime(campo);
            if (!momento.isValid())
                return nullptr;
            dia = momento.date();
            hora = momento.time();
        }
        int ano = 0, mes = 0, d = 0;
        dia.getDate(&ano, &mes, &d);
        if (!dia.isValid() || ano < 1000 || ano > 9999)
            return nullptr;
        p = escreveData(p, ano, mes, d);
        if (f.type == FieldType::Date)
            return p;
        *p++ = ' ';
        p = doisDigitos(p, hora.hour());
        *p++ = ':';
        p = doisDigitos(p, hora.minute());
        *p++ = ':';
        return doisDigitos(p, hora.second());
    }
    default:
        return nullptr;
    }
}

// One product line: every column's value between its tags, each escaped.
void escreveProduto(Bloco& bloco, const std::vector<Coluna>& colunas, const RowView& linha) {
    bloco.poe("  <produto>");
    for (size_t i = 0; i < colunas.size(); ++i) {
        const Coluna& c = colunas[i];
        const FieldDef& f = *c.campo;
        const int campo = int(i);
        bloco.poe(c.abre);
        if (f.type == FieldType::String) {
            // A text value is the stored text itself, as ValorParaXml gives it.
            const QString& texto = linha.text(campo);
            bloco.avanca(XmlEscape::writeWindows1252(bloco.lugar(texto.size() * 6), texto));
        } else if (char* fim = escreveValorCurto(bloco.lugar(ValorCurto), f, linha, campo)) {
            bloco.avanca(fim);
        } else {
            const QString texto = valorParaXml(f, linha.value(campo));
            bloco.avanca(XmlEscape::writeWindows1252(bloco.lugar(texto.size() * 6), texto));
        }
        bloco.poe(c.fecha);
    }
    bloco.poe("  </produto>\r\n");
}

} // namespace

QString ValorParaXml(const DataSet& DataSet, int campo) {
    return valorParaXml(DataSet.field(campo), DataSet.value(campo));
}

QString RetornaColunas(const DataSet& DataSet, int Tipo, const QString& Separador) {
    if (Tipo != 1 && Tipo != 2 && Tipo != 3)
        return QString();
    QString resultado;
    for (int i = 0; i < DataSet.fieldCount(); ++i) {
        const FieldDef& f = DataSet.field(i);
        if (!f.visible)
            continue;
        if (Tipo == 1)
            resultado += f.name;
        else if (Tipo == 3)
            resultado += f.displayLabel();
        else if (f.type == FieldType::String)
            resultado += ConverteSimbolosParaXml(DataSet.text(f.name));
        else
            resultado += DataSet.text(f.name);
        resultado += Separador;
    }
    return resultado;
}

bool GravarTabelasParaXml(const Context& ctx, const QString& nmXmlDestino, bool, QString* erro) {
    if (erro)
        erro->clear();
    if (!ctx.dm)
        return false;
    // Scrambled data never replace the user's saved table.
    if (ctx.EmbaralhamentoExecutado)
        return true;
    return saveFile(
        nmXmlDestino, [&ctx](QIODevice& d, QString* e) { return GravarTabelasParaXml(ctx, d, e); }, erro);
}

bool GravarTabelasParaXml(const Context& ctx, QIODevice& arquivo, QString* erro) {
    if (erro)
        erro->clear();
    if (!ctx.dm)
        return false;
    DataSet& dados = ctx.dm->cdsDados;
    DataSet& declarantes = ctx.dm->cdsDeclarantes;
    dados.disableControls();
    dados.setFiltered(false);
    pMsgPanel(ctx, QStringLiteral("Gerando tabelas para tipo XML..."));

    const auto falha = [&]() {
        if (erro)
            *erro = writeFailure(arquivo);
        dados.enableControls();
        return false;
    };

    if (dados.isActive()) {
        // The product index replaces every index definition of the table.
        IndexDef indice;
        indice.name = QStringLiteral("indexProduto");
        if (dados.hasField(QStringLiteral("CPROD")))
            indice.fields << QStringLiteral("CPROD");
        // Rows that an import left in product order already are not ordered again.
        dados.replaceIndexes(indice);
    }

    bool ok = escreve(arquivo, QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) &&
              escreve(arquivo, QStringLiteral("<orvelim>"));
    dados.first();

    QString declarante = QStringLiteral("    <dadosDeclarante>");
    for (int i = 0; i < declarantes.fieldCount(); ++i) {
        const FieldDef& f = declarantes.field(i);
        if (!f.visible)
            continue;
        const QString tag = f.name.toLower();
        const QString valor = declarantes.isActive() ? declarantes.text(f.name) : QString();
        declarante += QLatin1Char('<') + tag + QLatin1Char('>') + XmlEscape::escaped(valor) + QStringLiteral("</") +
                      tag + QLatin1Char('>');
    }
    declarante += QStringLiteral("    </dadosDeclarante>");

    const int linhas = dados.isActive() ? dados.recordCount() : 0;
    ok = ok && escreve(arquivo, declarante) && escreve(arquivo, QStringLiteral("<periodo>")) &&
         escreve(arquivo, QStringLiteral("  <inicio>") + FormatoBR::date(ctx.Periodo.IniMes.date()) +
                              QStringLiteral("</inicio>")) &&
         escreve(arquivo,
                 QStringLiteral("  <fim>") + FormatoBR::date(ctx.Periodo.FimMes.date()) + QStringLiteral("</fim>"));
    if (ok && linhas == 0)
        ok = escreve(arquivo, QStringLiteral("  <operacoes>SEM INFORMAÇÃO</operacoes>"));
    ok = ok && escreve(arquivo, QStringLiteral("</periodo>")) && escreve(arquivo, QStringLiteral("<listaProdutos>"));

    Cadencia cadencia(&ctx);
    cadencia.progresso(0, linhas);
    // Each row goes straight into Windows-1252 bytes, its tags worked out once for all the rows; the bytes are
    // written in large pieces, and the window is kept alive while they are.
    const int campos = dados.fieldCount();
    std::vector<Coluna> colunas(static_cast<size_t>(campos));
    for (int i = 0; i < campos; ++i) {
        const FieldDef& f = dados.field(i);
        const QByteArray tag = toWindows1252(f.name.toLower());
        colunas[size_t(i)] = Coluna{&f, '<' + tag + '>', "</" + tag + '>'};
    }
    // Pieces of a quarter megabyte: as few writes as it takes, and little memory beside the table.
    constexpr qsizetype Pedaco = 256 * 1024;
    Bloco bloco(Pedaco + 64 * 1024);
    // The bytes written so far start on their way to the disk every few megabytes, so that the sync that ends the
    // write has little left to wait for.
    constexpr qint64 Escoamento = 4 * 1024 * 1024;
    qint64 escritos = 0;
    // The rows are read in place, in the order first() and next() would visit them.
    dados.first();
    for (int linha = 0; ok && linha < linhas; ++linha) {
        escreveProduto(bloco, colunas, dados.rowAt(linha));
        // The clock is read every few rows only: the bar and the window need no more.
        if ((linha & 15) == 15 || linha + 1 == linhas) {
            cadencia.progresso(linha + 1, linhas);
            cadencia.turno();
        }
        if (bloco.tamanho() >= Pedaco) {
            ok = writeAll(arquivo, bloco.bytes());
            escritos += bloco.tamanho();
            bloco.esvazia();
            if (escritos >= Escoamento) {
                startWriteback(arquivo);
                escritos = 0;
            }
        }
    }
    cadencia.mostraUltimo();
    ok = ok && writeAll(arquivo, bloco.bytes());
    ok = ok && escreve(arquivo, QStringLiteral("</listaProdutos>")) && escreve(arquivo, QStringLiteral("</orvelim>"));
    if (!ok)
        return falha();
    dados.first();
    dados.enableControls();
    return true;
}

void GravaDadosApurados(const Context& ctx) {
    // The target name Parametros.Arquivo_Csv is set by no operation, and scrambled data are never saved.
    if (ctx.Parametros.Arquivo_Csv.isEmpty() || ctx.EmbaralhamentoExecutado)
        return;
}
