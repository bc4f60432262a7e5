#pragma once

#include "DataSet.h"
#include "IniFile.h"

#include <QString>

#include <memory>

struct Context;

// The data module: fixes the program folder, opens the configuration file and owns every shared table.
class Tdm {
public:
    // `programFolder` is the executable's folder in the program, a temporary folder in tests. The module fixes the
    // context's program folder and register file name, and is the context's `dm` while it lives; its configuration
    // file object on DirCorrente + "CONFIG_KVT.ini" is the context's `CONFIG` (every read and write goes straight to
    // the file).
    Tdm(Context& ctx, const QString& programFolder);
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

    Context& m_ctx;
    std::unique_ptr<IniFile> m_config;
    bool m_transmissoesRetidas = false; // an unreadable or damaged register file stayed in place
};
