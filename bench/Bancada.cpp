#include "Bancada.h"

#include <QDate>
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
    modulo = FonteXml::preparaAmbiente(pasta, catalogo);
    if (NodeEstruTab.isNull()) {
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
