/*
 * A read-only, scrolling view of lines held in a FonteLinhas, drawn byte by byte. Each byte's
 * advance width is measured once per font in medeFonte. recarrega takes a snapshot of the line
 * count and the widest line. Painting, hit-testing, keys and the mouse all end in seleciona, which
 * clamps the anchor and cursor, scrolls to the cursor, repaints and tells screen readers. Two lazy
 * caches serve long data: m_marcos (the x of every Passo-th byte of long lines) and m_inicios (the
 * offset of every LinhasPorMarco-th line in the "\n"-joined text); both are cleared on reload. An
 * accessible class, installed through a factory, exposes the same joined text by offsets.
 */
#include "VisaoLinhas.h"

#include "VisaoTextoMidia.h"
#include "Windows1252.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// What is drawn for a byte: control bytes (a tab, a stray CR) take a blank's place, so that every byte is one
// character of a known width.
QString desenhavel(QByteArrayView bytes) {
    QString texto = fromWindows1252(bytes);
    // Bytes below 0x20 become a blank here, matching medeFonte, which gives those bytes a blank's
    // width, so the drawn text lines up with the widths that xDe sums.
    for (QChar& c : texto)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return texto;
}

// What a byte is to the word keys: a blank, part of a word (letters, digits, "_") or another character; a run of
// the same kind is passed over at once.
enum class Tipo : char { Branco, Palavra, Outro };

// The 256-entry table is built once, on the first call, by the static lambda. Bytes up to 0x20 are
// blanks whatever they decode to. For example, '_' is Palavra and '.' is Outro.
Tipo tipoDe(char byte) {
    static const auto tipos = [] {
        std::array<Tipo, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            const QChar q = fromWindows1252(QByteArrayView(&c, 1)).at(0);
            t[size_t(b)] = b <= 0x20 || q.isSpace()                        ? Tipo::Branco
                           : q.isLetterOrNumber() || q == QLatin1Char('_') ? Tipo::Palavra
                                                                           : Tipo::Outro;
        }
        return t;
    }();
    // The uchar cast makes bytes 0x80 to 0xFF index 128 to 255 even where char is signed.
    return tipos[uchar(byte)];
}

// The accessible interface speaks in int. Larger offsets all read as INT_MAX and negative ones
// read as 0.
int comoInt(qsizetype n) {
    return int(std::clamp<qsizetype>(n, 0, std::numeric_limits<int>::max()));
}

