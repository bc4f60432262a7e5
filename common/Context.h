#pragma once

#include "Cadencia.h"
#include "PedidoDeSaida.h"
#include "uArquivoDeclarantes.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "UserPort.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The program's shared records, handed to the commands: folders, parameters, the selected declarant and its
// options, the catalog, the data module and the configuration file. Commands and the logic below them read and
// write these members; a test builds one context of its own.
//
struct Context {
    Context() {
        ProcessoFonte.contexto = this;
        ProcessoMidia.contexto = this;
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The user the commands talk to: the window installs its message boxes and status line, a test a scripted user;
    // until one is installed a silent user answers No and cancels inputs, so logic never blocks on a missing window.
    UserPort& usuario() const { return m_usuario ? *m_usuario : m_silencioso; }
    // Installs `usuario` (not owned); nullptr restores the silent user.
    void defineUsuario(UserPort* usuario) { m_usuario = usuario; }
    // Hands a file to the program the desktop associates with its kind; true when the desktop took it. Empty means
    // the desktop's own opener (AbreComProgramaDoSistema); a test installs one that records the files or refuses them.
    std::function<bool(const QString& arquivo)> AbreNoSistema;
    // The application title: message boxes without a caption of their own and the printed receipt show it.
    QString TituloAplicacao;
    // A fixed internet date and time for the run (tests and reproducible runs); invalid means the system clock.
    QDateTime RelogioFixo;
    // The largest content of a transmission file's compressed copy that the media list, the viewer, the hand-over
    // and the decompression tools read (tests lower it); the generation writes no file that would not fit.
    qint64 LimiteMidia = LimiteDescompressao;
    // One task at a time: true while a long command of the windows runs (an import, a registration from source
    // files, an example, a generation, an export, the viewer's load, the hand-over). The window's task guard sets and
    // clears it; a command that finds it set does nothing.
    bool TarefaEmCurso = false;
    // Leaving the program, asked for while a download, a task or the start-up steps held the window. Mutable: a
    // download, which reads the context only, takes the request as it waits.
    mutable PedidoDeSaida Saida;

    // The data module and the configuration file.
    Tdm* dm = nullptr;         // set while a data module opened on this context lives
    IniFile* CONFIG = nullptr; // the data module's configuration file

    // The program folder (with a trailing "/") and the nine working folders (no trailing "/").
    QString DirCorrente;
    QString DirImportacao;
    QString DirArquivosSalvos;
    QString DirExemplos;
    QString DirXML;
    QString DirXLS;
    QString DirZIB;
    QString DirBIN;
    QString DirMidasTransmitidas;
    QString DirInconsistencias;

    // Parameters, the selected segment and the reference period.
    TParametros Parametros;
    TSegmento SegmentoSelecionado;
    TPeriodo Periodo;
    int ModoOperacional = 0; // 0 test mode ("Homologação"), 1 production ("Produção")
    // Position of the main window's file-type choice (0 ".XLSX", 1 ".XML", 2 ".TXT"): a report opened while it stands
    // on ".XLSX" carries the orientation block for workbooks. The main window keeps it in step with its option group.
    int IndiceTipoArquivo = 0;
    // The media viewer's column-title style in force (0 field labels, 1 field names): the main window puts
    // [PARAMETROS] "CamposEstruturais" here at every activation; unset until then, when the viewer keeps its own.
    std::optional<int> CamposEstruturais;
    bool EmbaralhamentoExecutado = false;     // once true, the register and the working data are no longer saved
    bool ConsiderarProcedimentoDados = false; // the register's post checks run only while true
    QString CampoChave;                       // key field of the current layout
    QString CampoIndex;                       // index field list of the current layout (";"-separated)
    QString conjuntoTiposCombXml;             // fuel-type code set
    // The run's network error code, 0 for none: a failed import takes it from the version check's last result code
    // ([PARAMETROS] "CodVer"); while it is not 0 the version check and the web links stand still.
    int ErroSocketRetornado = 0;
    // The last download error of the version check or the installer download, kept as a diagnostic.
    QString ErroSocket;
    // The transmitter's folder as the user last typed it in the folder question, offered again the next time.
    QString UltimoLocalPLXKRV;

    // The declarant register and the selected declarant.
    TJanelaDeclarantes JanelaDeclarantes;
    TParametrosCadastro ParametrosCadastro;
    TDeclarante Declarante;
    TListaDeclarantes ListBoxDeclarantes;
    QStringList slEmpresasJaCadastradas;  // CNPJ and IEST of every row, for the duplicate test
    int MaiorIdDeclarantes = 0;           // highest ID since the load; new rows get the next one
    bool HabilitarControleDbEdit = false; // the focus is inside the register page
    int cdsDeclarantesTag = 0;            // unsaved changes of the register (inserts and user posts)
    int dsDeclarantesTag = 0;             // rows inserted since the list was last built
    int IdDeclaranteMovido = 0;           // ID of the declarant last located (compared by media generation)
    // The selected-declarant line above the pages ("" when none) and the declarant strip's caption.
    QString CaptionDeclaranteSelecionado;
    QString CaptionPerfilDeclarante;
    // Lines of the register file that could not be loaded (a missing required value, a number that does not read, a
    // value the table refuses). They are written back after the table's rows, so a rewrite never holds fewer rows
    // than the file did; blank lines are not kept.
    QStringList LinhasIgnoradasDeclarantes;
    bool ArquivoDeclarantesIlegivel = false; // the register file exists but could not be read at start: never replaced

    // The layout catalog.
    // The held catalog: the text of the last downloaded catalog, its loaded flag and its last parse; the node
    // references below point into that parse (null until set; a missing element gives a null element).
    TDocXmlLeiautes DocXmlLeiautes;
    QStringList ListaSegmentos; // display texts of `segmentos` for the segment selector, filled once per run
    QDomElement NodeSegmentos;  // segmentos
    QDomElement NodeEstruTab;   // estruturaTabela of the selected declarant's applied layout
    QDomElement nodeTagDadosDeclarantePossiveis; // accepted names of the declarant group
    QDomElement nodeTagNomesDeclarantePossiveis; // accepted names of the declarant's company name
    QDomElement nodeTagListaProdutosPossiveis;   // accepted names of the product list
    // Whether a column of the applied layout is required, as the value rules ask it for every value: the answers
    // kept for the layout element they came from (a cache; a new layout element starts it afresh).
    struct {
        QDomElement estrutura;
        QHash<QString, bool> respostas;
    } mutable ObrigatoriosDoLeiaute;

    // The last import and generation: their reports (read by the generation, which refuses a failed import) and the
    // chosen source file.
    TProcesso ProcessoFonte;                         // import of a source file
    TProcesso ProcessoMidia;                         // generation of a transmission file
    QString ArquivoDeOrigemDosDadosSelecionado;      // name only
    QString ArquivoEPathDeOrigemDosDadosSelecionado; // with its folder
    QString ArquivoDeOrigemSemExtensao;              // without the format caption
    QString ArqErrosDuplicacoes;                     // the import's duplicates file (full path)
    // Duplicate lines written since the import command last set it to 0; the text viewer offers the duplicates file
    // while it is above 0.
    int qtDuplicados = 0;
    // The chosen source file with its folder, as the import folder holds it; empty while none is chosen.
    QString caminhoArquivoFonte() const {
        return ArquivoDeOrigemDosDadosSelecionado.isEmpty()
                   ? QString()
                   : DirImportacao + QLatin1Char('/') + ArquivoDeOrigemDosDadosSelecionado;
    }
    bool modoIdentificadorAdicionalPotencial = false; // letter mode of the chosen name's checks
    QStringList slEstagios;                           // stage labels appended by every import; never cleared

private:
    UserPort* m_usuario = nullptr;
    mutable SilentUserPort m_silencioso;
};

// One run of a long command (an import, a generation): its processing report and the flags that hold only while
// it runs. A run is made by the command that starts it and ends with it.
struct Run {
    explicit Run(TProcesso& processo) : Processo(processo), cadencia(processo.contexto) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    TProcesso& Processo;           // the run's processing report
    bool Cancelado = false;        // the user confirmed cancelling this run with Esc
    bool VeiculoAutoMotor = false; // the product being imported is a motor vehicle (its VA_AC says "VA")
    int SeparadorDecimais = 1;     // the declarant's decimal separator: 0 ". Ponto", 1 ", Vírgula", 2 "Nenhum"
    int qtErrosFormatoCasasDecimais = 0;
    Cadencia cadencia; // when the run last let the window live and moved the bar
};
