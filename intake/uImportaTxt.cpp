/*
 * Imports a pipe-separated Windows-1252 text file into the price table (`dados`), checked against
 * the declarant table (`cadastro`), and writes both tables back out in the same layout. On import,
 * recusaCodificacao reads the whole file to refuse binary or UTF-8 content. verificaTitulos then
 * makes a first pass over the 100 and 200 title lines. A second pass checks each line's type,
 * skips exact duplicates by digest and, for each 211 line, appends a record whose values go one by
 * one through GravaValorCampo under the titles of the latest 200 line. Every error is written to
 * run.Processo, whose error count decides each later step. Export writes an instruction block,
 * titles, rows, a 299 count and a 999 end line, through a QSaveFile that is committed only when
 * every write succeeded.
 */
#include "uImportaTxt.h"

#include "Cadencia.h"
#include "DataSet.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uDadosLeiaute.h"
#include "Context.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uImportaXml.h"
#include "uMensagens.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uTabelasXml.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <cstring>

namespace {

// Searched with a line's first three characters as a substring, so "100" and "200" are found,
// along with any other three characters that occur inside this text.
const QString TiposCabecalho = QStringLiteral("100|200|");
// Searched with the four-character type, bar included, such as "211|".
const QString TiposValidos = QStringLiteral("100|200|111|211|299|999|");

// The label an error line about a whole line starts with, built from the count of non-empty lines
// read so far.
QString linha(int n) {
    return QStringLiteral("Linha ") + PadR(QString::number(n), 8);
}

void erro(TProcesso& processo, const QString& texto) {
    ComandaProcesso(cpErro, processo, texto);
}

// The names of the visible fields, in table order: these are the names a title line must carry.
QStringList camposVisiveis(const DataSet& tabela) {
    QStringList nomes;
    for (const FieldDef& f : tabela.fields())
        if (f.visible)
            nomes << f.name;
    return nomes;
}

// The next line of `fonte` without its line end (CR LF or LF); false at the end of the device.
bool leLinha(QIODevice& fonte, QByteArray& bytes) {
    // An already exhausted device yields no line, so a file's last line without a line end is
    // still returned once, as it is.
    if (fonte.atEnd())
        return false;
    bytes = fonte.readLine();
    if (bytes.isEmpty() && fonte.atEnd())
        return false;
    // Only a line feed marks the end of a line; a lone CR at the end stays part of the bytes.
    if (bytes.endsWith('\n'))
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    return true;
}

// Why the bytes cannot be read as a Windows-1252 text file: a NUL byte (a binary file or UTF-16), or UTF-8 (a
// byte-order mark, or multi-byte sequences only and all of them valid). "" when they can. The whole file is read, the
// window kept alive at `cadencia`'s pace.
QString recusaCodificacao(QIODevice& fonte, const QString& nome, Cadencia& cadencia) {
    // One decoder for the whole file, so a multi-byte sequence split across two blocks is judged
    // whole. Once it has seen an invalid sequence its error stays set.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Set by a byte-order mark in the first block or by any byte of 0x80 or above; pure ASCII
    // leaves it false and passes, since it reads the same in either encoding.
    bool alto = false;
    bool primeiro = true;
    QByteArray bloco;
    while (!fonte.atEnd()) {
        cadencia.turno();
        // A megabyte a read, or what is left of a smaller file: reading asks for a block of the size requested.
        bloco = fonte.read(qBound(qint64(4096), fonte.bytesAvailable(), qint64(1) << 20));
        if (bloco.isEmpty())
            break;
        if (primeiro && bloco.startsWith("\xEF\xBB\xBF"))
            alto = true;
        primeiro = false;
        // A NUL byte anywhere refuses the file at once; on this path the device is not rewound.
        if (std::memchr(bloco.constData(), 0, size_t(bloco.size())))
            return QStringLiteral("O arquivo-fonte ") + nome +
                   QStringLiteral(" contém caracteres nulos e não é um arquivo de texto simples.\n\nGrave-o como "
                                  "texto na codificação Windows-1252 (ANSI) e importe-o novamente.");
        // After the first invalid sequence no later block is scanned or decoded: the file is then
        // not UTF-8 and is read as Windows-1252.
        if (!utf8.hasError()) {
            for (const char c : std::as_const(bloco))
                if (uchar(c) >= 0x80) {
                    alto = true;
                    break;
                }
            const QString decodificado = utf8.decode(bloco); // the conversion runs only when taken as text
        }
    }
    // Rewinds so that verificaTitulos reads from the first byte.
    fonte.reset();
    if (alto && !utf8.hasError())
        return QStringLiteral("O arquivo-fonte ") + nome +
               QStringLiteral(" está gravado na codificação UTF-8.\n\nGrave-o como texto na codificação "
                              "Windows-1252 (ANSI) e importe-o novamente.");
    return QString();
}

// First pass: the title lines must name every visible field of their table, each followed by "|".
void verificaTitulos(QIODevice& fonte, const QStringList& camposCadastro, const QStringList& camposDados,
                     TProcesso& processo) {
    QByteArray bytes;
    while (leLinha(fonte, bytes)) {
        const QString texto = fromWindows1252(bytes);
        const QString prefixo = texto.left(3);
        // Every line whose prefix is not found in TiposCabecalho is skipped.
        if (prefixo.isEmpty() || !TiposCabecalho.contains(prefixo))
            continue;
        const QStringList* campos = prefixo == QLatin1String("100")   ? &camposCadastro
                                    : prefixo == QLatin1String("200") ? &camposDados
                                                                      : nullptr;
        // A prefix found in TiposCabecalho that is neither "100" nor "200" ends the whole first
        // pass here.
        if (!campos)
            return;
        // Each name must be followed by a bar, as a substring: "CNPJ|" is also found inside
        // "XCNPJ|". Each missing field gives its own error line.
        for (const QString& campo : *campos)
            if (!texto.contains(campo + "|"))
                erro(processo, QStringLiteral("Campo ") + PadLeft(campo, 25, '.') +
                                   QStringLiteral(" não localizado na linha de declaração de colunas tipo (") + texto +
                                   QStringLiteral(") ou não grafado corretamente."));
    }
}

// The titles of a 200 record, each upper-cased with the price table's field it names (-1 for none).
struct Titulo {
    // The title as upper-cased text, with the index of the price table's field of that name.
    // Values under a title with no field are not stored.
    QString campo;
    int indice = -1;
};

} // namespace

