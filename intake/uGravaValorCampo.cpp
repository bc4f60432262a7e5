#include "uGravaValorCampo.h"

#include "Context.h"
#include "DataSet.h"
#include "FormatoBR.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uNomeFonte.h"
#include "uSistema.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <ctime>

namespace {

// True when every character is an ASCII digit (also for an empty text).
bool algarismos(QStringView texto) {
    for (const QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// How many ASCII digits the text holds: RetornaSomenteDigitos(texto).size() without the text.
qsizetype quantosAlgarismos(QStringView texto) {
    qsizetype n = 0;
    for (const QChar c : texto)
        n += c >= QLatin1Char('0') && c <= QLatin1Char('9');
    return n;
}

// What "^[0-9]+$" accepts, without a regular expression per value: ASCII digits, optionally one final line feed.
bool soAlgarismos(QStringView texto) {
    if (texto.endsWith(QLatin1Char('\n')))
        texto.chop(1);
    return !texto.isEmpty() && algarismos(texto);
}

// What "^([0-9]+,?[0-9]*|,[0-9]+)$" accepts: ASCII digits with at most one comma, at least one digit before it or
// else after it; optionally one final line feed.
bool numeroComVirgula(QStringView texto) {
    if (texto.endsWith(QLatin1Char('\n')))
        texto.chop(1);
    const qsizetype virgula = texto.indexOf(QLatin1Char(','));
    if (virgula < 0)
        return !texto.isEmpty() && algarismos(texto);
    const QStringView antes = texto.first(virgula);
    const QStringView depois = texto.sliced(virgula + 1);
    return algarismos(antes) && algarismos(depois) && (!antes.isEmpty() || !depois.isEmpty());
}

// A number written with the decimal comma and nothing else: digits, at most one ",". False when it does not read.
bool leDecimalVirgula(const QString& texto, double& valor) {
    if (!numeroComVirgula(texto))
        return false;
    // Digits and one comma at most: read as ASCII with the nearest double, the value QString::toDouble gives, at a
    // fraction of its cost for the thousands of values of an import.
    char ascii[64];
    if (texto.size() < qsizetype(sizeof ascii) - 1) {
        char* p = ascii;
        if (texto.startsWith(QLatin1Char(',')))
            *p++ = '0';
        for (const QChar c : texto) {
            if (c == QLatin1Char('\n'))
                break;
            *p++ = c == QLatin1Char(',') ? '.' : char(c.unicode());
        }
        const auto lido = std::from_chars(ascii, p, valor);
        return lido.ec == std::errc() && lido.ptr == p;
    }
    QString ponto = texto;
    ponto.replace(',', '.');
    if (ponto.startsWith('.'))
        ponto.prepend('0');
    bool ok = false;
    valor = ponto.toDouble(&ok);
    return ok;
}

// The local calendar year. QDate::currentDate() re-reads the time-zone file on every call (a file-system look-up
// per value); localtime_r reads it once per process, which a run of thousands of products can afford.
int anoCorrente() {
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&agora, &local))
        return QDate::currentDate().year();
    return local.tm_year + 1900;
}

bool somenteCaracteres(const QString& texto, const QString& aceitos) {
    for (const QChar c : texto) {
        if (!c.isDigit() && !aceitos.contains(c))
            return false;
        if (c.isDigit() && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return true;
}

// The accessory's VA_AC already stored in the record. A layout without that field has no accessories.
bool registroAcessorio(const DataSet& tabela) {
    return tabela.hasField(QStringLiteral("VA_AC")) &&
           tabela.value(QStringLiteral("VA_AC")).toString().toUpper() == QLatin1String("AC");
}

bool obrigatorioNoLeiaute(const Context& ctx, const QString& nomeCampo) {
    const QDomElement& NodeEstruTab = ctx.NodeEstruTab;
    if (NodeEstruTab.isNull())
        return false;
    // A loaded layout is replaced, never changed in place: its answers hold while it stays current. Keeping the
    // element keeps its identity, so a later layout can never be taken for it.
    QDomElement& estrutura = ctx.ObrigatoriosDoLeiaute.estrutura;
    QHash<QString, bool>& respostas = ctx.ObrigatoriosDoLeiaute.respostas;
    if (estrutura != NodeEstruTab) {
        estrutura = NodeEstruTab;
        respostas.clear();
    }
    const auto it = respostas.constFind(nomeCampo);
    if (it != respostas.constEnd())
        return *it;
    const QDomElement coluna = ColunaDoLeiaute(NodeEstruTab, RetornaNomeTagEsperado(nomeCampo));
    const bool obrigatorio =
        !coluna.isNull() && PropriedadeColuna(coluna, QStringLiteral("ocorrencia")).startsWith(QLatin1String("1-"));
    respostas.insert(nomeCampo, obrigatorio);
    return obrigatorio;
}

// 1 or 2 digits whose two-digit form is one of the codes of the set text.
bool tipoCombustivelValido(const QString& valor) {
    QStringView digitos(valor);
    if (digitos.endsWith(QLatin1Char('\n')))
        digitos.chop(1);
    if (digitos.isEmpty() || digitos.size() > 2 || !algarismos(digitos))
        return false;
    const QString codigo = valor.rightJustified(2, '0');
    static const QStringList codigos = [] {
        QStringList lista;
        static const QRegularExpression grupo(QStringLiteral("[0-9]+"));
        auto it = grupo.globalMatch(QString::fromLatin1(ConjuntoTiposCombustivel));
        while (it.hasNext())
            lista << it.next().captured();
        return lista;
    }();
    return codigos.contains(codigo);
}

// A date of the calendar the price table counts from: day zero (30/12/1899) and the days before it are no dates.
bool dataDepoisDoDiaZero(const QDate& data) {
    return data.isValid() && data > QDate(1899, 12, 30);
}

// What a field's rule makes of one value: the value to store (nothing is stored while it is invalid) and the tail of
// the error line that follows the value ("" when the value passes). A rule may store a value and report it too.
struct Veredito {
    QVariant valor;
    QString erro;
};

// What a rule is given: the value (as read, trimmed by the importer), the table's field and the context.
struct EntradaRegra {
    const QString& v;
    const FieldDef& campo;
    const QString& nome;
    const Context& ctx;
};

Veredito passa(const QVariant& valor) {
    return {valor, {}};
}
Veredito recusa(const QString& erro) {
    return {{}, erro};
}

// A text of at most the field's size that must be filled.
Veredito textoObrigatorio(const EntradaRegra& e, const QString& vazio, const QString& longo) {
    if (e.v.isEmpty())
        return recusa(vazio);
    if (e.campo.size > 0 && e.v.size() > e.campo.size)
        return recusa(longo + QString::number(e.campo.size));
    return passa(e.v);
}

Veredito regraCPROD(const EntradaRegra& e) {
    return textoObrigatorio(e, QStringLiteral("). Código do produto não informado."),
                            QStringLiteral("). Código do produto acima do limite máximo de "));
}

Veredito regraXPROD(const EntradaRegra& e) {
    return textoObrigatorio(e, QStringLiteral("). Descrição do produto não informada."),
                            QStringLiteral("). Descrição do produto acima do limite máximo de "));
}

Veredito regraCEST(const EntradaRegra& e) {
    if (obrigatorioNoLeiaute(e.ctx, e.nome)) {
        if (e.v.isEmpty())
            return recusa(QStringLiteral("). Código CEST (Código Especificador da Substituição Tributária) não "
                                         "informado."));
        if (quantosAlgarismos(e.v) != 7)
            return recusa(QStringLiteral("). Código CEST (Código Especificador da Substituição Tributária) deve "
                                         "conter 7 dígitos - formatado ou não (Ex: 9999999 ou 99.999.99)"));
    }
    return passa(e.v);
}

Veredito regraNCM(const EntradaRegra& e) {
    if (!obrigatorioNoLeiaute(e.ctx, e.nome))
        return passa(e.v);
    if (e.v.isEmpty())
        return recusa(QStringLiteral("). Código NCM (Nomenclatura Comum do Mercosul) não informado."));
    const QString digitos = RetornaSomenteDigitos(e.v);
    if (digitos.size() != 8)
        return recusa(QStringLiteral("). Código NCM (Nomenclatura Comum do Mercosul) deve conter 8 dígitos - "
                                     "formatado ou não (Ex: 99999999 ou 9999.99.99)"));
    return passa(digitos);
}

Veredito regraVA_AC(const EntradaRegra& e) {
    if (e.v.isEmpty())
        return recusa(QStringLiteral("). Tipo VA/AC não informado. Informar \"VA\" se Veículo AutoMotor ou \"AC\" se "
                                     "Acessório"));
    if (e.v.size() > 2)
        return recusa(QStringLiteral("). Tamanho inválido. Valor deve corresponder a um código de 2 caracteres "
                                     "alfabéticos \"VA\" Veículo Automotor ou \"AC\" Acessório"));
    if (e.v != QLatin1String("VA") && e.v != QLatin1String("AC"))
        return recusa(QStringLiteral("). Valor deve corresponder a VA(veículo automotor) ou AC(acessório)"));
    return passa(e.v);
}

Veredito regraTPCOMB(const EntradaRegra& e) {
    if (e.v.size() > 2)
        return recusa(QStringLiteral("). Tamanho inválido. Valor deve corresponder a um código de 2 dígitos contido "
                                     "no conjunto ") +
                      e.ctx.conjuntoTiposCombXml);
    if (!tipoCombustivelValido(e.v))
        return recusa(QStringLiteral("). Código combustível deve corresponder a 2 dígitos contido no conjunto ") +
                      e.ctx.conjuntoTiposCombXml);
    return passa(e.v);
}

Veredito regraAno(const EntradaRegra& e) {
    const bool modelo = e.nome == QLatin1String("ANOMOD");
    if (e.v.isEmpty())
        return recusa(modelo ? QStringLiteral("). Ano-Modelo de Fabricação não informado.")
                             : QStringLiteral("). Ano de Fabricação não informado."));
    const QString soDigitos = QStringLiteral("). Valor deve conter somente dígitos com 4 posições. Ex. 2022, 2023,...");
    if (!SomenteDigitos(e.v) || e.v.size() != 4)
        return recusa(soDigitos);
    bool ok = false;
    const int ano = e.v.toInt(&ok);
    if (!ok || e.v.contains(' '))
        return recusa(soDigitos); // a blank inside the year passes the character test only
    if (ano < 2000 || ano > anoCorrente() + (modelo ? 3 : 5))
        return recusa(QStringLiteral("). Valor do campo não pertinente a um intervalo válido."));
    return passa(e.v);
}

// A date that does not read is reported and stored as it was written.
Veredito regraINIC_TAB(const EntradaRegra& e) {
    if (e.v.isEmpty())
        return {e.v, QStringLiteral("). Data não informada!")};
    if (quantosAlgarismos(e.v) != 8)
        return {e.v, QStringLiteral("). Data inválida: quantidade de dígitos incompatível com o formato AAAA-MM-DD!")};
    const QString normalizada = RetornaStringDataFormato_AAAA_MM_DD(e.v);
    if (normalizada.isEmpty() || normalizada == QLatin1String("0000-00-00") ||
        !dataDepoisDoDiaZero(RetornaStringToDate(normalizada)))
        return {e.v, QStringLiteral("). Data inválida ou formato fora do padrão AAAA-MM-DD!")};
    return passa(normalizada);
}

Veredito regraINIC_TAB_ANTERIOR(const EntradaRegra& e) {
    return passa(RetornaStringDataFormato_AAAA_MM_DD(e.v));
}

Veredito regraLivre(const EntradaRegra& e) {
    return passa(e.v);
}

// The rules of the text fields; a field without one (or a vehicle-only rule for a product that is no motor
// vehicle) is stored as it was read.
struct RegraCampo {
    Veredito (*regra)(const EntradaRegra&);
    bool soVeiculo; // applies only while the product is a motor vehicle
};

const QHash<QString, RegraCampo>& regrasDeTexto() {
    static const QHash<QString, RegraCampo> regras = {
        {QStringLiteral("CPROD"), {regraCPROD, false}},
        {QStringLiteral("CEST"), {regraCEST, false}},
        {QStringLiteral("NCM"), {regraNCM, false}},
        {QStringLiteral("XPROD"), {regraXPROD, false}},
        {QStringLiteral("VA_AC"), {regraVA_AC, false}},
        {QStringLiteral("TPCOMB"), {regraTPCOMB, true}},
        {QStringLiteral("ANOMOD"), {regraAno, true}},
        {QStringLiteral("ANOFAB"), {regraAno, true}},
        {QStringLiteral("INIC_TAB"), {regraINIC_TAB, false}},
        {QStringLiteral("INIC_TAB_ANTERIOR"), {regraINIC_TAB_ANTERIOR, false}},
    };
    return regras;
}

} // namespace

QString RetornaNomeTagEsperado(const QString& campo) {
    static const QHash<QString, QString> tags = {
        {"VA_AC", "va_ac"},       {"CPROD", "cProd"},       {"XPROD", "xProd"},
        {"POT", "pot"},           {"CILIN", "cilin"},       {"TPCOMB", "tpComb"},
        {"CEST", "CEST"},         {"NCM", "NCM"},           {"CEAN", "cEAN"},
        {"CEANTRIB", "cEANTrib"}, {"UTRIB", "uTrib"},       {"UCOM", "uCOM"},
        {"ANOMOD", "anoMod"},     {"ANOFAB", "anoFab"},     {"CUF", "cUF"},
        {"VUNTRIB", "vUnTrib"},   {"INIC_TAB", "INIC_TAB"}, {"INIC_TAB_ANTERIOR", "INIC_TAB_ANTERIOR"},
    };
    const QString nome = campo.toUpper();
    return tags.value(nome, nome);
}

bool GravaValorCampo(const Context& ctx, Run& run, DataSet& DataSet, const QString& NomeCampo, QString& ValorCampo,
                     const QString& sItem) {
    const int indice = DataSet.fieldIndex(NomeCampo);
    if (indice < 0)
        return true;
    return GravaValorCampo(ctx, run, DataSet, indice, NomeCampo, ValorCampo, sItem);
}

bool GravaValorCampo(const Context& ctx, Run& run, DataSet& DataSet, int indice, const QString& NomeCampo,
                     QString& ValorCampo, const RotuloItem& sItem) {
    bool& VeiculoAutoMotor = run.VeiculoAutoMotor;
    auto escreveErro = [&run](const QString& texto) { ComandaProcesso(cpErro, run.Processo, texto); };
    const FieldDef& campo = DataSet.field(indice);
    const QString& v = ValorCampo;
    auto mensagem = [&](const QString& valor, const QString& cauda) {
        escreveErro(sItem.texto() + QStringLiteral(" Campo: ") + NomeCampo + "(" + valor + cauda);
    };
    auto falha = [&](const QString& cauda) { mensagem(v, cauda); };
    // The table converts what it is given to the column's type and refuses what does not fit (a whole number
    // beyond the column's range): such a value is an error line like any rule's, never an empty field in silence.
    auto grava = [&](const QVariant& valor) {
        if (!DataSet.setValue(indice, valor))
            falha(QStringLiteral("). Valor não cabe no campo da tabela: fora do intervalo ou do tipo aceito."));
    };

    switch (campo.type) {
    case FieldType::String: {
        // A VA_AC value tells whether the product is a motor vehicle, whatever its rule finds in it.
        if (NomeCampo == QLatin1String("VA_AC"))
            VeiculoAutoMotor = v == QLatin1String("VA");
        const QHash<QString, RegraCampo>& regras = regrasDeTexto();
        const auto it = regras.constFind(NomeCampo);
        const bool aplica = it != regras.constEnd() && (!it->soVeiculo || VeiculoAutoMotor);
        const Veredito r = (aplica ? it->regra : regraLivre)({v, campo, NomeCampo, ctx});
        if (!r.erro.isEmpty())
            falha(r.erro);
        if (r.valor.isValid())
            grava(r.valor);
        return true;
    }
    case FieldType::Integer:
    case FieldType::LargeInt: {
        if (QStringLiteral("POT/CILIN/TPCOMB/ANOFAB").contains(NomeCampo) && !VeiculoAutoMotor &&
            registroAcessorio(DataSet) && Empty(v))
            return true;
        const QString cauda = QStringLiteral(
            "). Valor inteiro deve conter somente dígitos. Desconsiderar as posições decimais indicadas! Ex: 1234");
        if (v.size() > 10)
            return falha(QStringLiteral(
                       "). Quantidade de dígitos excede a quantidade esperada para este valor inteiro!")),
                   true;
        double numero = 0;
        if (v.isEmpty() || !somenteCaracteres(v, QStringLiteral(" ,.")) || !leDecimalVirgula(v.trimmed(), numero))
            return falha(cauda), true; // a point, two separators or an inner blank do not read either
        // Rounded to one decimal place, then cut to the integer part: 12,94 gives 12 and 12,96 gives 13.
        const double umaCasa = std::round(numero * 10.0) / 10.0;
        grava(qint64(std::trunc(umaCasa)));
        return true;
    }
    case FieldType::Float: {
        ValorCampo = ValorCampo.trimmed();
        const int opcao = run.SeparadorDecimais;
        const QString caption = CaptionSeparadorDecimais(opcao);
        auto formato = [&](const QString& cauda) { mensagem(PadR(ValorCampo, 15), cauda); };
        if (opcao == 0 || opcao == 1) {
            if (ValorCampo.size() > 11)
                return formato(QStringLiteral("): tamanho do campo excede a quantidade de dígitos esperada para o "
                                              "campo (11).")),
                       true;
            if (ValorCampo.contains('.') && ValorCampo.contains(','))
                return formato(QStringLiteral("): expressão do valor não deve conter ponto e vírgula simultaneamente. "
                                              "Use somente o separador de decimais selecionado (") +
                               caption + QStringLiteral("), sem separador de milhares.")),
                       true;
            if (ValorCampo.isEmpty() || !somenteCaracteres(ValorCampo, QStringLiteral(" .,")))
                return formato(QStringLiteral("): expressão do valor deve conter somente dígitos mais o separador de "
                                              "decimais selecionado: (") +
                               caption + ")"),
                       true;
            if (opcao == 0 && !ValorCampo.contains('.'))
                return formato(QStringLiteral("): expressão do valor deve conter um ponto como separador de decimais "
                                              "de acordo com o parâmetro selecionado: (") +
                               caption + ")"),
                       true;
            if (opcao == 1 && !ValorCampo.contains(','))
                return formato(QStringLiteral("): expressão do valor deve conter uma vírgula como separador de "
                                              "decimais de acordo com o parâmetro selecionado: (") +
                               caption + ")"),
                       true;
        } else {
            if (ValorCampo.size() > 10)
                return formato(QStringLiteral("): tamanho do campo excede a quantidade de dígitos esperada para o "
                                              "campo (10).")),
                       true;
            if (ValorCampo.isEmpty() || !somenteCaracteres(ValorCampo, QStringLiteral(" ")))
                return formato(QStringLiteral("): opção por não utilizar separador de decimais. O valor deve conter "
                                              "somente dígitos inclusive aqueles correspondentes às 2 posiçoes "
                                              "decimais de acordo com o parâmetro selecionado: ex: 0000123456 ou "
                                              "123456 onde 56 corresponde às posições decimais.")),
                       true;
        }
        if (opcao == 0)
            ValorCampo.replace('.', ',');
        double numero = 0;
        bool lido = false;
        if (opcao == 2) {
            lido = soAlgarismos(ValorCampo);
            if (lido)
                numero = ValorCampo.toDouble() / 100.0;
        } else {
            lido = leDecimalVirgula(ValorCampo, numero);
        }
        if (!lido)
            return mensagem(ValorCampo, QStringLiteral("): inválido!. Use o formato (99999999999,9999) com até 4 casas "
                                                       "decimais quando for o caso!")),
                   true;
        if (numero > 0) {
            grava(numero);
        } else if (NomeCampo.contains(QLatin1String("VUNTRIB")) && !VeiculoAutoMotor && registroAcessorio(DataSet)) {
            grava(numero);
        } else {
            mensagem(ValorCampo, QStringLiteral("): inválido: menor ou igual a zero!"));
        }
        return true;
    }
    case FieldType::Date: {
        const QDate data = RetornaStringToDate(v);
        if (dataDepoisDoDiaZero(data))
            grava(data);
        else
            escreveErro(sItem.texto() + QStringLiteral("Campo: )") + NomeCampo +
                        QStringLiteral(" data inválida ou formato fora do padrão esperado: AAAA-MM-DD!"));
        return true;
    }
    case FieldType::DateTime: {
        // Every day-first form the regional reading takes, not only two fixed patterns.
        const QDateTime momento = FormatoBR::fromDateTimeText(v);
        if (momento.isValid())
            grava(momento);
        else
            falha(QStringLiteral("). Data e hora inválidas: use o formato DD/MM/AAAA hh:mm:ss!"));
        return true;
    }
    default:
        return true;
    }
}

void PreparaGravaValorCampoConcorrente(const Context& ctx) {
    // The only answers kept: whether the layout requires the fields whose rules ask it.
    for (const QString& campo : {QStringLiteral("CEST"), QStringLiteral("NCM")})
        obrigatorioNoLeiaute(ctx, campo);
}
