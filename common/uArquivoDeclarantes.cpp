/*
 * Loads the declarants register, a Windows-1252 text file of "|"-terminated values, into
 * ctx.dm->cdsDeclarantes and writes it back, keeping a ".bkp" copy beside it.
 * RecuperaBackupDeclarante restores the file from the copy when it is missing or empty, reads it,
 * tells a header from a data row, loads each line, keeps refused lines in
 * ctx.LinhasIgnoradasDeclarantes and finds the greatest ID. TextoArquivoDeclarantes builds the
 * text: header, rows, then the refused lines, so these survive a rewrite. A read failure sets
 * ArquivoDeclarantesIlegivel, which makes both writers refuse to replace the file.
 */
#include "uArquivoDeclarantes.h"

#include "AtomicWrite.h"
#include "Context.h"
#include "DataSet.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uSistema.h"

#include <QFile>
#include <QFileInfo>

namespace {

// On failure `bytes` is left as it was and the message names the file.
bool leArquivo(const QString& arquivo, QByteArray& bytes, QString* erro) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        if (erro)
            *erro = QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(arquivo, f.errorString());
        return false;
    }
    bytes = f.readAll();
    return true;
}

// Shown for one refused line; the empty value and field are passed when the post as a whole is
// refused.
QString mensagemLinhaIgnorada(const QString& valor, const QString& coluna, const QString& linha) {
    return QStringLiteral("Erro ao gravar o valor ") + valor + QStringLiteral(" do campo ") + coluna +
           QStringLiteral("!\n\nLinha lida: ") + linha +
           QStringLiteral("\n\nSituação: Indício de erro na formação do arquivo Declarantes.txt disponível na "
                          "pasta-raiz desta aplicação.\n\nSolução: Renomear ou excluir o arquivo Declarantes.txt e dar "
                          "nova carga ao aplicativo para que o arquivo de backp (Declarantes.bkp) seja restaurado em "
                          "seu ponto mais atual.\n\nClique OK para ignorar e passar à análise da próxima linha");
}

// Loads one line into a new row; false (row cancelled, message shown) when a value cannot be taken.
bool carregaLinha(const Context& ctx, DataSet& t, const QStringList& colunas, const QString& linha) {
    // Each column takes the text up to its "|"; once no "|" remains, the rest get empty values.
    // "1|ANA|" over ID, NOME and DS gives "1", "ANA" and empty.
    t.append();
    QString resto = linha;
    for (const QString& coluna : colunas) {
        QString valor;
        const qsizetype barra = resto.indexOf('|');
        if (barra >= 0) {
            valor = resto.left(barra);
            resto = resto.mid(barra + 1);
        }
        const FieldDef* f = t.findField(coluna);
        // A column the table lacks still consumes its piece, so the later ones stay aligned.
        if (!f)
            continue;
        bool aceito = true;
        // An empty value is refused only for a required field; otherwise the field is set null.
        if (Empty(valor)) {
            aceito = !f->required;
            if (aceito)
                t.setValue(coluna, QVariant());
        } else if (f->type == FieldType::Integer || f->type == FieldType::LargeInt) {
            bool ok = false;
            // Surrounding blanks are allowed: " 12 " gives 12, "12a" is refused.
            const qint64 n = valor.trimmed().toLongLong(&ok);
            aceito = ok && t.setValue(coluna, n);
        } else {
            aceito = t.setValue(coluna, valor);
        }
        if (!aceito) {
            // The half-loaded row is discarded before the message, so no partial row stays in the
            // table.
            t.cancel();
            ctx.usuario().message(mensagemLinhaIgnorada(valor, coluna, linha), UserPort::Icon::Warning);
            return false;
        }
    }
    // A row typed on the register page by an earlier version kept only the description: its code is the one the
    // description begins with, as the selection reads it, or every file of that declarant would declare layout P2.
    const QString descricao = t.text(QStringLiteral("DS_SEGMENTO"));
    if (Empty(t.text(QStringLiteral("CD_SEGMENTO"))) && !CodigoDoSegmento(descricao).isEmpty())
        DefineSegmentoDeclarante(t, descricao);
    // Recomputed on every load from the code just settled.
    t.setValue(QStringLiteral("CD_SEGMENTO_APLICADO"), SegmentoAplicado(t.text(QStringLiteral("CD_SEGMENTO"))));
    if (t.post())
        return true;
    const QString erro = t.lastError();
    const bool jaDito = t.lastVetoSilent();
    t.cancel();
    // A silent veto has already told the user, so only other refusals are shown.
    if (!jaDito)
        ctx.usuario().message(mensagemLinhaIgnorada(QString(), QString(), linha) + QStringLiteral("\n\n") + erro,
                              UserPort::Icon::Warning);
    return false;
}

