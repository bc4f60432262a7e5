#include "uExportacoes.h"

#include "AtomicWrite.h"
#include "Context.h"
#include "DataSet.h"
#include "FieldValue.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "Workbook.h"
#include "XlsxWriter.h"
#include "uProcesso.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <charconv>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

const QString FormatoExcelInteiro = QStringLiteral("[Blue]#,##0;[Red]-#,##0");
const QString FormatoExcelDecimal = QStringLiteral("[Blue]#,##0.00########;[Red]-#,##0.00########");

namespace {

constexpr int LimiteSemPergunta = 1000; // records the Excel export writes without asking first

QList<int> camposVisiveis(const DataSet& ds) {
    QList<int> campos;
    for (int i = 0; i < ds.fieldCount(); ++i)
        if (ds.field(i).visible)
            campos.append(i);
    return campos;
}

int registrosDe(const DataSet& ds) {
    return ds.isActive() ? ds.recordCount() : 0;
}

// A header cell or a text value: one field of one line whatever it holds.
QString umCampo(QString texto) {
    for (QChar& c : texto) {
        if (c == QLatin1Char(';'))
            c = QLatin1Char('!');
        else if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return texto;
}

bool somenteDigitosEBrancos(const QString& texto) {
    for (QChar c : texto)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(' '))
            return false;
    return true;
}

// The text a cell gets for a value of a type that is neither text, number nor date: a text of only digits and blanks
// longer than 11 characters in single quotes, so that it stays text.
QString textoCelulaDeOutroTipo(FieldType TipoDado, const QVariant& Valor) {
    const QString texto = Valor.typeId() == QMetaType::Bool ? FieldValue::plainText(TipoDado, Valor) : Valor.toString();
    if (texto.size() > 11 && somenteDigitosEBrancos(texto)) {
        QString citado = texto;
        citado.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + citado + QLatin1Char('\'');
    }
    return texto;
}

// "12,50%": the share of `registro` in `total`.
QString percentual(int registro, int total) {
    const double p = total > 0 ? double(registro) / double(total) * 100.0 : 0.0;
    return FormatoBR::formatNumber(p, QStringLiteral("#,##0.00")) + QLatin1Char('%');
}

// The question after a finished export: the file's folder and name, and whether to open it.
bool perguntaAbrir(const Context& ctx, const QString& arquivo, const QString& titulo) {
    const QFileInfo info(arquivo);
    return ctx.usuario().question(QStringLiteral("Dados exportados com sucesso para: \n\n") +
                                      QDir::toNativeSeparators(info.absolutePath()) + QStringLiteral("\n") +
                                      QStringLiteral("como ") + info.fileName() + QStringLiteral("\n\n") +
                                      QStringLiteral("Deseja abrir esse arquivo agora?"),
                                  titulo);
}

// The bytes of a text every character of which is its own Windows-1252 byte (ASCII and Latin-1 letters, nearly
// every value of a table); false, with nothing appended, for a text with any other.
bool anexaLatin1(QByteArray& saida, QStringView texto) {
    const qsizetype inicio = saida.size();
    saida.resize(inicio + texto.size());
    char* p = saida.data() + inicio;
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        if (u >= 0x100 || (u >= 0x80 && u < 0xA0)) {
            saida.truncate(inicio);
            return false;
        }
        *p++ = char(u);
    }
    return true;
}

void anexa1252(QByteArray& saida, QStringView texto) {
    if (!anexaLatin1(saida, texto))
        saida += toWindows1252(texto);
}

// The characters of a text left when blanks are taken off both ends, as QString::trimmed() counts them.
qsizetype tamanhoSemBrancos(QStringView texto) {
    qsizetype inicio = 0, fim = texto.size();
    while (inicio < fim && texto[inicio].isSpace())
        ++inicio;
    while (fim > inicio && texto[fim - 1].isSpace())
        --fim;
    return fim - inicio;
}

// The bytes of an export gathered in one buffer whose room is filled through a pointer: a field asks for the most it
// may take, writes, and gives back where it ended, with no size kept up to date per byte.
class SaidaCsv {
public:
    explicit SaidaCsv(qsizetype espaco) : m_bytes(espaco, Qt::Uninitialized) {}
    // Room for `n` more bytes; where they go.
    char* pede(qsizetype n) {
        if (m_bytes.size() - m_usado < n)
            m_bytes.resize(std::max(2 * m_bytes.size(), m_usado + n));
        return m_bytes.data() + m_usado;
    }
    void fecha(const char* fim) { m_usado = fim - m_bytes.constData(); }
    void anexa(QByteArrayView bytes) {
        char* p = pede(bytes.size());
        std::memcpy(p, bytes.data(), size_t(bytes.size()));
        fecha(p + bytes.size());
    }
    void anexa(char c) {
        *pede(1) = c;
        ++m_usado;
    }
    qsizetype tamanho() const { return m_usado; }
    QByteArrayView bytes() const { return QByteArrayView(m_bytes.constData(), m_usado); }
    void esvazia() { m_usado = 0; }

private:
    QByteArray m_bytes; // its size is the room; the first m_usado bytes are the export's
    qsizetype m_usado = 0;
};

