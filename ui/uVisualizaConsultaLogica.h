#pragma once

#include "DataSet.h"
#include "LinhasArquivo.h"
#include "VisaoTextoMidia.h"
#include "uCatalogoXml.h"
#include "uExportacoes.h"

#include <QString>
#include <QStringList>

#include <functional>

struct Context;
class IniFile;

// The segment of a transmission file, from the two characters of its name that carry the segment code.
struct TSegmentoMidia {
    bool flSucesso = false;   // the code is two digits
    QString CdCodigo;         // 2
    QString CdCodigoAplicado; // "P1", "P2", "P3", or "--"
    QString DsDescricao;      // up to 100: the segment list's item for the code
};

// "25" and "26" give P2, "04" P3, other digits P1; anything but two digits gives "--", "--" and no description.
// The description is the last item of `ListaSegmentos` that starts with the code.
TSegmentoMidia RetornaSegmentoMidia(const QString& codigo, const QStringList& ListaSegmentos);

// What the media viewer shows of one transmission file, without a window: the file's text for the XML page, its
// self-description, the sheet (a table built from the layout catalog for the file's segment, with its own hints)
// and the fixed-width text view. The window shows the state after each call.
class TVisualizaConsulta {
public:
    // `ctx` holds the folders, the configuration and the user the viewer talks to.
    explicit TVisualizaConsulta(Context& ctx);

    // The opener's part: reads the transmission file `arquivo` (decompressed from its copy) for the XML page and its
    // header; `transmitido` chooses the receipt button's caption. A file that cannot be read or whose header is not
    // XML is told to the user, and the viewer then shows an empty document. The showing is not loaded yet.
    bool Abre(const QString& arquivo, bool transmitido);
    // Loads the showing once (later calls change nothing until FormClose): the XML text, the sheet and the text view.
    void FormActivate();
    // Clears the showing and writes the title style to [TAVRUN30_PARAMETROS] CamposEstruturais.
    void FormClose(IniFile* config);

    // Loads the products of the file into the sheet, reading it in a stream (the window is kept alive, the progress
    // follows the bytes read, Esc asks to stop), and builds the text view. A file that turns out not to be
    // well-formed is told as at the opening, and the sheet stays empty.
    void CarregaMidiaGeradaParaDataSetTempo();
    // Rebuilds the text view from the sheet.
    void GeraVisaoTextoDados();
    // The XML page: the file's own lines, read from the file as they are shown (`linhasXml`
    // holds where each starts; finding them reads the file in pieces, `aposPedaco` running after each so that the
    // window goes on painting); false when the file does not read.
    bool CarregaLinhasXml(const std::function<void()>& aposPedaco = {});

    // "Exportar este texto para um arquivo": the text view's lines to <dirCorrente>/Exportacoes_TXT under the file's
    // name with ".txt" for its extension (Windows-1252, CR LF, through a temporary file). The user is told where it
    // went or why it could not be written. Returns the path written, "" on failure.
    QString ExportaTexto(const QString& dirCorrente);
    // "Exportar para arquivo .CSV": the sheet with its header, titled by the title style, to `escolhido` (".csv"
    // appended when its extension is another). A failure is told to the user.
    TResultadoExportacao ExportaCsv(const QString& escolhido);
    // "Exportar Planilhas para Excel": the sheet to a workbook in ctx.DirXLS named after the file on view with
    // ".xlsx"; then asks whether to open it (`abrir`). A failure is told to the user.
    TResultadoExportacao ExportaExcel();
    // "Classificar coluna atual": the sheet in ascending order of `campo`, from its first row.
    void ClassificaColuna(const QString& campo);
    // "Exibir a linha em formato texto": the sheet's current row as labelled lines.
    QStringList LinhaComoTexto() const;

    // State shown by the window.
    DataSet cdsDadosTempo{QStringLiteral("cdsDadosTempo")};
    DataSet cdsHints{QStringLiteral("cdsHints")}; // the viewer's own hint rows; the program's stay as they are
    TCabecalhoMidia Cabecalho;                    // what the file says about itself, as read at the opening
    bool documentoCarregado = false;              // the file reads as XML (its header at the opening, then all of it)
    TCatalogoXml CatalogoXmlMidia;
    TSegmentoMidia SegmentoMidia;
    QString arquivo;         // the file on view
    LinhasTexto linhasTexto; // the text page
    LinhasArquivo linhasXml; // the XML page, read when it is first shown in a showing
    QString stArquivoSelecionado;
    int Complin = 0;           // the title line's width
    int CamposEstruturais = 0; // title style: 0 labels, 1 field names
    bool transmitido = false;
    bool carregado = false;     // this showing is loaded
    bool abasDados = false;     // the text and sheet pages are offered
    bool abaXml = false;        // the XML page is to be shown first (a file without products)
    bool arquivoGrande = false; // more than 6000 rows: the slow-cursor notice is shown
    bool cancelado = false;     // the product load was cancelled with Esc

    // The title style the main window puts in force at its activation: [PARAMETROS] "CamposEstruturais", 0 for a
    // value the style cannot take.
    static int CamposEstruturaisParametros(const IniFile* config);

    static QString MensagemArquivoGrande();
    static constexpr int LimiteLinhas = 6000;

private:
    Context& m_ctx;
    bool confereLeiaute(const TProdutoMidia& primeiro);
    // Appends one product as a row; the first value the row cannot take is told ("I=" + index + field + " - Valor: "
    // + value) and the product is left out.
    void carregaProduto(const TProdutoMidia& produto, int indice);
    // The products from the open reader into the sheet, from `primeiro`; false when the file stops parsing.
    bool carregaProdutos(LeitorMidia& leitor, TProdutoMidia& produto, qint64 tamanho);
    void recusaArquivo(const QString& erro);
    QString m_erroCatalogo; // the header parses but does not read as a catalogue
};
