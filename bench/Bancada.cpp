/*
 * Supplies the benchmarks' shared pieces: a simulated user that answers the program's questions
 * and counts progress, a zero-interval timer that measures gaps between event-loop turns, the
 * set-up of a program folder with the catalog and a source name, and helpers that read Linux /proc
 * figures, time outside programs and build text and workbook sources. prepara must run before
 * importa or arquivo, because it installs the simulated user in the context and sets nome. The
 * destructor takes the user out of the context before the members are destroyed.
 */
#include "Bancada.h"

#include "Windows1252.h"
#include "Workbook.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

void UsuarioSim::message(const QString& t, Icon, const QString&) {
    // Kept so that a failing step can report the program's last message.
    ultima = t;
    std::fprintf(stderr, "%s\n", qPrintable(t));
}

void UsuarioSim::progress(int valor, int maximo) {
    // Only forward moves against a known maximum count: the calls (3, 10), (3, 10), (5, 10) from a
    // start of 0 add two to avancos.
    if (maximo > 0 && valor > m_ultimoValor)
        ++avancos;
    m_ultimoValor = valor;
}

bool UsuarioSim::escapePressed() {
    // As often as the window's seam lets the event loop turn.
    if (!m_ultimaVolta.isValid() || m_ultimaVolta.hasExpired(PeriodoDaVolta)) {
        QCoreApplication::processEvents();
        m_ultimaVolta.start();
    }
    // No Esc when none is scheduled (m_escApos below 0), when it was already taken (escEm set), or
    // before the scheduled time; this makes the Esc a single press.
    if (m_escApos < 0 || escEm >= 0 || relogio.elapsed() < m_escApos)
        return false;
    escEm = relogio.elapsed();
    return true;
}

void UsuarioSim::pressionaEscEm(qint64 ms) {
    // A negative value switches the Esc off; the clock restarts so that the delay counts from this
    // call, and pressionaEscEm(0) makes the next poll return true.
    m_escApos = ms;
    escEm = -1;
    relogio.start();
}

IntervaloDoLaco::IntervaloDoLaco() {
    m_timer.setInterval(0);
    // The timer is the connection's context object, so the connection ends with the timer.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { marca(); });
}

void IntervaloDoLaco::inicia() {
    m_maior = 0;
    m_voltas = 0;
    m_relogio.start();
    m_ultimo = 0;
    m_timer.start();
}

qint64 IntervaloDoLaco::para() {
    // One last mark, so that the gap from the last turn up to the stop is counted too.
    marca();
    m_timer.stop();
    return m_maior;
}

void IntervaloDoLaco::marca() {
    const qint64 agora = m_relogio.elapsed();
    m_maior = qMax(m_maior, agora - m_ultimo);
    m_ultimo = agora;
    ++m_voltas;
}

QString Carga() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("load ?");
    // Fields that are missing come back empty from value() instead of failing.
    const QList<QByteArray> partes = f.readAll().split(' ');
    return QStringLiteral("load %1 %2 %3")
        .arg(QString::fromLatin1(partes.value(0)), QString::fromLatin1(partes.value(1)),
             QString::fromLatin1(partes.value(2)));
}

Bancada::~Bancada() {
    contexto.defineUsuario(nullptr);
}

bool Bancada::prepara(int argc, char** argv, const QString& subpasta) {
    const QString saida = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/out");
    const QString pasta = QDir(saida).absoluteFilePath(subpasta);
    // The folder is removed first, so every run starts without an earlier run's files.
    QDir(pasta).removeRecursively();
    QDir().mkpath(pasta);
    const QString catalogo = FonteXml::Catalogo;
    contexto.defineUsuario(&usuario);
    modulo = FonteXml::preparaAmbiente(contexto, pasta, catalogo);
    if (contexto.NodeEstruTab.isNull()) {
        std::fprintf(stderr, "catalog not loaded from %s\n", qPrintable(catalogo));
        return false;
    }
    contexto.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 1);
    // With the year 2025 the name is "KVT_H_25_" + Cnpj + "_20250301.xml".
    nome = QStringLiteral("KVT_H_25_") + FonteXml::Cnpj + "_" + QString::number(QDate::currentDate().year()) +
           QStringLiteral("0301.xml");
    return true;
}