// 182 dashes, the separator line written into the report after a run of title errors.
QString LinhaTracejadaTxt() {
    return QString(182, '-');
}

ImportOutcome ImportaTabelasDoTxt(Context& ctx, Run& run, QIODevice& fonte, qint64 tamanho, const QString& nome,
                                  DataSet& dados, const DataSet& cadastro) {
    TProcesso& processo = run.Processo;
    ImportOutcome r;
    // A refused encoding returns before the table is emptied, with only the message set.
    r.mensagem = recusaCodificacao(fonte, nome, run.cadencia);
    if (!r.mensagem.isEmpty())
        return r;

    // The table is refilled from nothing, its grid detached until the rows are in.
    const ControlsBlocker gradeDesligada(dados);
    dados.emptyDataSet();
    dados.setLogChanges(false);
    // The progress range is the byte size, clamped to INT_MAX because the progress call takes an
    // int.
    ctx.usuario().progress(0, int(qMin<qint64>(tamanho, INT_MAX)));
    const QStringList camposCadastro = camposVisiveis(cadastro);
    const QStringList camposDados = camposVisiveis(dados);
    // Taken from the declarant table's current record; every 111 line must contain it.
    const QString cnpjCadastro = cadastro.text(QStringLiteral("CNPJ"));
    // -1 when the price table has no CD_MD5 field, and then no digest is stored for the rows.
    const int indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));

    // First pass.
    verificaTitulos(fonte, camposCadastro, camposDados, processo);
    // Any title error from the first pass skips the second pass entirely; only the separator line
    // is then added.
    const bool errosNosTitulos = processo.erros > 0;
    bool leituraCancelada = false; // by Esc or by a layout fault at a title line
    int qt100 = 0, qt111 = 0, qt200 = 0;
    if (errosNosTitulos) {
        erro(processo, LinhaTracejadaTxt());
    } else {
        // Second pass.
        fonte.reset();
        QSet<QByteArray> vistas; // the exact lines read, by digest: lines differing in an accent are two lines
        QList<Titulo> titulos;
        QString textoTitulos;
        bool temTitulos = false;
        int n = 0;
        qint64 lidos = 0;
        QByteArray bytes;
        while (!processo.cancelado) {
            if (InterrompeSePedido(run)) {
                leituraCancelada = true;
                break;
            }
            if (!leLinha(fonte, bytes))
                break;
            // Blank lines are skipped before counting, so `n` and the reported line numbers count
            // only non-empty lines, duplicates included.
            if (bytes.isEmpty())
                continue;
            ++n;
            const QString texto = fromWindows1252(bytes);
            const QString tipo = texto.left(4);
            // The digest is taken over the raw bytes without their line end. A second identical
            // line, 211 rows included, is reported as a duplicate and is not processed.
            const QByteArray chave = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
            if (vistas.contains(chave)) {
                ComandaProcesso(cpDuplicado, processo,
                                linha(n) + QStringLiteral(" Tipo ") + tipo +
                                    QStringLiteral(" - informação duplicada: ") + texto);
                continue;
            }
            vistas.insert(chave);
            // Two bytes are added for the stripped CR LF, so on a file with LF-only line ends the
            // progress runs one byte per line ahead.
            lidos += bytes.size() + 2;
            ctx.usuario().progress(int(qMin(lidos, qint64(INT_MAX))), int(qMin<qint64>(tamanho, INT_MAX)));

            // Unlike the first pass, this check needs no bar after each name.
            if (tipo == QLatin1String("100|") || tipo == QLatin1String("200|")) {
                const QStringList& campos = tipo == QLatin1String("100|") ? camposCadastro : camposDados;
                for (const QString& campo : campos)
                    if (!texto.contains(campo))
                        erro(processo, QStringLiteral("Campo ") + campo +
                                           QStringLiteral(" não localizado no conjunto de colunas tipo (") + texto +
                                           ")");
                // The count includes every earlier error, such as a bad value in an earlier 211
                // row, so any error so far ends the reading when a title line is reached.
                if (processo.erros > 0) {
                    erro(processo, LinhaTracejadaTxt());
                    leituraCancelada = true;
                    break;
                }
            }

            const QString lista = QStringLiteral(": 100| 200| 111| 211| 299| 999| ");
            if (tipo.startsWith('|')) {
                erro(processo, linha(n) + QStringLiteral(" - Linha do registro NÃO deve iniciar com a barra vertical "
                                                         "\"|\"."));
                continue;
            }
            if (tipo.size() < 4) {
                erro(processo, linha(n) + QStringLiteral(" - Tipo de registro (") + tipo +
                                   QStringLiteral(") não contido na lista") + lista +
                                   QStringLiteral("- Use a barra separadora logo após o código"));
                continue;
            }
            if (!TiposValidos.contains(tipo)) {
                erro(processo, linha(n) + QStringLiteral(" - Tipo de registro (") + tipo +
                                   QStringLiteral(") não contido na lista") + lista + QStringLiteral("(Linha lida - ") +
                                   texto + QStringLiteral(" -> Ver Manual)"));
                continue;
            }

            if (tipo == QLatin1String("100|")) {
                ++qt100;
            } else if (tipo == QLatin1String("111|")) {
                ++qt111;
                // A 111 line without the declarant's CNPJ ends the reading, without the
                // cancellation message.
                if (!texto.contains(cnpjCadastro)) {
                    erro(processo, QStringLiteral("CNPJ do declarante não contido na linha tipo 111"));
                    break;
                }
            } else if (tipo == QLatin1String("200|")) {
                ++qt200;
                // Each 200 line replaces the titles, and later 211 lines use the most recent ones.
                textoTitulos = texto.mid(4);
                temTitulos = true;
                titulos.clear();
                const QStringList pedacos = textoTitulos.split('|');
                // The last piece is dropped, since it follows the trailing bar. For example,
                // "A|B|" splits into "A", "B" and "" and gives the titles A and B. A title text
                // with no bar at all gives no titles.
                for (qsizetype i = 0; i + 1 < pedacos.size(); ++i) {
                    Titulo t;
                    t.campo = pedacos.at(i).toUpper();
                    t.indice = dados.fieldIndex(t.campo);
                    titulos << t;
                }
            } else if (tipo == QLatin1String("211|") && temTitulos) {
                if (titulos.isEmpty()) {
                    erro(processo, linha(n) + QStringLiteral(" - Linha de cabeçalho (") + textoTitulos +
                                       QStringLiteral(") não contém o separador de lista esperado (tipo barra "
                                                      "vertical -|-)"));
                    continue;
                }
                const QString sItem =
                    QStringLiteral("Item ") + PadR(QString::number(n), 5) + QStringLiteral(" Tipo ") + texto.left(3);
                // If the table refuses a new record, the reading ends without an error line.
                if (!dados.append())
                    break;
                const QStringList valores = texto.mid(4).split('|');
                for (qsizetype i = 0; i < titulos.size(); ++i) {
                    const Titulo& t = titulos.at(i);
                    // The same trailing-bar rule applies to values. With titles A and B, the row
                    // "211|5|" splits into "5" and "" and stores 5 in A and an empty value in B. A
                    // title with no matching piece gets an empty value.
                    QString valor = i + 1 < valores.size() ? TrimControl(valores.at(i)) : QString();
                    if (t.indice >= 0)
                        GravaValorCampo(ctx, run, dados, t.indice, t.campo, valor, sItem);
                    // The limit is checked after each value. The break leaves only this row's
                    // field loop, so the row is still posted, and the reading loop itself stops on
                    // processo.cancelado.
                    if (processo.erros >= LimiteInconsistencias) {
                        ComandaProcesso(cpCancela, processo,
                                        QStringLiteral("Processamento cancelado após alcançar o limite de ") +
                                            QString::number(LimiteInconsistencias) +
                                            QStringLiteral(" inconsistências."));
                        break;
                    }
                }
                // Cleared after each row, so a VA_AC value read for one row does not steer the
                // vehicle rules of the next.
                run.VeiculoAutoMotor = false;
                if (indiceMd5 >= 0)
                    dados.setValue(indiceMd5, GeraMD5Texto(texto));
                if (!dados.post()) {
                    // The table refused the row as a whole: end the reading and say so rather than lose it in
                    // silence.
                    const QString motivo = dados.lastError();
                    dados.cancel();
                    erro(processo, sItem + QStringLiteral(" - registro não gravado: ") + motivo);
                    break;
                }
            }
        }
    }

    // The lines' digests are gone now, a while on a large file: the window gets its turn before and after what
    // follows, the table ordered and given back to its grid.
    run.cadencia.turno();
    // Finish.
    if (processo.erros == 0) {
        if (qt100 == 0)
            erro(processo, QStringLiteral("Linha  de registro de cabeçalho tipo 100 (dados do Declarante <1-1>) - não "
                                          "encontrada no arquivo-fonte! Linhas de cabeçalho devem iniciar com 100| "
                                          "200| 300| ou 400|)"));
        else if (qt100 > 1)
            erro(processo, QStringLiteral("Linha  de registro de cabeçalho tipo 100 (dados do Declarante <1-1>) - "
                                          "quantidade informada excede o parâmetro esperado de 1 ocorrência!"));
        if (qt200 > 1)
            erro(processo, QStringLiteral("Linha  de registro de cabeçalho tipo 200 (operações de recebimentos <1-1>) "
                                          "quantidade informada excede o parâmetro esperado de 1 ocorrência!"));
        if (qt111 == 0)
            erro(processo, QStringLiteral("Linha  de registro tipo 111 (dados do Declarante <1-1>) não encontrada no "
                                          "arquivo-fonte!"));
    } else {
        // Metadata is added to the report only when there were errors.
        AcrescentaMetadadosAoProcessoAtivo(ctx, processo);
    }
    // Success needs no errors and neither a cancellation nor an interruption.
    r.sucesso = processo.erros == 0 && !processo.cancelado && !processo.interrompido;
    // Set only for Esc or a title-line fault; other early ends, such as a missing CNPJ, leave the
    // message empty.
    if (leituraCancelada)
        r.mensagem = QStringLiteral("Importação cancelada ou interrompida por erros de formatação!");
    ctx.usuario().progress(0, 0);
    run.cadencia.turno();
    dados.first();
    run.cadencia.turno();
    return r;
}

