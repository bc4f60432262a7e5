/*
 * Checks one row of a dataset field by field against the layout catalog's column rules, and wires
 * the price table's post, delete and post-error events. RetornaValidaCampo reads each visible
 * field's rules with regrasDe and hands them to a fresh VerificaCampo. That checker applies the
 * type check, then, for text, the character, value and length rules, then the named check routine,
 * appending findings to one shared list. A rule that cannot be read stops the loop after a failure
 * line. The events talk to the user through ctx.usuario() and consult
 * ctx.ConsiderarProcedimentoDados before checking.
 */
#include "uValidaCampo.h"

#include "Context.h"
#include "DataSet.h"
#include "FieldValue.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "uFunString.h"
#include "uLeiautes.h"
#include "uValidacoes.h"

#include <QDate>
#include <QDomElement>
#include <QStringList>

namespace {

const QChar Tab = QLatin1Char('\t');

// Day zero of the calendar dates are counted from.
const QDate DataZero(1899, 12, 30);

// Integer columns whose zero is a value, not a missing one.
const QString IsentosDeZero = QStringLiteral("VR_BC/VR_DEDUCOES/VR_ICMS");

// The rules one column element gives its field; every missing element reads as "".
struct Regras {
    bool coluna = false; // the catalog has a column element of the field's exact name
    // Each rule is the property's raw text, compared as text below; tamanhosPossiveis takes forms
    // such as "11,14", "2-60", "8" or "0-N".
    QString funcaoNome;
    QString tamanhosPossiveis;
    QString valoresPossiveis;
    QString ocorrencias;
    QString somenteDigitos;
    QString somenteLetras;
};

Regras regrasDe(const QDomElement& estrutura, const QString& campo) {
    Regras r;
    // Without a structure every field gets empty rules and coluna false, so only the type checks,
    // the required-value check and nothing else apply.
    const QDomElement coluna = estrutura.isNull() ? QDomElement() : ColunaDoLeiaute(estrutura, campo);
    if (coluna.isNull())
        return r;
    r.coluna = true;
    r.funcaoNome = PropriedadeColuna(coluna, QStringLiteral("funcaoNome"));
    r.tamanhosPossiveis = PropriedadeColuna(coluna, QStringLiteral("tamanhosPossiveis"));
    r.valoresPossiveis = PropriedadeColuna(coluna, QStringLiteral("valoresPossiveis"));
    r.ocorrencias = PropriedadeColuna(coluna, QStringLiteral("ocorrencias"));
    r.somenteDigitos = PropriedadeColuna(coluna, QStringLiteral("somenteDigitos"));
    r.somenteLetras = PropriedadeColuna(coluna, QStringLiteral("somenteLetras"));
    return r;
}

void atualizaChaves(Context& ctx) {
    // Both keys come from the catalog element of the selected segment code, so a change of segment
    // shows on the next check.
    ctx.CampoChave = CampoChaveDoSegmento(ctx.DocXmlLeiautes.documento, ctx.SegmentoSelecionado.CdCodigo);
    ctx.CampoIndex = CampoIndexDoSegmento(ctx.DocXmlLeiautes.documento, ctx.SegmentoSelecionado.CdCodigo);
}

// A whole number as the rules read one: digits only, nothing around them.
bool leInteiro(const QString& texto, int& n) {
    bool ok = false;
    n = texto.toInt(&ok);
    // Explicit tests for empty text and surrounding blanks: "8" gives 8, while " 8" and "" give
    // false.
    return ok && !texto.isEmpty() && !texto.front().isSpace() && !texto.back().isSpace();
}

// The findings of one field, appended to `achados`. False when a rule could not be applied: the caller then adds
// the failure finding and ends the check.
class VerificaCampo {
public:
    // Field and rules are held by reference and must outlive the checker; m_id has the form
    // name(label) and prefixes most findings.
    VerificaCampo(const FieldDef& f, const Regras& r, QStringList& achados, bool todos)
        : m_f(f), m_r(r), m_achados(achados), m_todos(todos),
          m_id(f.name + QLatin1Char('(') + f.displayLabel() + QLatin1Char(')')) {}

