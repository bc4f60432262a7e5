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

TJanelaDeclarantes JanelaDeclarantes;
TParametrosCadastro ParametrosCadastro;
TDeclarante Declarante;
TListaDeclarantes ListBoxDeclarantes;
QStringList slEmpresasJaCadastradas;
int MaiorIdDeclarantes = 0;
bool HabilitarControleDbEdit = false;
int cdsDeclarantesTag = 0;
int dsDeclarantesTag = 0;
int IdDeclaranteMovido = 0;
QString CaptionDeclaranteSelecionado;
QString CaptionPerfilDeclarante;

namespace {

const QString Parametros_ = QStringLiteral("PARAMETROS");

bool paginaCadastroAtiva() {
    return !JanelaDeclarantes.paginaCadastroAtiva || JanelaDeclarantes.paginaCadastroAtiva();
}

bool paginaListaAtiva() {
    return JanelaDeclarantes.paginaListaAtiva && JanelaDeclarantes.paginaListaAtiva();
}

void chama(const std::function<void()>& f) {
    if (f)
        f();
}

void habilitaJanela(bool on) {
    if (JanelaDeclarantes.habilitaJanela)
        JanelaDeclarantes.habilitaJanela(on);
}

bool todosIguais(const QString& s, int tamanho) {
    return s.size() == tamanho && s == QString(tamanho, s.at(0));
}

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

QString antesDeInserir(DataSet& t) {
    if (editando(t))
        t.cancel();
    return {};
}

void depoisDeInserir(DataSet&) {
    DefineCaptionDeclaranteSelecionado(false);
    ++cdsDeclarantesTag;
    ++dsDeclarantesTag;
}

QString antesDeEditar(DataSet&) {
    CaptionPerfilDeclarante.clear();
    chama(JanelaDeclarantes.selecaoAlterada);
    return {};
}

QString antesDeGravar(DataSet& t) {
    // The file keeps "|" as its separator and one row per line: such a value would corrupt the register.
    const QString proibidos = CaracteresProibidosDeclarante(t);
    if (!proibidos.isEmpty()) {
        userPort().message(proibidos, UserPort::Icon::Warning);
        if (ConsiderarProcedimentoDados && !paginaCadastroAtiva())
            chama(JanelaDeclarantes.mostraPaginaCadastro);
        return QString::fromLatin1(VetoSilencioso);
    }
    if (!ConsiderarProcedimentoDados)
        return {};
    const QString cnpj = t.text(QStringLiteral("CNPJ"));
    const QString iest = t.text(QStringLiteral("IEST"));
    if (!paginaCadastroAtiva())
        return {};
    QString msg;
    if (t.state() == DataSet::State::Insert && slEmpresasJaCadastradas.contains(cnpj) &&
        slEmpresasJaCadastradas.contains(iest))
        msg += QStringLiteral("Combinação CNPJ(") + cnpj + QStringLiteral(") IE-ST(") + iest +
               QStringLiteral(") já cadastrados!\n");
    if (msg.isEmpty())
        msg = ValidaDadosDeclarante(t, msg);
    if (!msg.isEmpty()) {
        userPort().message(QStringLiteral("Favor informar ou corrigir os valores abaixo: \n\n") + msg,
                           UserPort::Icon::Warning);
        if (!paginaCadastroAtiva())
            chama(JanelaDeclarantes.mostraPaginaCadastro);
        return QString::fromLatin1(VetoSilencioso);
    }
    if (t.state() == DataSet::State::Insert) {
        ++MaiorIdDeclarantes;
        t.setValue(QStringLiteral("ID"), MaiorIdDeclarantes);
        slEmpresasJaCadastradas << iest << cnpj;
    }
    return {};
}

void depoisDeGravar(DataSet& t) {
    if (!ConsiderarProcedimentoDados)
        return;
    pMsgPanel(QStringLiteral("Para selecionar um declarante retorne à aba <Declarante>/<Lista de declarantes> e dê um "
                             "duplo clique sobre a linha desejada"));
    ++cdsDeclarantesTag;
    Declarante.Quantidade = t.recordCount();
}

void depoisDeCancelar(DataSet&) {
    DefineCaptionDeclaranteSelecionado(true);
}

QString antesDeExcluir(DataSet&) {
    if (!userPort().question(QStringLiteral("Confirma exclusão do registro deste declarante?"),
                             QStringLiteral("Exclusão")))
        return QString::fromLatin1(VetoSilencioso);
    return {};
}

void depoisDeExcluir(DataSet& t) {
    t.disableControls();
    QString erro;
    if (RegravaArquivoDeclarantes(&erro)) {
        userPort().message(CaptionDeclaranteSelecionado + QStringLiteral(" excluído com sucesso!\n\n") +
                           QStringLiteral("Clique OK e retorne à aba <Lista de declarantes>"));
        chama(JanelaDeclarantes.mostraListaDeclarantes);
    } else {
        userPort().message(erro, UserPort::Icon::Error);
    }
    t.enableControls();
    ConsiderarProcedimentoDados = false;
}

} // namespace

