#include "uImportaXls.h"

#include "Cadencia.h"
#include "Context.h"
#include "DataSet.h"
#include "EsperaViva.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Workbook.h"
#include "XlsxReader.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uImportaXml.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <functional>
#include <memory>

namespace {

using VisitaLinha = std::function<bool(int linha, const QList<QVariant>& celulas)>;

// The workbook's sheets as the import takes them: by number from 1, each walked a row at a time as
// Workbook::forEachUsedRow walks it.
struct Planilhas {
    std::function<int()> quantas;
    std::function<QString(int planilha)> nome;
    std::function<bool(int planilha, QString* erro, const VisitaLinha& visita)> percorre;
};

Planilhas planilhasDe(const Workbook& wb) {
    return {[&wb] { return wb.sheetCount(); }, [&wb](int p) { return wb.sheetName(p); },
            [&wb](int p, QString* erro, const VisitaLinha& visita) { return wb.forEachUsedRow(p, visita, erro); }};
}

Planilhas planilhasDe(XlsxRowReader& leitor) {
    return {
        [&leitor] { return leitor.sheetCount(); }, [&leitor](int p) { return leitor.sheetName(p); },
        [&leitor](int p, QString* erro, const VisitaLinha& visita) { return leitor.forEachUsedRow(p, visita, erro); }};
}

// The error values a spreadsheet stores in a cell instead of a value. The program's reader gives them as their
// text; a workbook program turns these texts typed into a cell into the error values themselves.
const QSet<QString>& valoresDeErro() {
    static const QSet<QString> v{QStringLiteral("#NULL!"), QStringLiteral("#DIV/0!"),      QStringLiteral("#VALUE!"),
                                 QStringLiteral("#REF!"),  QStringLiteral("#NAME?"),       QStringLiteral("#NUM!"),
                                 QStringLiteral("#N/A"),   QStringLiteral("#GETTING_DATA")};
    return v;
}

QString planilhaPreenchida(const QString& nome) {
    return QStringLiteral("Planilha ") + PadLeft(nome, 25, '.');
}

bool numerico(const FieldDef& f) {
    return f.type == FieldType::Integer || f.type == FieldType::Float;
}

void erroLinha(TProcesso& processo, const QString& texto) {
    ComandaProcesso(cpErro, processo, texto);
}

// The text the import takes from the cell of row `k` (0 the titles) and column `c` of the sheet `nome`. An error value
// has none: it is reported (when `relata`) and gives "0" below a title naming a numeric field of `tabela`, "" below
// any other. `cabecalho` is the titles' row as texts.
QString textoNaPlanilha(TProcesso& processo, const QString& nome, qsizetype k, qsizetype c, const QVariant& valor,
                        const DataSet& tabela, const QStringList& cabecalho, bool relata) {
    bool ehErro = false;
    QString texto = TextoDaCelula(valor, &ehErro);
    if (ehErro) {
        if (relata) {
            const QString campo = c < tabela.fieldCount() ? tabela.field(int(c)).name : QString();
            erroLinha(processo,
                      QStringLiteral("Planilha ") + nome + QStringLiteral(" Linha: ") + QString::number(k + 1) +
                          QStringLiteral("  -> Campo ") + PadLeft(campo, 20, '.') +
                          QStringLiteral(": erro de leitura (valor não informado, nulo ou inválido) - verificar e "
                                         "preencher - admitido zero \"0\" para (valor) ou vazio (\"\") para texto"));
        }
        const QString titulo = k > 0 && c < cabecalho.size() ? cabecalho.at(c) : QString();
        texto = tabela.hasField(titulo.toUpper()) && c < tabela.fieldCount() && numerico(tabela.field(int(c)))
                    ? QStringLiteral("0")
                    : QString();
    }
    if (Empty(texto))
        texto.clear();
    return texto;
}

// First walk of a sheet, before any row is taken in: titles checked against `tabela`, error cells reported, the
// non-empty titles and (on the declarant sheet) the non-empty values below them kept in order. `cabecalho` gets the
// titles' row as texts and `linhas` the number of rows, the titles' included. The sheet is walked a row at a time,
// so that nothing here holds more than a row of its values.
bool examinaPlanilha(TProcesso& processo, Cadencia& cadencia, const Planilhas& wb, int planilha, const DataSet& tabela,
                     QStringList& cabecalho, QStringList& titulos, QStringList* valores, int& linhas, QString& erro) {
    const QString nome = wb.nome(planilha);
    linhas = 0;
    return wb.percorre(planilha, &erro, [&](int linha, const QList<QVariant>& celulas) {
        cadencia.turno();
        const qsizetype k = linha - 1;
        linhas = linha;
        for (qsizetype c = 0; c < celulas.size(); ++c) {
            const QVariant& valor = celulas.at(c);
            // Below the titles of the item sheet only an error value (a text starting with "#") has anything to
            // say now.
            if (k > 0 && !valores &&
                (valor.typeId() != QMetaType::QString || !valor.toString().startsWith(QLatin1Char('#'))))
                continue;
            const QString texto = textoNaPlanilha(processo, nome, k, c, valor, tabela, cabecalho, true);
            if (k == 0)
                cabecalho << texto;
            if (texto.isEmpty())
                continue;
            if (k == 0) {
                titulos << texto;
                if (!tabela.hasField(texto.toUpper()))
                    erroLinha(processo,
                              planilhaPreenchida(nome) + QStringLiteral(": Linha de títulos de colunas: Coluna ") +
                                  PadLeft(texto, 30, '.') +
                                  QStringLiteral(" não reconhecida na estrutura da tabela padrão. Ver tabela de "
                                                 "definição de campos no final deste relatório ou no manual."));
            } else if (valores) {
                valores->append(texto);
            }
        }
        return true;
    });
}

// The declarant sheet against the register: the n-th title goes with the n-th value.
void comparaDeclarante(TProcesso& processo, const TParametrosCadastro& reg, const QString& nome,
                       const QStringList& titulos, const QStringList& valores) {
    auto preenche = [](const QString& v, int n) { return v.size() > n ? v.left(n) : PadRight(v, n, '0'); };
    for (qsizetype i = 0; i < titulos.size() && i < valores.size(); ++i) {
        const QString& titulo = titulos.at(i);
        const QString& valor = valores.at(i);
        if (titulo == QLatin1String("CNPJ")) {
            const QString v = preenche(valor, 14);
            if (v != reg.CNPJ)
                erroLinha(processo, planilhaPreenchida(nome) + QStringLiteral(": CNPJ do declarante ") + v +
                                        QStringLiteral(" é diferente do CNPJ no cadastro!") + reg.CNPJ);
        } else if (titulo == QLatin1String("IEST") && !reg.IEST.isEmpty()) {
            const QString v = preenche(valor, 13);
            if (v != reg.IEST)
                erroLinha(processo, planilhaPreenchida(nome) + QStringLiteral(": IEST do declarante ") + v +
                                        QStringLiteral(" é diferente da IEST no cadastro!") + reg.IEST);
        } else if (titulo == QLatin1String("XNOME")) {
            if (valor != reg.XNOME.toUpper())
                erroLinha(processo, planilhaPreenchida(nome) + QStringLiteral(": Nome do declarante ") + valor +
                                        QStringLiteral(" é diferente do nome do Declarante no cadastro!") + reg.XNOME);
        }
    }
}

// Lets go of the workbook off the window's thread: a large one's cells take a while to free.
void liberaPastaDeTrabalho(Run& run, Workbook& wb) {
    ExecutaComJanelaViva(run.cadencia, [w = std::move(wb)]() mutable { w = Workbook(); });
}

ImportOutcome importaPlanilhas(Context& ctx, Run& run, const Planilhas& wb, const QString& nomeArquivo);

} // namespace