// What a screen reader is told of the box: a read-only, many-lined text, read in pieces through the text interface,
// with the caret and the selection the user sees.
class AcessoVisaoLinhas : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is an editable text, so readers use text navigation; state() marks it read-only.
    explicit AcessoVisaoLinhas(VisaoLinhas* v) : QAccessibleWidget(v, QAccessible::EditableText) {}

    // Hands out this same object as the text interface, so the offset methods below answer a
    // reader's text queries.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Value)
            return QAccessibleWidget::text(t);
        // The whole text, as a text box gives it; a file of millions of characters gives the caret's line, so that
        // a reader asking for the value at every step does not copy the file each time.
        if (characterCount() <= ValorInteiro)
            return visao()->texto({}, {visao()->linhasMostradas(), 0});
        // Past ValorInteiro characters, only the caret's line is given, without its trailing "\n".
        const qsizetype linha = visao()->cursor().linha;
        return visao()->texto({linha, 0}, {linha, visao()->tamanhoDaLinha(linha)});
    }

    // Text interface.
    void selection(int indice, int* inicio, int* fim) const override {
        *inicio = *fim = 0;
        // There is at most one selection, index 0, and it is empty when the anchor equals the
        // cursor.
        if (indice != 0 || !selectionCount())
            return;
        const VisaoLinhas::Posicao ancora = visao()->ancora();
        const VisaoLinhas::Posicao cursor = visao()->cursor();
        // minmax orders by line, then column (the defaulted <=>), so the anchor may lie after the
        // cursor.
        const auto [a, b] = std::minmax(ancora, cursor);
        *inicio = comoInt(visao()->deslocamento(a));
        *fim = comoInt(visao()->deslocamento(b));
    }
    int selectionCount() const override { return visao()->ancora() != visao()->cursor() ? 1 : 0; }
    void addSelection(int inicio, int fim) override { setSelection(0, inicio, fim); }
    // Removing the selection collapses the anchor onto the cursor.
    void removeSelection(int indice) override {
        if (indice == 0)
            visao()->seleciona(visao()->cursor(), visao()->cursor());
    }
    // Offsets go through posicaoDoDeslocamento, which clamps them into the text, so out-of-range
    // numbers select up to an end.
    void setSelection(int indice, int inicio, int fim) override {
        if (indice == 0)
            visao()->seleciona(posicao(inicio), posicao(fim));
    }
    int cursorPosition() const override { return comoInt(visao()->deslocamento(visao()->cursor())); }
    // Moving the caret this way also collapses any selection.
    void setCursorPosition(int posicao) override { visao()->seleciona(this->posicao(posicao), this->posicao(posicao)); }
    QString text(int inicio, int fim) const override { return visao()->texto(posicao(inicio), posicao(fim)); }
    int characterCount() const override { return comoInt(visao()->tamanhoDoTexto()); }

    // An offset of -2 is taken as the caret's offset, as in the two methods below.
    QString textAtOffset(int deslocamento, QAccessible::TextBoundaryType tipo, int* inicio, int* fim) const override {
        if (deslocamento == -2)
            deslocamento = cursorPosition();
        if (!unidade(deslocamento, tipo, inicio, fim))
            return QString();
        return text(*inicio, *fim);
    }
    // This takes the unit that holds the offset, then the unit that holds the offset just before
    // its start. For example, in "ab cd" at offset 3 the word is [3,5), and the one before it,
    // found at offset 2, is [0,3), "ab ".
    QString textBeforeOffset(int deslocamento, QAccessible::TextBoundaryType tipo, int* inicio,
                             int* fim) const override {
        if (deslocamento == -2)
            deslocamento = cursorPosition();
        if (!unidade(deslocamento, tipo, inicio, fim) || *inicio == 0) {
            *inicio = *fim = -1;
            return QString();
        }
        return textAtOffset(*inicio - 1, tipo, inicio, fim);
    }
    QString textAfterOffset(int deslocamento, QAccessible::TextBoundaryType tipo, int* inicio,
                            int* fim) const override {
        if (deslocamento == -2)
            deslocamento = cursorPosition();
        // At or past the text's end there is no next unit, and both bounds become -1.
        if (!unidade(deslocamento, tipo, inicio, fim) || *fim >= characterCount()) {
            *inicio = *fim = -1;
            return QString();
        }
        return textAtOffset(*fim, tipo, inicio, fim);
    }

    // The width is the gap between this column's x and the next one's, at least 1 pixel. At a
    // line's end xDe clamps the next column, so the gap is 0 and the width becomes 1. pontoDe
    // gives the middle of the row, so half a row's height is taken off to reach its top.
    QRect characterRect(int deslocamento) const override {
        const VisaoLinhas::Posicao p = posicao(deslocamento);
        const qreal x0 = visao()->xDe(p.linha, p.coluna);
        const qreal x1 = visao()->xDe(p.linha, p.coluna + 1);
        const QPoint ponto = visao()->pontoDe(p) - QPoint(0, visao()->alturaDaLinha() / 2);
        const QSize tamanho(std::max(1, int(std::lround(x1 - x0))), visao()->alturaDaLinha());
        return QRect(visao()->viewport()->mapToGlobal(ponto), tamanho);
    }
    // Points outside the viewport give -1, and points inside give the nearest place between
    // characters.
    int offsetAtPoint(const QPoint& ponto) const override {
        const QPoint local = visao()->viewport()->mapFromGlobal(ponto);
        if (!visao()->viewport()->rect().contains(local))
            return -1;
        return comoInt(visao()->deslocamento(visao()->posicaoEm(local)));
    }
    // The end is shown first and the start last, so the start stays in sight when both do not fit.
    void scrollToSubstring(int inicio, int fim) override {
        visao()->mostra(posicao(fim));
        visao()->mostra(posicao(inicio));
    }
    // There is no formatting: one attribute-less run covers the whole text.
    QString attributes(int, int* inicio, int* fim) const override {
        *inicio = 0;
        *fim = characterCount();
        return QString();
    }

private:
    // 1 << 20 is 1,048,576 characters, the most that text(Value) gives whole.
    static constexpr int ValorInteiro = 1 << 20;

    VisaoLinhas* visao() const { return static_cast<VisaoLinhas*>(widget()); }
    VisaoLinhas::Posicao posicao(int deslocamento) const { return visao()->posicaoDoDeslocamento(deslocamento); }

    // The character, word or line around `deslocamento`; false when it is outside the text.
    bool unidade(int deslocamento, QAccessible::TextBoundaryType tipo, int* inicio, int* fim) const {
        const int total = characterCount();
        *inicio = *fim = -1;
        // An offset equal to the total, the place after the last character, is still valid.
        if (deslocamento < 0 || deslocamento > total)
            return false;
        const VisaoLinhas::Posicao p = posicao(deslocamento);
        const qsizetype tamanho = visao()->tamanhoDaLinha(p.linha);
        const qsizetype inicioDaLinha = deslocamento - p.coluna;
        const qsizetype fimDaLinha = std::min<qsizetype>(inicioDaLinha + tamanho + 1, total); // its "\n" too
        switch (tipo) {
        case QAccessible::CharBoundary:
            *inicio = deslocamento;
            *fim = std::min(deslocamento + 1, total);
            break;
        case QAccessible::WordBoundary:
            if (p.coluna >= tamanho) { // the line's break, or nothing at the text's end
                *inicio = deslocamento;
                *fim = std::min(deslocamento + 1, total);
            } else {
                // Here the column is inside the line, so proximaPalavra stays on this line. The
                // unit runs from the start of the run back from the next word to that next word,
                // trailing blanks included.
                const VisaoLinhas::Posicao depois = visao()->proximaPalavra(p);
                const VisaoLinhas::Posicao antes = visao()->palavraAnterior(depois);
                *inicio = comoInt(inicioDaLinha + antes.coluna);
                *fim = comoInt(inicioDaLinha + depois.coluna);
            }
            break;
        case QAccessible::NoBoundary:
            *inicio = 0;
            *fim = total;
            break;
        // Sentences and paragraphs are not told apart from lines.
        default: // sentence, paragraph, line: a line
            *inicio = comoInt(inicioDaLinha);
            *fim = comoInt(fimDaLinha);
            break;
        }
        return true;
    }
};