// How one visible field goes into the text, decided once per export from its type and display format.
struct ColunaCsv {
    enum class Forma { Texto, Inteiro, Decimal, Data, DataHora, Geral };
    int campo = 0;
    const FieldDef* def = nullptr;
    Forma forma = Forma::Geral;
    std::optional<FormatoBR::NumberCode> codigo; // a number's display code; none for a whole number without one
    bool inicioDoDia = false;                    // a date shown through a display format, from its first moment
};

QList<ColunaCsv> colunasCsv(const DataSet& ds) {
    QList<ColunaCsv> colunas;
    for (int i : camposVisiveis(ds)) {
        ColunaCsv c;
        c.campo = i;
        c.def = &ds.field(i);
        const QString& formato = c.def->displayFormat;
        switch (c.def->type) {
        case FieldType::String:
            c.forma = ColunaCsv::Forma::Texto;
            break;
        case FieldType::Integer:
        case FieldType::LargeInt:
            c.forma = ColunaCsv::Forma::Inteiro;
            if (!formato.isEmpty())
                c.codigo.emplace(formato);
            break;
        case FieldType::Float:
            // The general form of a decimal without a display format stays with FormatoBR.
            if (!formato.isEmpty()) {
                c.forma = ColunaCsv::Forma::Decimal;
                c.codigo.emplace(formato);
            }
            break;
        case FieldType::Date:
            if (formato.isEmpty() || formato == QLatin1String("dd/mm/yyyy")) {
                c.forma = ColunaCsv::Forma::Data;
                c.inicioDoDia = !formato.isEmpty();
            }
            break;
        case FieldType::DateTime:
            if (formato.isEmpty() || formato == QLatin1String("dd/mm/yyyy hh:mm:ss"))
                c.forma = ColunaCsv::Forma::DataHora;
            break;
        case FieldType::Boolean:
            break;
        }
        colunas.append(c);
    }
    return colunas;
}

// The byte of each character up to U+00FF in a text field of an export: ";" becomes "!" and the line ends blanks.
// 0 marks what the loop below leaves to the general way: U+0080 to U+009F, which are not their own bytes in
// Windows-1252, and the rare NUL.
constexpr std::array<char, 256> ByteDoCampo = [] {
    std::array<char, 256> bytes{};
    for (int i = 0; i < 256; ++i)
        bytes[size_t(i)] = i >= 0x80 && i < 0xA0 ? '\0' : char(i);
    bytes[';'] = '!';
    bytes['\r'] = ' ';
    bytes['\n'] = ' ';
    return bytes;
}();

// TextoCampoCsv(campo, valor) of a text field appended as Windows-1252 bytes, from its stored text in one pass; false,
// with nothing appended, for a text with a character the table above leaves to the general way or beyond Latin-1.
bool anexaTextoCsv(SaidaCsv& saida, QStringView texto) {
    if (texto.isEmpty())
        return true;
    // ";" and line ends change into characters that are neither digits, quotes nor (for the line ends) anything
    // but blanks: the tests on the first character and on the trimmed length read the stored text as well.
    const QChar primeiro = texto.front();
    const bool apostrofo =
        primeiro >= QLatin1Char('0') && primeiro <= QLatin1Char('9') && tamanhoSemBrancos(texto) > 14;
    const bool aspas = !apostrofo && primeiro == QLatin1Char('"');
    char* const inicio = saida.pede(2 * texto.size() + 2); // every quote doubled, and the enclosing pair
    char* p = inicio;
    if (apostrofo)
        *p++ = '\'';
    else if (aspas)
        *p++ = '"';
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        if (u > 0xFF || ByteDoCampo[u] == 0)
            return false;
        *p++ = ByteDoCampo[u];
        if (u == '"' && aspas)
            *p++ = '"';
    }
    if (aspas)
        *p++ = '"';
    saida.fecha(p);
    return true;
}

// A number through its column's display code; false for one the code's byte form does not take.
bool anexaNumero(SaidaCsv& saida, const FormatoBR::NumberCode& codigo, double numero) {
    char* fim = codigo.write(numero, saida.pede(codigo.maxBytes()));
    if (fim)
        saida.fecha(fim);
    return fim != nullptr;
}

