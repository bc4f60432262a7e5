#include "WidgetsUserPort.h"

#include "Context.h"
#include "uMensagem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QEventLoop>
#include <QProgressBar>

#include <utility>

namespace {

// A key pressed in one of the port's own boxes answers that box: an Esc that closes a message or says No to
// "Confirma cancelamento?" must not be taken as a new request to cancel by the task that asked.
class EscDaCaixa {
public:
    explicit EscDaCaixa(bool& esc) : m_esc(esc), m_antes(esc) {}
    ~EscDaCaixa() { m_esc = m_antes; }
    EscDaCaixa(const EscDaCaixa&) = delete;
    EscDaCaixa& operator=(const EscDaCaixa&) = delete;

private:
    bool& m_esc;
    bool m_antes;
};

// Marks the port's own boxes, which are never the window a later box belongs to.
const char* const CaixaDaPorta = "kvtCaixaDaPorta";

} // namespace

QWidget* WidgetsUserPort::donoDaCaixa() const {
    QWidget* ativa = QApplication::activeWindow();
    if (!m_ctx.TarefaEmCurso)
        return ativa;
    // Under a window manager the activation may still be on its way back from the task's last box: the box then
    // belongs to the window the user worked in before it.
    if (ativa && !ativa->property(CaixaDaPorta).toBool())
        return ativa;
    return m_ultimaJanela && m_ultimaJanela->isVisible() ? m_ultimaJanela.data() : nullptr;
}

int WidgetsUserPort::mostra(QDialog& caixa) {
    caixa.setProperty(CaixaDaPorta, true);
    const EscDaCaixa esc(m_escape);
    if (!m_ctx.TarefaEmCurso)
        return caixa.exec();
    // While a task runs the box is shown over its window, which is its parent (so that the window manager keeps it
    // above that window whatever the user clicks), and answered in a loop of its own. It is modal to no window in
    // Qt's sense: Qt drops the window system's close of a window that a modal box blocks before any event filter sees
    // it, and the task's guard, which remembers a close asked for during the task, would miss it. The guard keeps the
    // user's input off the task's windows meanwhile, so the box is the only place the user can act.
    caixa.setWindowModality(Qt::NonModal);
    QEventLoop laco;
    connect(&caixa, &QDialog::finished, &laco, &QEventLoop::quit);
    caixa.show();
    if (caixa.isVisible())
        laco.exec(QEventLoop::DialogExec);
    return caixa.result();
}

WidgetsUserPort::WidgetsUserPort(Context& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {
    qApp->installEventFilter(this);
    m_ctx.defineUsuario(this);
}

WidgetsUserPort::~WidgetsUserPort() {
    m_ctx.defineUsuario(nullptr);
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

void WidgetsUserPort::message(const QString& text, Icon icon, const QString& caption) {
    QMessageBox box(donoDaCaixa());
    box.setWindowTitle(caption.isEmpty() ? m_ctx.TituloAplicacao : caption);
    box.setText(text);
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    mostra(box);
}

bool WidgetsUserPort::question(const QString& text, const QString& caption, bool defaultYes) {
    QMessageBox box(donoDaCaixa());
    box.setWindowTitle(caption.isEmpty() ? m_ctx.TituloAplicacao : caption);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The questions say "Clique SIM"; the buttons must read the same, whatever translations Qt finds installed.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    mostra(box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

bool WidgetsUserPort::input(const QString& caption, const QString& prompt, QString& value) {
    QInputDialog box(donoDaCaixa());
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextEchoMode(QLineEdit::Normal);
    box.setTextValue(value);
    if (mostra(box) != QDialog::Accepted)
        return false;
    value = box.textValue();
    return true;
}

void WidgetsUserPort::status(const QString& text) {
    if (m_status)
        m_status->setText(text);
    // While the text says the program is working ("..."), show the busy cursor.
    const bool busy = text.contains(QLatin1String("..."));
    if (busy && !m_busyCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && m_busyCursor)
        QApplication::restoreOverrideCursor();
    m_busyCursor = busy;
    if (m_status)
        m_status->repaint();
}

void WidgetsUserPort::mainMessage(const QString& text) {
    if (!m_message)
        return;
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    m_message->repaint();
}

void WidgetsUserPort::progress(int value, int maximum) {
    if (!m_progress)
        return;
    // The bar repaints itself at once whenever one of its pixels changes: a loop that reports every row would spend
    // more time there than on the rows. It moves at most once per interval, and always at its start and end.
    const bool marco =
        value <= 0 || value >= maximum || maximum != m_progress->maximum() || m_progress->isHidden() == (maximum > 0);
    if (!marco && m_lastMove.isValid() && !m_lastMove.hasExpired(ProgressInterval)) {
        m_pendingValue = value;
        return;
    }
    m_pendingValue = -1;
    m_progress->setVisible(maximum > 0);
    m_progress->setMaximum(maximum);
    m_progress->setValue(value);
    m_lastMove.start();
}

bool WidgetsUserPort::escapePressed() {
    // Long loops poll before every record. Turning the event loop each time would cost more than many a record; it
    // turns when 10 ms have passed since it last did, which keeps the window painted and Esc noticed at once.
    if (!m_lastTurn.isValid() || m_lastTurn.hasExpired(PollInterval)) {
        if (m_pendingValue >= 0 && m_progress) {
            m_progress->setValue(std::exchange(m_pendingValue, -1));
            m_lastMove.start();
        }
        QApplication::processEvents();
        m_lastTurn.start();
    }
    const bool pressed = m_escape;
    m_escape = false;
    return pressed;
}

void WidgetsUserPort::beginTask() {
    m_escape = false;
}

void WidgetsUserPort::notice(const QString& text, const QString& updatePage) {
    TfMensagem janela(*this, updatePage, donoDaCaixa());
    janela.richMsg->setPlainText(text);
    mostra(janela);
}

bool WidgetsUserPort::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        auto* janela = qobject_cast<QWidget*>(watched);
        if (janela && janela->isWindow() && !janela->property(CaixaDaPorta).toBool())
            m_ultimaJanela = janela;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        m_escape = true;
    return QObject::eventFilter(watched, event);
}