// Every installed factory is asked for each object; returning nullptr leaves other classes to
// other factories.
QAccessibleInterface* acessoDe(const QString& classe, QObject* objeto) {
    if (classe == QLatin1String(VisaoLinhas::staticMetaObject.className()) && objeto && objeto->isWidgetType())
        return new AcessoVisaoLinhas(static_cast<VisaoLinhas*>(objeto));
    return nullptr;
}

} // namespace

// m_linhas is a reference, so the FonteLinhas must outlive the box. No lines are shown until
// recarrega() sets m_total.
VisaoLinhas::VisaoLinhas(const FonteLinhas& linhas, QWidget* parent) : QAbstractScrollArea(parent), m_linhas(linhas) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The comma expression installs the factory once per process, however many boxes are built.
    static const bool acessoInstalado = (QAccessible::installFactory(acessoDe), true);
    Q_UNUSED(acessoInstalado);
    // As often as a text box scrolls while the mouse is held still beyond it.
    m_rolagem.setInterval(50);
    connect(&m_rolagem, &QTimer::timeout, this, &VisaoLinhas::rolaArrasto);
    // The font is measured at once, so widths exist before any paint. With m_total still 0, no
    // line is measured yet.
    medeFonte();
}

void VisaoLinhas::medeFonte() {
    // Each byte is measured alone and drawn at the sum of the widths before it: without kerning and ligatures a run
    // of characters is as wide as its characters.
    QFont f = font();
    f.setKerning(false);
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
    // After setFont, changeEvent calls this method again. On that pass the font already has both
    // settings, so the measuring below runs once.
    if (f != font()) {
        setFont(f); // comes back here through the font change
        return;
    }
    const QFontMetricsF medida(f);
    const qreal branco = medida.horizontalAdvance(QLatin1Char(' '));
    // m_fixo stays true only if every byte from 0x20 up is as wide as the blank. Control bytes are
    // a blank's width by construction.
    m_fixo = true;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QString c = b < 0x20 ? QStringLiteral(" ") : fromWindows1252(QByteArrayView(&byte, 1));
        m_avanco[b] = b < 0x20 ? branco : medida.horizontalAdvance(c);
        if (b >= 0x20 && m_avanco[b] != m_avanco[0x20])
            m_fixo = false;
    }
    const QFontMetrics inteira(f);
    // Rows are whole pixels tall, at least 1, since paint and hit-testing divide by m_altura.
    m_altura = std::max(1, inteira.lineSpacing());
    m_ascendente = inteira.ascent();
    // The margin is half a blank rounded up, but no less than 2. For example, a 7.2-pixel blank
    // gives ceil(3.6) = 4.
    m_margem = std::max(2, int(std::ceil(branco / 2)));
    // Cached x marks depend on the widths, so they go, and the widest line is measured again.
    m_marcos.clear();
    m_largura = 0;
    for (qsizetype i = 0; i < m_total; ++i)
        m_largura = std::max(m_largura, larguraDaLinha(i));
    ajustaBarras();
    viewport()->update();
}

void VisaoLinhas::recarrega(const std::function<void()>& aposBloco) {
    // Lines added to the source after this call stay hidden until the next recarrega, because
    // everything is bounded by m_total.
    m_total = m_linhas.size();
    m_marcos.clear();
    m_inicios.clear();
    m_rolagem.stop();
    // The old places may not exist in the new lines, so the selection goes to the top.
    m_ancora = m_cursor = Posicao();
    m_xDesejado = -1;
    m_largura = 0;
    // With equal widths, the widest line is larguraMaxima() blanks wide, and no line needs to be
    // read.
    if (m_fixo) {
        m_largura = qreal(m_linhas.larguraMaxima()) * m_avanco[' '];
    } else {
        for (qsizetype i = 0; i < m_total; ++i) {
            m_largura = std::max(m_largura, larguraDaLinha(i));
            // This runs after every 65,536 lines (indices 65535, 131071, ...).
            if (aposBloco && i % 65536 == 65535)
                aposBloco();
        }
    }
    ajustaBarras();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    avisaLeitor();
}

// Only whole rows count, at least 1. For example, a 100-pixel viewport with 18-pixel rows gives 5.
int VisaoLinhas::linhasVisiveis() const {
    return std::max(1, viewport()->height() / m_altura);
}