// A date or date and time laid out by `escreve` (FormatoBR::writeDate or writeDateTime); false for one it does not
// take.
template <typename Valor> bool anexaData(SaidaCsv& saida, const Valor& valor, char* (*escreve)(const Valor&, char*)) {
    char* fim = escreve(valor, saida.pede(19));
    if (fim)
        saida.fecha(fim);
    return fim != nullptr;
}

// The rows of a table and the texts they hold lie all over the heap: read one by one, each waits for memory. So the
// values of a row some rows ahead are asked for first, and the texts of a nearer row (whose values have arrived by
// then), so that they are in the cache when their turn comes.
constexpr int DistanciaLinhas = 4;
constexpr int DistanciaTextos = 2;

void buscaValores(const RowView& linha) {
    const char* p = reinterpret_cast<const char*>(linha.block());
    const char* fim = p + linha.bytes();
    for (; p < fim; p += 64)
        __builtin_prefetch(p);
}

void buscaTextos(const RowView& linha, const QList<ColunaCsv>& colunas) {
    for (const ColunaCsv& c : colunas)
        if (c.forma == ColunaCsv::Forma::Texto && !linha.isNull(c.campo))
            __builtin_prefetch(linha.text(c.campo).constData());
}

// TextoCampoCsv(campo, valor) of a row's field appended as Windows-1252 bytes. Texts, numbers and dates, nearly every
// value of a table, are laid out straight into the bytes from where they are stored; the rare value the byte forms do
// not take goes the general way.
void anexaCampoCsv(SaidaCsv& saida, const ColunaCsv& coluna, const RowView& linha) {
    const int campo = coluna.campo;
    const bool vazio = linha.isNull(campo);
    bool feito = true; // an empty value has no text
    switch (coluna.forma) {
    case ColunaCsv::Forma::Texto:
        if (!vazio)
            feito = anexaTextoCsv(saida, linha.text(campo));
        break;
    case ColunaCsv::Forma::Inteiro:
        if (!vazio) {
            const qlonglong n = linha.integer(campo);
            if (coluna.codigo) {
                feito = anexaNumero(saida, *coluna.codigo, double(n));
            } else {
                char* p = saida.pede(24);
                saida.fecha(std::to_chars(p, p + 24, n).ptr);
            }
        }
        break;
    case ColunaCsv::Forma::Decimal:
        if (!vazio)
            feito = anexaNumero(saida, *coluna.codigo, linha.number(campo));
        break;
    case ColunaCsv::Forma::Data:
        // Through a display format a date is shown from its first moment, which a day the time zone skipped lacks.
        if (!vazio)
            feito =
                anexaData<QDate>(saida, coluna.inicioDoDia ? linha.date(campo).startOfDay().date() : linha.date(campo),
                                 FormatoBR::writeDate);
        break;
    case ColunaCsv::Forma::DataHora:
        if (!vazio)
            feito = anexaData<QDateTime>(saida, linha.dateTime(campo), FormatoBR::writeDateTime);
        break;
    case ColunaCsv::Forma::Geral:
        feito = false;
        break;
    }
    if (!feito) {
        QByteArray bytes;
        anexa1252(bytes, TextoCampoCsv(*coluna.def, linha.value(campo)));
        saida.anexa(bytes);
    }
}

// The line of a record: every visible value followed by ";", then CR LF.
void anexaLinhaCsv(SaidaCsv& saida, const QList<ColunaCsv>& colunas, const RowView& linha) {
    for (const ColunaCsv& c : colunas) {
        anexaCampoCsv(saida, c, linha);
        saida.anexa(';');
    }
    saida.anexa(QByteArrayView("\r\n"));
}