// A first line is the header when most of its pieces name fields of the table; a register written without one
// starts with a data row, which is loaded like the others.
bool ehCabecalho(const DataSet& t, const QStringList& pecas) {
    // Pieces "ID", "NOME", "x" give 3 filled and 2 names, and 4 >= 3 makes it a header; "1", "ANA"
    // give no names and are data.
    int nomes = 0, preenchidas = 0;
    for (const QString& p : pecas) {
        if (p.trimmed().isEmpty())
            continue;
        ++preenchidas;
        if (t.findField(p.trimmed()))
            ++nomes;
    }
    return preenchidas > 0 && nomes * 2 >= preenchidas;
}

bool tamanhoMaior(const QString& a, const QString& b) {
    // A missing file reads as size 0.
    return QFileInfo(a).size() > QFileInfo(b).size();
}

} // namespace

QString NomeCopiaDeclarantes(const QString& arquivo) {
    const QFileInfo info(arquivo);
    // The folder is the path as given minus the file name, so its separators stay as they were.
    const QString pasta = arquivo.left(arquivo.size() - info.fileName().size());
    const QString nome = info.fileName();
    const qsizetype ponto = nome.lastIndexOf('.');
    // "Declarantes.txt" gives "Declarantes.bkp", "a.b.txt" gives "a.b.bkp", and a name without a
    // dot gets ".bkp" added.
    return pasta + (ponto >= 0 ? nome.left(ponto) : nome) + QStringLiteral(".bkp");
}

bool RecuperaBackupDeclarante(Context& ctx) {
    const QString arquivo = ctx.Parametros.ArquivoDeclarante_txt;
    const QString copia = NomeCopiaDeclarantes(arquivo);
    // Reset on every load so lines refused by an earlier load are not written twice.
    ctx.LinhasIgnoradasDeclarantes.clear();
    ctx.ArquivoDeclarantesIlegivel = false;

    QString erro;
    const bool existe = QFileInfo::exists(arquivo);
    const bool vazio = existe && QFileInfo(arquivo).size() == 0;
    // Restores only when the register is missing or empty; a failed restore is shown and the load
    // goes on with what exists.
    if ((vazio || !existe) && QFileInfo::exists(copia)) {
        QByteArray bytes;
        if (!leArquivo(copia, bytes, &erro) || !saveBytes(arquivo, bytes, &erro))
            ctx.usuario().message(erro, UserPort::Icon::Error);
    }
    // No register at all: nothing to load, and not an error.
    if (!QFileInfo::exists(arquivo))
        return true;

    QByteArray bytes;
    if (!leArquivo(arquivo, bytes, &erro)) {
        // Set so GravaDadosDeclarante and RegravaArquivoDeclarantes refuse to replace a file whose
        // rows were never loaded.
        ctx.ArquivoDeclarantesIlegivel = true;
        ctx.usuario().message(erro + QStringLiteral("\n\nO arquivo não será alterado nesta execução."),
                              UserPort::Icon::Error);
        return false;
    }
    DataSet& t = ctx.dm->cdsDeclarantes;
    if (!t.isActive())
        t.createDataSet();
    // Paired with enableControls() at the end; no return between them.
    t.disableControls();
    const QStringList linhas = textLines(fromWindows1252(bytes));
    QStringList colunas;
    qsizetype primeiraLinha = 0;
    if (!linhas.isEmpty()) {
        QStringList pecas = linhas.first().split('|');
        pecas.removeLast(); // the text after the last "|" names no column
        if (ehCabecalho(t, pecas)) {
            colunas = pecas;
            primeiraLinha = 1;
        } else {
            // No header: the columns stand in the order the program writes them.
            for (const FieldDef& f : t.fields())
                colunas << f.name;
        }
    }
    // Visible fields the header lacks are added at the end, so they get empty values as the pieces
    // run out.
    for (const FieldDef& f : t.fields())
        if (f.visible && !colunas.contains(f.name, Qt::CaseInsensitive))
            colunas << f.name;
    // Held false while the rows are loaded, set true again after.
    ctx.ConsiderarProcedimentoDados = false;
    t.setIndexName(QStringLiteral("INDEX1"));
    for (qsizetype i = primeiraLinha; i < linhas.size(); ++i)
        if (!carregaLinha(ctx, t, colunas, linhas.at(i)) && !Empty(linhas.at(i)))
            ctx.LinhasIgnoradasDeclarantes << linhas.at(i);

    ctx.MaiorIdDeclarantes = 0;
    // A non-numeric ID counts as 0 here.
    for (t.first(); !t.eof(); t.next())
        ctx.MaiorIdDeclarantes = qMax(ctx.MaiorIdDeclarantes, t.value(QStringLiteral("ID")).toInt());
    t.first();
    ctx.ConsiderarProcedimentoDados = true;
    t.enableControls();
    return true;
}

