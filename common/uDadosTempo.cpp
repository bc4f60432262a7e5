/*
 * Builds the media viewer's sheet and its hint rows from a layout catalog fetched for that
 * purpose. PreparaDataSetDadosTempo clears the table with its controls off and gets the catalog
 * text from CatalogoDoVisualizador, which tries a download and then a local compressed copy. It
 * parses that text and hands the applied layout's structure to ConstroiTabelaDadosTempo. That
 * build checks every column's type, size and width before adding any field. After the table is
 * created, a separate pass sets each column's display properties and adds its hint row.
 * CriaTabelaHints gives a hint table that is not open its two fields.
 */
#include "uDadosTempo.h"

#include "Context.h"
#include "DataSet.h"
#include "UserPort.h"
#include "uCompacta.h"
#include "uDadosLeiaute.h"
#include "uFuncoes.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uRede.h"

#include <QDomDocument>
#include <QFile>

namespace {

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray leTudo(const QString& arquivo) {
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The column that ends the sheet: neither it nor any later column is shown by the viewer.
bool fimDoLeiauteVisualizado(const QDomElement& coluna) {
    // Exact and case-sensitive: a column named dt_nf does not end the sheet.
    return coluna.tagName() == QLatin1String("DT_NF");
}

bool inteiro(const QString& texto, int& valor) {
    bool ok = false;
    valor = texto.trimmed().toInt(&ok);
    // Negatives are refused; toInt also fails on text that is not a number or that overflows an
    // int.
    return ok && valor >= 0;
}

} // namespace

void CriaTabelaHints(DataSet& hints) {
    // Closed and stripped first, so the table can be rebuilt while open or holding other fields.
    hints.close();
    hints.clearFields();
    hints.addField(FieldDef::of(QStringLiteral("NM_CAMPO"), FieldType::String, 30));
    hints.addField(FieldDef::of(QStringLiteral("DS_HINT"), FieldType::String, 250));
    hints.createDataSet();
    hints.setLogChanges(false);
}

bool CatalogoDoVisualizador(const Context& ctx, QByteArray& texto, bool* abandonado) {
    texto.clear();
    if (abandonado)
        *abandonado = false;
    const QString baixado = ctx.DirCorrente + QLatin1String(ArquivoLeiautes);
    QString erroDownload;
    FalhaDownload falha = FalhaDownload::Nenhuma;
    const bool ok = DownloadArquivo(ctx, EnderecoSitePrincipal(ctx) + QLatin1String(CaminhoLeiautesNoSite), baixado,
                                    &erroDownload, LimiteArquivoDoSite, 0, &falha);
    // Read only after a successful download, and removed in every case.
    const QByteArray lido = ok ? leTudo(baixado) : QByteArray();
    QFile::remove(baixado);
    // Checked before any message and before the local copy, so an abandoned download ends here
    // with nothing shown.
    if (falha == FalhaDownload::Abandonada) {
        // The user is leaving the viewer or the program: no word, and no local copy in its place.
        if (abandonado)
            *abandonado = true;
        return false;
    }
    // A successful download of, say, 800 bytes gets no warning here, yet still falls below the
    // threshold and goes to the local copy.
    if (!ok || lido.isEmpty()) {
        QString mensagem = QStringLiteral("Ocorreu um erro ao utilizar o recurso de internet para download do arquivo "
                                          "de leiautes!\n\nClique OK pqara tentar a carga pelo modo \"Off-Line\"");
        if (!erroDownload.isEmpty())
            mensagem += QStringLiteral("\n\n") + erroDownload;
        ctx.usuario().message(mensagem, UserPort::Icon::Warning);
    }
    // A short answer is an error page or a cut file, never a catalog.
    if (lido.size() > 1000) {
        texto = lido;
        return true;
    }
    const QString local = ctx.DirCorrente + QStringLiteral("kvt_leiautes.zib");
    // No local copy is not an error: the result is true with an empty text.
    if (!QFile::exists(local))
        return true;
    const QString descomprimido = ctx.DirCorrente + QStringLiteral("kvt_leiautes.xml");
    QString erro;
    const bool descomprimiu = Descomprimir(local, descomprimido, &erro);
    if (descomprimiu)
        texto = leTudo(descomprimido);
    QFile::remove(descomprimido);
    // The temporary XML is already removed, whether or not it decompressed.
    if (!descomprimiu || texto.isEmpty()) {
        texto.clear();
        ctx.usuario().message(QStringLiteral("Ocorreu um erro ao tentar carregar o arquivo de leiautes!"),
                              UserPort::Icon::Error);
        return false;
    }
    return true;
}

bool ConstroiTabelaDadosTempo(const Context& ctx, DataSet& tabela, const QDomElement& estruturaTabela, DataSet& hints,
                              QString* erro) {
    defineErro(erro, QString());
    tabela.setReadOnly(false);
    LimpaDataSet(tabela);
    tabela.clearIndexes();
    // Created only when closed, then emptied either way, so the hint rows always start from
    // nothing.
    if (!hints.isActive())
        CriaTabelaHints(hints);
    hints.emptyDataSet();

    QList<QDomElement> colunas;
    for (const QDomElement& e : ColunasDoLeiaute(estruturaTabela)) {
        // Columns from DT_NF on are never read, not even for checks.
        if (fimDoLeiauteVisualizado(e))
            break;
        colunas.append(e);
    }
    if (colunas.isEmpty()) {
        ctx.usuario().message(QStringLiteral("Leiaute de campos não localizado!\n\nProvável erro no download do "
                                             "arquivo. Certifique sobre o provimento de internet, caso ok tente "
                                             "novamente fechando e reabrindo o aplicativo"),
                              UserPort::Icon::Warning);
        // The result is true: an empty layout is only told to the user, and the table stays
        // emptied.
        return true;
    }

    // Names, types and sizes first: a layout that cannot make a table leaves no half-built one.
    QList<FieldDef> campos;
    for (const QDomElement& e : std::as_const(colunas)) {
        FieldDef campo;
        campo.name = e.tagName().toUpper();
        const QString tipo = PropriedadeColuna(e, QStringLiteral("tipo"));
        const QString largura = PropriedadeColuna(e, QStringLiteral("tamanhoVisibilidade"));
        QString motivo;
        if (!TipoColunaDoLeiaute(tipo, campo.type))
            motivo = QStringLiteral("tipo \"%1\" desconhecido").arg(tipo);
        else if (campo.type == FieldType::String)
            TamanhoColunaTexto(PropriedadeColuna(e, QStringLiteral("tamanhosPossiveis")), campo.size, &motivo);
        // Tested only when type and size passed, so motivo names the column's first problem.
        if (motivo.isEmpty() && !largura.isEmpty() && !inteiro(largura, campo.displayWidth))
            motivo = QStringLiteral("largura de visualização \"%1\" não é um número").arg(largura);
        if (!motivo.isEmpty()) {
            LimpaDataSet(tabela);
            defineErro(erro, QStringLiteral("coluna %1 do leiaute: %2. ").arg(e.tagName(), motivo));
            return false;
        }
        campos.append(campo);
    }
    // Each field is a copy, so zeroing its width leaves campos holding the catalog's width for the
    // display pass.
    for (FieldDef campo : std::as_const(campos)) {
        campo.displayWidth = 0; // the widths are display properties, given below with the others
        // A refused addField is reported as a repeated name, and the fields added so far are
        // cleared.
        if (!tabela.addField(campo)) {
            LimpaDataSet(tabela);
            defineErro(erro, QStringLiteral("coluna %1 do leiaute repetida. ").arg(campo.name));
            return false;
        }
    }
    tabela.createDataSet();
    tabela.setLogChanges(false);

    // Runs after createDataSet; i indexes colunas and campos together, since both were filled in
    // the same order.
    for (int i = 0; i < colunas.size(); ++i) {
        const QDomElement& e = colunas.at(i);
        const FieldDef& definido = campos.at(i);
        tabela.setFieldDisplay(definido.name, [&](FieldDef& f) {
            f.displayWidth = definido.displayWidth;
            f.label = PropriedadeColuna(e, QStringLiteral("descCampo"));
            switch (f.type) {
            case FieldType::String:
                f.editMask = PropriedadeColuna(e, QStringLiteral("mascaraEdit"));
                break;
            case FieldType::Float:
                f.editMask = QStringLiteral("0.00#####");
                f.displayFormat = QStringLiteral("#,###,##0.00#####");
                break;
            case FieldType::Date:
                f.displayFormat = QStringLiteral("dd/mm/yyyy");
                f.editMask = QStringLiteral("99/99/9999;1;_");
                break;
            case FieldType::DateTime:
                f.displayFormat = QStringLiteral("dd/mm/yyyy hh:mm:ss");
                f.editMask = QStringLiteral("99/99/9999 00:00:00;1;_");
                break;
            default:
                break; // whole numbers show without thousands separators
            }
        });
        const QString hint = PropriedadeColuna(e, QStringLiteral("hint"));
        const QString nome = definido.name.left(30);
        // A column without a hint, or whose name (cut to 30, case ignored) is already in the
        // hints, stops the pass. That column keeps its display properties, but it gets no hint row
        // and the later columns get neither.
        if (hint.isEmpty() || hints.locate(QStringLiteral("NM_CAMPO"), nome, {.caseInsensitive = true})) {
            ctx.usuario().message(
                QStringLiteral("Elementos excedentes no leiaute!\n\nGentileza repassar esta notificação de erro ao "
                               "suporte"),
                UserPort::Icon::Warning);
            break;
        }
        hints.append();
        hints.setValue(QStringLiteral("NM_CAMPO"), nome);
        hints.setValue(QStringLiteral("DS_HINT"), hint.left(250));
        hints.post();
    }
    return true;
}

bool PreparaDataSetDadosTempo(const Context& ctx, DataSet& tabela, DataSet& hints, const QString& CodSegmentoMidia,
                              const QString& codigoAplicado, bool* abandonado) {
    if (abandonado)
        *abandonado = false;
    // Returns before disableControls, so the table is not touched.
    if (CodSegmentoMidia.isEmpty())
        return false;
    bool resultado = true;
    tabela.disableControls();
    tabela.setReadOnly(false);
    LimpaDataSet(tabela);
    tabela.clearIndexes();

    QByteArray texto;
    bool deixado = false;
    // When no catalog could be got, nothing is built and resultado stays true; the table is left
    // cleared.
    if (CatalogoDoVisualizador(ctx, texto, &deixado)) {
        QDomDocument catalogo;
        QString erro;
        // An empty text, found nowhere, skips the parse and goes to the build with an empty
        // document.
        if (!texto.isEmpty() && !ParseCatalogo(texto, catalogo, &erro)) {
            resultado = false;
        } else if (!ConstroiTabelaDadosTempo(ctx, tabela, EstruturaTabela(catalogo, codigoAplicado), hints, &erro)) {
            resultado = false;
        }
        // Parse errors and build reasons reach the user in the same wording.
        if (!resultado) {
            pMsgPanel(ctx, QString());
            ctx.usuario().message(MensagemErroLeituraCatalogo(erro), UserPort::Icon::Error);
        }
    }

    QFile::remove(ctx.DirCorrente + QLatin1String(ArquivoLeiautes));
    if (tabela.isActive())
        tabela.first();
    tabela.enableControls();
    tabela.setLogChanges(false);
    if (abandonado)
        *abandonado = deixado;
    // An abandoned download makes the result false even when nothing else failed.
    return resultado && !deixado;
}
