/*
 * Drives the declarant register without a window: the events of cdsDeclarantes, the entry checks,
 * the building of the declarant list and the selection of a row. The window is reached only
 * through the `ctx.JanelaDeclarantes` hooks, and each hook is called only when it is set.
 * `ctx.ConsiderarProcedimentoDados` gates the checks in the post event. GeraListaDeclarantes turns
 * it off while rebuilding the list and back on afterwards, and LocalizaRegistroDeclarante and the
 * delete event turn it off. `slEmpresasJaCadastradas` is rebuilt from the table with the list and
 * extended at each inserted post, and the duplicate check reads it. The list position and each
 * declarant's options live in CONFIG_KVT.ini.
 */
#include "uDeclarantes.h"

#include "Context.h"

#include "DataSet.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uSistema.h"
#include "uValidacoes.h"

namespace {

const QString Parametros_ = QStringLiteral("PARAMETROS");

// An unset hook counts as the register page being shown, so without a window the post checks still
// run.
bool paginaCadastroAtiva(const Context& ctx) {
    return !ctx.JanelaDeclarantes.paginaCadastroAtiva || ctx.JanelaDeclarantes.paginaCadastroAtiva();
}

// An unset hook answers false here, the opposite default to the register-page query.
bool paginaListaAtiva(const Context& ctx) {
    return ctx.JanelaDeclarantes.paginaListaAtiva && ctx.JanelaDeclarantes.paginaListaAtiva();
}

void chama(const std::function<void()>& f) {
    if (f)
        f();
}

void habilitaJanela(const Context& ctx, bool on) {
    if (ctx.JanelaDeclarantes.habilitaJanela)
        ctx.JanelaDeclarantes.habilitaJanela(on);
}

// The size is compared first, so `at(0)` is reached only when the string has exactly `tamanho`
// characters.
bool todosIguais(const QString& s, int tamanho) {
    return s.size() == tamanho && s == QString(tamanho, s.at(0));
}

// Each character of `caracteres` that appears four times in a row adds one line. "AAAA" in the
// name reports A; "AAA" reports nothing.
QString sequenciasReplicadas(const QString& nome, const QString& caracteres) {
    QString r;
    for (const QChar c : caracteres)
        if (nome.contains(QString(4, c)))
            r += QStringLiteral("Sequência replicada para a Letra <") + c + QStringLiteral("> no nome do declarante\n");
    return r;
}

bool editando(const DataSet& t) {
    return t.state() == DataSet::State::Edit || t.state() == DataSet::State::Insert;
}

// ---- Table events ----

Veto antesDeInserir(DataSet& t) {
    // A change still pending is cancelled and its values are lost, so the new row starts from
    // browse state.
    if (editando(t))
        t.cancel();
    return Veto::allow();
}

void depoisDeInserir(Context& ctx, DataSet&) {
    DefineCaptionDeclaranteSelecionado(ctx, false);
    ++ctx.cdsDeclarantesTag;
    ++ctx.dsDeclarantesTag;
}

Veto antesDeEditar(Context& ctx, DataSet&) {
    ctx.CaptionPerfilDeclarante.clear();
    chama(ctx.JanelaDeclarantes.selecaoAlterada);
    return Veto::allow();
}

// The check for forbidden characters runs even when ConsiderarProcedimentoDados is off. The checks
// further down run only when it is on and the register page is in front.
Veto antesDeGravar(Context& ctx, DataSet& t) {
    // The file keeps "|" as its separator and one row per line: such a value would corrupt the register.
    const QString proibidos = CaracteresProibidosDeclarante(t);
    if (!proibidos.isEmpty()) {
        ctx.usuario().message(proibidos, UserPort::Icon::Warning);
        if (ctx.ConsiderarProcedimentoDados && !paginaCadastroAtiva(ctx))
            chama(ctx.JanelaDeclarantes.mostraPaginaCadastro);
        return Veto::refuseSilently();
    }
    if (!ctx.ConsiderarProcedimentoDados)
        return Veto::allow();
    const QString cnpj = t.text(QStringLiteral("CNPJ"));
    const QString iest = t.text(QStringLiteral("IEST"));
    if (!paginaCadastroAtiva(ctx))
        return Veto::allow();
    QString msg;
    // Only for new rows, and both the CNPJ and the IE-ST must already be in the flat list built by
    // GeraListaDeclarantes.
    if (t.state() == DataSet::State::Insert && ctx.slEmpresasJaCadastradas.contains(cnpj) &&
        ctx.slEmpresasJaCadastradas.contains(iest))
        msg += QStringLiteral("Combinação CNPJ(") + cnpj + QStringLiteral(") IE-ST(") + iest +
               QStringLiteral(") já cadastrados!\n");
    if (msg.isEmpty())
        msg = ValidaDadosDeclarante(ctx, t, msg);
    if (!msg.isEmpty()) {
        ctx.usuario().message(QStringLiteral("Favor informar ou corrigir os valores abaixo: \n\n") + msg,
                              UserPort::Icon::Warning);
        if (!paginaCadastroAtiva(ctx))
            chama(ctx.JanelaDeclarantes.mostraPaginaCadastro);
        return Veto::refuseSilently();
    }
    // The ID is taken only once every check has passed, so a refused post does not use up a
    // number. The new pair goes into the list, so a second insert of it in the same session is
    // caught.
    if (t.state() == DataSet::State::Insert) {
        ++ctx.MaiorIdDeclarantes;
        t.setValue(QStringLiteral("ID"), ctx.MaiorIdDeclarantes);
        ctx.slEmpresasJaCadastradas << iest << cnpj;
    }
    return Veto::allow();
}

void depoisDeGravar(Context& ctx, DataSet& t) {
    // Posts made while the list is being rebuilt, or after a selection, skip the panel message and
    // the count update.
    if (!ctx.ConsiderarProcedimentoDados)
        return;
    pMsgPanel(ctx,
              QStringLiteral("Para selecionar um declarante retorne à aba <Declarante>/<Lista de declarantes> e dê um "
                             "duplo clique sobre a linha desejada"));
    ++ctx.cdsDeclarantesTag;
    // The stored count is refreshed from the table after every post that reaches this point.
    ctx.Declarante.Quantidade = t.recordCount();
}

void depoisDeCancelar(Context& ctx, DataSet&) {
    DefineCaptionDeclaranteSelecionado(ctx, true);
}

Veto antesDeExcluir(const Context& ctx, DataSet&) {
    // Answering no refuses the delete silently, and the row stays.
    if (!ctx.usuario().question(QStringLiteral("Confirma exclusão do registro deste declarante?"),
                                QStringLiteral("Exclusão")))
        return Veto::refuseSilently();
    return Veto::allow();
}

void depoisDeExcluir(Context& ctx, DataSet& t) {
    // Controls are disabled while the register file is rewritten from the table, and enabled again
    // whether the rewrite succeeds or fails.
    t.disableControls();
    QString erro;
    if (RegravaArquivoDeclarantes(ctx, &erro)) {
        ctx.usuario().message(ctx.CaptionDeclaranteSelecionado + QStringLiteral(" excluído com sucesso!\n\n") +
                              QStringLiteral("Clique OK e retorne à aba <Lista de declarantes>"));
        chama(ctx.JanelaDeclarantes.mostraListaDeclarantes);
    } else {
        ctx.usuario().message(erro, UserPort::Icon::Error);
    }
    t.enableControls();
    // Turned off after every delete, so the next posts skip the entry checks until
    // GeraListaDeclarantes turns them back on.
    ctx.ConsiderarProcedimentoDados = false;
}

} // namespace

