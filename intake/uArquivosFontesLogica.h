#pragma once

#include <QString>
#include <QStringList>

// What the source-file chooser shows and allows, without a window: the files listed under each filter, the
// captions and status texts, the tip text, which buttons are enabled and why a choice is refused. The window
// (ui/uArquivosFontes) mirrors this state on its controls after every change.
class TArquivosFontesLogica {
public:
    // Filters of the radio group, by index.
    enum Filtro { TodosDoCnpj = 0, TodosDaPasta = 1, Dica = 2 };

    // Captions of the three filters (the first two end in a run of blanks, as the group shows them).
    static QString CaptionFiltro(int filtro);
    // The hint on the list under the declarant's own filter.
    static QString MensagemListaPadrao();
    // The tip text on the naming rules, line by line.
    static QStringList TextoDica();
    // The selected declarant as the window's top line shows it: CNPJ + " - " + company name, at most 97 characters.
    static QString CaptionDeclarante(const QString& cnpj, const QString& nome);

    // True when `nome` fits the mask: "*" stands for any run of characters, "?" for one; every other character
    // stands for itself; letter case is ignored. "*.*" fits every name.
    static bool CasaMascara(const QString& nome, const QString& mascara);
    // The names (without folder) of the plain, visible files of `pasta` that fit `mascara`, sorted by name
    // without regard to case. A missing folder lists nothing.
    static QStringList ListaArquivos(const QString& pasta, const QString& mascara);

    // Why "Confirmar" cannot close the window with `selecionado` (a listed name) while `formatoCaption` (".XML")
    // is the format option; "" when it can.
    static QString RecusaConfirmacao(const QString& selecionado, const QString& formatoCaption);
    // Why the listed file `caminho` is not handed to the program the desktop associates with its kind; "" when it
    // may be: a plain file that nobody may execute and that is not of a kind the desktop would run instead of showing
    // (programs, scripts, launchers, installers), by its name or, without an extension, by its content. Any other
    // kind (a PDF, a spreadsheet, a text) is the user's to open.
    static QString RecusaAbertura(const QString& caminho);
    static bool PodeAbrir(const QString& caminho) { return RecusaAbertura(caminho).isEmpty(); }

    // Points the list at `pasta` with the declarant's pattern `padrao` and reads the folder again; the filter keeps
    // its value (the window always closes on filter 0).
    void abre(const QString& pasta, const QString& padrao);
    // The filter change (also when the program sets the filter): folder and mask again, list re-read, status text.
    void defineFiltro(int filtro);
    // Reads the folder again with the current mask; the selection is dropped.
    void atualizaLista();
    // Selects the listed name (an unlisted or empty one clears the selection); another file than the one selected
    // takes away the refusal the status line showed for that one.
    void seleciona(const QString& nome);
    // The activation: the status text for the current list and filter.
    void ativa();
    // Keeps the controls in step: list hint, list or tip shown, status colour, "Confirmar" enabled.
    void tick();
    // The close: the filter goes back to the declarant's own.
    void fecha();

    QString pasta() const { return m_pasta; }
    QString padrao() const { return m_padrao; }
    QString mascara() const { return m_mascara; }
    int filtro() const { return m_filtro; }
    const QStringList& arquivos() const { return m_arquivos; }
    QString selecionado() const { return m_selecionado; }
    bool listaVisivel() const { return m_listaVisivel; }
    QString msgLista() const { return m_msgLista; }
    // The status line: the refusal to open the selected file while there is one, else the last status text.
    QString status() const { return m_recusa.isEmpty() ? m_status : m_recusa; }
    bool statusVermelho() const { return m_statusVermelho; }
    bool confirmarHabilitado() const { return m_confirmar; }
    // The popup's "Abrir o arquivo-fonte selecionado": a file is selected and may be opened.
    bool abrirHabilitado() const;
    // The popup is about to show: when the selected file may not be opened, the status line says why (until
    // another file is selected or the list is read again).
    void popup();

private:
    QString m_pasta;
    QString m_padrao;
    QString m_mascara;
    int m_filtro = TodosDoCnpj;
    QStringList m_arquivos;
    QString m_selecionado;
    bool m_listaVisivel = true;
    QString m_msgLista = MensagemListaPadrao();
    QString m_status;
    QString m_recusa; // why the selected file is not opened, shown in place of m_status
    bool m_statusVermelho = false;
    bool m_confirmar = false;
};
