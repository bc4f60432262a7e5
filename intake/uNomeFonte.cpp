/*
 * Turns the main window's option indices into captions, builds the list mask for a declarant's
 * source files and judges a chosen file name before anything is read. ChecaNomeArquivoFonte takes
 * the reference date from positions 24 to 31 of the name (counting from 0) and runs its checks in
 * a fixed order. It returns the first failure's message, so each later check only sees names the
 * earlier ones let through. ModoIdentificadorAdicional decides whether the letter-suffix check
 * applies, and RetornaPeriodoCorrente derives the import's period from the current date alone.
 */
#include "uNomeFonte.h"

#include "uFunString.h"

#include <QRegularExpression>

namespace {

// A whole number as the classic integer reading takes it: leading blanks allowed, nothing else. False when the
// text is no number.
bool leInteiro(const QString& texto, int& valor) {
    // Anchored at both ends, so blanks may only lead: " 42" reads as 42, while "42 " and "4 2" are
    // refused.
    static const QRegularExpression numero(QStringLiteral("^\\s*[+-]?[0-9]+$"));
    if (!numero.match(texto).hasMatch())
        return false;
    bool ok = false;
    // trimmed() drops the leading blanks the pattern let through; toInt can still fail on
    // overflow, e.g. "99999999999", which also gives false.
    valor = texto.trimmed().toInt(&ok);
    return ok;
}

// Unreadable text becomes 0, which lies outside 01..12: it passes the order check but fails the
// month check.
int inteiroOuZero(const QString& texto) {
    int valor = 0;
    return leInteiro(texto, valor) ? valor : 0;
}

} // namespace

QString CaptionModoOperacao(int index) {
    // Only index 1 is production; every other index, -1 included, reads as homologation.
    return index == 1 ? QStringLiteral("Produção") : QStringLiteral("Homologação");
}

QString CaptionOpcaoFormato(int index) {
    // Indices other than 1 and 2 fall back to ".XLSX"; in CaptionSeparadorDecimais, index 1 and
    // every unknown index give the comma.
    switch (index) {
    case 1:
        return QStringLiteral(".XML");
    case 2:
        return QStringLiteral(".TXT");
    default:
        return QStringLiteral(".XLSX");
    }
}

QString CaptionSeparadorDecimais(int index) {
    switch (index) {
    case 0:
        return QStringLiteral(". Ponto");
    case 2:
        return QStringLiteral("Nenhum");
    default:
        return QStringLiteral(", Vírgula");
    }
}

QString PadraoArquivoFonte(QChar letraModo, const QString& cdSegmento, const QString& cnpj,
                           const QString& formatoCaption) {
    // Example: 'P', "25", "12345678901234" and ".XLSX" give "KVT_P_25_12345678901234_*.XLSX".
    return QStringLiteral("KVT_") + letraModo + "_" + cdSegmento + "_" + cnpj + "_*" + formatoCaption;
}

QString NomeSemExtensao(const QString& nome, const QString& formatoCaption) {
    QString base = nome;
    if (!formatoCaption.isEmpty())
        base.remove(formatoCaption, Qt::CaseInsensitive);
    return base;
}

bool ModoIdentificadorAdicional(const QString& segmentoAplicado, const QString& nome, const QString& formatoCaption) {
    // 34 characters is the 32 of a base name such as "KVT_P_25_12345678901234_20260301" plus a
    // suffix such as "_D".
    return segmentoAplicado == QLatin1String("P2") && NomeSemExtensao(nome, formatoCaption).size() == 34;
}