void VisaoLinhas::ajustaBarras() {
    const int visiveis = linhasVisiveis();
    QScrollBar* v = verticalScrollBar();
    // The vertical value is the top line's index, not pixels. Its range ends where the last line
    // fills the bottom row, clamped into int.
    v->setRange(0, int(std::clamp<qsizetype>(m_total - visiveis, 0, std::numeric_limits<int>::max())));
    v->setPageStep(visiveis);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    // The horizontal range is in pixels: the widest line rounded up, a margin on each side, and
    // one blank so a caret after the last character shows. For example, 700.3 + 8 + 7 gives 716,
    // and with a 500-pixel viewport the range is 0 to 216.
    const qreal total = std::ceil(m_largura) + 2 * m_margem + m_avanco[' '];
    h->setRange(0, int(std::clamp<qreal>(total - viewport()->width(), 0, std::numeric_limits<int>::max())));
    h->setPageStep(viewport()->width());
    h->setSingleStep(std::max(1, int(m_avanco[' '] * 2)));
}

bool VisaoLinhas::valida(qsizetype linha) const {
    return linha >= 0 && linha < m_total && linha < m_linhas.size();
}

qsizetype VisaoLinhas::tamanhoDaLinha(qsizetype linha) const {
    return valida(linha) ? m_linhas.bytes(linha).size() : 0;
}

qreal VisaoLinhas::larguraDaLinha(qsizetype linha) const {
    return xDe(linha, tamanhoDaLinha(linha));
}

// Entry k is the x of byte k·Passo. For example, a line of 10,000 bytes gives three entries, for
// bytes 0, 4096 and 8192. Once made, a line's entry is reused until a font change or a reload
// clears the cache.
const std::vector<qreal>& VisaoLinhas::marcos(qsizetype linha) const {
    auto it = m_marcos.find(linha);
    if (it != m_marcos.end())
        return *it;
    const QByteArrayView bytes = m_linhas.bytes(linha);
    std::vector<qreal> m;
    m.reserve(size_t(bytes.size() / Passo + 1));
    qreal x = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i % Passo == 0)
            m.push_back(x);
        x += m_avanco[uchar(bytes[i])];
    }
    return *m_marcos.insert(linha, std::move(m));
}

qreal VisaoLinhas::xDe(qsizetype linha, qsizetype coluna) const {
    if (!valida(linha))
        return 0;
    const QByteArrayView bytes = m_linhas.bytes(linha);
    coluna = std::clamp<qsizetype>(coluna, 0, bytes.size());
    // With equal widths, the x is just the column times a blank's width.
    if (m_fixo)
        return qreal(coluna) * m_avanco[' '];
    qsizetype i = 0;
    qreal x = 0;
    // Only lines longer than 4·Passo (16,384 bytes) use the marks. Shorter lines are summed from
    // their start.
    if (bytes.size() > 4 * Passo) {
        const std::vector<qreal>& m = marcos(linha);
        // For example, column 10,000 starts at mark 2 (byte 8192), and only the 1,808 bytes after
        // it are summed.
        i = coluna / Passo * Passo;
        x = m[size_t(coluna / Passo)];
    }
    for (; i < coluna; ++i)
        x += m_avanco[uchar(bytes[i])];
    return x;
}

qsizetype VisaoLinhas::primeiraColunaApos(qsizetype linha, qreal x, qreal& xInicio) const {
    xInicio = 0;
    // Positions at or left of the line's start give column 0 at x 0.
    if (!valida(linha) || x <= 0)
        return 0;
    const QByteArrayView bytes = m_linhas.bytes(linha);
    if (m_fixo) {
        const qreal a = m_avanco[' '];
        // For example, with 8-pixel bytes, x = 20 gives column 2, which starts at 16 and ends at
        // 24, the first to pass 20.
        const qsizetype c = std::min<qsizetype>(bytes.size(), qsizetype(x / a));
        xInicio = qreal(c) * a;
        return c;
    }
    qsizetype i = 0;
    qreal inicio = 0;
    if (bytes.size() > 4 * Passo) {
        const std::vector<qreal>& m = marcos(linha);
        // The first mark beyond x ends the block that holds x, so the walk below starts at the
        // mark before it.
        const auto passa = std::upper_bound(m.begin(), m.end(), x);
        const size_t bloco = size_t(std::max<std::ptrdiff_t>(0, (passa - m.begin()) - 1));
        i = qsizetype(bloco) * Passo;
        inicio = m[bloco];
    }
    // If no byte's right edge passes x, the result is the line's length, and xInicio is the line's
    // width.
    for (; i < bytes.size(); ++i) {
        const qreal fim = inicio + m_avanco[uchar(bytes[i])];
        if (fim > x)
            break;
        inicio = fim;
    }
    xInicio = inicio;
    return i;
}