    bool verifica(const QVariant& v) {
        if (v.isNull()) {
            // A column the catalog marks optional may stay empty.
            if (!(m_r.coluna && !m_r.ocorrencias.isEmpty() && !m_r.ocorrencias.startsWith(QLatin1Char('1'))))
                acha(QStringLiteral("Campo ") + m_id + QStringLiteral(" não informado!"));
            return true;
        }
        // Date, DateTime, Integer and Float return before the routine, so only String and Boolean
        // fields reach it.
        const QString texto = FieldValue::plainText(m_f.type, v);
        switch (m_f.type) {
        case FieldType::Date:
            // The zero date is what an empty date becomes in the working table and the transmission file.
            if (v.toDate() == DataZero)
                acha(Tab + m_id + QStringLiteral(" data não informada!"));
            return true;
        case FieldType::DateTime:
            // A date-and-time is left as it is.
            return true;
        case FieldType::Integer:
        case FieldType::LargeInt:
            inteiro(texto);
            return true;
        case FieldType::Float:
            decimal(texto);
            return true;
        case FieldType::String:
            if (!regrasDeTexto(texto.trimmed()))
                return false;
            break;
        case FieldType::Boolean:
            break;
        }
        // A single-field check stops at its first finding; an all-fields check still runs the
        // routine, so one field can give two lines.
        if (!m_todos && m_achou)
            return true;
        return rotina(texto.trimmed());
    }

private:
    // m_achou belongs to one field: RetornaValidaCampo builds a new checker per field.
    void acha(const QString& achado) {
        m_achados << achado;
        m_achou = true;
    }

    void inteiro(const QString& texto) {
        if (!SomenteDigitos(texto)) {
            acha(Tab + m_id + QStringLiteral(" valor inteiro deve conter somente dígitos sem formatação!"));
            return;
        }
        bool ok = false;
        // Past the range of qlonglong, toLongLong fails and the "inválido" finding follows.
        const qlonglong n = texto.trimmed().toLongLong(&ok);
        if (!ok) {
            acha(Tab + m_id + QStringLiteral(" informado ") + texto +
                 QStringLiteral(":  inválido!. Use o formato (99999999999)"));
            return;
        }
        // "0" passes for VR_ICMS but is a finding for other integer fields.
        if (n <= 0 && !IsentosDeZero.contains(m_f.name))
            acha(Tab + m_id + QStringLiteral(" informado ") + texto +
                 QStringLiteral(": inválido: menor ou igual a zero! "));
    }

    void decimal(const QString& texto) {
        if (!SomenteDigitos(texto, QStringLiteral(","))) {
            acha(Tab + m_f.name + QLatin1Char('(') + m_f.displayLabel() + QStringLiteral(")  informado ") + texto +
                 QStringLiteral(": valor deve conter somente dígitos e vírgula como separador decimal "
                                "(99999999999,99) com até 2 casas decimais."));
            return;
        }
        bool ok = false;
        // The comma is passed to SomenteDigitos as an extra allowed character;
        // FormatoBR::fromNumberText must then read the text for it to pass.
        FormatoBR::fromNumberText(texto, &ok);
        if (!ok)
            acha(Tab + m_id + QStringLiteral(" informado ") + texto +
                 QStringLiteral(": inválido!. Use o formato (99999999999,99) com até 2 casas decimais!"));
    }

