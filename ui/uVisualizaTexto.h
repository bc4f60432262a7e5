#pragma once

struct Context;

#include <QDialog>

class QPlainTextEdit;
class QToolButton;
class QPushButton;

// The text viewer: shows a processing report (or another text) read-only in a monospaced box; from it the user
// saves the text, opens the source file of the last import or that import's duplicates file.
class TfVisualizaTexto : public QDialog {
    Q_OBJECT
public:
    explicit TfVisualizaTexto(Context& ctx, QWidget* parent = nullptr);

    QPlainTextEdit* Memo1 = nullptr;
    QToolButton* sbAbrirArquivoFonte = nullptr;
    QToolButton* sbAbrirArquivoDuplicacoes = nullptr;
    QPushButton* btFechar = nullptr;

    // Loads a report file (Windows-1252) into the box; false, with `erro`, when it cannot be read.
    bool CarregaArquivo(const QString& arquivo, QString* erro = nullptr);
    // Loads `arquivo` and shows the window modally, maximised for a report; false when the file cannot be read.
    bool MostraRelatorio(const QString& arquivo, bool maximizado = true);

    // The file the save item proposes: program folder + "Arquivos_Textos/Resultado_Validacao_" + CNPJ + "_" + name +
    // ".txt", from the declarant register's current row.
    QString NomePropostoParaSalvar() const;
    // Writes the box's lines to `arquivo` (Windows-1252, CR LF) through an export's temporary copy (saveExport);
    // false with `erro`.
    bool SalvaConteudo(const QString& arquivo, QString* erro = nullptr) const;

public Q_SLOTS:
    void FormActivate();
    void btFecharClick();
    void Salvarestetextoemumarquivotxt1Click();
    void sbAbrirArquivoFonteClick();
    void sbAbrirArquivoDuplicacoesClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    Context& m_ctx;
    void FormCloseQuery();
};