qsizetype VisaoLinhas::colunaEm(qsizetype linha, qreal x) const {
    qreal inicio = 0;
    const qsizetype c = primeiraColunaApos(linha, x, inicio);
    if (c >= tamanhoDaLinha(linha))
        return c;
    // Past the middle of a character the place is after it.
    const qreal meio = inicio + m_avanco[uchar(m_linhas.bytes(linha)[c])] / 2;
    return x >= meio ? c + 1 : c;
}

QPoint VisaoLinhas::pontoDe(Posicao p) const {
    const qreal x = xDe(p.linha, p.coluna) + m_margem - horizontalScrollBar()->value();
    // Lines above the top row get a negative y, and lines below the bottom one get a y past the
    // viewport.
    const qsizetype y = (p.linha - verticalScrollBar()->value()) * m_altura + m_altura / 2;
    return QPoint(int(std::lround(x)), int(y));
}

VisaoLinhas::Posicao VisaoLinhas::posicaoEm(QPoint ponto) const {
    if (m_total == 0)
        return {};
    const qsizetype bruta = verticalScrollBar()->value() + (ponto.y() < 0 ? -1 : ponto.y() / m_altura);
    const qsizetype linha = std::clamp<qsizetype>(bruta, 0, m_total - 1);
    // Viewport x becomes line x by removing the margin and adding back the horizontal scroll.
    const qreal x = qreal(ponto.x() - m_margem + horizontalScrollBar()->value());
    return {linha, colunaEm(linha, x)};
}

void VisaoLinhas::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect area = event->rect();
    const int h = horizontalScrollBar()->value();
    const qsizetype primeira = verticalScrollBar()->value();
    const Posicao inicio = std::min(m_ancora, m_cursor);
    const Posicao fim = std::max(m_ancora, m_cursor);
    const QPalette& pal = palette();
    const QColor realce = pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QColor textoRealce = pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    const QColor texto = pal.color(QPalette::Text);
    // Line x values minus this give viewport x.
    const qreal esquerda = qreal(h - m_margem); // line x of the viewport's left edge
    // Painting starts at the first row touched by the dirty area and stops past its bottom or
    // after the last valid line.
    for (qsizetype linha = primeira + area.top() / m_altura; valida(linha); ++linha) {
        const int topo = int((linha - primeira) * m_altura);
        if (topo > area.bottom())
            break;
        const QByteArrayView bytes = m_linhas.bytes(linha);
        qreal x0 = 0;
        // Only the columns crossing the dirty area's width are drawn. c0 is the first, and c1
        // reaches one past the column under the right edge, so a partly shown character is drawn
        // whole.
        const qsizetype c0 = primeiraColunaApos(linha, esquerda + area.left(), x0);
        qreal x1 = 0;
        const qsizetype c1 = std::min(bytes.size(), primeiraColunaApos(linha, esquerda + area.right() + 1, x1) + 1);
        // The selected part of the line, in columns; a selection going on below takes the line's end too.
        qsizetype s0 = 0, s1 = 0;
        bool fimSelecionado = false;
        if (inicio != fim && linha >= inicio.linha && linha <= fim.linha) {
            // The lines may have become shorter than when the selection was made (a file cut under the box).
            s0 = linha == inicio.linha ? std::min(inicio.coluna, bytes.size()) : 0;
            s1 = linha == fim.linha ? std::clamp(fim.coluna, s0, bytes.size()) : bytes.size();
            fimSelecionado = linha < fim.linha;
        }
        const auto desenha = [&](qsizetype de, qsizetype ate, bool selecionado) {
            de = std::max(de, c0);
            ate = std::min(ate, c1);
            // An empty piece is skipped, except a selected line end, which still gets its
            // blank-wide highlight.
            if (ate <= de && !(selecionado && fimSelecionado && ate == bytes.size()))
                return;
            // x0 from primeiraColunaApos is reused when the piece starts at c0, saving a
            // measurement.
            const qreal xa = (de == c0 ? x0 : xDe(linha, de)) - esquerda;
            const qreal xb = xDe(linha, std::max(de, ate)) - esquerda;
            if (selecionado) {
                // A selection that goes on below takes one blank's width past the line's end,
                // showing that its "\n" is selected.
                const qreal extra = fimSelecionado && ate == bytes.size() ? m_avanco[' '] : 0;
                p.fillRect(QRectF(xa, topo, xb - xa + extra, m_altura), realce);
            }
            if (ate > de) {
                p.setPen(selecionado ? textoRealce : texto);
                // Only the visible slice is decoded and drawn, so a line of millions of characters
                // costs about its visible part.
                p.drawText(QPointF(xa, topo + m_ascendente), desenhavel(bytes.sliced(de, ate - de)));
            }
        };
        // A line touched by the selection is drawn as three pieces (before, in and after it), each
        // clipped to c0..c1 by desenha.
        if (s1 > s0 || fimSelecionado) {
            desenha(0, s0, false);
            desenha(s0, s1, true);
            desenha(s1, bytes.size(), false);
        } else {
            desenha(0, bytes.size(), false);
        }
    }
    // The caret is drawn only with focus. Rows below the viewport fall outside the painter's clip.
    if (hasFocus() && m_cursor.linha >= primeira && m_total > 0) {
        const QPoint c = pontoDe(m_cursor);
        p.setPen(texto);
        p.drawLine(c.x(), c.y() - m_altura / 2, c.x(), c.y() - m_altura / 2 + m_altura - 1);
    }
}

