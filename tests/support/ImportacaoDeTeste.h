#pragma once

#include "Context.h"
#include "ScriptedUserPort.h"
#include "uImportacao.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class Tdm;

// A program folder for import tests: the shipped catalog loaded, the declarant of FonteXml registered and selected
// with the format option `indiceFormato` (0 ".XLSX", 1 ".XML", 2 ".TXT"), and a scripted user who answers Yes.
// Destroying it closes the module before the folder is removed.
class ImportacaoDeTeste {
public:
    explicit ImportacaoDeTeste(int indiceFormato);
    ~ImportacaoDeTeste();
    ImportacaoDeTeste(const ImportacaoDeTeste&) = delete;
    ImportacaoDeTeste& operator=(const ImportacaoDeTeste&) = delete;

    // The folder was made and the catalog loaded.
    bool isValid() const;
    QString filePath(const QString& nome) const { return m_pasta.filePath(nome); }
    ScriptedUserPort& user() { return *m_user; }
    Context& contexto() { return m_ctx; }

    // Runs the import command on `nome` in the import folder, writing `conteudo` there first unless it is null.
    TResultadoImportacao importa(const QString& nome, const QByteArray& conteudo);
    // The importer the command uses for a format; empty: the program's own.
    std::function<std::unique_ptr<Importer>(const QString& extensao, qint64 tamanho)> importador;
    // Called when the command shows the file's name and digest, before the confirmation.
    std::function<void()> arquivoMostrado;
    // The text of the report the run showed ("" when none) and the lines of its findings.
    QString relatorio;
    QStringList corpo() const;

private:
    QTemporaryDir m_pasta; // declared first: outlives the module
    Context m_ctx;         // outlives the module, which clears its link on closing
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<ScriptedUserPort> m_user;
};
