#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

struct Context;

class QPlainTextEdit;
class QTextEdit;
class TfPrincipal;

// The manual and legal texts on the revenue office's site, the web links, the operating-mode explanation, the about
// box and the version history. The commands return what the window shows ("" when nothing); opening an address is
// handed in, so tests see which address would open without a browser.

// Opens an address in the desktop's browser (or the program registered for the document); false when it could not.
// A local file goes to the program's opener for files (AbreArquivoNoSistema with `ctx`, which must outlive it).
using AbreEndereco = std::function<bool(const QUrl&)>;
AbreEndereco AbreNoNavegador(const Context& ctx);

// Opens the document `base` + `nome` when the site answers; otherwise, or when it cannot be opened, the message.
QString CarregaAjuda(const Context& ctx, const QString& base, const QString& nome, const AbreEndereco& abre);
// "Manual": the user's manual in the product's folder of the main site.
QString Manual1Click(const Context& ctx, const AbreEndereco& abre);
// The caption of the "Vínculo legal" item: it names the segment of the selected declarant, whose text it opens.
QString CaptionVinculoLegal(const Context& ctx);
// "Vínculo legal": the legal basis of the segment `codigoSegmento` (a number; anything else gives code 0).
QString Convnio1991Click(const Context& ctx, const QString& codigoSegmento, const AbreEndereco& abre);

// The three web links of the "Links" menu.
enum class LinkAjuda { AjudaInstalacao, PaginaTransmissor, SenhaSistema };
QString CaptionLink(LinkAjuda link);
QUrl EnderecoLink(const Context& ctx, LinkAjuda link);
// Opens a link when the site answers; the message otherwise. After a network error of the last online check
// (`erroSocket` not 0) the help-and-installation and password links only say that they are disabled.
QString AbreLink(const Context& ctx, LinkAjuda link, int erroSocket, const AbreEndereco& abre);

// The explanation of the two operating modes.
QString TextoModoOperacao();

// The about box: ten lines, the last one with the running version.
QStringList LinhasSobre();
// The version history, line by line (all bold; the notice and the titles in red, the notes in blue).
struct LinhaVersoes {
    QString texto;
    QColor cor;
    int tamanho = 10; // points
};
QList<LinhaVersoes> LinhasVersoes();

// "Sobre": a fixed 600 by 300 box with the program's name, its maker and its version.
class TfSobre : public QDialog {
    Q_OBJECT
public:
    explicit TfSobre(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// "Histórico da distribuição de versões": opens at the size of the screen's work area, then moves and resizes freely.
class TfVersoes : public QDialog {
    Q_OBJECT
public:
    explicit TfVersoes(QWidget* parent = nullptr);
    QTextEdit* RichEdit1 = nullptr;
    // Clears the box and fills it again (opening it twice shows the text once).
    void Verses1Click();
};

// Wires the main window's "Manual e outros" items, the "Links" menu, "Sobre", "Versões" and the operating-mode
// button beside the mode choice.
void InstalaAjuda(TfPrincipal& janela);