    // The first text rule that fails gives its finding; false when a length rule cannot be read.
    bool regrasDeTexto(const QString& valor) {
        const QString& tam = m_r.tamanhosPossiveis;
        // "0-N" switches off every text rule of the column, the character and value lists
        // included.
        if (tam == QLatin1String("0-N"))
            return true;
        // Lengths count the trimmed text, so surrounding blanks never change a length finding.
        const QString tamanho = QString::number(valor.size());
        if (m_r.somenteDigitos == QLatin1String("S") && !SomenteDigitos(valor)) {
            acha(m_id + QStringLiteral(" esperado somente dígitos - Informado (") + valor + QStringLiteral(")!"));
            return true;
        }
        if (m_r.somenteLetras == QLatin1String("S") && !SomenteLetras(valor, QStringLiteral(" "))) {
            acha(m_id + QStringLiteral(" esperado somente caracteres alfabéticos - Informado (") + valor +
                 QStringLiteral(")!"));
            return true;
        }
        // An empty value occurs in no list of values.
        if (!m_r.valoresPossiveis.isEmpty() && (valor.isEmpty() || !m_r.valoresPossiveis.contains(valor))) {
            // The list test is a substring test: with "A,B,C" the value "A" passes, and so does
            // "B,C".
            acha(m_id + QStringLiteral(" não contido na lista dos valores esperados: ") + m_r.valoresPossiveis);
            return true;
        }
        if (tam.isEmpty())
            return true;
        // Wrapping both sides in commas matches whole entries: a 14-character value finds ",14,"
        // in ",11,14,", while a 1-character one finds no ",1,".
        if (tam.contains(QLatin1Char(','))) {
            if (valor.isEmpty())
                acha(QStringLiteral("Campo ") + m_id + QStringLiteral(" não informado!"));
            else if (!(QLatin1Char(',') + tam + QLatin1Char(','))
                          .contains(QLatin1Char(',') + tamanho + QLatin1Char(',')))
                acha(m_id + QStringLiteral(" tamanho inválido (") + tamanho +
                     QStringLiteral(") não contido na lista de valores possíveis: ") + tam);
            return true;
        }
        const int traco = int(tam.indexOf(QLatin1Char('-')));
        if (traco >= 0) {
            int minimo = 0;
            int maximo = 0;
            // The maximum is read from at most ten characters after the dash; a letter on either
            // side, as in "1-N", returns false.
            if (!leInteiro(tam.left(traco), minimo) || !leInteiro(tam.mid(traco + 1, 10), maximo))
                return false;
            if (valor.size() < minimo)
                acha(m_id + QStringLiteral(" tamanho inválido (") + tamanho +
                     QStringLiteral(") menor que tamanho mínimo esperado (") + QString::number(minimo) +
                     QStringLiteral(")! - informado: ") + valor);
            else if (valor.size() > maximo)
                acha(m_id + QStringLiteral(" tamanho inválido (") + tamanho +
                     QStringLiteral(") maior que tamanho máximo esperado (") + QString::number(maximo) +
                     QStringLiteral(")! - informado: ") + valor);
            return true;
        }
        int unico = 0;
        // A single number is the only allowed length: "8" refuses a 7-character value.
        if (!leInteiro(tam, unico))
            return false;
        if (valor.size() != unico)
            acha(m_id + QStringLiteral(" tamanho inválido (") + tamanho + QStringLiteral(") - esperado (") + tam +
                 QStringLiteral(")! - informado: ") + valor);
        return true;
    }

    // The check routine the column names; false when the routine could not read the value.
    bool rotina(const QString& valor) {
        const QString& f = m_r.funcaoNome;
        const QString dv = m_id + QStringLiteral(" inválido quanto ao teste do DV! - informado: ") + valor;
        bool lido = true;
        if (f == QLatin1String("TestaInscQZ")) {
            if (!ChecaInscQZ(valor))
                acha(dv);
        } else if (f == QLatin1String("TestaCNPJ")) {
            // The CNPJ and CPF digit tests run only at 14 and 11 characters; other lengths are
            // left to the length rules.
            if (valor.size() == 14 && !TestaCgc(valor))
                acha(dv);
        } else if (f == QLatin1String("TestaCPF")) {
            if (valor.size() == 11 && !TestaCPF(valor))
                acha(dv);
        } else if (f == QLatin1String("TestaCEP")) {
            // An unread CEP or NURV gives no finding but makes rotina return false, so the caller
            // adds the failure line and stops.
            const bool ok = ChecaCEP(valor, QStringLiteral("QZ"), &lido);
            if (lido && !ok)
                acha(dv);
        } else if (f == QLatin1String("TestaNURV")) {
            const bool ok = TestaNURV(valor, &lido);
            if (lido && !ok)
                acha(dv);
        } else if (f == QLatin1String("TestaUF")) {
            if (!ChecaEstado(valor))
                acha(m_id + QStringLiteral(" inválido: não contido na lista de UF válidas! - informado: ") + valor);
        } else if (f == QLatin1String("TestaPLACA")) {
            if (!TestaPlaca(valor))
                acha(m_id + QStringLiteral(" inválido quanto à formatação básica de caracteres! - informado: ") +
                     valor);
        }
        // An empty or unknown routine name applies no check and returns true.
        return lido;
    }