QString ChecaNomeArquivoFonte(const QString& nome, const QString& formatoCaption, bool producao, bool modoLetra,
                              const QDate& hoje) {
    const QString ext = formatoCaption;
    // In "KVT_P_25_12345678901234_20260301.xlsx" this is "20260301"; a name shorter than 32
    // characters yields fewer characters.
    const QString data = nome.mid(24, 8);

    // 1. A second list of one day carries "_" and an upper-case letter.
    if (modoLetra) {
        // With a suffix, "..._D.xlsx" gives "_D". Without one, the last underscore is the
        // separator before the date, giving "_2", which fails the letter test.
        const qsizetype ultimo = nome.lastIndexOf('_');
        const QString sufixo = ultimo >= 0 ? nome.mid(ultimo, 2) : QString();
        if (sufixo.size() != 2 || sufixo[1] < QLatin1Char('A') || sufixo[1] > QLatin1Char('Z'))
            return QStringLiteral(
                       "O nome do arquivo é de tamanho compatível com o modo de \"identificador adicional "
                       "diário\" mas deveria trazer como qualificador um dos caracteres alfabéticos contidos "
                       "neste conjunto: {A..Z}, para diferenciar eventuais listas geradas no mesmo dia !"
                       "\n\nEx: KVT_P_25_12345678901234_20260301_D") +
                   ext.toLower();
    }
    // 2. A doubled extension, usually hidden by the file manager's settings.
    if (!ext.isEmpty() && nome.contains(ext + ext, Qt::CaseSensitive))
        return QStringLiteral("O nome do arquivo contém 2 extensões concatenadas (") + ext + ext +
               QStringLiteral("). Uma provavelmente oculta por configuração de exibição dos arquivos na pasta!");
    // 3. Separator between CNPJ and date.
    if (nome.size() < 24 || nome[23] != QLatin1Char('_'))
        return QStringLiteral("A posição 24 no nome do arquivo-fonte deve corresponder a um \"underline\" utilizado "
                              "como separador da expressão CNPJ e da data de referência!");
    // 4. Digits only (a blank passes here; a blank inside the year or day is caught below).
    if (!SomenteDigitos(data))
        return QStringLiteral("Data de referência do arquivo-fonte deve conter somente dígitos no formato de AAAAMMDD "
                              "(ano, mês e dia)");
    // 5. A date written day-first or month-first starts with 01..12.
    const int inicio = inteiroOuZero(data.left(2));
    // Example: day-first "01032026" gives 1 and is refused, while "20260301" gives 20 and passes.
    if (inicio >= 1 && inicio <= 12)
        return QStringLiteral("Data de referência do arquivo-fonte (") + nome +
               QStringLiteral(") deve estar no formato de AAAAMMDD (ano, mês e dia)");

    const QString falhaLeitura = QStringLiteral("A data de referência da importação no arquivo-fonte deve estar no "
                                                "formato AAAAMMDD (ano, mes e dia)!");
    // 6. Not in a future year.
    int ano = 0;
    // leInteiro rather than inteiroOuZero, so an unreadable year gives the generic format message
    // instead of a comparison with the current year.
    if (!leInteiro(data.left(4), ano))
        return falhaLeitura;
    if (ano > hoje.year())
        return QStringLiteral("Ano de referência no arquivo-fonte (") + nome +
               QStringLiteral(") é maior que o ano atual (") + QString::number(hoje.year()) + QStringLiteral(")!");
    // 7. Production lists start with the program's first year.
    if (producao && ano < 2025)
        return QStringLiteral("Ano de referência no arquivo-fonte (") + nome +
               QStringLiteral(") é menor que 2025 (parâmetro de implantação deste aplicativo)!") + "\n\n" +
               QStringLiteral("Permitido em modo \"Homologação\"");
    // 8. Month.
    const int mes = inteiroOuZero(data.mid(4, 2));
    if (mes < 1 || mes > 12)
        return QStringLiteral("Mês de referência no arquivo-fonte (") + nome +
               QStringLiteral(") deve estar contido no intervalo: 01..12. Use o formato AAAAMMDD.");
    // 9. Day within the month; 29 February passes in every year, as nothing reads the date itself.
    int dia = 0;
    if (!leInteiro(data.right(2), dia))
        return falhaLeitura;
    int ultimoDia = 31;
    if (mes == 2)
        ultimoDia = 29;
    else if (mes == 4 || mes == 6 || mes == 9 || mes == 11)
        ultimoDia = 30;
    // Example: "20260431" gives month 4, limit 30 and day 31, and is refused.
    if (dia < 1 || dia > ultimoDia)
        return QStringLiteral("Dia de referência no arquivo-fonte (") + nome +
               QStringLiteral(") deve estar contido no intervalo: 01..") + QString::number(ultimoDia) +
               QStringLiteral(". Use o formato AAAAMMDD.");
    return {};
}

TPeriodo RetornaPeriodoCorrente(const QString& nomeFonte, const QDate& hoje) {
    TPeriodo periodo;
    // Only the year and month of `hoje` count: the day becomes 1 and the time midnight.
    const QDateTime inicio(QDate(hoje.year(), hoje.month(), 1), QTime(0, 0));
    periodo.IniMes = inicio;
    // FimMes is the same instant as IniMes, not the month's last day.
    periodo.FimMes = inicio;
    const qsizetype ponto = nomeFonte.lastIndexOf('.');
    // Example: "...20260301.XLSX" gives ".xlsx"; a name without a dot gives "".
    periodo.dsExtensaoFonte = ponto >= 0 ? nomeFonte.mid(ponto).toLower() : QString();
    return periodo;
}
