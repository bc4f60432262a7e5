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
    // Saves the register of transmissions; false with `error` set when the file cannot be written. A register whose
    // file could not be read, and was kept as it is, is never written: with no change it has nothing to save (true),
    // with rows added this run the save is refused, `error` naming the file.
    bool salvaTransmissoes(QString* error = nullptr);
    // Changes to the register of transmissions that its file does not hold yet (posted since the load or the last
    // save).
    int transmissoesPorGravar() const { return m_transmissoesPorGravar; }
    // The save at the program's end. True when the end may go on: the register is on disk, or holds nothing its file
    // lacks (a failed write then loses nothing), or the user was already told that these same rows could not be saved
    // and closes again. Otherwise false, with `aviso` the text to show: which file to fix, and that the receipts stay
    // in their working files, read back by the next hand-over. Each close tries the save again.
    bool salvaTransmissoesAoSair(QString* aviso);

private:
    void DataModuleCreate(const QString& programFolder);
    void DataModuleDestroy();
    void defineTables();

    Context& m_ctx;
    std::unique_ptr<IniFile> m_config;
    bool m_transmissoesRetidas = false; // an unreadable or damaged register file stayed in place
    int m_transmissoesPorGravar = 0;    // rows of the register posted or deleted since its load or last save
    int m_avisoSaidaSemGravar = -1;     // unsaved changes the user was told of at a refused end, -1 when none
};
