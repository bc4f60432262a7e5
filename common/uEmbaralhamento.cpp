/*
 * Hides personal data in two ways. Masking returns copies of texts or memo lines with every third
 * character, from a computed start, turned into "?". Scrambling walks a table once and rewrites
 * each personal text column in place. A column takes either a letter-and-digit substitution of its
 * value or, for the producer's registration and CPF columns, a valid-looking number built from the
 * row's record number. The table's index, read-only state and the context's check flag are saved
 * before the walk and put back after it.
 */
#include "uEmbaralhamento.h"

#include "Context.h"
#include "DataSet.h"

namespace {

// The substitutes of "A".."Z", "a".."z" and "0".."9", by position; only the first 26 of each letter text are used.
// Two letters may share a substitute: nothing reverses the substitution.
constexpr char16_t SubstitutosMaiusculas[] = u"QWERTYUIOPASDFGHJKLZXCVBNMQW";
constexpr char16_t SubstitutosMinusculas[] = u"mnbvcxzlkjhgfdsapoiuytrewqmn";
constexpr char16_t SubstitutosDigitos[] = u"7305918264";

// Names that make a text column personal for scrambling; a column whose name holds one of them is rewritten.
const QStringList& NomesEmbaralhaveis() {
    // Built once, on the first call, and shared by every later call.
    static const QStringList nomes = {
        QStringLiteral("NURV"),        QStringLiteral("CD_NURV"),    QStringLiteral("CD_PRODUTOR_IE"),
        QStringLiteral("NM_PRODUTOR"), QStringLiteral("DS_USUARIO"), QStringLiteral("NOME"),
        QStringLiteral("DS_NOME"),     QStringLiteral("LOGREDE"),    QStringLiteral("EMAIL"),
        QStringLiteral("DS_EMAIL"),    QStringLiteral("CPF"),        QStringLiteral("CNPJ")};
    return nomes;
}

// The last `tamanho` characters of the trimmed text, or the text with zeros in front up to `tamanho`.
QString ajustaComZeros(const QString& texto, int tamanho) {
    const QString t = texto.trimmed();
    // For a length of 9, "  123 " gives "000000123" and "1234567890" gives "234567890".
    return t.size() >= tamanho ? t.right(tamanho) : QString(tamanho - t.size(), QLatin1Char('0')) + t;
}

bool soDigitos(const QString& texto) {
    for (const QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // An empty text counts as not digits, so the simulated numbers return "" for it.
    return !texto.isEmpty();
}

int digito(const QString& texto, int i) {
    // Callers check the text with soDigitos first, so every character here maps to 0 to 9.
    return texto.at(i).unicode() - '0';
}

// Check digit of a weighted sum: 0 when the remainder by 11 is 0 or 1, else 11 minus it.
int digitoModulo11(int soma) {
    // A sum of 7 leaves 7 and gives 4; a sum of 12 leaves 1 and gives 0.
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

} // namespace

QString MascaraPosicoes(const QString& texto, int primeira, int ultima, int passo) {
    QString r = texto;
    // A start below 1 writes nothing, and the loop stops at `ultima` or at the text's end,
    // whichever comes first; the length never changes.
    for (int p = primeira; p >= 1 && p <= ultima && p <= r.size(); p += passo)
        r[p - 1] = QLatin1Char('?');
    return r;
}

QString MascaraCPF(const QString& texto) {
    return MascaraPosicoes(texto, 2, 44);
}

QString MascaraCampoGrade(const QString& texto) {
    return MascaraPosicoes(texto, 1, 43);
}

bool CampoMascaradoNaGrade(const QString& nomeCampo) {
    return nomeCampo.contains(QLatin1String("IEST")) || nomeCampo.contains(QLatin1String("XNOME")) ||
           nomeCampo.contains(QLatin1String("NM_INFORMANTE"));
}

QStringList MascaraLinhas(const QStringList& linhas, int limite) {
    QStringList r = linhas;
    // The first two lines are never masked.
    for (int i = 2; i < r.size(); ++i) {
        const QString& linha = r.at(i);
        const QString maiuscula = linha.toUpper();
        const bool pessoal = maiuscula.contains(QStringLiteral("NÚMERO")) ||
                             maiuscula.contains(QLatin1String("LOGRADOURO")) || linha.contains(QLatin1String("CPF")) ||
                             linha.contains(QLatin1String("Nome")) || linha.contains(QStringLiteral("Responsável"));
        if (!pessoal)
            continue;
        // 1-based position of the first ":" (0 when none), then two further.
        const int inicio = int(linha.indexOf(QLatin1Char(':'))) + 1 + 2;
        const int fim = limite > 0 ? limite : int(linha.size());
        // A colon at position 5 gives `inicio` 8 and a first masked position of 9; with no colon
        // `inicio` is 2, and masking starts at 3.
        const int primeira = (inicio + 2) / 3 * 3; // the first multiple of 3 from `inicio` on
        r[i] = MascaraPosicoes(linha, primeira, fim);
    }
    return r;
}

QString RetornaStringEmbaralhada(const QString& texto) {
    QString r;
    r.reserve(texto.size());
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        // Each ASCII letter or digit picks its substitute by its offset from "A", "a" or "0";
        // anything else, accented letters included, leaves a blank in its place.
        if (u >= u'A' && u <= u'Z')
            r += QChar(SubstitutosMaiusculas[u - u'A']);
        else if (u >= u'a' && u <= u'z')
            r += QChar(SubstitutosMinusculas[u - u'a']);
        else if (u >= u'0' && u <= u'9')
            r += QChar(SubstitutosDigitos[u - u'0']);
        else
            r += QLatin1Char(' ');
    }
    return r;
}

QString RetornaCpfSimulado(const QString& texto) {
    const QString base = ajustaComZeros(texto, 9);
    if (!soDigitos(base))
        return {};
    int soma = 0;
    for (int i = 0; i < 9; ++i)
        soma += digito(base, i) * (10 - i);
    // For base "000000012" the first sum is 1·3 + 2·2 = 7, so d1 is 4; the second is 1·4 + 2·3 +
    // 2·4 = 18, so d2 is 4, giving "00000001244".
    const int d1 = digitoModulo11(soma);
    soma = 0;
    for (int i = 0; i < 9; ++i)
        soma += digito(base, i) * (11 - i);
    const int d2 = digitoModulo11(soma + 2 * d1);
    return base + QString::number(d1) + QString::number(d2);
}

QString RetornaInscricaoSimulada(const QString& texto) {
    const QString base = ajustaComZeros(texto, 11);
    if (!soDigitos(base))
        return {};
    // The first digit: the products of a work text (a "0" after the third digit) by 1, 2, 1, 2, ..., with all the
    // digits of those products added up.
    const QString trabalho = base.left(3) + QLatin1Char('0') + base.mid(3, 8);
    int soma = 0;
    for (int i = 0; i < trabalho.size(); ++i) {
        int produto = digito(trabalho, i) * (i % 2 == 0 ? 1 : 2);
        for (; produto > 0; produto /= 10)
            soma += produto % 10;
    }
    const int d1 = (10 - soma % 10) % 10;
    const QString doze = base + QString::number(d1);
    static constexpr int Pesos[12] = {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    soma = 0;
    for (int i = 0; i < 12; ++i)
        soma += digito(doze, i) * Pesos[i];
    return doze + QString::number(digitoModulo11(soma));
}

bool CampoEmbaralhavel(const QString& nomeCampo) {
    for (const QString& n : NomesEmbaralhaveis())
        if (nomeCampo.contains(n))
            return true;
    return false;
}

int EmbaralhaDadosPessoais(Context& ctx, DataSet& tabela, QString* erro) {
    // Set before any check, so an inactive table still marks the run as scrambled.
    ctx.EmbaralhamentoExecutado = true;
    if (!tabela.isActive())
        return 0;
    // The columns are chosen once; every row rewrites the same set.
    QList<int> campos;
    for (int i = 0; i < tabela.fieldCount(); ++i)
        if (tabela.field(i).type == FieldType::String && CampoEmbaralhavel(tabela.field(i).name))
            campos.append(i);
    const QString indice = tabela.indexName();
    const bool somenteLeitura = tabela.readOnly();
    const bool considerar = ctx.ConsiderarProcedimentoDados;
    // Rewriting personal data is not the user typing: the table's checks stay out of it.
    ctx.ConsiderarProcedimentoDados = false;
    tabela.setReadOnly(false);
    const ControlsBlocker gradeDesligada(tabela);
    // Without an index the walk follows the table's natural order, and the saved index name is put
    // back after the walk.
    tabela.setIndexName(QString());
    int reescritas = 0;
    QStringList recusas;
    tabela.first();
    while (!tabela.eof()) {
        // The simulated registration and CPF come from this record number, not from the value the
        // column holds.
        const QString numero = QString::number(tabela.recNo());
        bool mudou = false;
        // A row that cannot be edited skips the column loop and is reported as refused.
        bool editando = tabela.edit();
        for (int i : campos) {
            if (!editando)
                break;
            const QString nome = tabela.field(i).name;
            const QString atual = tabela.value(i).toString();
            const QString novo = nome == QLatin1String("CD_PRODUTOR_IE")    ? RetornaInscricaoSimulada(numero)
                                 : nome == QLatin1String("CD_PRODUTOR_CPF") ? RetornaCpfSimulado(numero)
                                                                            : RetornaStringEmbaralhada(atual);
            // Equal values are not written, and a row with none changed is posted but not counted.
            if (novo != atual) {
                // A refused value ends the row's edits, and the row is cancelled below.
                editando = tabela.setValue(i, novo);
                mudou = true;
            }
        }
        if (editando && tabela.post()) {
            if (mudou)
                ++reescritas;
        } else {
            recusas.append(numero + QStringLiteral(": ") + tabela.lastError());
            tabela.cancel();
        }
        tabela.next();
    }
    // Back on the first row before the index returns, so whatever shows the table starts from the
    // top.
    tabela.first();
    tabela.setIndexName(indice);
    tabela.setReadOnly(somenteLeitura);
    ctx.ConsiderarProcedimentoDados = considerar;
    if (erro)
        *erro = recusas.isEmpty() ? QString()
                                  : QStringLiteral("Linhas não embaralhadas:\n") + recusas.join(QLatin1Char('\n'));
    return reescritas;
}
