#pragma once

#include <QString>

class DataSet;
struct Context;
struct Run;

// The value rules of an import: every value read from a source file passes here, one at a time, on its way into
// the current (inserting) record of the price table. A rule that fails writes one error line into the run's report
// (run.Processo); a value that passes is converted and stored. A text field's checks are its rule in one table of
// rules of one shape (value in; value to store and error out); numbers and dates are converted by their type.

// The fuel-type codes accepted for a motor vehicle's TPCOMB (the messages quote conjuntoTiposCombXml instead).
inline constexpr char ConjuntoTiposCombustivel[] =
    "{01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27}";

// The label an error line of an item starts with. Most values pass their rules, so an importer may give the way to
// make it instead of the text itself, and it is then made only for the first line that needs it, once.
class RotuloItem {
public:
    RotuloItem(const QString& texto) : m_texto(texto), m_feito(true) {}
    // `monta` (a callable returning QString) must outlive the label.
    template <typename F>
    explicit RotuloItem(const F& monta)
        : m_monta(&monta), m_chama([](const void* f) { return (*static_cast<const F*>(f))(); }) {}

    const QString& texto() const {
        if (!m_feito) {
            m_texto = m_chama(m_monta);
            m_feito = true;
        }
        return m_texto;
    }

private:
    mutable QString m_texto;
    mutable bool m_feito = false;
    const void* m_monta = nullptr;
    QString (*m_chama)(const void*) = nullptr;
};

// The catalog's tag name of a field: a fixed mapping for the fields whose tag is not their upper-case name
// (VA_AC -> va_ac, CPROD -> cProd, ...); any other name comes back in upper case.
QString RetornaNomeTagEsperado(const QString& campo);

// Converts and stores `ValorCampo` in the field `NomeCampo` of `DataSet`'s current record, or writes the error
// line that starts with `sItem`. `ValorCampo` is trimmed in place for a decimal field (and with the point option
// its "." become ","; the separator is run.SeparadorDecimais). run.VeiculoAutoMotor is set by a VA_AC value and
// read by the vehicle rules. A field the table does not have is ignored. Always returns true: a value that passes
// the character checks but does not convert, or that the table refuses for its column, is reported as an error like
// any other, never dropped in silence.
bool GravaValorCampo(const Context& ctx, Run& run, DataSet& DataSet, const QString& NomeCampo, QString& ValorCampo,
                     const QString& sItem);
// The same for the field at `indice` of `DataSet`, named `NomeCampo` by the caller, who looked it up once.
bool GravaValorCampo(const Context& ctx, Run& run, DataSet& DataSet, int indice, const QString& NomeCampo,
                     QString& ValorCampo, const RotuloItem& sItem);

// Fills what GravaValorCampo keeps of the context's layout between calls, so that from then on it only reads the
// context: workers on other threads may then check values for one run at the same time, while the layout stays.
void PreparaGravaValorCampoConcorrente(const Context& ctx);