bool EscreveArquivoDeclarantes(Context& ctx, QIODevice& destino, DataSet& t, QString* erro) {
    return writeAll(destino, TextoArquivoDeclarantes(ctx, t), erro);
}

QByteArray TextoArquivoDeclarantes(Context& ctx, DataSet& t) {
    QString texto;
    for (const FieldDef& f : t.fields())
        texto += f.name + '|';
    texto += QStringLiteral("\r\n");
    // The walk moves the cursor; the bookmark puts the user back on the same row when it still
    // exists.
    const Bookmark marca = t.bookmark();
    for (t.first(); !t.eof(); t.next()) {
        for (int i = 0; i < t.fieldCount(); ++i)
            texto += t.text(t.field(i).name) + '|';
        texto += QStringLiteral("\r\n");
    }
    if (t.bookmarkValid(marca))
        t.gotoBookmark(marca);
    // Written after the rows, as they were read.
    for (const QString& l : ctx.LinhasIgnoradasDeclarantes)
        texto += l + QStringLiteral("\r\n");
    return toWindows1252(texto);
}

bool GravaDadosDeclarante(Context& ctx, QString* erro) {
    // While cdsDeclarantesTag is not positive nothing is written and the call succeeds.
    if (ctx.cdsDeclarantesTag <= 0)
        return true;
    DataSet& t = ctx.dm->cdsDeclarantes;
    if (ctx.ArquivoDeclarantesIlegivel) {
        if (erro)
            *erro = QStringLiteral("O arquivo %1 não pôde ser lido ao iniciar e não foi substituído.")
                        .arg(ctx.Parametros.ArquivoDeclarante_txt);
        return false;
    }
    // A row still being typed is posted first, with its checks. Refused, it stays in the form (its message was shown)
    // and nothing is written: walking the rows would post it again and again.
    if ((t.state() == DataSet::State::Edit || t.state() == DataSet::State::Insert) && !t.post()) {
        if (erro)
            *erro = t.lastVetoSilent() ? QString() : t.lastError();
        return false;
    }
    t.disableControls();
    // The list box line of the current row is refreshed only when its index is in range and a row
    // is current.
    if (ctx.ListBoxDeclarantes.ItemIndex >= 0 &&
        ctx.ListBoxDeclarantes.ItemIndex < ctx.ListBoxDeclarantes.Items.size() && t.currentRow() >= 0)
        ctx.ListBoxDeclarantes.Items[ctx.ListBoxDeclarantes.ItemIndex] = RetornaItemApuracaoDeclarantes(t);
    const QByteArray bytes = TextoArquivoDeclarantes(ctx, t);
    bool ok = true;
    // With EmbaralhamentoExecutado set nothing is written, yet the tag is still cleared below.
    if (!ctx.EmbaralhamentoExecutado) {
        const QString arquivo = ctx.Parametros.ArquivoDeclarante_txt;
        const QString copia = NomeCopiaDeclarantes(arquivo);
        ok = saveBytes(arquivo, bytes, erro);
        // The copy is rewritten when missing or smaller than the new file: a register that shrank
        // leaves the larger copy as it was.
        if (ok && (!QFileInfo::exists(copia) || tamanhoMaior(arquivo, copia)))
            ok = saveBytes(copia, bytes, erro);
    }
    // Cleared only on success, so a failed write is tried again next time.
    if (ok)
        ctx.cdsDeclarantesTag = 0;
    t.enableControls();
    return ok;
}

bool RegravaArquivoDeclarantes(Context& ctx, QString* erro) {
    if (ctx.EmbaralhamentoExecutado)
        return true;
    if (ctx.ArquivoDeclarantesIlegivel) {
        if (erro)
            *erro = QStringLiteral("O arquivo %1 não pôde ser lido ao iniciar e não foi substituído.")
                        .arg(ctx.Parametros.ArquivoDeclarante_txt);
        return false;
    }
    DataSet& t = ctx.dm->cdsDeclarantes;
    // Whole-file write through saveFile, with the same text that GravaDadosDeclarante writes, but
    // without touching the copy.
    return saveFile(
        ctx.Parametros.ArquivoDeclarante_txt,
        [&ctx, &t](QIODevice& d, QString* e) { return EscreveArquivoDeclarantes(ctx, d, t, e); }, erro);
}