QString TextoDaCelula(const QVariant& valor, bool* erro) {
    if (erro)
        *erro = false;
    switch (valor.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::QString: {
        const QString texto = valor.toString();
        if (erro && valoresDeErro().contains(texto))
            *erro = true;
        return texto;
    }
    case QMetaType::Bool:
        return valor.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: {
        const QDateTime dt = valor.toDateTime();
        return dt.time() == QTime(0, 0) ? FormatoBR::date(dt.date()) : FormatoBR::dateTime(dt);
    }
    case QMetaType::QDate:
        return FormatoBR::date(valor.toDate());
    default:
        return FormatoBR::general(valor.toDouble());
    }
}

ImportOutcome ImportaTabelasDoXLS(Context& ctx, Run& run, const Workbook& wb, const QString& nomeArquivo) {
    return importaPlanilhas(ctx, run, planilhasDe(wb), nomeArquivo);
}

namespace {

ImportOutcome importaPlanilhas(Context& ctx, Run& run, const Planilhas& wb, const QString& nomeArquivo) {
    TProcesso& processo = run.Processo;
    DataSet& dados = ctx.dm->cdsDados;
    DataSet& cad = ctx.dm->cdsDeclarantes;
    ImportOutcome r;
    dados.emptyDataSet();
    run.Cancelado = false;
    if (wb.quantas() < 2) {
        r.mensagem = (QStringLiteral(
            "O arquivo Excel não contém o minimo de 2 abas esperadas para esta importaçao!\n\nA primeira "
            "deve conter os dados do Declarante,\nA segunda deve conter os dados dos produtos\nOutras "
            "eventuais abas serão ignoradas para fins desta importaçao\n\nUm exemplo de arquivo-fonte "
            "para o formato selecionado pode ser obtido clicando botão direito do mouse sobre o ícone "
            "representado por uma seta branca inscrita em um quadrado azul, e em seguida clique na "
            "opção 2."));
        return r;
    }
    // As in the XML importers, the grid stays detached while the sheets are taken in; FechamentoImportacaoXml attaches
    // it again.
    dados.disableControls();

    int errosAntesDosItens = 0;
    bool cancelado = false;
    for (int planilha = 1; planilha <= 2 && !cancelado; ++planilha) {
        DataSet& tabela = planilha == 1 ? cad : dados;
        const QString nome = wb.nome(planilha);
        if (planilha == 2)
            dados.setLogChanges(false);
        // The sheet's name on the main window's message line, the file's on the status line.
        ctx.usuario().mainMessage(QStringLiteral("Importando ") + nome + QStringLiteral(". Aguarde..."));
        ctx.usuario().status(QStringLiteral("Importando dados de ") + nomeArquivo + "...");
        QStringList cabecalho;
        QStringList titulos;
        QStringList valores;
        int linhas = 0;
        QString erro;
        if (!examinaPlanilha(processo, run.cadencia, wb, planilha, tabela, cabecalho, titulos,
                             planilha == 1 ? &valores : nullptr, linhas, erro)) {
            r.mensagem = QStringLiteral("Planilha ") + nome + ": " + erro;
            r.icone = UserPort::Icon::Error;
            r.erroLeitura = erro;
            cancelado = true;
            break;
        }
        if (planilha == 1) {
            comparaDeclarante(processo, ctx.ParametrosCadastro, nome, titulos, valores);
            continue;
        }

        // The items.
        errosAntesDosItens = processo.erros;
        struct Coluna {
            QString campo;
            int indice = -1;
            bool texto = false;
            QString numero; // the column's number as the error lines show it
        };
        QList<Coluna> colunas;
        for (const QString& titulo : cabecalho) {
            Coluna c;
            c.numero = PadR(QString::number(colunas.size() + 1), 8);
            c.campo = TiraAcentos(titulo).toUpper();
            c.indice = titulo.isEmpty() ? -1 : dados.fieldIndex(c.campo);
            c.texto = c.indice >= 0 && dados.field(c.indice).type == FieldType::String;
            colunas << c;
        }
        const int indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));
        const int total = linhas - 1;
        QSet<QByteArray> vistos;
        vistos.reserve(total);
        QString textoLinha;
        // The start of the item's error lines, "... linha <k> coluna ", then the column's number: one text kept for
        // every value instead of a new one each time.
        const QString inicioPlanilha =
            QStringLiteral("Planilha ") + nome + QStringLiteral(" -> Erro ao importar linha ");
        QString item;
        // The rows are taken as texts one at a time, as the walk gives them.
        QStringList linha;
        linha.reserve(cabecalho.size());
        QString erroItens;
        const bool percorrida = wb.percorre(planilha, &erroItens, [&](int numero, const QList<QVariant>& celulas) {
            const int k = numero - 1;
            if (k == 0)
                return true;
            if (InterrompeSePedido(run) || processo.cancelado) {
                cancelado = true;
                return false;
            }
            ctx.usuario().progress(k, total);
            if (processo.erros >= LimiteInconsistencias)
                return false;
            linha.resize(0);
            for (qsizetype c = 0; c < celulas.size(); ++c)
                linha << textoNaPlanilha(processo, nome, k, c, celulas.at(c), dados, cabecalho, false);
            if (linha.value(0).isEmpty())
                return true;
            // Every column to the last used one: an empty cell gives "" and the values after it still count.
            textoLinha.resize(0);
            textoLinha += QLatin1Char('|');
            for (const QString& t : linha) {
                textoLinha += t.trimmed();
                textoLinha += '|';
            }
            const QByteArray chave = QCryptographicHash::hash(textoLinha.toUtf8(), QCryptographicHash::Sha1);
            if (vistos.contains(chave)) {
                ComandaProcesso(cpDuplicado, processo,
                                QStringLiteral("Planilha ") + nome +
                                    QStringLiteral(" -> informação duplicada: linha ") + QString::number(k + 1) +
                                    " - " + textoLinha);
                return true;
            }
            vistos.insert(chave);
            run.VeiculoAutoMotor = false;
            if (!dados.append()) {
                cancelado = true;
                return false;
            }
            item.resize(0);
            item += inicioPlanilha;
            item += PadR(QString::number(k + 1), 8);
            item += QStringLiteral(" coluna ");
            const qsizetype inicioItem = item.size();
            for (qsizetype c = 0; c < linha.size() && c < colunas.size(); ++c) {
                const Coluna& col = colunas.at(c);
                if (col.indice < 0)
                    continue;
                QString valor = linha.at(c).trimmed();
                if (valor == QLatin1String("#N/D"))
                    valor = col.texto ? QString() : QStringLiteral("0");
                item.resize(inicioItem);
                item += col.numero;
                GravaValorCampo(ctx, run, dados, col.indice, col.campo, valor, item);
                if (processo.erros >= LimiteInconsistencias) {
                    ComandaProcesso(cpCancela, processo,
                                    QStringLiteral("Processamento cancelado após alcançar o limite de ") +
                                        QString::number(LimiteInconsistencias) + QStringLiteral(" inconsistências."));
                    break;
                }
            }
            if (indiceMd5 >= 0)
                dados.setValue(indiceMd5, GeraMD5Texto(textoLinha));
            if (!dados.post()) {
                const QString motivo = dados.lastError();
                dados.cancel();
                erroLinha(processo, item.left(inicioItem - 8) + QStringLiteral(" - registro não gravado: ") + motivo);
                cancelado = true;
                return false;
            }
            return true;
        });
        // The sheet was walked once already: only a file changed since can fail now.
        if (!percorrida) {
            r.mensagem = QStringLiteral("Planilha ") + nome + ": " + erroItens;
            r.icone = UserPort::Icon::Error;
            r.erroLeitura = erroItens;
            cancelado = true;
        }
        ctx.usuario().status(QStringLiteral("Consistindo integridade entre tabelas..."));
        ctx.usuario().status(QStringLiteral("Excluindo dados temporários de importações anteriores..."));
        ctx.usuario().status({});
    }

    // The rows' digests are gone now, a while on a large sheet: the window gets its turn before each step that follows.
    run.cadencia.turno();
    if (errosAntesDosItens > 0) {
        ComandaProcesso(cpAviso, processo, QString(182, '-'));
        ComandaProcesso(cpAviso, processo,
                        QStringLiteral("As mensagens contendo a expressão (\"Coluna não reconhecida na estrutura da "
                                       "tabela padrão\") referem-se a nomes de colunas não definidos corretamente no "
                                       "arquivo-fonte, portanto diferentes do esperado para a estrutura da tabela "
                                       "criada para receber os respectivos valores."));
        ComandaProcesso(cpAviso, processo,
                        QStringLiteral("Consulte o manual para os tópicos \"IMPORTANDO DADOS PARA UM ARQUIVO...(EXCEL, "
                                       "XML ou TEXTO) para mais informações."));
    }
    run.cadencia.turno();
    LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes);
    FechamentoImportacaoXml(ctx, run);
    ctx.usuario().mainMessage({});
    ctx.usuario().status({});
    r.sucesso = processo.erros == 0 && !cancelado && !processo.interrompido;
    return r;
}