void VisaoLinhas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ajustaBarras();
}

void VisaoLinhas::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Widths and row height depend on the font, so every font change measures again.
    if (event->type() == QEvent::FontChange)
        medeFonte();
}

void VisaoLinhas::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void VisaoLinhas::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Losing focus ends a drag held beyond the box, so the timer does not go on selecting.
    m_rolagem.stop();
    viewport()->update();
}

// Places are clamped to the lines shown and to their line's length; with no lines, both become
// {0,0}.
void VisaoLinhas::seleciona(Posicao ancora, Posicao cursor) {
    const auto limita = [this](Posicao p) {
        if (m_total == 0)
            return Posicao();
        p.linha = std::clamp<qsizetype>(p.linha, 0, m_total - 1);
        p.coluna = std::clamp<qsizetype>(p.coluna, 0, tamanhoDaLinha(p.linha));
        return p;
    };
    m_ancora = limita(ancora);
    m_cursor = limita(cursor);
    mostraCursor();
    viewport()->update();
    avisaLeitor();
}

void VisaoLinhas::avisaLeitor() {
    // Offsets are worked out only while a reader is listening, since the first one builds
    // m_inicios over every line.
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent caret(this, comoInt(deslocamento(m_cursor)));
    QAccessible::updateAccessibility(&caret);
    const auto [inicio, fim] = std::minmax(m_ancora, m_cursor);
    QAccessibleTextSelectionEvent selecao(this, comoInt(deslocamento(inicio)), comoInt(deslocamento(fim)));
    QAccessible::updateAccessibility(&selecao);
}

void VisaoLinhas::selecionaTudo() {
    if (m_total == 0)
        return;
    // The cursor goes to the end of the last line, so the view scrolls there.
    seleciona({}, {m_total - 1, tamanhoDaLinha(m_total - 1)});
}

void VisaoLinhas::moveCursor(Posicao p, bool estende) {
    // With estende, the old anchor stays and only the cursor moves; without it, both go to p.
    seleciona(estende ? m_ancora : p, p);
}

void VisaoLinhas::mostraCursor() {
    mostra(m_cursor);
}

void VisaoLinhas::mostra(Posicao p) {
    if (m_total == 0)
        return;
    QScrollBar* v = verticalScrollBar();
    const qsizetype visiveis = linhasVisiveis();
    // A line above the view becomes the top row, and one below it becomes the bottom row. Lines in
    // view leave the vertical scroll alone.
    if (p.linha < v->value())
        v->setValue(int(p.linha));
    else if (p.linha >= v->value() + visiveis)
        v->setValue(int(p.linha - visiveis + 1));
    QScrollBar* h = horizontalScrollBar();
    const qreal x = xDe(p.linha, p.coluna) + m_margem;
    const int largura = viewport()->width();
    // A place beyond either margin makes the view jump, so the place lands a third of the width
    // from the left (going left) or two thirds (going right). For example, with a 600-pixel
    // viewport at 0, x = 900 passes 596 and the scroll becomes 500.
    if (x < h->value() + m_margem)
        h->setValue(int(std::max<qreal>(0, x - largura / 3)));
    else if (x > h->value() + largura - m_margem)
        h->setValue(int(x - largura * 2 / 3));
}

QString VisaoLinhas::textoSelecionado() const {
    return texto(m_ancora, m_cursor);
}

QString VisaoLinhas::texto(Posicao de, Posicao ate) const {
    const auto [inicio, fim] = std::minmax(de, ate);
    // A place past the last line, such as {m_total, 0}, is taken as the last line, so the whole
    // text can be asked for.
    const qsizetype ultima = std::min(fim.linha, m_total - 1);
    if (inicio == fim || inicio.linha > ultima)
        return QString();
    QByteArray bytes;
    for (qsizetype linha = inicio.linha; linha <= ultima; ++linha) {
        const QByteArrayView b = valida(linha) ? m_linhas.bytes(linha) : QByteArrayView();
        // Columns as far as the line goes: it may have become shorter since they were taken.
        const qsizetype a = linha == inicio.linha ? std::clamp<qsizetype>(inicio.coluna, 0, b.size()) : 0;
        const qsizetype z = linha == fim.linha ? std::clamp<qsizetype>(fim.coluna, a, b.size()) : b.size();
        // For example, with "ab" and "cde", the range {0,1} to {1,2} gives "b\ncd". A "\n" goes
        // between lines, but never after the last one.
        bytes.append(b.sliced(a, z - a));
        if (linha < ultima)
            bytes.append('\n');
    }
    return fromWindows1252(bytes);
}

