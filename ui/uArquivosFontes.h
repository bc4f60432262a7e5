#pragma once

struct Context;

#include "uArquivosFontesLogica.h"

#include <QDialog>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The source-file chooser: lists the files of the import folder that fit the selected declarant's pattern, can
// show the whole folder or the naming tip, and closes with OK only on "Confirmar" with an acceptable name. What it
// shows and allows is decided by TArquivosFontesLogica; the window only mirrors it.
class TfArquivosFontes : public QDialog {
    Q_OBJECT
public:
    explicit TfArquivosFontes(Context& ctx, QWidget* parent = nullptr);

    QLabel* stDeclaranteSelecionado = nullptr;
    QLabel* stMsgLista = nullptr;
    QListWidget* FileListBox = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* gbDisponibilizacoes = nullptr;
    QButtonGroup* rgDisponibilizacoes = nullptr; // 0 "Todos do CNPJ", 1 "Todos da pasta", 2 "Dica"
    QPushButton* btConfirmar = nullptr;
    QPushButton* btCancelar = nullptr;
    QLabel* stMensagens = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* Abriroarquivofonteselecionado1 = nullptr;

    const TArquivosFontesLogica& logica() const { return m_logica; }

    // Points the list at `pasta` with the declarant's pattern `padrao` and reads it; the window is not shown.
    void Prepara(const QString& pasta, const QString& padrao);
    // Prepara, then shows the window modally; true with the chosen name (without folder) when it was confirmed.
    bool Escolhe(const QString& pasta, const QString& padrao, QString& escolhido);
    // The name confirmed by the last OK close; "" after any other close.
    QString ArquivoEscolhido() const { return m_escolhido; }

public Q_SLOTS:
    void FormActivate();
    void rgDisponibilizacoesClick(int filtro);
    void PopupMenuPopup();
    void Abriroarquivofonteselecionado1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    Context& m_ctx;
    // Keeps the controls in step with the logic (list, tip, captions, status colour, buttons).
    void ApplicationEvents1Message();
    void preencheLista();
    bool FormCloseQuery();
    void FormClose();

    TArquivosFontesLogica m_logica;
    QString m_escolhido;
    bool m_preenchendo = false;
};
