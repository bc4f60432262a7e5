#pragma once

#include <functional>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTableView>

class DataSet;
class DataSetModel;
struct Context;

// The context menu shared by the price grid and the media grid: filter on the selected column, undo the filter,
// count, export to a workbook or to ";" text, sort by the selected column, and open the current source file. One menu
// for both grids, so the state of
// "&Filtrar" / "&Desfazer filtro" is shared as well. The items act on the grid the menu was opened on.
class PopupGrade : public QMenu {
    Q_OBJECT
public:
    // The exports name their files from `ctx`, which also holds the chosen source file and the user.
    explicit PopupGrade(Context& ctx, QWidget* parent = nullptr);

    QAction* Filtar1 = nullptr;
    QAction* Desfazerfiltro1 = nullptr;
    QAction* Contar = nullptr;
    QMenu* ExportarparaCSV1 = nullptr; // "Exportar para:"
    QAction* Excel1 = nullptr;
    QAction* CSVTXT1 = nullptr;
    QAction* Classificarcolunaselecionada1 = nullptr;
    QAction* Excluirtidisosregistrosdestagrade1 = nullptr; // hidden
    QAction* Embaralhadadospessoais1 = nullptr;            // hidden
    QAction* VisualizaroArquivoFonte1 = nullptr;

    // Attaches the menu to a grid whose model is a DataSetModel.
    void anexa(QTableView* grade);
    // The grid the items act on (the one the menu was last opened on).
    void defineGradeAtiva(QTableView* grade) { m_ativa = grade; }
    QTableView* gradeAtiva() const { return m_ativa; }

    // The data set and the selected column's field of a grid; null / "" when there is none.
    static DataSet* dataSetDe(QTableView* grade);
    static QString campoSelecionado(QTableView* grade);
    // A grid under a column filter is painted silver, otherwise in the window colour.
    static void pintaGrade(QTableView* grade, bool prata);
    static bool pintadaDePrata(QTableView* grade);

    // A read-only grid over a data set, the way both pages show theirs: one cell selected at a time, rows as high
    // as the font, the model and the painting delegate installed.
    static void configuraGrade(QTableView* grade, const QString& nome, QAbstractItemModel* modelo,
                               QAbstractItemDelegate* pintura);
    // The most rows a column fitted to its contents reads (the rows on screen first).
    static constexpr int LinhasMedidas = 300;

    // Column widths from the fields' display widths (in characters), else from the captions and contents.
    static void larguraColunas(QTableView* grade);

    // Opens a file with the system's program for its type (through ctx.AbreNoSistema when one is installed);
    // "Arquivo não disponível!" when it is missing, and a message naming it when no program opens it. True when the
    // file was handed over.
    static bool abreArquivo(const Context& ctx, const QString& arquivo);

    // Esc in a grid: "&Filtrar" on, "&Desfazer filtro" off, window colour, the grid's filter undone.
    void desfazPorEsc(QTableView* grade);

private:
    Context& m_ctx;
    void Filtar1Click();
    void Desfazerfiltro1Click();
    void ContarClick();
    void Excel1Click();
    void CSVTXT1Click();
    void Classificarcolunaselecionada1Click();
    void VisualizaroArquivoFonte1Click();

    QPointer<QTableView> m_ativa;
};