const std::vector<qsizetype>& VisaoLinhas::inicios() const {
    if (!m_inicios.empty())
        return m_inicios;
    std::vector<qsizetype> marcos;
    marcos.reserve(size_t(m_total / LinhasPorMarco + 2));
    qsizetype d = 0;
    for (qsizetype linha = 0; linha < m_total; ++linha) {
        if (linha % LinhasPorMarco == 0)
            marcos.push_back(d);
        d += tamanhoDaLinha(linha) + (linha + 1 < m_total ? 1 : 0);
    }
    marcos.push_back(d);
    m_inicios = std::move(marcos);
    return m_inicios;
}

qsizetype VisaoLinhas::tamanhoDoTexto() const {
    return inicios().back();
}

qsizetype VisaoLinhas::deslocamento(Posicao p) const {
    // inicios() comes first, so marcos.back() is valid even when there are no lines.
    const std::vector<qsizetype>& marcos = inicios();
    if (m_total == 0)
        return 0;
    const qsizetype linha = std::clamp<qsizetype>(p.linha, 0, m_total - 1);
    // At most 63 line lengths are added after the mark. For example, with "ab" and "cde", {1,2} is
    // 0 + 3 + 2 = 5.
    qsizetype d = marcos[size_t(linha / LinhasPorMarco)];
    for (qsizetype l = linha / LinhasPorMarco * LinhasPorMarco; l < linha; ++l)
        d += tamanhoDaLinha(l) + 1;
    return std::min(d + std::clamp<qsizetype>(p.coluna, 0, tamanhoDaLinha(linha)), marcos.back());
}

VisaoLinhas::Posicao VisaoLinhas::posicaoDoDeslocamento(qsizetype d) const {
    const std::vector<qsizetype>& marcos = inicios();
    if (m_total == 0)
        return {};
    d = std::clamp<qsizetype>(d, 0, marcos.back());
    // The last entry, the text's length, is left out of the search, so the mark found is always a
    // line's start.
    const auto passa = std::upper_bound(marcos.begin(), marcos.end() - 1, d);
    const qsizetype marco = std::max<qsizetype>(0, (passa - marcos.begin()) - 1);
    qsizetype linha = marco * LinhasPorMarco;
    qsizetype resto = d - marcos[size_t(marco)];
    for (;;) {
        const qsizetype t = tamanhoDaLinha(linha);
        // A remainder equal to the line's length is the place at its end, before its "\n". For
        // example, offset 2 in "ab","cde" is {0,2} and offset 3 is {1,0}.
        if (resto <= t || linha + 1 >= m_total)
            return {linha, std::min(resto, t)};
        resto -= t + 1;
        ++linha;
    }
}

VisaoLinhas::Posicao VisaoLinhas::proximaPalavra(Posicao p) const {
    if (!valida(p.linha))
        return p;
    const QByteArrayView bytes = m_linhas.bytes(p.linha);
    qsizetype i = std::clamp<qsizetype>(p.coluna, 0, bytes.size());
    if (i == bytes.size())
        return p.linha + 1 < m_total ? Posicao{p.linha + 1, 0} : Posicao{p.linha, i};
    const Tipo tipo = tipoDe(bytes[i]);
    // A run of letters or other characters is passed first, then the blanks after it. For example,
    // "foo  bar" from column 1 goes to 3, then to 5.
    if (tipo != Tipo::Branco)
        while (i < bytes.size() && tipoDe(bytes[i]) == tipo)
            ++i;
    while (i < bytes.size() && tipoDe(bytes[i]) == Tipo::Branco)
        ++i;
    return {p.linha, i};
}

VisaoLinhas::Posicao VisaoLinhas::palavraAnterior(Posicao p) const {
    if (!valida(p.linha))
        return p;
    const QByteArrayView bytes = m_linhas.bytes(p.linha);
    qsizetype i = std::clamp<qsizetype>(p.coluna, 0, bytes.size());
    // At a line's start, the previous place is the end of the line above.
    if (i == 0)
        return p.linha > 0 ? Posicao{p.linha - 1, tamanhoDaLinha(p.linha - 1)} : Posicao{p.linha, 0};
    // Blanks are passed backward first, then the run before them. For example, "foo  bar" from
    // column 5 goes to 3, then to 0.
    while (i > 0 && tipoDe(bytes[i - 1]) == Tipo::Branco)
        --i;
    if (i > 0) {
        const Tipo tipo = tipoDe(bytes[i - 1]);
        while (i > 0 && tipoDe(bytes[i - 1]) == tipo)
            --i;
    }
    return {p.linha, i};
}

void VisaoLinhas::copia() const {
    const QString texto = textoSelecionado();
    if (!texto.isEmpty())
        QApplication::clipboard()->setText(texto);
}