// The lines of a table's records laid out in ranges of consecutive records, each range into bytes of its own, by
// helpers on the shared thread pool beside the caller's thread; the caller takes the ranges in order and writes them
// while later ones are laid out, and lays out a range itself when no helper has taken it yet, so it never waits on a
// busy pool. The helpers only read the table, its fields and the columns: nothing they touch is built on first use.
// A few rooms take the ranges in turn, so a long table never holds more than a few ranges' bytes at once.
class LinhasEmFaixas {
public:
    LinhasEmFaixas(const DataSet& ds, const QList<ColunaCsv>& colunas, int total, const FaixasCsv& opcoes)
        : m_ds(ds), m_colunas(colunas), m_total(total), m_porFaixa(std::max(1, opcoes.linhas)),
          m_quantas(total > 0 ? int((qint64(total) + m_porFaixa - 1) / m_porFaixa) : 0) {
        const int ajudantes = std::clamp(opcoes.ajudantes >= 0 ? opcoes.ajudantes : QThread::idealThreadCount() - 1, 0,
                                         std::max(0, m_quantas - 1));
        m_vagas = ajudantes > 0 ? 2 * (ajudantes + 1) : 1;
        m_salas = std::make_unique<Sala[]>(size_t(m_vagas));
        for (int v = 0; v < m_vagas; ++v)
            m_salas[size_t(v)].fins.resize(size_t(std::min(m_porFaixa, std::max(total, 1))));
        m_ajudantes.reserve(ajudantes);
        for (int a = 0; a < ajudantes; ++a)
            m_ajudantes.append(QtConcurrent::run(QThreadPool::globalInstance(), [this] { ajuda(); }));
    }
    ~LinhasEmFaixas() {
        // Helpers waiting for a room find it free and then see that nothing more is wanted; one the pool has not
        // started yet runs here and stops at once.
        m_parar.store(true);
        m_escritas.store(m_quantas + m_vagas);
        m_escritas.notify_all();
        for (QFuture<void>& a : m_ajudantes)
            a.waitForFinished();
    }
    LinhasEmFaixas(const LinhasEmFaixas&) = delete;
    LinhasEmFaixas& operator=(const LinhasEmFaixas&) = delete;

    int quantas() const { return m_quantas; }
    int inicio(int k) const { return k * m_porFaixa; }
    int tamanho(int k) const { return std::min(m_porFaixa, m_total - inicio(k)); }

    // Waits until range `k` is laid out, laying it out on this thread when no helper has taken it yet.
    void espera(int k) {
        int livre = k;
        if (m_proxima.load(std::memory_order_relaxed) == k && m_proxima.compare_exchange_strong(livre, k + 1))
            compoe(k);
        // The room holds this range or an earlier one, whose count stands at or below this range's start.
        const std::atomic<int>& feitas = sala(k).feitas;
        const int fim = inicio(k) + tamanho(k);
        for (int f = feitas.load(std::memory_order_acquire); f < fim; f = feitas.load(std::memory_order_acquire))
            feitas.wait(f, std::memory_order_acquire);
    }
    // The bytes of the first `n` lines of range `k`, once laid out.
    QByteArrayView bytes(int k, int n) const {
        const Sala& s = sala(k);
        return s.saida.bytes().first(n > 0 ? s.fins[size_t(n - 1)] : 0);
    }
    // Range `k` is written: its room may take a later range.
    void escrita(int k) {
        m_escritas.store(k + 1, std::memory_order_release);
        m_escritas.notify_all();
    }

private:
    // Each room on cache lines of its own, written by one helper at a time.
    struct alignas(128) Sala {
        SaidaCsv saida{64 * 1024};
        std::vector<qsizetype> fins; // where each line of the range ends in `saida`
        std::atomic<int> feitas{0};  // the records of the table up to the end of the room's latest range
    };
    Sala& sala(int k) { return m_salas[size_t(k % m_vagas)]; }
    const Sala& sala(int k) const { return m_salas[size_t(k % m_vagas)]; }

    void compoe(int k) {
        Sala& s = sala(k);
        s.saida.esvazia();
        const int inicio = this->inicio(k), fim = inicio + tamanho(k);
        for (int r = inicio; r < fim; ++r) {
            if (r + DistanciaLinhas < fim)
                buscaValores(m_ds.rowAt(r + DistanciaLinhas));
            if (r + DistanciaTextos < fim)
                buscaTextos(m_ds.rowAt(r + DistanciaTextos), m_colunas);
            anexaLinhaCsv(s.saida, m_colunas, m_ds.rowAt(r));
            s.fins[size_t(r - inicio)] = s.saida.tamanho();
        }
        s.feitas.store(fim, std::memory_order_release);
        s.feitas.notify_all();
    }

    // A helper takes the next range nobody has taken, once its room has been written.
    void ajuda() {
        while (!m_parar.load()) {
            const int k = m_proxima.fetch_add(1);
            if (k >= m_quantas)
                return;
            for (int e = m_escritas.load(std::memory_order_acquire); k - e >= m_vagas;
                 e = m_escritas.load(std::memory_order_acquire))
                m_escritas.wait(e);
            if (m_parar.load())
                return;
            compoe(k);
        }
    }

    const DataSet& m_ds;
    const QList<ColunaCsv>& m_colunas;
    const int m_total;
    const int m_porFaixa;
    const int m_quantas;
    int m_vagas = 1;
    std::unique_ptr<Sala[]> m_salas;
    std::atomic<int> m_proxima{0};  // the first range nobody has taken
    std::atomic<int> m_escritas{0}; // ranges written
    std::atomic<bool> m_parar{false};
    QList<QFuture<void>> m_ajudantes;
};

} // namespace

