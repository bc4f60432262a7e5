/*
 * Compares the column names of the context's layout with the child tags found under one product
 * element, and writes one error line to the process log for each column whose name is not among
 * those tags. Only when something is missing does it go on to write, through the same log, a block
 * of suggested solutions and recommendations. It then writes a table of every expected column,
 * with its label, possible sizes, occurrence and domain, taken from the layout and from the data
 * module's field definitions.
 */
#include "uValidaCamposTag.h"

#include "Context.h"
#include "DataSet.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uSistema.h"

void Valida_CamposTag_X_Estrutura(const Context& ctx, int PosItem, const QString& nomeProduto, const QStringList& tags,
                                  TProcesso& processo) {
    // The joined list is also the text shown at the end of each error line, so its ", " separators
    // appear in the message.
    const QString lista = tags.join(QStringLiteral(", "));
    // The trailing comma lets the last tag be found like the others: for tags {CODIGO, PRECO} the
    // text is "CODIGO, PRECO," and column PRECO looks for "PRECO,", which matches; the search
    // keeps letter case, so a tag written "preco" would not.
    const QString procura = lista + ",";
    const QList<QDomElement> colunas = ColunasDoLeiaute(ctx.NodeEstruTab);
    bool faltou = false;
    for (const QDomElement& coluna : colunas) {
        const QString nome = coluna.tagName();
        // A text search on the joined list, as the format has always been checked.
        if (procura.contains(nome + ",", Qt::CaseSensitive))
            continue;
        // Remembered so that the advice and table below are written once, after all error lines,
        // and only when at least one column is missing.
        faltou = true;
        ComandaProcesso(cpErro, processo,
                        QStringLiteral("Item ") + PadR(QString::number(PosItem), 6) +
                            PadLeft(QStringLiteral(" - tag ") + nome, 20, '.') +
                            QStringLiteral(": não contida na sequência utilizada no elemento xml <") + nomeProduto +
                            QStringLiteral(">: {") + lista + "}");
    }
    if (!faltou)
        return;

    auto linha = [&](const QString& texto) { ComandaProcesso(cpLinha, processo, texto); };
    ComandaProcesso(91, processo);
    linha({});
    linha(QStringLiteral("   Soluções sugeridas:"));
    linha(QStringLiteral("1) Informar todas as tags da estrutura do registro mesmo na hipótese de não conter "
                         "informação (Ex: <tag_x></tag_x>);"));
    linha(QStringLiteral("2) Considerar a sensibilidade de caixas alta/baixa (maiúsculas/minúsculas) na formação dos "
                         "tipos de arquivos XML. Ver exemplo na coluna \"Tag\" da estrutura de tabela a seguir;"));
    linha(QStringLiteral("3) Validação aplicada ao 1º primeiro item/registro da <listaProdutos>. Analisar possível "
                         "recorrência em relação aos demais."));
    linha({});
    linha(QStringLiteral("   Recomendações:"));
    linha(QStringLiteral("1) Ver abaixo o grupo de tags esperadas para a composição do elemento-item <produto> "
                         "\"filhos\" de <listaProdutos>);"));
    linha(QStringLiteral("2) Ver um exemplo de arquivo-fonte para o tipo selecionado clicando com botão direito do "
                         "mouse sobre um ícone representado por uma seta branca inscrita em um quadrado azul -> opção "
                         "2, aba \"Declarantes -> Declarante Lista\", tela principal;"));
    linha(QStringLiteral("3) Ver figura 10 do manual e suas orientações correlatas direcionadas à criação do "
                         "arquivo-fonte (xlsx, xml ou texto);"));
    ComandaProcesso(91, processo);
    linha({});
    linha(QStringLiteral("  \"Tags\" esperadas para o elemento <produto> do segmento ") +
          ctx.SegmentoSelecionado.DsDescricao);
    linha(QStringLiteral("   Tag                        Descrição                                     Tamanho     "
                         "Ocorrências(*) Domínio/Formato"));
    // The rule is three blanks and 175 dashes, written above and below the table rows.
    const QString regua = QStringLiteral("   ") + QString(175, '-');
    linha(regua);
    const DataSet& dados = ctx.dm->cdsDados;
    for (const QDomElement& coluna : colunas) {
        const QString nome = coluna.tagName();
        // Field definitions are looked up by the upper-cased tag name; a column with no matching
        // field gets an empty label and neither the date-time padding nor the default domain.
        const FieldDef* campo = dados.findField(nome.toUpper());
        // Date-time labels are padded with blanks instead of the dots used for every other label.
        const bool dataHora = campo && campo->type == FieldType::DateTime;
        const bool texto = campo && campo->type == FieldType::String;
        QString dominio = PropriedadeColuna(coluna, QStringLiteral("dominio"));
        // A text field whose layout gives no domain is shown with the generic rule on forbidden
        // characters.
        if (texto && dominio.isEmpty())
            dominio = QStringLiteral("Livre com negação para os caracteres especiais ( & ), ( < ), ( > ) e ( \" ) ");
        const QString rotulo = campo ? campo->displayLabel() : QString();
        // The fixed widths passed to PadLeft (25 for the name, 45 for the label, 12 for sizes, 15
        // for occurrence) keep the rows in line under the heading; the domain runs free at the
        // end.
        linha(QStringLiteral("   ") + PadLeft(nome, 25, '.') + ": " + PadLeft(rotulo, 45, dataHora ? ' ' : '.') + " " +
              PadLeft(PropriedadeColuna(coluna, QStringLiteral("tamanhosPossiveis")), 12, ' ') +
              PadLeft(PropriedadeColuna(coluna, QStringLiteral("ocorrencia")), 15, ' ') + dominio);
    }
    linha(regua);
    linha(QStringLiteral("   (*) 0-1 vazio ou mínimo de 1 item       1-1 exigido pelo menos 1 item"));
    linha({});
}
