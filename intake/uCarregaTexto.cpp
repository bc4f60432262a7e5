/*
 * Reads a device's bytes as Windows-1252 lines and loads separated values from them into an open
 * DataSet, appending one row per non-blank line. The two loaders with a title line share
 * carregaComTitulos, which takes the separator from the first line and maps each column to a field
 * index. RecuperaDadosEstoque maps columns to the visible fields instead and starts at the first
 * line. All of them end in carregaLinhas, which counts appended and refused rows in the caller's
 * CargaTexto.
 */
#include "uCarregaTexto.h"

#include "DataSet.h"
#include "Windows1252.h"

#include <QFile>
#include <QIODevice>

namespace {

void define(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// The closed table is refused before the device is read.
bool leLinhas(QIODevice& origem, const DataSet& tabela, QStringList& linhas, QString* erro) {
    if (!tabela.isActive()) {
        define(erro, QStringLiteral("A tabela de destino não está aberta!"));
        return false;
    }
    return LeLinhasDeTexto(origem, linhas, erro);
}

// Appends one row with the values of `valores` in the fields `campos` (-1: not loaded).
void carregaLinha(DataSet& tabela, const QList<int>& campos, const QStringList& valores, int numero,
                  CargaTexto& carga) {
    tabela.append();
    QString motivo;
    // Values pair with columns by position, and the loop stops at the shorter list or at the first
    // refused value. With campos [0,-1,2] and the line "a|b", only field 0 gets "a", and field 2
    // is not set.
    for (int i = 0; i < campos.size() && i < valores.size() && motivo.isEmpty(); ++i)
        if (campos.at(i) >= 0 && !tabela.setValue(campos.at(i), valores.at(i)))
            motivo = tabela.lastError();
    if (motivo.isEmpty() && !tabela.post())
        motivo = tabela.lastError();
    if (motivo.isEmpty()) {
        ++carga.registros;
        return;
    }
    // Cancel discards the appended row, so a line with any refused value adds nothing. `numero` is
    // the line's 1-based position in the text.
    tabela.cancel();
    carga.erros << QStringLiteral("Linha %1: %2").arg(numero).arg(motivo);
}

void carregaLinhas(DataSet& tabela, const QStringList& linhas, int primeira, QChar separador, const QList<int>& campos,
                   CargaTexto& carga) {
    const ControlsBlocker gradeDesligada(tabela);
    // Blank lines are skipped but still counted. With a title line and an empty second line, the
    // third line is reported as "Linha 3".
    for (int i = primeira; i < linhas.size(); ++i)
        if (!linhas.at(i).trimmed().isEmpty())
            carregaLinha(tabela, campos, SeparaValores(linhas.at(i), separador), i + 1, carga);
}

bool carregaComTitulos(QIODevice& origem, DataSet& tabela, CargaTexto& carga, QString* erro,
                       const QString& separadoresAceitos) {
    QStringList linhas;
    if (!leLinhas(origem, tabela, linhas, erro))
        return false;
    // split always yields at least one element, so first() exists even for an empty device; an
    // empty text then fails the check below.
    const QString titulos = linhas.first();
    if (titulos.trimmed().isEmpty()) {
        define(erro, QStringLiteral("O arquivo não tem a linha de títulos das colunas!"));
        return false;
    }
    QChar separador;
    // The first accepted separator that the title line contains wins, in the order given. For
    // "A;B|C" with "|#;" the separator is "|", and ";" stays inside the name "A;B".
    for (QChar s : separadoresAceitos)
        if (titulos.contains(s)) {
            separador = s;
            break;
        }
    if (separador.isNull()) {
        define(erro, QStringLiteral("A linha de títulos não separa as colunas com ") +
                         (separadoresAceitos.size() == 1 ? QStringLiteral("\"|\"")
                                                         : QStringLiteral("\"|\", \"#\" ou \";\"")) +
                         QStringLiteral("!"));
        return false;
    }
    QList<int> campos;
    bool algum = false;
    for (const QString& nome : SeparaValores(titulos, separador)) {
        campos << tabela.fieldIndex(nome.trimmed());
        algum = algum || campos.last() >= 0;
    }
    if (!algum) {
        define(erro, QStringLiteral("Nenhuma coluna do arquivo corresponde a um campo da tabela!"));
        return false;
    }
    carregaLinhas(tabela, linhas, 1, separador, campos, carga);
    return true;
}

} // namespace

bool LeConteudo(QIODevice& origem, QByteArray& bytes, QString* erro) {
    if (!origem.isOpen() && !origem.open(QIODevice::ReadOnly)) {
        define(erro, QStringLiteral("Não foi possível ler o arquivo: ") + origem.errorString());
        return false;
    }
    // A sequential device has no known size, so only a random-access device is checked for a short
    // read.
    const qint64 esperado = origem.isSequential() ? -1 : origem.size() - origem.pos();
    bytes = origem.readAll();
    if (esperado >= 0 && bytes.size() < esperado) {
        define(erro, QStringLiteral("Não foi possível ler o arquivo: ") + origem.errorString());
        return false;
    }
    return true;
}

bool LeLinhasDeTexto(QIODevice& origem, QStringList& linhas, QString* erro) {
    QByteArray bytes;
    if (!LeConteudo(origem, bytes, erro))
        return false;
    linhas = fromWindows1252(bytes).split(u'\n');
    for (QString& l : linhas)
        if (l.endsWith(u'\r'))
            l.chop(1);
    return true;
}

QStringList SeparaValores(const QString& linha, QChar separador) {
    // "a|b|" gives a and b; "a||" gives a and one empty value; a lone "|" gives a single empty
    // value.
    QStringList valores = linha.split(separador);
    if (valores.size() > 1 && linha.endsWith(separador))
        valores.removeLast();
    return valores;
}

bool CarregaArquivoTexto(QIODevice& origem, DataSet& tabela, CargaTexto& carga, QString* erro) {
    return carregaComTitulos(origem, tabela, carga, erro, QStringLiteral("|#;"));
}

bool CarregaArquivoDeDadosCSV(QIODevice& origem, DataSet& tabela, CargaTexto& carga, QString* erro) {
    return carregaComTitulos(origem, tabela, carga, erro, QStringLiteral("|"));
}

bool RecuperaDadosEstoque(QIODevice& origem, DataSet& tabela, CargaTexto& carga, QString* erro) {
    QStringList linhas;
    if (!leLinhas(origem, tabela, linhas, erro))
        return false;
    QList<int> campos;
    for (int f = 0; f < tabela.fieldCount(); ++f)
        if (tabela.field(f).visible)
            campos << f;
    carregaLinhas(tabela, linhas, 0, u'|', campos, carga);
    return true;
}

bool ImportaTextoPipeParaDataSet(const QString& origem, DataSet& tabela, const QString& destino, CargaTexto& carga,
                                 QString& mensagem) {
    QFile arquivo(origem);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        mensagem = QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(origem, arquivo.errorString());
        return false;
    }
    if (!CarregaArquivoDeDadosCSV(arquivo, tabela, carga, &mensagem))
        return false;
    // A load with no row appended is not a failure: the call returns true with this message and
    // writes no file.
    if (carga.registros == 0) {
        mensagem = QStringLiteral("Nenhum registro foi importado!");
        return true;
    }
    if (!tabela.saveToFile(destino)) {
        mensagem = QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(destino, tabela.lastError());
        return false;
    }
    mensagem = QStringLiteral("Concluído!");
    return true;
}