TResultadoImportacao Bancada::importa() {
    TJanelaImportacao janela;
    // The chooser always answers with nome and reports it as chosen.
    janela.escolheArquivo = [this](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    return sbImportarFormatoSelecionadoClick(contexto, janela);
}

qint64 StatusKb(const char* chave) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith(chave))
            return linha.mid(qstrlen(chave) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void ZeraPico() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QString Crescimento(qint64 a, qint64 b, qint64 c) {
    // The divisor is at least 1, so a zero figure gives no division by zero: 100, 980 and 3038
    // give "x9.8, x3.1".
    return QStringLiteral("x%1, x%2")
        .arg(double(b) / double(qMax<qint64>(1, a)), 0, 'f', 1)
        .arg(double(c) / double(qMax<qint64>(1, b)), 0, 'f', 1);
}

qint64 TempoDoPrograma(const QString& programa, const QStringList& argumentos, QString* falha, const QString& entrada,
                       const QString& saida) {
    QProcess p;
    if (!entrada.isEmpty())
        p.setStandardInputFile(entrada);
    if (!saida.isEmpty())
        p.setStandardOutputFile(saida);
    QElapsedTimer t;
    t.start();
    p.start(programa, argumentos);
    // A timeout of -1 waits for as long as the program runs.
    const bool terminou = p.waitForFinished(-1);
    const qint64 ms = t.elapsed();
    if (!terminou || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (falha)
            *falha = p.errorString() + " " + QString::fromLocal8Bit(p.readAllStandardError()).left(300);
        return -1;
    }
    return ms;
}

QByteArray FonteTxt(int produtos) {
    const QString ano = QString::number(QDate::currentDate().year());
    QString t = QStringLiteral("100|CNPJ|IEST|XNOME|\r\n111|") + FonteXml::Cnpj + "|" + FonteXml::Iest + "|" +
                FonteXml::Nome +
                QStringLiteral("|\r\n200|VA_AC|CPROD|XPROD|POT|CILIN|TPCOMB|ANOMOD|ANOFAB|NCM|CEST|CEAN|"
                               "CEANTRIB|UCOM|UTRIB|VUNTRIB|CUF|INIC_TAB|INIC_TAB_ANTERIOR|\r\n");
    // Product 1 gets the code P000001, the current year as model and build year, and the price
    // "50001,50" with a decimal comma.
    for (int n = 1; n <= produtos; ++n)
        t +=
            QStringLiteral("211|VA|P%1|Sedã modelo %1 1.6 flex|120|1600|07|%2|%2|8703.23.10|01.043.00|||UN|UN|%3,50|QZ|"
                           "2026-03-01||\r\n")
                .arg(n, 6, 10, QLatin1Char('0'))
                .arg(ano)
                .arg(50000 + n);
    // The closing record carries the product count.
    t += QStringLiteral("299|") + QString::number(produtos) + QStringLiteral("|\r\n999|FIM|\r\n");
    return toWindows1252(t);
}

bool GravaFonteXlsx(const QString& caminho, int produtos, QString& erro) {
    Workbook wb;
    wb.setSheetName(1, QStringLiteral("Declarante"));
    const QStringList declarante{QStringLiteral("CNPJ"), QStringLiteral("IEST"), QStringLiteral("XNOME")};
    const QStringList valores{FonteXml::Cnpj, FonteXml::Iest, FonteXml::Nome.toUpper()};
    // On the declarant sheet, row 1 holds the titles and row 2 their values.
    for (int c = 0; c < declarante.size(); ++c) {
        wb.setValue(1, 1, c + 1, declarante.at(c));
        wb.setValue(1, 2, c + 1, valores.at(c));
    }
    const int itens = wb.addSheet();
    wb.setSheetName(itens, QStringLiteral("Itens"));
    const QStringList titulos{"va_ac",  "cProd",  "xProd",   "pot",  "cilin",    "tpComb",
                              "anoMod", "anoFab", "NCM",     "CEST", "cEAN",     "cEANTrib",
                              "uCOM",   "uTrib",  "vUnTrib", "cUF",  "INIC_TAB", "INIC_TAB_ANTERIOR"};
    for (int c = 0; c < titulos.size(); ++c)
        wb.setValue(itens, 1, c + 1, titulos.at(c));
    const int ano = QDate::currentDate().year();
    for (int n = 1; n <= produtos; ++n) {
        const QVariantList linha{QStringLiteral("VA"),
                                 QStringLiteral("P%1").arg(n, 6, 10, QLatin1Char('0')),
                                 QStringLiteral("Sedã modelo %1 1.6 flex").arg(n),
                                 120,
                                 1600,
                                 QStringLiteral("07"),
                                 ano,
                                 ano,
                                 QStringLiteral("8703.23.10"),
                                 QStringLiteral("01.043.00"),
                                 QVariant(),
                                 QVariant(),
                                 QStringLiteral("UN"),
                                 QStringLiteral("UN"),
                                 50000 + n + 0.5,
                                 QStringLiteral("QZ"),
                                 QDate(2026, 3, 1),
                                 QVariant()};
        // Null cells are not written, so cEAN, cEANTrib and INIC_TAB_ANTERIOR stay empty.
        for (int c = 0; c < linha.size(); ++c)
            if (!linha.at(c).isNull())
                wb.setValue(itens, n + 1, c + 1, linha.at(c));
    }
    return wb.saveAs(caminho, &erro);
}