void VisaoLinhas::keyPressEvent(QKeyEvent* event) {
    // Copy and select-all are checked before the empty case, so they do nothing harmful on no
    // lines.
    if (event->matches(QKeySequence::Copy)) {
        copia();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selecionaTudo();
        return;
    }
    // With no lines, movement keys go on to the parent.
    if (m_total == 0) {
        event->ignore();
        return;
    }
    const Posicao c = m_cursor;
    const qsizetype ultima = m_total - 1;
    // The x is taken on the first vertical move and kept, so passing a short line and going on
    // lands near the original column again.
    const auto vertical = [&](qsizetype linhas) {
        if (m_xDesejado < 0)
            m_xDesejado = xDe(c.linha, c.coluna);
        const qsizetype alvo = std::clamp<qsizetype>(c.linha + linhas, 0, ultima);
        return Posicao{alvo, colunaEm(alvo, m_xDesejado)};
    };
    // A page is one row less than the view, so one line stays in sight; it is at least 1.
    const qsizetype pagina = std::max(1, linhasVisiveis() - 1);
    Posicao alvo = c;
    bool estende = false;
    bool conhecida = false;
    bool manteveX = false;
    // The first key that matches wins, and later calls return false at once. Matching the
    // selecting sequence sets estende.
    const auto tenta = [&](QKeySequence::StandardKey mover, QKeySequence::StandardKey selecionar) {
        if (conhecida)
            return false;
        if (event->matches(mover))
            conhecida = true;
        else if (event->matches(selecionar))
            conhecida = estende = true;
        return conhecida;
    };
    if (tenta(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar))
        alvo = c.coluna < tamanhoDaLinha(c.linha) ? Posicao{c.linha, c.coluna + 1}
               : c.linha < ultima                 ? Posicao{c.linha + 1, 0}
                                                  : c;
    else if (tenta(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar))
        alvo = c.coluna > 0  ? Posicao{c.linha, c.coluna - 1}
               : c.linha > 0 ? Posicao{c.linha - 1, tamanhoDaLinha(c.linha - 1)}
                             : c;
    else if (tenta(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine))
        alvo = vertical(1), manteveX = true;
    else if (tenta(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine))
        alvo = vertical(-1), manteveX = true;
    else if (tenta(QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage))
        alvo = vertical(pagina), manteveX = true;
    else if (tenta(QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage))
        alvo = vertical(-pagina), manteveX = true;
    else if (tenta(QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord))
        alvo = proximaPalavra(c);
    else if (tenta(QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord))
        alvo = palavraAnterior(c);
    else if (tenta(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine))
        alvo = {c.linha, 0};
    else if (tenta(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine))
        alvo = {c.linha, tamanhoDaLinha(c.linha)};
    else if (tenta(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument))
        alvo = {};
    else if (tenta(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument))
        alvo = {ultima, tamanhoDaLinha(ultima)};
    if (!conhecida) {
        event->ignore(); // Enter, Esc and the rest are the window's
        return;
    }
    // Any move other than a vertical one forgets the kept x.
    if (!manteveX)
        m_xDesejado = -1;
    moveCursor(alvo, estende);
}

void VisaoLinhas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_xDesejado = -1;
    // Shift with a click extends the selection from the old anchor.
    moveCursor(posicaoEm(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void VisaoLinhas::mouseMoveEvent(QMouseEvent* event) {
    // buttons(), not button(), tells whether the left button is still held during the move.
    if (!(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // The point is kept so the timer can go on selecting from it while the mouse is still.
    m_pontoArrasto = event->position().toPoint();
    moveCursor(posicaoEm(m_pontoArrasto), true);
    // Held beyond the box, the selection goes on growing as the box scrolls, without the mouse having to move.
    if (viewport()->rect().contains(m_pontoArrasto))
        m_rolagem.stop();
    else if (!m_rolagem.isActive())
        m_rolagem.start();
}

void VisaoLinhas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_rolagem.stop();
}

// From a point past an edge, posicaoEm gives a line past the view. Moving the cursor there makes
// mostra scroll by that many lines, and the next tick finds yet another line beyond it.
void VisaoLinhas::rolaArrasto() {
    moveCursor(posicaoEm(m_pontoArrasto), true);
}

void VisaoLinhas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_total == 0) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // A word: the run of letters, digits and "_" around the place clicked.
    const Posicao p = posicaoEm(event->position().toPoint());
    // The lines may have been emptied since the last reload.
    if (!valida(p.linha))
        return;
    const QByteArrayView linha = m_linhas.bytes(p.linha);
    // Only letters, digits and "_" count here. A click on a blank or another character gives an
    // empty selection at that place.
    const auto palavra = [&linha](qsizetype i) {
        if (i < 0 || i >= linha.size())
            return false;
        const QString c = fromWindows1252(linha.sliced(i, 1));
        return c.at(0).isLetterOrNumber() || c.at(0) == QLatin1Char('_');
    };
    // The span grows left while the character before it is part of a word, and right while the
    // character at its end is.
    qsizetype de = p.coluna, ate = p.coluna;
    while (palavra(de - 1))
        --de;
    while (palavra(ate))
        ++ate;
    seleciona({p.linha, de}, {p.linha, ate});
}
