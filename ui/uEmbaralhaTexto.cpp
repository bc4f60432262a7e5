/*
 * Masks personal data on screen and scrambles a window's table on request. EmbaralhaTexto rewrites
 * the shown text of edit boxes named with "CPF", of a focused grid's rows and of memo and
 * rich-text documents. TeclaMascara, an application-wide event filter owned by the main window,
 * calls it on F2. EmbaralhaDadosPessoaisDaJanela works instead on the data set behind the first
 * open grid. InstalaEmbaralhamento wires up the filter and a developer-only menu item that runs
 * the scrambling and reports its message.
 */
#include "uEmbaralhaTexto.h"

#include "DataSetModel.h"
#include "IniFile.h"
#include "UserPort.h"
#include "uEmbaralhamento.h"
#include "uFuncoes.h"
#include "uPrincipal.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

constexpr int LinhasMascaradasNaGrade = 51; // the current row and the next 50
constexpr int LimiteTextoRico = 150;

// Null unless the grid shows a DataSetModel whose data set exists and is active; a null grid also
// gives null.
DataSetModel* modeloAberto(QTableView* grade) {
    auto* modelo = grade ? qobject_cast<DataSetModel*>(grade->model()) : nullptr;
    return modelo && modelo->dataSet() && modelo->dataSet()->isActive() ? modelo : nullptr;
}

// Puts "?" where the masked lines differ, character by character, so the text keeps its formats.
void mascaraDocumento(QTextDocument* documento, int limite) {
    // The texts are read before any edit, so MascaraLinhas sees the document unchanged. The loop
    // below indexes `mascaradas` by block number and character position, so it needs one masked
    // line per block, none shorter than its original.
    QStringList linhas;
    for (QTextBlock b = documento->begin(); b.isValid(); b = b.next())
        linhas.append(b.text());
    const QStringList mascaradas = MascaraLinhas(linhas, limite);
    QTextCursor cursor(documento);
    cursor.beginEditBlock();
    int i = 0;
    for (QTextBlock b = documento->begin(); b.isValid(); b = b.next(), ++i) {
        const QString& antes = linhas.at(i);
        const QString& depois = mascaradas.at(i);
        for (int p = 0; p < antes.size(); ++p) {
            if (antes.at(p) == depois.at(p))
                continue;
            // Each differing character is selected alone and replaced by one character, so block
            // lengths and later positions stay put while the loop walks on.
            cursor.setPosition(b.position() + p);
            cursor.setPosition(b.position() + p + 1, QTextCursor::KeepAnchor);
            cursor.insertText(QStringLiteral("?"));
        }
    }
    cursor.endEditBlock();
}

// Watches the keys of the application for the main window: F2 masks before the focused control gets the key.
class TeclaMascara : public QObject {
public:
    // Parented to the window, so it is deleted with it and its destructor takes the filter off the
    // application.
    explicit TeclaMascara(TfPrincipal& janela) : QObject(&janela), m_janela(janela) { qApp->installEventFilter(this); }
    ~TeclaMascara() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(evento)->key() != Qt::Key_F2 ||
            QApplication::activeWindow() != &m_janela)
            return false;
        // A key travels from the focused control up to the window; mask once, at its first stop.
        QWidget* foco = QApplication::focusWidget();
        if (alvo == (foco ? static_cast<QObject*>(foco) : static_cast<QObject*>(&m_janela)))
            EmbaralhaTexto(&m_janela, foco);
        // Always false, so the key still reaches its receiver and does whatever that control does
        // with F2.
        return false;
    }

private:
    TfPrincipal& m_janela;
};

} // namespace

void EmbaralhaTexto(QWidget* janela, QWidget* foco) {
    if (!janela)
        return;
    for (QLineEdit* e : janela->findChildren<QLineEdit*>())
        if (e->objectName().contains(QLatin1String("CPF")))
            e->setText(MascaraCPF(e->text()));
    if (auto* grade = qobject_cast<QTableView*>(foco)) {
        if (DataSetModel* modelo = modeloAberto(grade)) {
            // The view's current row comes first; without one, the data set's own current row is
            // used, and qMax turns a negative row into 0. With row 10 current, masking starts at
            // row 10 for 51 rows.
            const int atual =
                grade->currentIndex().isValid() ? grade->currentIndex().row() : modelo->dataSet()->currentRow();
            modelo->mascaraLinhas(qMax(atual, 0), LinhasMascaradasNaGrade);
        }
    }
    // QPlainTextEdit does not derive from QTextEdit, so the two loops reach different widgets and
    // no document is masked twice.
    for (QPlainTextEdit* memo : janela->findChildren<QPlainTextEdit*>())
        mascaraDocumento(memo->document(), 0);
    for (QTextEdit* rico : janela->findChildren<QTextEdit*>())
        mascaraDocumento(rico->document(), LimiteTextoRico);
}

QTableView* PrimeiraGradeAberta(QWidget* janela) {
    if (!janela)
        return nullptr;
    for (QTableView* grade : janela->findChildren<QTableView*>())
        if (modeloAberto(grade))
            return grade;
    return nullptr;
}

QString EmbaralhaDadosPessoaisDaJanela(Context& ctx, QWidget* janela) {
    QTableView* grade = PrimeiraGradeAberta(janela);
    // With no open grid there is nothing to scramble, yet the run is still marked done and no
    // message comes back.
    if (!grade) {
        ctx.EmbaralhamentoExecutado = true;
        return {};
    }
    QString erro;
    // Not null here: PrimeiraGradeAberta returned this grid only after it passed the same
    // modeloAberto test.
    EmbaralhaDadosPessoais(ctx, *modeloAberto(grade)->dataSet(), &erro);
    return erro;
}

bool UsuarioDesenvolvedor(Context& ctx) {
    const QString login =
        ctx.CONFIG ? ctx.CONFIG->readString(QStringLiteral("AMBIENTE"), QStringLiteral("LoginDesenvolvedor")).trimmed()
                   : QString();
    // False when there is no configuration or the trimmed login is blank; otherwise the two names
    // are compared case-insensitively.
    return !login.isEmpty() && UserName().toLower() == login.toLower();
}

void InstalaEmbaralhamento(TfPrincipal& janela) {
    new TeclaMascara(janela);
    QAction* tempo = janela.declarantes->PopupDeclarantes->addAction(QStringLiteral("tempo"));
    tempo->setObjectName(QStringLiteral("tempo"));
    tempo->setVisible(UsuarioDesenvolvedor(janela.contexto));
    // The lambda keeps a reference to the window; having the window as context ends the connection
    // when the window goes.
    QObject::connect(tempo, &QAction::triggered, &janela, [&janela] {
        const QString erro = EmbaralhaDadosPessoaisDaJanela(janela.contexto, &janela);
        if (!erro.isEmpty())
            janela.contexto.usuario().message(erro, UserPort::Icon::Warning);
    });
}