QString TextoCampoCsv(const FieldDef& campo, const QVariant& valor) {
    if (campo.type != FieldType::String)
        return FormatoBR::fieldText(campo, valor);
    QString texto = umCampo(valor.toString());
    if (texto.isEmpty())
        return texto;
    const QChar primeiro = texto.front();
    if (primeiro >= QLatin1Char('0') && primeiro <= QLatin1Char('9') && texto.trimmed().size() > 14)
        return QLatin1Char('\'') + texto;
    if (primeiro == QLatin1Char('"')) {
        texto.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + texto + QLatin1Char('"');
    }
    return texto;
}

bool EscreveCsv(const DataSet& ds, QIODevice& device, bool NomeEstrutural, const ContinuaExportacao& continua,
                int* linhas, bool* cancelado, QString* erro, const FaixasCsv& faixas) {
    if (linhas)
        *linhas = 0;
    if (cancelado)
        *cancelado = false;
    const QList<ColunaCsv> colunas = colunasCsv(ds);
    QByteArray cabecalho;
    for (const ColunaCsv& c : colunas) {
        anexa1252(cabecalho, umCampo(NomeEstrutural ? c.def->name : c.def->displayLabel()));
        cabecalho += ';';
    }
    cabecalho += "\r\n";
    if (!writeAll(device, cabecalho, erro))
        return false;

    // Counting the records builds the table's view, which the helpers then only read.
    LinhasEmFaixas linhasCsv(ds, colunas, registrosDe(ds), faixas);
    int escritas = 0;
    bool parou = false;
    for (int k = 0; k < linhasCsv.quantas() && !parou; ++k) {
        const int inicio = linhasCsv.inicio(k);
        const int n = linhasCsv.tamanho(k);
        linhasCsv.espera(k);
        int i = 0;
        for (; i < n; ++i) {
            if (continua && !continua(inicio + i + 1)) {
                parou = true;
                break;
            }
        }
        const QByteArrayView bytes = linhasCsv.bytes(k, i);
        if (!writeAll(device, bytes, erro))
            return false;
        startWriteback(device);
        linhasCsv.escrita(k);
        escritas += i;
    }
    if (cancelado)
        *cancelado = parou;
    if (linhas)
        *linhas = escritas;
    return true;
}

TResultadoExportacao ExpCSV(const Context& ctx, const DataSet& ds, const QString& Arq, bool NomeEstrutural,
                            bool ofereceAbrir) {
    TResultadoExportacao r;
    r.arquivo = Arq;
    // Esc between records asks; Yes stops the export with the rows written so far. An Esc pressed before the export
    // started is not one of them.
    ctx.usuario().beginTask();
    const ContinuaExportacao continua = [&ctx](int) { return !ConfirmaCancelamento(ctx); };
    QString erro;
    // The folder is often one the user chose: the export's temporary copy bears a name of its own there.
    const bool gravado = saveExport(
        Arq,
        [&](QIODevice& device, QString* motivo) {
            return EscreveCsv(ds, device, NomeEstrutural, continua, &r.linhas, &r.cancelado, motivo);
        },
        &erro);
    if (!gravado) {
        r.mensagem = erro;
        return r;
    }
    r.sucesso = true;
    if (r.cancelado)
        ctx.usuario().message(QStringLiteral("Tarefa cancelada pelo usuário!\nArquivo salvo parcialmente."),
                              UserPort::Icon::Warning);
    else if (ofereceAbrir)
        r.abrir = perguntaAbrir(ctx, Arq, QStringLiteral("Exportação para texto/csv"));
    return r;
}

bool PreencheCelulaExcel(Workbook& Planilha, int planilha, int Linha, int Coluna, const QVariant& Valor,
                         FieldType TipoDado, int /*Decimais*/) {
    const bool vazio = Valor.isNull() || (TipoDado == FieldType::String && Valor.toString().isEmpty());
    if (vazio)
        return Planilha.setNumberFormat(planilha, Linha, Coluna, QString());
    switch (TipoDado) {
    case FieldType::String:
        return Planilha.setNumberFormat(planilha, Linha, Coluna, QStringLiteral("@")) &&
               Planilha.setValue(planilha, Linha, Coluna, Valor.toString());
    case FieldType::Integer:
    case FieldType::LargeInt:
        return Planilha.setNumberFormat(planilha, Linha, Coluna, FormatoExcelInteiro) &&
               Planilha.setValue(planilha, Linha, Coluna, double(Valor.toLongLong()));
    case FieldType::Float:
        return Planilha.setNumberFormat(planilha, Linha, Coluna, FormatoExcelDecimal) &&
               Planilha.setValue(planilha, Linha, Coluna, Valor.toDouble());
    case FieldType::Date:
        return Planilha.setValue(planilha, Linha, Coluna, Valor.toDate());
    case FieldType::DateTime:
        return Planilha.setValue(planilha, Linha, Coluna, Valor.toDateTime());
    case FieldType::Boolean:
        break;
    }
    return Planilha.setValue(planilha, Linha, Coluna, textoCelulaDeOutroTipo(TipoDado, Valor));
}