void InstalaEventosDeclarantes(DataSet& tabela) {
    tabela.beforeInsert = antesDeInserir;
    tabela.afterInsert = depoisDeInserir;
    tabela.beforeEdit = antesDeEditar;
    tabela.beforePost = antesDeGravar;
    tabela.afterPost = depoisDeGravar;
    tabela.afterCancel = depoisDeCancelar;
    tabela.beforeDelete = antesDeExcluir;
    tabela.afterDelete = depoisDeExcluir;
}

QString CaracteresProibidosDeclarante(const DataSet& tabela) {
    QString r;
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

QString ValidaDadosDeclarante(DataSet& t, const QString& resultado) {
    QString r = resultado;
    habilitaJanela(false);
    pMsgPanel(QStringLiteral("Validando dados..."));
    if (!paginaListaAtiva() && ConsiderarProcedimentoDados && r.isEmpty()) {
        for (const FieldDef& f : t.fields()) {
            if (!f.required || !f.visible)
                continue;
            if (t.value(f.name).isNull() || Empty(t.text(f.name)))
                r += QStringLiteral("Campo <") + f.displayLabel() + QStringLiteral("> não informado!\n");
        }
        if (r.isEmpty()) {
            if (Empty(t.text(QStringLiteral("DS_SEGMENTO"))))
                r += QStringLiteral("Segmento não selecionado!\n");
            const QString iest = t.text(QStringLiteral("IEST"));
            if (!iest.isEmpty() && iest != QStringLiteral("0000000000000") && !Empty(iest)) {
                if (todosIguais(iest, 13))
                    r += QStringLiteral("Inscrição inválida: dígitos replicados (") + iest + QStringLiteral(")!\n");
                else if (!SomenteDigitos(iest))
                    r += QStringLiteral("Inscrição deve conter somente dígitos!\n");
                else if (!ChecaInscQZ(iest))
                    r += QStringLiteral("Inscrição inválida pelo cálculo do DV!\n");
            }
            if (ModoOperacional != 0) {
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
    habilitaJanela(true);
    pMsgPanel(QStringLiteral("Concluído"));
    pMsgPanel(QString());
    return r;
}

QString ValidacaoBasicaDeclarante(const Context& ctx, DataSet& t) {
    QString r;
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
    r += sequenciasReplicadas(t.text(QStringLiteral("XNOME")), QStringLiteral("ABC DEFG HIJKLMNO PQRSTU VWXYZ"));
    if (SegmentoSelecionado.CdCodigoAplicado.isEmpty())
        r += QStringLiteral("Segmento não selecionado\n");
    return r;
}

QString RetornaItemApuracaoDeclarantes(const DataSet& t) {
    const QString linha =
        PadLeft(t.text(QStringLiteral("CNPJ")), 16, ' ') + PadLeft(t.text(QStringLiteral("ID")), 12, ' ') +
        PadLeft(t.text(QStringLiteral("XNOME")), 70, ' ') + PadLeft(t.text(QStringLiteral("DS_SEGMENTO")), 70, ' ');
    // The list holds what the code page can hold, as the register file does.
    return fromWindows1252(toWindows1252(linha));
}

void GeraListaDeclarantes() {
    DataSet& t = dm->cdsDeclarantes;
    TListaDeclarantes& lista = ListBoxDeclarantes;
    pMsgPanel(QStringLiteral("Gerando lista de declarantes..."));
    ConsiderarProcedimentoDados = false;
    t.disableControls();
    if (!t.isActive()) {
        t.createDataSet();
        t.setIndexName(QStringLiteral("INDEX1"));
    }
    if (editando(t))
        t.cancel();
    const Bookmark marca = t.bookmark();
    lista.Items.clear();
    lista.ItemIndex = -1;
    slEmpresasJaCadastradas.clear();
    for (t.first(); !t.eof(); t.next()) {
        lista.Items << RetornaItemApuracaoDeclarantes(t);
        slEmpresasJaCadastradas << t.text(QStringLiteral("CNPJ")) << t.text(QStringLiteral("IEST"));
    }
    int pos = lista.ItemIndex;
    if (pos < 0)
        pos = CONFIG ? CONFIG->readInteger(Parametros_, QStringLiteral("PosListEmp"), -1) : -1;
    ConsiderarProcedimentoDados = true;
    if (t.bookmarkValid(marca))
        t.gotoBookmark(marca);
    t.enableControls();

    if (lista.Items.size() == 1)
        lista.ItemIndex = 0;
    else if (pos < lista.Items.size())
        lista.ItemIndex = pos < 0 ? -1 : pos;
    else
        lista.ItemIndex = -1;
    chama(JanelaDeclarantes.listaAlterada);
    if (lista.Items.isEmpty()) {
        // The last declarant was deleted: nothing stays selected, nor shown as selected.
        ParametrosCadastro = {};
        DefineCaptionDeclaranteSelecionado(false);
    }
    LocalizaRegistroDeclarante(lista);
    pMsgPanel(QString());
}

bool LocalizaRegistroDeclarante(TListaDeclarantes& lista) {
    if (lista.Items.isEmpty())
        return false;
    DataSet& t = dm->cdsDeclarantes;
    if (lista.ItemIndex < 0 || lista.ItemIndex >= lista.Items.size())
        lista.ItemIndex = 0;
    const QString linha = lista.Items.at(lista.ItemIndex);
    bool ok = false;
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
        DefineCaptionDeclaranteSelecionado(true);
        RetornaParametrosCadastro(ParametrosCadastro);
        chama(JanelaDeclarantes.carregaParametrosGerais);
        DefineCaptionDeclaranteSelecionado(true);
        GeraNomesDestinoXml(JanelaDeclarantes.arquivoFonteSelecionado ? JanelaDeclarantes.arquivoFonteSelecionado()
                                                                      : QString());
    } else {
        DefineCaptionDeclaranteSelecionado(false);
    }
    if (CONFIG && !CONFIG->writeInteger(Parametros_, QStringLiteral("PosListEmp"), lista.ItemIndex))
        userPort().message(QStringLiteral("Erro 14 - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\n"
                                          "Provável restrição de privilégios de gravação na pasta da aplicação."));
    IdDeclaranteMovido = id;
    chama(JanelaDeclarantes.ocultaAbrirFonte);
    ConsiderarProcedimentoDados = false;
    chama(JanelaDeclarantes.listaAlterada);
    return achou;
}

void RetornaParametrosCadastro(TParametrosCadastro& p) {
    const DataSet& t = dm->cdsDeclarantes;
    p.ID = t.value(QStringLiteral("ID")).toInt();
    p.IEST = t.text(QStringLiteral("IEST")).left(13);
    p.CNPJ = t.text(QStringLiteral("CNPJ")).left(14);
    p.XNOME = t.text(QStringLiteral("XNOME")).trimmed().left(80);
    p.DS_SEGMENTO = t.text(QStringLiteral("DS_SEGMENTO")).left(100);
    p.CD_SEGMENTO = p.DS_SEGMENTO.left(2);
    p.QT_ERROS = t.value(QStringLiteral("QT_ERROS")).toInt();
    SegmentoSelecionado.setDsDescricao(p.DS_SEGMENTO);
    SegmentoSelecionado.setCdCodigo(p.DS_SEGMENTO.left(2));
    ConverteSegmentoSelecionadoParaAplicado(SegmentoSelecionado.CdCodigo);
    p.CD_SEGMENTO_APLICADO = SegmentoSelecionado.CdCodigoAplicado;
    p.Mensagem.clear();
    p.OK = p.Mensagem.isEmpty();
}

void DefineCaptionDeclaranteSelecionado(bool PreencherCaption) {
    // With no current row there is nothing to show (the first row of an empty register was cancelled).
    if (PreencherCaption && dm && dm->cdsDeclarantes.currentRow() >= 0 &&
        dm->cdsDeclarantes.state() != DataSet::State::Insert) {
        RetornaParametrosCadastro(ParametrosCadastro);
        CaptionDeclaranteSelecionado = QStringLiteral("ID ") + QString::number(ParametrosCadastro.ID) + '_' +
                                       ParametrosCadastro.CNPJ + '_' + ParametrosCadastro.CD_SEGMENTO + '_' +
                                       ParametrosCadastro.XNOME + QStringLiteral(" (") +
                                       SegmentoSelecionado.DsDescricao + ')';
    } else {
        CaptionDeclaranteSelecionado.clear();
    }
    CaptionPerfilDeclarante.clear();
    userPort().progress(0, 0);
    chama(JanelaDeclarantes.selecaoAlterada);
}

bool NovoRegistroDeclarante() {
    DataSet& t = dm->cdsDeclarantes;
    if (editando(t)) {
        userPort().message(QStringLiteral("Há uma manutenção de dados do declarante em andamento!\n"
                                          "Clique OK para finalizar antes de abrir um novo registro."));
        return false;
    }
    if (!t.append())
        return false;
    chama(JanelaDeclarantes.mostraPaginaCadastro);
    return true;
}

TOpcoesDeclarante LeOpcoesDeclarante(const QString& cnpj) {
    TOpcoesDeclarante o;
    if (!CONFIG || cnpj.isEmpty())
        return o;
    o.modoOperacao = CONFIG->readInteger(cnpj, QStringLiteral("indexModoOperacao"), 0);
    o.opcaoFormato = CONFIG->readInteger(cnpj, QStringLiteral("indexOpcaoFormato"), 0);
    o.separadorDecimais = CONFIG->readInteger(cnpj, QStringLiteral("indexSeparadorDecimais"), 1);
    return o;
}

bool GravaOpcaoDeclarante(const QString& chave, int valor) {
    // Before any declarant is selected there is no section to write to; nobody would read it.
    if (!CONFIG || ParametrosCadastro.CNPJ.isEmpty())
        return true;
    if (CONFIG->writeInteger(ParametrosCadastro.CNPJ, chave, valor))
        return true;
    userPort().message(CONFIG->lastError(), UserPort::Icon::Error);
    return false;
}