ImportOutcome recusaLeitura(const QString& arquivo, const QString& erro) {
    ImportOutcome r;
    r.erroLeitura = erro;
    r.mensagem = QStringLiteral("O arquivo ") + QFileInfo(arquivo).fileName() +
                 QStringLiteral(" não pôde ser lido como pasta de trabalho Excel (.xlsx):\n\n") + erro;
    r.icone = UserPort::Icon::Error;
    return r;
}

} // namespace

ImportOutcome ImportaTabelasDoXLS(Context& ctx, Run& run, const QString& ArquivoFonte) {
    QString erro;
    ctx.usuario().status(QStringLiteral("Carregando arquivo ") + ArquivoFonte + "...");
    // The sheets are read a row at a time, on the window's thread between its turns, and no sheet is ever held
    // whole: the table's rows, and the texts they share with the workbook, are all taken where the table lives, and
    // given back with it.
    auto leitor = std::make_unique<XlsxRowReader>();
    const XlsxRowReader::Opened aberto = leitor->open(ArquivoFonte, &erro, [&run] { run.cadencia.turno(); });
    const QString nome = QFileInfo(ArquivoFonte).fileName();
    if (aberto != XlsxRowReader::Opened::Whole) {
        ctx.usuario().status({});
        const ImportOutcome r = aberto == XlsxRowReader::Opened::Rows
                                    ? importaPlanilhas(ctx, run, planilhasDe(*leitor), nome)
                                    : recusaLeitura(ArquivoFonte, erro);
        // The texts the table did not keep go off the window's thread: a workbook may share millions.
        ExecutaComJanelaViva(run.cadencia, [l = std::move(leitor)]() mutable { l.reset(); });
        return r;
    }
    leitor.reset();
    // A workbook whose cells are out of order or unusually written is read whole, on a thread of its own, the window
    // kept alive.
    Workbook wb;
    const bool aberta =
        ExecutaComJanelaViva(run.cadencia, [&wb, &ArquivoFonte, &erro] { return wb.open(ArquivoFonte, &erro); });
    ctx.usuario().status({});
    const ImportOutcome r = aberta ? ImportaTabelasDoXLS(ctx, run, wb, nome) : recusaLeitura(ArquivoFonte, erro);
    liberaPastaDeTrabalho(run, wb);
    return r;
}

ImportOutcome ImportadorXls::importa(Context& ctx, Run& run, const QString& arquivo) {
    return ImportaTabelasDoXLS(ctx, run, arquivo);
}

QString RetornaVersaoExcel(int indiceFormato, const QString& textoItem) {
    if (indiceFormato != 0)
        return QString();
    return QStringLiteral("Opção de formato ") + textoItem + QStringLiteral(" versão Excel atual: ") +
           Workbook::engineName();
}
