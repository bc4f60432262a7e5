#pragma once

#include "DataSet.h"
#include "IniFile.h"

#include <QString>

#include <memory>

// The configuration file object on DirCorrente + "CONFIG_KVT.ini"; created with the data module and kept
// until the process ends. Every read and write goes straight to the file.
extern IniFile* CONFIG;

// The data module: fixes the program folder, opens the configuration file and owns every shared table.
class Tdm {
public:
    // `programFolder` is the executable's folder in the program, a temporary folder in tests.
    explicit Tdm(const QString& programFolder);
    ~Tdm();
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    DataSet cdsDeclarantes{QStringLiteral("cdsDeclarantes")};
    DataSet cdsHints{QStringLiteral("cdsHints")};
    DataSet cdsArquivosTransmissiveis{QStringLiteral("cdsArquivosTransmissiveis")};
    DataSet cdsTransmissoes_Realizadas{QStringLiteral("cdsTransmissoes_Realizadas")};
    DataSet cdsDados{QStringLiteral("cdsDados")};
    DataSet cdsDadosTempo{QStringLiteral("cdsDadosTempo")};

    int LinhaSelecionada = 0;

    // The register of transmissions' file, DirCorrente + "Transmissoes.bin".
    QString arquivoTransmissoes() const;
    // Saves the register of transmissions; false with `error` set when the file cannot be written.
    bool salvaTransmissoes(QString* error = nullptr);

private:
    void DataModuleCreate(const QString& programFolder);
    void DataModuleDestroy();
    void defineTables();

    std::unique_ptr<IniFile> m_config;
    bool m_transmissoesRetidas = false; // an unreadable or damaged register file stayed in place
};

// The one instance, created first and destroyed last.
extern Tdm* dm;
