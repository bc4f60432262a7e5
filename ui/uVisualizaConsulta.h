#pragma once

#include "uVisualizaConsultaLogica.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

class DataSetModel;
class VisaoLinhas;
class QAction;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QGroupBox;
struct Context;
struct TDadosProtocolo;

// The media viewer: one transmission file as XML, as fixed-width text and as a sheet, with the receipt (or the
// summary of a file not yet transmitted), the sheet's filter, order, count and sum, one row as text, and the text
// export. The window only wires its controls to TVisualizaConsulta and to the receipt's routines.
class TfVisualizaConsulta : public QDialog {
    Q_OBJECT
public:
    TfVisualizaConsulta(Context& ctx, QWidget* parent = nullptr);

    // The opener's part and the modal showing: reads `arquivo` (the decompressed transmission file) and shows the
    // viewer until it is closed.
    void Mostra(const QString& arquivo, bool transmitido);
    // Reads `arquivo` and prepares the window without showing it (the showing's load runs at the first activation).
    void Prepara(const QString& arquivo, bool transmitido);

    TVisualizaConsulta logica;

    QPushButton* btFechar = nullptr;
    QPushButton* btGerarProtocolo = nullptr;
    QGroupBox* rgFormatoTituloColunas = nullptr; // hidden: only carries the title style
    QRadioButton* rbDescritivo = nullptr;
    QRadioButton* rbEstrutural = nullptr;
    QLabel* stArquivoSelecionado = nullptr;
    QTabWidget* PageControl1 = nullptr; // 0 XML, 1 Texto, 2 Planilha
    QLabel* stMsgXml = nullptr;
    // The XML page and the text page: read-only text boxes over the lines the logic holds once, drawn as they
    // scroll into sight.
    VisaoLinhas* reXML = nullptr;
    QLabel* stMsgTexto = nullptr;
    VisaoLinhas* reDadosTexto = nullptr;
    QTableView* gradePlanDados = nullptr;
    DataSetModel* modelo = nullptr;
    QLabel* stMensagens = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    QMenu* popupGrade = nullptr;
    QAction* Filtrar1 = nullptr;
    QAction* Desativarfiltro1 = nullptr;
    QAction* Classificar1 = nullptr;
    QAction* ContarLinhas1 = nullptr;
    QAction* Somar1 = nullptr;
    QAction* ExibirLinha1 = nullptr;
    QAction* ExportarCsv1 = nullptr;
    QAction* ExportarExcel1 = nullptr;
    QMenu* popupTexto = nullptr;
    QAction* ExportarTexto1 = nullptr;

    // Loads the showing once and shows its state.
    void FormActivate();
    // The receipt: checks, then the preview from which the user prints.
    void btGerarProtocoloClick();
    // The receipt's data after the checks; false when nothing is to be drawn.
    bool PreparaProtocolo(TDadosProtocolo& dados);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The showing's load once its window is on screen: the user watches its progress there.
    void carregaSeExposta();
    void mostraEstado();
    // The XML page's text box is filled when the page is first shown in a showing: most showings never look at it.
    void carregaXml();
    void Filtrar1Click();
    void Desativarfiltro1Click();
    void Classificar1Click();
    void ExibirLinha1Click();
    void teclaEsc();
    QString campoSelecionado() const;

    // While the viewer is shown, the status line and the progress are its own; closing gives them back.
    void tomaStatus();
    void devolveStatus();

    Context& m_ctx;
    QPointer<QLabel> m_statusAnterior;
    QPointer<QProgressBar> m_progressoAnterior;
    bool m_statusTomado = false;
    bool m_xmlMostrado = false;   // the XML page's box holds this showing's text
    bool m_cargaPendente = false; // shown, and loaded when the window is first exposed
};
