#pragma once

#include "uListaMidias.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <functional>

struct Context;

class DataSetModel;
class PopupGrade;

// The page "      Mídias geradas/transmitidas         " of the main window: the list of transmission files on
// dm->cdsArquivosTransmissiveis, the CNPJ filter, the marks for sending and the hand-over to the transmitter. The
// handlers pass the user's action to the media list (TListaMidias) and repaint from its state.
class PaginaMidias : public QWidget {
    Q_OBJECT
public:
    explicit PaginaMidias(Context& ctx, PopupGrade* menu = nullptr, QWidget* parent = nullptr);

    TListaMidias* lista = nullptr;
    QLabel* stLocal = nullptr;
    QGroupBox* gbFiltro = nullptr; // "Filtro por CNPJ Declarante:"
    QListWidget* ListaFiltroCNPJ = nullptr;
    QGroupBox* gbStatus = nullptr; // "Status dos envios:"
    QPushButton* btEnviar = nullptr;
    QPushButton* btExibirTodos = nullptr;
    QPushButton* btDescomprimir = nullptr; // staff tool: shown only on the revenue office's configured workstations
    QTableView* GradeMidias = nullptr;
    QLabel* stInstrucoes = nullptr;
    DataSetModel* modelo = nullptr;
    PopupGrade* menu = nullptr;

    // Where the name of the clicked media file is shown (the main window's selected-declarant line); may stay null.
    QPointer<QLabel> captionMidia;
    // Shows a transmission file decompressed for viewing; without it a double click only unmarks the row.
    std::function<void(const QString& arquivo, bool transmitido)> visualizaMidia;

    // The user moved the main window's outer pages: the media page rebuilds its list on entry; on every change the
    // send button is disabled and the list shows every row.
    void paginaPrincipalAlterada(int indice);
    // Esc on the page: the price table's filter goes off; with the focus in the media grid its filter is undone.
    void teclaEsc();

    void GradeMidiasCellClick(const QModelIndex& indice);
    void GradeMidiasDblClick(const QModelIndex& indice);
    void btEnviarClick();

Q_SIGNALS:
    // Esc was pressed on this page: the product search box of the preparation page is emptied too.
    void esc();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Context& m_ctx;
    void atualiza();
    void sincronizaAtual();

    int m_coluna = 0; // the grid's selected column, kept across the model's resets

    bool m_atualizando = false;
};