// The handlers hold a reference to `ctx`, so the context must outlive every event the table fires.
void InstalaEventosDeclarantes(Context& ctx, DataSet& tabela) {
    tabela.beforeInsert = antesDeInserir;
    tabela.afterInsert = [&ctx](DataSet& t) { depoisDeInserir(ctx, t); };
    tabela.beforeEdit = [&ctx](DataSet& t) { return antesDeEditar(ctx, t); };
    tabela.beforePost = [&ctx](DataSet& t) { return antesDeGravar(ctx, t); };
    tabela.afterPost = [&ctx](DataSet& t) { depoisDeGravar(ctx, t); };
    tabela.afterCancel = [&ctx](DataSet& t) { depoisDeCancelar(ctx, t); };
    tabela.beforeDelete = [&ctx](DataSet& t) { return antesDeExcluir(ctx, t); };
    tabela.afterDelete = [&ctx](DataSet& t) { depoisDeExcluir(ctx, t); };
}

QString CaracteresProibidosDeclarante(const DataSet& tabela) {
    QString r;
    // Only text fields are scanned, because the register file's separator and line breaks can
    // appear only in text.
    for (const FieldDef& f : tabela.fields()) {
        if (f.type != FieldType::String)
            continue;
        const QString v = tabela.value(f.name).toString();
        if (v.contains('|') || v.contains('\r') || v.contains('\n'))
            r += QStringLiteral("O campo <") + f.displayLabel() +
                 QStringLiteral("> não pode conter o caractere \"|\" nem quebra de linha!\n");
    }
    return r;
}