bool PreenchePlanilha(const DataSet& ds, Workbook& wb, int planilha, const ContinuaExportacao& continua, int* linhas,
                      bool* cancelado, QString* erro) {
    if (linhas)
        *linhas = 0;
    if (cancelado)
        *cancelado = false;
    const QList<int> campos = camposVisiveis(ds);
    for (int c = 0; c < campos.size(); ++c)
        wb.setValue(planilha, 1, c + 1, ds.field(campos.at(c)).name);
    const int total = registrosDe(ds);
    for (int r = 0; r < total; ++r) {
        if (continua && !continua(r + 1)) {
            if (cancelado)
                *cancelado = true;
            return true;
        }
        const RowView linha = ds.rowAt(r);
        for (int c = 0; c < campos.size(); ++c) {
            const FieldDef& f = ds.field(campos.at(c));
            if (!PreencheCelulaExcel(wb, planilha, r + 2, c + 1, linha.value(campos.at(c)), f.type)) {
                if (erro)
                    *erro = QStringLiteral("o valor do campo %1 no registro %2 não cabe numa célula da planilha")
                                .arg(f.name)
                                .arg(r + 1);
                return false;
            }
        }
        if (linhas)
            *linhas = r + 1;
    }
    return true;
}

namespace {

const QString NomeConsulta = QStringLiteral("Consulta_1");

// The reason a value does not go into a cell, as PreenchePlanilha gives it.
QString naoCabe(const FieldDef& f, int registro) {
    return QStringLiteral("o valor do campo %1 no registro %2 não cabe numa célula da planilha")
        .arg(f.name)
        .arg(registro);
}

// The sheet "Consulta_1" of `ds` written row by row straight into the workbook's file: the same cells, number formats
// and column widths that PreenchePlanilha, Workbook::autoFitColumns and XlsxWriter give, with no Workbook held in
// between. `continua` may stop it before a record; the rows written until then are kept. False with `erroCelula` set
// when a value cannot go into a cell (nothing is written then), or with `erro` when the workbook cannot be written.
bool escreveConsulta(const DataSet& ds, QIODevice& device, const ContinuaExportacao& continua, int* linhas,
                     bool* cancelado, QString& erroCelula, QString& erro) {
    if (linhas)
        *linhas = 0;
    if (cancelado)
        *cancelado = false;
    XlsxSheetWriter planilha(NomeConsulta);
    if (!planilha.isValid(&erro))
        return false;
    const QList<int> campos = camposVisiveis(ds);
    QList<int> maior(campos.size(), 0);
    const auto anota = [&maior](int c, int comprimento) { maior[c] = std::max(maior[c], comprimento); };
    for (int c = 0; c < campos.size(); ++c) {
        const QString& nome = ds.field(campos.at(c)).name;
        planilha.writeString(1, c + 1, nome);
        anota(c, int(nome.size()));
    }
    const QString formatoData = Workbook::defaultDateFormat();
    const QString formatoDataHora = Workbook::defaultDateTimeFormat();
    const int total = registrosDe(ds);
    bool ok = true;
    for (int r = 0; r < total && ok; ++r) {
        if (continua && !continua(r + 1)) {
            if (cancelado)
                *cancelado = true;
            break;
        }
        const int linha = r + 2;
        const RowView registro = ds.rowAt(r);
        for (int c = 0; c < campos.size() && ok; ++c) {
            const int campo = campos.at(c);
            const FieldDef& f = ds.field(campo);
            // What PreencheCelulaExcel makes of the value: nothing for an empty one, else a text or a number.
            if (registro.isNull(campo))
                continue;
            // A failure of the library itself is kept by the sheet and told when it is finished.
            const auto numero = [&](double n, const QString& formato, bool data) {
                if (!std::isfinite(n))
                    return false;
                anota(c, Workbook::shownLength(QVariant(n), formato, data));
                planilha.writeNumber(linha, c + 1, n, formato);
                return true;
            };
            const auto texto = [&](const QString& t, const QString& formato) {
                if (t.size() > Workbook::MaxTextLength)
                    return false;
                anota(c, int(t.size()));
                planilha.writeString(linha, c + 1, t, formato);
                return true;
            };
            switch (f.type) {
            case FieldType::String: {
                const QString& t = registro.text(campo);
                if (!t.isEmpty())
                    ok = texto(t, QStringLiteral("@"));
                break;
            }
            case FieldType::Integer:
            case FieldType::LargeInt:
                ok = numero(double(registro.integer(campo)), FormatoExcelInteiro, false);
                break;
            case FieldType::Float:
                ok = numero(registro.number(campo), FormatoExcelDecimal, false);
                break;
            case FieldType::Date: {
                const QDate d = registro.date(campo);
                ok = d.isValid() && numero(Workbook::toSerial(QDateTime(d, QTime(0, 0))), formatoData, true);
                break;
            }
            case FieldType::DateTime: {
                const QDateTime& d = registro.dateTime(campo);
                ok = d.isValid() && numero(Workbook::toSerial(d), formatoDataHora, true);
                break;
            }
            case FieldType::Boolean:
                ok = texto(textoCelulaDeOutroTipo(f.type, registro.value(campo)), QString());
                break;
            }
            if (!ok)
                erroCelula = naoCabe(f, r + 1);
        }
        if (ok && linhas)
            *linhas = r + 1;
    }
    if (!ok)
        return false;
    for (int c = 0; c < campos.size(); ++c)
        if (maior.at(c) > 0)
            planilha.setColumnWidth(c + 1, Workbook::fittedWidth(maior.at(c)));
    return planilha.finish(device, erro);
}

} // namespace

