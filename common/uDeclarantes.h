#pragma once

struct Context;

#include <QString>
#include <QStringList>

#include <functional>

class DataSet;

// The declarant register: the checks a register row must pass, the events of the table `cdsDeclarantes`, the list of
// declarants and the selection of one. The window shows the list and the selection; everything it needs to decide
// is here, so the register is driven end to end without a window.

// The current register row as the rest of the program reads it. Texts longer than their maximum are cut.
struct TParametrosCadastro {
    bool OK = false;
    int ID = 0;
    QString IEST;                 // at most 13
    QString CNPJ;                 // at most 14; names the declarant's section of CONFIG_KVT.ini
    QString XNOME;                // at most 80, trimmed
    QString DS_SEGMENTO;          // at most 100
    QString CD_SEGMENTO;          // the first two characters of DS_SEGMENTO
    QString CD_SEGMENTO_APLICADO; // "P1", "P2" or "P3"
    int QT_ERROS = 0;
    QString Mensagem; // at most 80
};

// The register as a whole: live code uses only the ID and the number of rows.
struct TDeclarante {
    int ID = 0;
    int Quantidade = 0;
    QString CNPJ; // filled by no live operation; written at exit as "Selecionada"
};

// The lines of the declarant list and the chosen line (-1 none): the model behind the window's list box.
struct TListaDeclarantes {
    QStringList Items;
    int ItemIndex = -1;
};

// What the register logic asks of the main window. Every hook may stay empty (tests, start-up): an empty page query
// answers that the register page is shown, the others do nothing.
struct TJanelaDeclarantes {
    std::function<bool()> paginaCadastroAtiva; // declarants page with its register page in front
    std::function<bool()> paginaListaAtiva;    // declarant pages on the list
    std::function<void()> mostraPaginaCadastro;
    std::function<void()> mostraListaDeclarantes; // both page controls back to their first pages
    std::function<void(bool)> habilitaJanela;
    std::function<void()> listaAlterada;              // ListBoxDeclarantes changed (lines or chosen line)
    std::function<void()> selecaoAlterada;            // CaptionDeclaranteSelecionado changed
    std::function<void()> carregaParametrosGerais;    // options of the selected declarant (LeOpcoesDeclarante)
    std::function<QString()> arquivoFonteSelecionado; // name of the chosen source file, without folder
    std::function<void()> ocultaAbrirFonte;           // a new selection hides "Abrir arquivo-fonte"
};

// Installs the register events on `tabela` (cdsDeclarantes): insert, edit, post, cancel and delete handlers.
void InstalaEventosDeclarantes(Context& ctx, DataSet& tabela);

// Entry checks of the current row; the messages, each ending with "\n", "" when the row passes.
// `resultado` is the text already found; a non-empty one is returned unchanged.
QString ValidaDadosDeclarante(Context& ctx, DataSet& tabela, const QString& resultado = {});
// Basic check before an import (CNPJ tested in both modes); "" when the row passes.
QString ValidacaoBasicaDeclarante(const Context& ctx, DataSet& tabela);
// "|", CR or LF in a text value of the row being posted: the message that refuses it, "" when there is none.
QString CaracteresProibidosDeclarante(const DataSet& tabela);

// The 168-character list line of the current row: CNPJ (16), ID (12), XNOME (70), DS_SEGMENTO (70).
QString RetornaItemApuracaoDeclarantes(const DataSet& tabela);
// Rebuilds ListBoxDeclarantes and slEmpresasJaCadastradas from the register and selects a line.
void GeraListaDeclarantes(Context& ctx);
// Makes the register row of the chosen line current and selects it; false when nothing was located.
bool LocalizaRegistroDeclarante(Context& ctx, TListaDeclarantes& lista);
// The segment code a description begins with: two digits ("17 - Artigos de papelaria" gives "17") or the test
// segments' "P" and a digit; "" when the description names no segment.
QString CodigoDoSegmento(const QString& descricao);
// Puts the segment `descricao` into the row being edited, with the code it begins with and that code's applied
// layout, so that the register file and the transmission files name the same layout as the selection does.
void DefineSegmentoDeclarante(DataSet& tabela, const QString& descricao);
// Fills the record (and SegmentoSelecionado) from the current register row.
void RetornaParametrosCadastro(Context& ctx, TParametrosCadastro& parametros);
// Shows (true) or clears (false) the selected declarant's captions.
void DefineCaptionDeclaranteSelecionado(Context& ctx, bool PreencherCaption);

// Command "Cadastrar uma nova empresa ": a new row, or the message when a change is pending. True when appended.
bool NovoRegistroDeclarante(Context& ctx);

// The per-declarant options of the configuration file (section = the CNPJ), with their defaults 0, 0 and 1.
struct TOpcoesDeclarante {
    int modoOperacao = 0;
    int opcaoFormato = 0;
    int separadorDecimais = 1;
};
TOpcoesDeclarante LeOpcoesDeclarante(const Context& ctx, const QString& cnpj);
// Writes one option ("indexModoOperacao", "indexOpcaoFormato", "indexSeparadorDecimais") of the selected declarant.
bool GravaOpcaoDeclarante(Context& ctx, const QString& chave, int valor);