QString ValidaDadosDeclarante(Context& ctx, DataSet& t, const QString& resultado) {
    QString r = resultado;
    // The window is disabled during the checks and enabled again on every path, including when no
    // check runs.
    habilitaJanela(ctx, false);
    pMsgPanel(ctx, QStringLiteral("Validando dados..."));
    // The checks run only away from the list page, while ConsiderarProcedimentoDados is on, and
    // when no message was passed in; otherwise `resultado` comes back as it was.
    if (!paginaListaAtiva(ctx) && ctx.ConsiderarProcedimentoDados && r.isEmpty()) {
        for (const FieldDef& f : t.fields()) {
            // Only fields that are both required and visible are checked. Hidden fields such as ID
            // are never reported as missing.
            if (!f.required || !f.visible)
                continue;
            if (t.value(f.name).isNull() || Empty(t.text(f.name)))
                r += QStringLiteral("Campo <") + f.displayLabel() + QStringLiteral("> não informado!\n");
        }
        // The segment, IE-ST, CNPJ and name checks run only once every required field is filled.
        if (r.isEmpty()) {
            if (Empty(t.text(QStringLiteral("DS_SEGMENTO"))))
                r += QStringLiteral("Segmento não selecionado!\n");
            const QString iest = t.text(QStringLiteral("IEST"));
            // An IE-ST that is empty, blank or thirteen zeros is accepted. Otherwise only the
            // first failing test of the chain is reported: repeated digits, then non-digits, then
            // the check digit.
            if (!iest.isEmpty() && iest != QStringLiteral("0000000000000") && !Empty(iest)) {
                if (todosIguais(iest, 13))
                    r += QStringLiteral("Inscrição inválida: dígitos replicados (") + iest + QStringLiteral(")!\n");
                else if (!SomenteDigitos(iest))
                    r += QStringLiteral("Inscrição deve conter somente dígitos!\n");
                else if (!ChecaInscQZ(iest))
                    r += QStringLiteral("Inscrição inválida pelo cálculo do DV!\n");
            }
            // The CNPJ is checked only in a non-zero operating mode. Fourteen zeros escape the
            // repeated-digit message but still go to the check-digit test.
            if (ctx.ModoOperacional != 0) {
                const QString cnpj = t.text(QStringLiteral("CNPJ"));
                if (cnpj != QStringLiteral("00000000000000") && todosIguais(cnpj, 14))
                    r += QStringLiteral("CNPJ inválido: dígitos replicados (") + cnpj + QStringLiteral(")!\n");
                else if (!TestaCgc(cnpj))
                    r += QStringLiteral("CNPJ inválido pelo cálculo do DV!\n");
            }
            r += sequenciasReplicadas(t.text(QStringLiteral("XNOME")),
                                      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        }
    }
    habilitaJanela(ctx, true);
    pMsgPanel(ctx, QStringLiteral("Concluído"));
    pMsgPanel(ctx, QString());
    return r;
}

QString ValidacaoBasicaDeclarante(const Context& ctx, DataSet& t) {
    QString r;
    // The segment must be one of ListaSegmentos. Of the segment, CNPJ and IE-ST tests, only the
    // first that fails is reported.
    const int item = ctx.ListaSegmentos.indexOf(t.text(QStringLiteral("DS_SEGMENTO")));
    const QString cnpj = t.text(QStringLiteral("CNPJ"));
    const QString iest = t.text(QStringLiteral("IEST"));
    if (item < 0)
        r += QStringLiteral("Item do segmento não selecionado para este Declarante!\n");
    else if (Empty(cnpj))
        r += QStringLiteral("CNPJ não informado no cadastro do Declarante!\n");
    else if (!TestaCgc(cnpj))
        r += QStringLiteral("CNPJ inválido no cadastro do Declarante!\n");
    else if (!iest.isEmpty() && !ChecaInscQZ(iest))
        r += QStringLiteral("IE ST inválida no cadastro do Declarante!\n");
    // The name check and the test of the applied segment code always run. This character set
    // contains only capital letters and spaces, so four spaces in a row are reported too.
    r += sequenciasReplicadas(t.text(QStringLiteral("XNOME")), QStringLiteral("ABC DEFG HIJKLMNO PQRSTU VWXYZ"));
    if (ctx.SegmentoSelecionado.CdCodigoAplicado.isEmpty())
        r += QStringLiteral("Segmento não selecionado\n");
    return r;
}

QString RetornaItemApuracaoDeclarantes(const DataSet& t) {
    // The columns have fixed widths: CNPJ 16, ID 12, XNOME 70 and DS_SEGMENTO 70, 168 characters
    // in all.
    const QString linha =
        PadLeft(t.text(QStringLiteral("CNPJ")), 16, ' ') + PadLeft(t.text(QStringLiteral("ID")), 12, ' ') +
        PadLeft(t.text(QStringLiteral("XNOME")), 70, ' ') + PadLeft(t.text(QStringLiteral("DS_SEGMENTO")), 70, ' ');
    // The list holds what the code page can hold, as the register file does.
    return fromWindows1252(toWindows1252(linha));
}

void GeraListaDeclarantes(Context& ctx) {
    DataSet& t = ctx.dm->cdsDeclarantes;
    TListaDeclarantes& lista = ctx.ListBoxDeclarantes;
    pMsgPanel(ctx, QStringLiteral("Gerando lista de declarantes..."));
    // Turned off so that any events the table fires during the rebuild skip the entry checks.
    ctx.ConsiderarProcedimentoDados = false;
    t.disableControls();
    // An inactive table is created and given its ID index before being read.
    if (!t.isActive()) {
        t.createDataSet();
        t.setIndexName(QStringLiteral("INDEX1"));
    }
    // A pending change is cancelled before the table is walked, because moving the cursor would
    // otherwise leave it in edit state.
    if (editando(t))
        t.cancel();
    // The current row is remembered and restored after the walk, if the bookmark is still valid.
    const Bookmark marca = t.bookmark();
    lista.Items.clear();
    lista.ItemIndex = -1;
    ctx.slEmpresasJaCadastradas.clear();
    for (t.first(); !t.eof(); t.next()) {
        lista.Items << RetornaItemApuracaoDeclarantes(t);
        ctx.slEmpresasJaCadastradas << t.text(QStringLiteral("CNPJ")) << t.text(QStringLiteral("IEST"));
    }
    // ItemIndex was reset to -1 above, so the position saved as PosListEmp in CONFIG_KVT.ini is
    // what is used, or -1 when there is no configuration.
    int pos = lista.ItemIndex;
    if (pos < 0)
        pos = ctx.CONFIG ? ctx.CONFIG->readInteger(Parametros_, QStringLiteral("PosListEmp"), -1) : -1;
    ctx.ConsiderarProcedimentoDados = true;
    if (t.bookmarkValid(marca))
        t.gotoBookmark(marca);
    t.enableControls();

    if (lista.Items.size() == 1)
        lista.ItemIndex = 0;
    else if (pos < lista.Items.size())
        lista.ItemIndex = pos < 0 ? -1 : pos;
    else
        lista.ItemIndex = -1;
    chama(ctx.JanelaDeclarantes.listaAlterada);
    // This clears the selected declarant and its captions.
    if (lista.Items.isEmpty()) {
        // The last declarant was deleted: nothing stays selected, nor shown as selected.
        ctx.ParametrosCadastro = {};
        DefineCaptionDeclaranteSelecionado(ctx, false);
    }
    LocalizaRegistroDeclarante(ctx, lista);
    pMsgPanel(ctx, QString());
}

bool LocalizaRegistroDeclarante(Context& ctx, TListaDeclarantes& lista) {
    // An empty list locates nothing and leaves the table, the context's ID and the saved position
    // untouched.
    if (lista.Items.isEmpty())
        return false;
    DataSet& t = ctx.dm->cdsDeclarantes;
    // An index out of range falls back to the first line.
    if (lista.ItemIndex < 0 || lista.ItemIndex >= lista.Items.size())
        lista.ItemIndex = 0;
    const QString linha = lista.Items.at(lista.ItemIndex);
    bool ok = false;
    // The ID is read from characters 15 to 23 of the line, spaces removed. Text that does not
    // parse gives 0.
    int id = linha.mid(15, 9).remove(' ').toInt(&ok);
    if (!ok)
        id = 0;
    bool achou = false;
    if (id > 0) {
        LocateOptions o;
        o.caseInsensitive = true;
        achou = t.locate(QStringLiteral("ID"), id, o);
    } else {
        achou = t.locate(QStringLiteral("CNPJ"), linha.left(14));
        if (achou)
            id = t.value(QStringLiteral("ID")).toInt();
    }
    if (achou) {
        // The caption is set before and again after the window loads the declarant's options.
        // Destination XML names follow the chosen source file, or an empty name without the hook.
        DefineCaptionDeclaranteSelecionado(ctx, true);
        RetornaParametrosCadastro(ctx, ctx.ParametrosCadastro);
        chama(ctx.JanelaDeclarantes.carregaParametrosGerais);
        DefineCaptionDeclaranteSelecionado(ctx, true);
        GeraNomesDestinoXml(ctx, ctx.JanelaDeclarantes.arquivoFonteSelecionado
                                     ? ctx.JanelaDeclarantes.arquivoFonteSelecionado()
                                     : QString());
    } else {
        DefineCaptionDeclaranteSelecionado(ctx, false);
    }
    // The chosen position is saved whether or not the row was found, and a failed write only shows
    // a message.
    if (ctx.CONFIG && !ctx.CONFIG->writeInteger(Parametros_, QStringLiteral("PosListEmp"), lista.ItemIndex))
        ctx.usuario().message(QStringLiteral("Erro 14 - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\n"
                                             "Provável restrição de privilégios de gravação na pasta da aplicação."));
    // Holds the ID parsed or found, 0 when there was none.
    ctx.IdDeclaranteMovido = id;
    chama(ctx.JanelaDeclarantes.ocultaAbrirFonte);
    ctx.ConsiderarProcedimentoDados = false;
    chama(ctx.JanelaDeclarantes.listaAlterada);
    return achou;
}

QString CodigoDoSegmento(const QString& descricao) {
    // "17 - Artigos" gives "17" and "P1 teste" gives "P1". "X1" or a single character gives "".
    const QString codigo = descricao.left(2);
    const bool nomeia =
        codigo.size() == 2 && codigo.at(1).isDigit() && (codigo.at(0).isDigit() || codigo.at(0) == QLatin1Char('P'));
    return nomeia ? codigo : QString();
}

void DefineSegmentoDeclarante(DataSet& t, const QString& descricao) {
    const QString codigo = CodigoDoSegmento(descricao);
    // An empty description or code is stored as null, not as empty text.
    t.setValue(QStringLiteral("DS_SEGMENTO"), descricao.isEmpty() ? QVariant() : QVariant(descricao));
    t.setValue(QStringLiteral("CD_SEGMENTO"), codigo.isEmpty() ? QVariant() : QVariant(codigo));
    t.setValue(QStringLiteral("CD_SEGMENTO_APLICADO"),
               codigo.isEmpty() ? QVariant() : QVariant(SegmentoAplicado(codigo)));
}

// Each text is cut to its maximum. CD_SEGMENTO is the first two characters of the description,
// with no check that they form a code.
void RetornaParametrosCadastro(Context& ctx, TParametrosCadastro& p) {
    const DataSet& t = ctx.dm->cdsDeclarantes;
    p.ID = t.value(QStringLiteral("ID")).toInt();
    p.IEST = t.text(QStringLiteral("IEST")).left(13);
    p.CNPJ = t.text(QStringLiteral("CNPJ")).left(14);
    p.XNOME = t.text(QStringLiteral("XNOME")).trimmed().left(80);
    p.DS_SEGMENTO = t.text(QStringLiteral("DS_SEGMENTO")).left(100);
    p.CD_SEGMENTO = p.DS_SEGMENTO.left(2);
    p.QT_ERROS = t.value(QStringLiteral("QT_ERROS")).toInt();
    ctx.SegmentoSelecionado.setDsDescricao(p.DS_SEGMENTO);
    ctx.SegmentoSelecionado.setCdCodigo(p.DS_SEGMENTO.left(2));
    // The applied code is derived from the selected segment's code, and the record copies it from
    // SegmentoSelecionado.
    ConverteSegmentoSelecionadoParaAplicado(ctx, ctx.SegmentoSelecionado.CdCodigo);
    p.CD_SEGMENTO_APLICADO = ctx.SegmentoSelecionado.CdCodigoAplicado;
    // Mensagem is cleared just before, so OK always comes out true.
    p.Mensagem.clear();
    p.OK = p.Mensagem.isEmpty();
}

void DefineCaptionDeclaranteSelecionado(Context& ctx, bool PreencherCaption) {
    // With no current row there is nothing to show (the first row of an empty register was cancelled).
    if (PreencherCaption && ctx.dm && ctx.dm->cdsDeclarantes.currentRow() >= 0 &&
        ctx.dm->cdsDeclarantes.state() != DataSet::State::Insert) {
        RetornaParametrosCadastro(ctx, ctx.ParametrosCadastro);
        ctx.CaptionDeclaranteSelecionado = QStringLiteral("ID ") + QString::number(ctx.ParametrosCadastro.ID) + '_' +
                                           ctx.ParametrosCadastro.CNPJ + '_' + ctx.ParametrosCadastro.CD_SEGMENTO +
                                           '_' + ctx.ParametrosCadastro.XNOME + QStringLiteral(" (") +
                                           ctx.SegmentoSelecionado.DsDescricao + ')';
    } else {
        ctx.CaptionDeclaranteSelecionado.clear();
    }
    ctx.CaptionPerfilDeclarante.clear();
    // The progress indicator is reset and the window told of the new selection, whether the
    // caption was filled or cleared.
    ctx.usuario().progress(0, 0);
    chama(ctx.JanelaDeclarantes.selecaoAlterada);
}

bool NovoRegistroDeclarante(Context& ctx) {
    DataSet& t = ctx.dm->cdsDeclarantes;
    // A pending edit or insert blocks the new row, so no change is discarded.
    if (editando(t)) {
        ctx.usuario().message(QStringLiteral("Há uma manutenção de dados do declarante em andamento!\n"
                                             "Clique OK para finalizar antes de abrir um novo registro."));
        return false;
    }
    if (!t.append())
        return false;
    chama(ctx.JanelaDeclarantes.mostraPaginaCadastro);
    return true;
}

TOpcoesDeclarante LeOpcoesDeclarante(const Context& ctx, const QString& cnpj) {
    TOpcoesDeclarante o;
    // Without a configuration or a CNPJ, the defaults 0, 0 and 1 are returned.
    if (!ctx.CONFIG || cnpj.isEmpty())
        return o;
    o.modoOperacao = ctx.CONFIG->readInteger(cnpj, QStringLiteral("indexModoOperacao"), 0);
    o.opcaoFormato = ctx.CONFIG->readInteger(cnpj, QStringLiteral("indexOpcaoFormato"), 0);
    o.separadorDecimais = ctx.CONFIG->readInteger(cnpj, QStringLiteral("indexSeparadorDecimais"), 1);
    return o;
}

bool GravaOpcaoDeclarante(Context& ctx, const QString& chave, int valor) {
    // Before any declarant is selected there is no section to write to; nobody would read it.
    if (!ctx.CONFIG || ctx.ParametrosCadastro.CNPJ.isEmpty())
        return true;
    // The option goes into the section named by the selected CNPJ. A failed write shows the
    // configuration's last error and returns false.
    if (ctx.CONFIG->writeInteger(ctx.ParametrosCadastro.CNPJ, chave, valor))
        return true;
    ctx.usuario().message(ctx.CONFIG->lastError(), UserPort::Icon::Error);
    return false;
}