    const FieldDef& m_f;
    const Regras& m_r;
    QStringList& m_achados;
    bool m_todos;
    QString m_id;
    bool m_achou = false;
};

} // namespace

bool RetornaValidaCampo(Context& ctx, const DataSet& DataSet, const QString& NomeCampo, QString& Result) {
    QStringList achados;
    Result.clear();
    atualizaChaves(ctx);
    // A given name matches without regard to letter case; a name that matches no visible field
    // leaves no findings and yields true.
    const bool todos = NomeCampo.isEmpty();
    const QDomElement estrutura = ctx.NodeEstruTab;
    for (int i = 0; i < DataSet.fieldCount(); ++i) {
        const FieldDef& f = DataSet.field(i);
        if (!f.visible || (!todos && f.name.compare(NomeCampo, Qt::CaseInsensitive) != 0))
            continue;
        const Regras regras = regrasDe(estrutura, f.name);
        VerificaCampo verifica(f, regras, achados, todos);
        if (!verifica.verifica(DataSet.value(i))) {
            // The break skips every later field, so those columns get no findings at all.
            achados << f.name + QLatin1Char('(') + f.displayLabel() + QStringLiteral(") - Erro ao tentar validar!");
            break;
        }
    }
    if (achados.isEmpty())
        return true;
    // trimmed() also drops the tab that leads a type check's finding when it comes first.
    Result = achados.join(QLatin1Char('\n')).trimmed();
    atualizaChaves(ctx);
    return false;
}

QString TextoValidacaoRegistro(Context& ctx, const DataSet& DataSet) {
    // A closed or empty table returns without the catalog, so the keys are not refreshed then.
    if (!DataSet.isActive() || DataSet.isEmpty())
        return {};
    QString achados;
    if (RetornaValidaCampo(ctx, DataSet, QString(), achados))
        return {};
    // Without a key field for the segment the findings stand alone.
    if (ctx.CampoChave.isEmpty() || !DataSet.hasField(ctx.CampoChave))
        return achados;
    // Example: key value "123" and two findings give "123" followed by the findings on the next
    // lines.
    return DataSet.text(ctx.CampoChave) + QLatin1Char('\n') + achados;
}

Veto cdsDadosBeforePost(Context& ctx, DataSet& DataSet) {
    // While the flag is false, every post goes through unchecked; the import posts rows this way.
    if (!ctx.ConsiderarProcedimentoDados)
        return Veto::allow();
    QString achados;
    if (RetornaValidaCampo(ctx, DataSet, QString(), achados))
        return Veto::allow();
    ctx.usuario().message(achados, UserPort::Icon::Warning);
    return Veto::refuseSilently();
}

Veto cdsDadosBeforeDelete(const Context& ctx, DataSet&) {
    // Any answer other than yes keeps the row.
    if (ctx.usuario().question(QStringLiteral("Confirma exclusão deste registro?"), QStringLiteral("Exclusão")))
        return Veto::allow();
    return Veto::refuseSilently();
}

void cdsDadosPostError(const Context& ctx, DataSet&, const QString& erro) {
    ctx.usuario().message(erro, UserPort::Icon::Error);
}

void InstalaEventosDados(Context& ctx) {
    DataSet& dados = ctx.dm->cdsDados;
    // Each handler captures ctx by reference, so ctx must live as long as cdsDados can raise these
    // events; installing again replaces the earlier handlers.
    dados.beforePost = [&ctx](DataSet& t) { return cdsDadosBeforePost(ctx, t); };
    dados.beforeDelete = [&ctx](DataSet& t) { return cdsDadosBeforeDelete(ctx, t); };
    dados.postError = [&ctx](DataSet& t, const QString& erro) { cdsDadosPostError(ctx, t, erro); };
}