// Reads into the data module's price and declarant tables; messages name the file without its
// folder.
ImportOutcome ImportaTabelasDoTxt(Context& ctx, Run& run, const QString& ArquivoFonte) {
    QFile arquivo(ArquivoFonte);
    // A file that cannot be opened gives an outcome with the read error and an error icon, and the
    // tables are left untouched.
    if (!arquivo.open(QIODevice::ReadOnly)) {
        ImportOutcome r;
        r.erroLeitura = arquivo.errorString();
        r.mensagem = QStringLiteral("Não foi possível abrir o arquivo-fonte ") + ArquivoFonte + ":\n\n" + r.erroLeitura;
        r.icone = UserPort::Icon::Error;
        return r;
    }
    const ImportOutcome r = ImportaTabelasDoTxt(ctx, run, arquivo, arquivo.size(), QFileInfo(ArquivoFonte).fileName(),
                                                ctx.dm->cdsDados, ctx.dm->cdsDeclarantes);
    run.cadencia.turno();
    return r;
}

ImportOutcome ImportadorTxt::importa(Context& ctx, Run& run, const QString& arquivo) {
    return ImportaTabelasDoTxt(ctx, run, arquivo);
}

namespace {

// Written at the top of every export, between braces. The last instruction asks for these lines to
// be removed before the file is imported, since they match none of the record types the import
// accepts.
const char* const InstrucoesTxt[] = {
    "{",
    "1ª coluna = Tipo",
    "Tipo 100 = Tabela de dados da empresa declarante - titulo  das colunas de cabeçalho.",
    "     111 = Tabela de dados da empresa declarante - valores das colunas.",
    "     200 = Tabela de Orvelim - titulo das colunas de cabeçalho.",
    "     211 = Tabela de Orvelim - valores das colunas.",
    "     300 = Tabela de Notas Fiscais - titulo das colunas de cabeçalho.",
    "     311 = Tabela de Notas Fiscais - valores das colunas.",
    "     400 = Tabela de dados cadastrais dos Produtores - titulo das colunas de cabeçalho.",
    "     411 = Tabela de dados cadastrais dos Produtores - valores das colunas.",
    "Tipo 999 = Indicador de final do arquivo.",
    "Certificar da correta correspondência entre os campos da linha de títulos das colunas com as linhas de valores.",
    "Ver detalhamento das estruturas das tabelas de destino no manual.",
    "Descartar estas instruções ao gerar o arquivo",
    "}",
};

} // namespace