bool EscrevePlanilha(const DataSet& ds, QIODevice& device, QString* erro) {
    QString erroCelula, erroGravacao;
    if (escreveConsulta(ds, device, {}, nullptr, nullptr, erroCelula, erroGravacao))
        return true;
    if (erro)
        *erro = erroCelula.isEmpty() ? QStringLiteral("Erro ao gravar a pasta de trabalho: %1").arg(erroGravacao)
                                     : erroCelula;
    return false;
}

TResultadoExportacao ExportaParaExcelFormatado(const Context& ctx, const DataSet& ds, const QString& arquivo,
                                               bool ofereceAbrir) {
    TResultadoExportacao r;
    r.arquivo = arquivo;
    const int total = registrosDe(ds);
    if (total > LimiteSemPergunta &&
        !ctx.usuario().question(
            QString::number(total) + QStringLiteral(" registros retornados") + QStringLiteral("\n\n") +
                QStringLiteral("Exportar diretamente para um formato Excel é um pouco mais demorado "
                               "que para formatos simples de texto (.txt/.csv).") +
                QStringLiteral("\n\n") + QStringLiteral("Prosseguir mesmo assim?"),
            QStringLiteral("Exportação para Excel"))) {
        r.cancelado = true;
        return r;
    }
    ctx.usuario().beginTask(); // an Esc pressed before the export does not call it off
    ctx.usuario().status(QStringLiteral("Exportando dados para planilha Excel..."));
    // The status line follows about a thousand steps of the way, whatever the table's size.
    const int passo = std::max(1, total / 1000);
    int ultimo = 0;
    const ContinuaExportacao continua = [&](int registro) {
        ultimo = registro - 1;
        if (registro % passo == 0 || registro == total) {
            ctx.usuario().progress(registro, total);
            ctx.usuario().status(QStringLiteral("Percentual exportado: ") + percentual(registro, total) +
                                 QStringLiteral(" Para cancelar pressione ESC"));
        }
        return !(ctx.usuario().escapePressed() &&
                 ctx.usuario().question(QStringLiteral("Confirma cancelamento desta exportação?"),
                                        QStringLiteral("Exportação para Excel")));
    };
    // The rows go straight into the workbook's file as they are read; the file replaces `arquivo` when whole.
    QString erro, erroCelula;
    bool ok = XlsxWriter::save(
        arquivo,
        [&](QIODevice& device, QString& motivo) {
            return escreveConsulta(ds, device, continua, &r.linhas, &r.cancelado, erroCelula, motivo);
        },
        &erro);
    if (!erroCelula.isEmpty())
        erro = erroCelula;
    const QString concluido = percentual(r.cancelado ? ultimo : r.linhas, total);
    ctx.usuario().status(QStringLiteral("Concluído: ") + concluido + QStringLiteral(" Para cancelar pressione ESC"));
    ctx.usuario().progress(0, 0);
    if (!ok) {
        r.mensagem = QStringLiteral("Erro detectado durante a conversão da consulta para o MS-Excel") +
                     QStringLiteral("\n\n") + erro;
        return r;
    }
    r.sucesso = true;
    if (r.cancelado) {
        ctx.usuario().message(QStringLiteral("Exportação cancelada pelo usuário com ") + concluido +
                                  QStringLiteral(" do conteúdo total"),
                              UserPort::Icon::Warning, QStringLiteral("Exportação para Excel"));
        return r;
    }
    ctx.usuario().status(QStringLiteral("Concluído"));
    if (ofereceAbrir)
        r.abrir = perguntaAbrir(ctx, arquivo, QStringLiteral("Exportação para Excel"));
    return r;
}

