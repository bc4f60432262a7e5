// Saves killed at random moments: a child process (this program, started again in its saving role) rewrites the
// declarant register or the register of transmissions in a loop, alternating two contents, and is killed with
// SIGKILL at a random moment. After each kill the file holds one of the two contents whole, never a mix or a part.

#include "DataSet.h"

#include "Context.h"
#include "ProgramaDeTeste.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uSistema.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

namespace {

const char* const PapelFilho = "KVT_GRAVACAO_EM_LACO"; // "declarantes" or "transmissoes": the child's file
const char* const PastaFilho = "KVT_GRAVACAO_PASTA";   // the child's program folder

// Rows enough that a save takes a few milliseconds, so that kills land inside writes too.
int linhasDaVersao(int versao) {
    return versao == 0 ? 400 : 600;
}

// The declarant register holding version 0 or 1 of its rows.
void preencheDeclarantes(Context& ctx, int versao) {
    DataSet& t = ctx.dm->cdsDeclarantes;
    if (!t.isActive())
        t.createDataSet();
    t.emptyDataSet();
    ctx.ConsiderarProcedimentoDados = false;
    for (int i = 1; i <= linhasDaVersao(versao); ++i) {
        t.append();
        t.setValue(QStringLiteral("ID"), i);
        t.setValue(QStringLiteral("CNPJ"), QStringLiteral("%1").arg(i, 14, 10, QLatin1Char('0')));
        t.setValue(QStringLiteral("XNOME"), QStringLiteral("Declarante %1 da versão %2").arg(i).arg(versao));
        t.post();
    }
    ctx.ConsiderarProcedimentoDados = true;
}

// The register of transmissions holding version 0 or 1 of its rows.
void preencheTransmissoes(Context& ctx, int versao) {
    DataSet& t = ctx.dm->cdsTransmissoes_Realizadas;
    t.emptyDataSet();
    for (int i = 1; i <= linhasDaVersao(versao); ++i) {
        t.append();
        for (int f = 0; f < t.fieldCount(); ++f) {
            switch (t.field(f).type) {
            case FieldType::String:
                t.setValue(f, QStringLiteral("v%1 linha %2")
                                  .arg(versao)
                                  .arg(i)
                                  .left(t.field(f).size > 0 ? t.field(f).size : 100));
                break;
            case FieldType::Integer:
            case FieldType::LargeInt:
                t.setValue(f, i);
                break;
            case FieldType::Float:
                t.setValue(f, i + 0.5);
                break;
            case FieldType::Date:
                t.setValue(f, QDate(2025, 3, 1).addDays(i % 365));
                break;
            case FieldType::DateTime:
                t.setValue(f, QDateTime(QDate(2025, 3, 1), QTime(10, 0)).addSecs(i));
                break;
            case FieldType::Boolean:
                t.setValue(f, versao == 1);
                break;
            }
        }
        t.post();
    }
}

// The child's role: saves alternately version 0 and version 1 until it is killed; "pronto" after the first save.
int gravaEmLaco(const QString& papel, const QString& pasta) {
    Context ctx;
    Tdm modulo(ctx, pasta);
    CriaDiretorios(ctx);
    const bool declarantes = papel == QLatin1String("declarantes");
    for (int volta = 0;; ++volta) {
        const int versao = volta % 2;
        QString erro;
        bool ok = false;
        if (declarantes) {
            preencheDeclarantes(ctx, versao);
            ok = RegravaArquivoDeclarantes(ctx, &erro);
        } else {
            preencheTransmissoes(ctx, versao);
            ok = ctx.dm->salvaTransmissoes(&erro);
        }
        if (!ok) {
            std::fprintf(stderr, "%s\n", qPrintable(erro));
            return 1;
        }
        if (volta == 0) {
            std::printf("pronto\n");
            std::fflush(stdout);
        }
    }
}

} // namespace

class TestGravacaoInterrompida : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedSaveLeavesOldOrNew_data() {
        QTest::addColumn<QString>("papel");
        QTest::newRow("declarant register") << QStringLiteral("declarantes");
        QTest::newRow("register of transmissions") << QStringLiteral("transmissoes");
    }

    void killedSaveLeavesOldOrNew() {
        QFETCH(QString, papel);
        ProgramaDeTeste programa;
        QVERIFY(programa.isValid());
        Context& ctx = programa.contexto();
        const bool declarantes = papel == QLatin1String("declarantes");
        const QString arquivo = declarantes ? ctx.Parametros.ArquivoDeclarante_txt : ctx.dm->arquivoTransmissoes();
        // The two contents a whole register file can hold, as this process writes them.
        QByteArray versoes[2];
        if (declarantes) {
            for (int v = 0; v < 2; ++v) {
                preencheDeclarantes(ctx, v);
                versoes[v] = TextoArquivoDeclarantes(ctx, ctx.dm->cdsDeclarantes);
            }
        }

        for (int vez = 0; vez < 10; ++vez) {
            QProcess filho;
            QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
            ambiente.insert(QLatin1String(PapelFilho), papel);
            ambiente.insert(QLatin1String(PastaFilho), programa.path());
            filho.setProcessEnvironment(ambiente);
            filho.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(filho.waitForStarted());
            while (!filho.canReadLine() && filho.state() == QProcess::Running)
                filho.waitForReadyRead(50);
            QVERIFY2(filho.readLine().startsWith("pronto"), filho.readAllStandardError().constData());
            QTest::qSleep(int(QRandomGenerator::global()->bounded(40)));
            QVERIFY(filho.state() == QProcess::Running);
            filho.kill();
            QVERIFY(filho.waitForFinished());
            QCOMPARE(filho.exitStatus(), QProcess::CrashExit);

            if (declarantes) {
                QFile f(arquivo);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray bytes = f.readAll();
                QVERIFY2(bytes == versoes[0] || bytes == versoes[1],
                         qPrintable(QStringLiteral("kill %1: %2 bytes").arg(vez).arg(bytes.size())));
            } else {
                DataSet lido;
                QVERIFY2(lido.loadFromFile(arquivo), qPrintable(lido.lastError()));
                QVERIFY(lido.recordCount() == linhasDaVersao(0) || lido.recordCount() == linhasDaVersao(1));
                // Every row of one version: its texts carry the version's mark.
                const QString marca =
                    lido.recordCount() == linhasDaVersao(0) ? QStringLiteral("v0") : QStringLiteral("v1");
                for (int f = 0; f < lido.fieldCount(); ++f)
                    if (lido.field(f).type == FieldType::String && lido.field(f).size != 1)
                        for (int r = 0; r < lido.recordCount(); ++r)
                            QVERIFY(lido.valueAt(r, f).toString().startsWith(marca));
            }
        }
    }
};

int main(int argc, char** argv) {
    const QString papel = qEnvironmentVariable(PapelFilho);
    if (!papel.isEmpty()) {
        QCoreApplication app(argc, argv);
        return gravaEmLaco(papel, qEnvironmentVariable(PastaFilho));
    }
    QCoreApplication app(argc, argv);
    TestGravacaoInterrompida teste;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&teste, argc, argv);
}

#include "TestGravacaoInterrompida.moc"