bool GravarTabelasParaTxt(const Context& ctx, QIODevice& destino, DataSet& dados, const DataSet& cadastro,
                          QString* erro) {
    if (erro)
        erro->clear();
    // An inactive or empty price table writes nothing and returns false with a message.
    if (!dados.isActive() || dados.isEmpty()) {
        if (erro)
            *erro = QStringLiteral("Tabela de Orvelim vazioa\n");
        return false;
    }
    bool ok = true;
    // Each text goes out in Windows-1252 with CR LF. After the first short write every later write
    // is skipped and `ok` stays false.
    auto escreve = [&](const QString& texto) {
        if (!ok)
            return;
        const QByteArray bytes = toWindows1252(texto) + "\r\n";
        ok = destino.write(bytes) == bytes.size();
    };
    const ControlsBlocker gradeDesligada(dados);
    ctx.usuario().progress(0, dados.recordCount());
    for (const char* instrucao : InstrucoesTxt)
        escreve(QString::fromUtf8(instrucao));
    // Per the instructions above: declarant titles (100), price-table titles (200), then the
    // declarant's values (111).
    escreve(QStringLiteral("100|") + RetornaColunas(cadastro, 1, QStringLiteral("|")));
    escreve(QStringLiteral("200|") + RetornaColunas(dados, 1, QStringLiteral("|")));
    escreve(QStringLiteral("111|") + RetornaColunas(cadastro, 2, QStringLiteral("|")));
    int quantidade = 0;
    // The rows are written from the first record on, stopping at the first failed write.
    for (dados.first(); ok && !dados.eof(); dados.next()) {
        pMsgPanel(ctx, QStringLiteral("Gerando tabelas para tipo TXT..."));
        escreve(QStringLiteral("211|") + RetornaColunas(dados, 2, QStringLiteral("|")));
        ++quantidade;
        ctx.usuario().progress(quantidade, dados.recordCount());
    }
    // The number of rows written, for example "299|3|" for three rows.
    escreve(QStringLiteral("299|") + QString::number(quantidade) + "|");
    escreve(QStringLiteral("999|FIM|"));
    dados.first();
    pMsgPanel(ctx, QString());
    ctx.usuario().progress(0, 0);
    // On failure the reason is the device's own error text.
    if (!ok && erro)
        *erro = destino.errorString();
    return ok;
}

// The unnamed bool is not used.
bool GravarTabelasParaTxt(Context& ctx, const QString& nmTxtDestino, bool, QString* erro) {
    if (!ctx.dm || !ctx.dm->cdsDados.isActive() || ctx.dm->cdsDados.isEmpty()) {
        if (erro)
            *erro = QStringLiteral("Tabela de Orvelim vazioa\n");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the destination only on commit, so an
    // export that fails or is cancelled leaves an existing file as it was.
    QSaveFile arquivo(nmTxtDestino);
    if (!arquivo.open(QIODevice::WriteOnly)) {
        if (erro)
            *erro = arquivo.errorString();
        return false;
    }
    QString falha;
    if (!GravarTabelasParaTxt(ctx, arquivo, ctx.dm->cdsDados, ctx.dm->cdsDeclarantes, &falha)) {
        arquivo.cancelWriting();
        if (erro)
            *erro = falha;
        return false;
    }
    if (!arquivo.commit()) {
        if (erro)
            *erro = arquivo.errorString();
        return false;
    }
    return true;
}
