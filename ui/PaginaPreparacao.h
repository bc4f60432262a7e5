#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

#include <functional>

class DataSetModel;
class PopupGrade;
struct Context;

// The page "    Preparação    " of the main window: the option bar with "Gerar mídia" and the last imported file,
// and the read-only price grid on dm->cdsDados with the product search above it.
class PaginaPreparacao : public QWidget {
    Q_OBJECT
public:
    // `menu` is the context menu shared with the media grid; the page makes its own when none is given.
    explicit PaginaPreparacao(Context& ctx, PopupGrade* menu = nullptr, QWidget* parent = nullptr);

    QTabWidget* pcOperacoes = nullptr;    // the single page "   Operações     "
    QWidget* PanelOpcoesGerais = nullptr; // the option bar: "Mídia:" and the last imported file
    QGroupBox* gbMidia = nullptr;
    QPushButton* sbGerarEnvio = nullptr; // "Gerar mídia"
    // The large "Gerar mídia" over the price table, shown after an import of an XML source (mostraGeracaoAposXml).
    QPushButton* sbGerarEnvioGrande = nullptr;
    // Staff only: the price table written as example source files; hidden until an activation finds the revenue
    // office's configured workstation (mostraFerramentasEquipe).
    QPushButton* btGerarTabelasExemplo = nullptr;
    QGroupBox* gbArquivoSelecionado = nullptr;
    QPushButton* btArquivoSelecionado = nullptr;
    QTabWidget* PageControlManutencaoDados = nullptr;
    QWidget* tsTabelaPrecos = nullptr;
    QWidget* tsValidacoes = nullptr;            // "Validar registro": visible until an online activation hides its tab
    QPlainTextEdit* memoNotificacoes = nullptr; // the findings of the current row
    QGroupBox* gbPesquisarDados = nullptr;
    QLineEdit* btPesquisarDados = nullptr;
    QTableView* gradeDados = nullptr;
    DataSetModel* modelo = nullptr;
    PopupGrade* menu = nullptr;

    // The command behind both "Gerar mídia" buttons, run as the window's one task (TaskGuard); the clicked button is
    // disabled until it returns.
    std::function<void()> gerarMidia;

    // The import names the file it read: name + " - Hash MD5: " + digest.
    void defineArquivoSelecionado(const QString& legenda);
    // The option bar and "Gerar mídia" are out of reach while an importer fills the table; so is the large button,
    // which only mostraGeracaoAposXml shows again.
    void mostraOpcoesGerais(bool visivel);
    void mostraGeracaoAposXml(bool visivel);
    // The staff's tools of the page are shown on the revenue office's configured workstations only.
    void mostraFerramentasEquipe(bool visivel);
    // The search group is hidden by an import and by every change of the outer pages; nothing shows it again.
    void ocultaPesquisa();
    // The user moved the main window's outer pages.
    void paginaPrincipalAlterada(int indice);
    // Esc in the main window: the price filter off, the search box emptied, and in a grid its filter undone.
    void teclaEsc();
    // The page control of the price table moved to `indice`: the check page shows the current row's findings (its
    // key value on the first line), the price page empties them.
    void PageControlManutencaoDadosChange(int indice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Context& m_ctx; // the shared records: the working table, the catalog and the segment the record check reads
    void btPesquisarDadosChange(const QString& texto);
    void geraEnvio(QPushButton* botao);
    void btGerarTabelasExemploClick();
    void sincronizaAtual();

    int m_coluna = 0;   // the grid's selected column, kept across the model's resets
    QString m_pesquisa; // the search text in force
};
