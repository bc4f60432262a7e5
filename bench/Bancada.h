#pragma once

// What both benchmarks set up before they measure: a fresh program folder below the output folder, the shipped
// catalog, one declarant in test mode with the XML format chosen, and a user who answers Yes to everything.

#include "../tests/support/FonteXml.h"

#include "UserPort.h"
#include "uImportacao.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

// The answers a user would give: Yes to every question, never Esc; messages go to stderr and the last is kept.
class UsuarioSim : public UserPort {
public:
    void message(const QString& t, Icon, const QString&) override {
        ultima = t;
        std::fprintf(stderr, "%s\n", qPrintable(t));
    }
    bool question(const QString&, const QString&, bool) override { return true; }
    bool input(const QString&, const QString&, QString&) override { return false; }
    void status(const QString&) override {}
    void progress(int, int) override {}
    bool escapePressed() override { return false; }
    QString ultima;
};

struct Bancada {
    UsuarioSim usuario;
    std::unique_ptr<Tdm> modulo;
    QString nome; // the source file's name in DirImportacao

    ~Bancada() {
        setUserPort(nullptr);
        dm = nullptr;
    }

    // Prepares the folder `subpasta` below the output folder given on the command line ("bench/out" without one).
    bool prepara(int argc, char** argv, const QString& subpasta) {
        const QString saida = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/out");
        const QString pasta = QDir(saida).absoluteFilePath(subpasta);
        QDir(pasta).removeRecursively();
        QDir().mkpath(pasta);
        const QString catalogo =
            QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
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

    QString arquivo() const { return DirImportacao + "/" + nome; }

    // Runs the import command on the source, the chooser answering with its name.
    TResultadoImportacao importa() const {
        TJanelaImportacao janela;
        janela.escolheArquivo = [this](const QString&, QString& escolhido) {
            escolhido = nome;
            return true;
        };
        return sbImportarFormatoSelecionadoClick(janela);
    }
};
