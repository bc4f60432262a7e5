#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QTimer>

#include <functional>
#include <vector>

class FonteLinhas;

// A read-only text box over lines held elsewhere as Windows-1252 bytes (FonteLinhas): it keeps no copy of the text
// and lays out only what is in sight, so a file of millions of lines, or one line of millions of characters, costs
// its bytes once and is drawn as fast as a short one. The user selects any span as in a text box (mouse drag,
// Shift+click, Shift with the arrow, Ctrl with the arrows by word, Home/End and page keys), Ctrl+A selects all and
// Ctrl+C copies the selection; a drag held beyond the box scrolls it on its own. Enter is left to the window, which
// does nothing with it. Screen readers read the lines through the box's accessible text (the lines joined by "\n"),
// named by the box's accessible name.
class VisaoLinhas : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place between two characters: the line and the number of characters before it on that line.
    struct Posicao {
        qsizetype linha = 0;
        qsizetype coluna = 0;
        friend bool operator==(const Posicao&, const Posicao&) = default;
        friend auto operator<=>(const Posicao&, const Posicao&) = default;
    };

    explicit VisaoLinhas(const FonteLinhas& linhas, QWidget* parent = nullptr);

    // The lines as they are now: the box shows none added since the last call, and starts again at the top with
    // nothing selected. Measuring the lines of a proportional font calls `aposBloco` every so many lines, so that
    // the window can turn its event loop.
    void recarrega(const std::function<void()>& aposBloco = {});
    qsizetype linhasMostradas() const { return m_total; }

    // The selection from `ancora` to `cursor` (either order), the cursor made visible.
    void seleciona(Posicao ancora, Posicao cursor);
    void selecionaTudo();
    Posicao cursor() const { return m_cursor; }
    Posicao ancora() const { return m_ancora; }
    // The selected text, lines joined by "\n".
    QString textoSelecionado() const;
    // The text from `de` to `ate` (either order), lines joined by "\n".
    QString texto(Posicao de, Posicao ate) const;
    // The selection to the clipboard (nothing when it is empty).
    void copia() const;

    // Where, in the viewport, the place `p` is drawn (the middle of the line's height): what a click there selects.
    QPoint pontoDe(Posicao p) const;
    // The place nearest to the viewport's point `ponto`.
    Posicao posicaoEm(QPoint ponto) const;
    // Where a place is a number of characters into the lines joined by "\n", and back; and that text's length.
    qsizetype deslocamento(Posicao p) const;
    Posicao posicaoDoDeslocamento(qsizetype d) const;
    qsizetype tamanhoDoTexto() const;
    // The places of a word around `p` (a run of letters, digits and "_", of blanks or of other characters, blanks
    // after it included): what Ctrl with the arrows passes over.
    Posicao proximaPalavra(Posicao p) const;
    Posicao palavraAnterior(Posicao p) const;
    // Scrolls, if needed, so that `p` is in sight.
    void mostra(Posicao p);
    // Characters of line `linha`, as far as the lines hold it.
    qsizetype tamanhoDaLinha(qsizetype linha) const;
    // The x of column `coluna` of `linha`, from the line's start; and the column whose start is nearest to `x`.
    qreal xDe(qsizetype linha, qsizetype coluna) const;
    int alturaDaLinha() const { return m_altura; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void medeFonte();
    void ajustaBarras();
    void moveCursor(Posicao p, bool estende);
    void mostraCursor();
    // Tells a screen reader where the caret and the selection are now.
    void avisaLeitor();
    // One step of a drag held beyond the box: the selection follows the mouse's last place as the box scrolls.
    void rolaArrasto();
    // A line the box shows and the lines still hold (they may be emptied before the box is told).
    bool valida(qsizetype linha) const;
    qreal larguraDaLinha(qsizetype linha) const;
    qsizetype colunaEm(qsizetype linha, qreal x) const;
    // Where every LinhasPorMarco-th line starts in the joined text, and the text's length; found at the first
    // question after a load.
    const std::vector<qsizetype>& inicios() const;
    // The first column of `linha` whose right edge passes `x`, and that column's x.
    qsizetype primeiraColunaApos(qsizetype linha, qreal x, qreal& xInicio) const;
    const std::vector<qreal>& marcos(qsizetype linha) const;
    int linhasVisiveis() const;

    const FonteLinhas& m_linhas;
    qsizetype m_total = 0; // lines as of the last recarrega()
    qreal m_avanco[256] = {};
    bool m_fixo = true;  // every byte as wide as every other
    qreal m_largura = 0; // of the widest line
    int m_altura = 1;
    int m_ascendente = 0;
    int m_margem = 4;
    Posicao m_ancora;
    Posicao m_cursor;
    qreal m_xDesejado = -1; // the x that up and down keep while they pass shorter lines
    // Widths of every Passo characters of long lines, so that a line of millions of characters is not measured
    // from its start at every paint.
    static constexpr qsizetype Passo = 4096;
    mutable QHash<qsizetype, std::vector<qreal>> m_marcos;
    static constexpr qsizetype LinhasPorMarco = 64;
    mutable std::vector<qsizetype> m_inicios; // empty until asked; the last entry is the text's length
    QTimer m_rolagem;                         // steps a drag held beyond the box
    QPoint m_pontoArrasto;                    // the mouse's last place in a drag, in the viewport
};