TResultadoExportacao ExportaParaExcelFormatadoMultiDataSet(const Context& ctx, const QString& nmXlsDestino,
                                                           const QList<const DataSet*>& DataSets) {
    TResultadoExportacao r;
    r.arquivo = nmXlsDestino;
    ctx.usuario().beginTask(); // an Esc pressed before the export does not call it off
    const QStringList nomes{QStringLiteral("Declarante"), QStringLiteral("Tabela de Orvelim")};
    const QString falha =
        QStringLiteral("Aconteceu um erro desconhecido durante a conversão da tabela para o Ms-Excel");
    Workbook wb;
    QString erro;
    int planilha = 1;
    for (int i = 0; i < DataSets.size() && !r.cancelado; ++i) {
        if (i >= nomes.size()) {
            r.mensagem =
                falha + QStringLiteral("\n\n") + QStringLiteral("Não há nome de planilha para a tabela %1.").arg(i + 1);
            return r;
        }
        if (i > 0)
            planilha = wb.addSheet(planilha);
        wb.setSheetName(planilha, nomes.at(i));
        ctx.usuario().status(QStringLiteral("Salvando planilha ") + nomes.at(i));
        const DataSet& ds = *DataSets.at(i);
        const int total = registrosDe(ds);
        const ContinuaExportacao continua = [&](int registro) {
            ctx.usuario().progress(registro, total);
            return !ConfirmaCancelamento(ctx);
        };
        int linhas = 0;
        if (!PreenchePlanilha(ds, wb, planilha, continua, &linhas, &r.cancelado, &erro)) {
            ctx.usuario().progress(0, 0);
            r.mensagem = falha + QStringLiteral("\n\n") + erro;
            return r;
        }
        r.linhas += linhas;
    }
    ctx.usuario().progress(0, 0);
    wb.autoFitColumns(1);
    if (!wb.saveAs(nmXlsDestino, &erro)) {
        r.mensagem = falha + QStringLiteral("\n\n") + erro;
        return r;
    }
    r.sucesso = true;
    return r;
}

namespace {

const QString FalhaExportacao = QStringLiteral("Ocorreu um erro ao tentar exportar os dados atuais!");

// The folder exists or was made; otherwise the failure's message.
bool garantePasta(const QString& pasta, TResultadoExportacao& r) {
    if (QDir().mkpath(pasta))
        return true;
    r.mensagem = FalhaExportacao + QStringLiteral("\n\n") +
                 QStringLiteral("Não foi possível criar a pasta %1.").arg(QDir::toNativeSeparators(pasta));
    return false;
}

QString baseExportacaoGrade(const Context& ctx) {
    return QStringLiteral("DadosBaseMídia_") + ctx.ArquivoDeOrigemSemExtensao;
}

} // namespace

TResultadoExportacao ExportaGradeParaTexto(Context& ctx, const DataSet* ds) {
    TResultadoExportacao r;
    if (!ds)
        return r;
    const QString pasta = ctx.DirCorrente + QStringLiteral("Importações");
    r.arquivo = pasta + QLatin1Char('/') + baseExportacaoGrade(ctx) + QStringLiteral(".csv");
    if (!garantePasta(pasta, r))
        return r;
    r = ExpCSV(ctx, *ds, r.arquivo, true);
    if (!r.sucesso)
        r.mensagem = FalhaExportacao + QStringLiteral("\n\n") + r.mensagem;
    return r;
}

TResultadoExportacao ExportaGradeParaExcel(Context& ctx, const DataSet* ds) {
    TResultadoExportacao r;
    if (!ds)
        return r;
    ctx.usuario().status(QString());
    r.arquivo = ctx.DirXLS + QLatin1Char('/') + baseExportacaoGrade(ctx) + QStringLiteral(".xlsx");
    if (!garantePasta(ctx.DirXLS, r))
        return r;
    return ExportaParaExcelFormatado(ctx, *ds, r.arquivo);
}
