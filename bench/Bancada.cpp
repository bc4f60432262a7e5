#include "Bancada.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

void UsuarioSim::message(const QString& t, Icon, const QString&) {
    ultima = t;
    std::fprintf(stderr, "%s\n", qPrintable(t));
}

Bancada::~Bancada() {
    setUserPort(nullptr);
    dm = nullptr;
}

bool Bancada::prepara(int argc, char** argv, const QString& subpasta) {
    const QString saida = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/out");
    const QString pasta = QDir(saida).absoluteFilePath(subpasta);
    QDir(pasta).removeRecursively();
    QDir().mkpath(pasta);
    const QString catalogo = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                             QStringLiteral("/../standins/site/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml");
    setUserPort(&usuario);
    modulo = FonteXml::preparaAmbiente(contexto, pasta, catalogo);
    if (contexto.NodeEstruTab.isNull()) {
        std::fprintf(stderr, "catalog not loaded from %s\n", qPrintable(catalogo));
        return false;
    }
    CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 1);
    nome = QStringLiteral("KVT_H_25_") + FonteXml::Cnpj + "_" + QString::number(QDate::currentDate().year()) +
           QStringLiteral("0301.xml");
    return true;
}

TResultadoImportacao Bancada::importa() {
    TJanelaImportacao janela;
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

qint64 TempoDoPrograma(const QString& programa, const QStringList& argumentos, QString* falha) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(programa, argumentos);
    const bool terminou = p.waitForFinished(-1);
    const qint64 ms = t.elapsed();
    if (!terminou || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (falha)
            *falha = p.errorString() + " " + QString::fromLocal8Bit(p.readAllStandardError()).left(300);
        return -1;
    }
    return ms;
}
