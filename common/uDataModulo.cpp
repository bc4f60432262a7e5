/*
 * Sets up the program's shared tables and its configuration file, and keeps the register of
 * transmissions saved in the program folder. The constructor makes this module the context's `dm`,
 * fixes `DirCorrente`, opens CONFIG_KVT.ini, defines and creates the tables and loads
 * Transmissoes.bin when it can. The register's afterPost and afterDelete handlers count the
 * changes its file lacks, and `salvaTransmissoes` and `salvaTransmissoesAoSair` use that count to
 * decide whether to write and whether the program may end. A register file that could not be read,
 * or could not be moved aside when damaged, is marked as retained and is then never written. The
 * destructor closes the active tables and clears the context's pointers.
 */
#include "uDataModulo.h"

#include "Context.h"
#include "DataSetFile.h"
#include "UserPort.h"
#include "uSistema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

// The context names this module before creation starts, so it is already set while
// DataModuleCreate fills the folder, CONFIG and the tables.
Tdm::Tdm(Context& ctx, const QString& programFolder) : m_ctx(ctx) {
    m_ctx.dm = this;
    DataModuleCreate(programFolder);
}

Tdm::~Tdm() {
    DataModuleDestroy();
    // The pointer is cleared only while it still names this module, so a module registered later
    // in the same context stays in place.
    if (m_ctx.dm == this)
        m_ctx.dm = nullptr;
}

QString Tdm::arquivoTransmissoes() const {
    // DataModuleCreate always leaves `DirCorrente` ending in '/', so plain concatenation gives a
    // path inside the folder.
    return m_ctx.DirCorrente + QStringLiteral("Transmissoes.bin");
}

// Only declares fields and indexes; DataModuleCreate creates the tables afterwards. Each table's
// fields and indexes are cleared first, so calling this again does not add duplicates.
void Tdm::defineTables() {
    cdsDeclarantes.clearFields();
    cdsDeclarantes.addField(FieldDef::of("ID", FieldType::Integer).asHidden());
    cdsDeclarantes.addField(FieldDef::of("CNPJ", FieldType::String, 14).asRequired());
    cdsDeclarantes.addField(FieldDef::of("IEST", FieldType::String, 13, QStringLiteral("Inscrição Estadual")));
    cdsDeclarantes.addField(
        FieldDef::of("XNOME", FieldType::String, 70, QStringLiteral("Nome do declarante"), 50).asRequired());
    cdsDeclarantes.addField(FieldDef::of("DS_SEGMENTO", FieldType::String, 70).asHidden());
    cdsDeclarantes.addField(FieldDef::of("CD_SEGMENTO", FieldType::String, 2).asHidden());
    cdsDeclarantes.addField(FieldDef::of("CD_SEGMENTO_APLICADO", FieldType::String, 2).asHidden());
    cdsDeclarantes.addField(FieldDef::of("QT_ERROS", FieldType::Integer).asHidden());
    cdsDeclarantes.clearIndexes();
    // A unique index on ID. DataModuleCreate makes it the table's current index right after
    // creating the table.
    cdsDeclarantes.addIndex({QStringLiteral("INDEX1"), {QStringLiteral("ID")}, true, {}, false});
    cdsDeclarantes.setFilterCaseInsensitive(true);

    cdsHints.clearFields();
    cdsHints.addField(FieldDef::of("NM_CAMPO", FieldType::String, 30));
    cdsHints.addField(FieldDef::of("DS_HINT", FieldType::String, 250));

    DataSet& m = cdsArquivosTransmissiveis;
    m.clearFields();
    m.addField(FieldDef::of("FL_ENVIAR", FieldType::String, 1, QStringLiteral("Enviar")));
    m.addField(FieldDef::of("FL_ANULAR", FieldType::String, 1, QStringLiteral("Anular_Envio")).asHidden());
    FieldDef size = FieldDef::of("TM_ARQUIVO", FieldType::Integer, 0, QStringLiteral("Tamanho-bytes"));
    size.displayFormat = QStringLiteral("#,##0");
    m.addField(size);
    m.addField(FieldDef::of("QT_OPERACOES", FieldType::Integer, 0, QStringLiteral("Qtde.Registros")));
    m.addField(FieldDef::of("CNPJ", FieldType::String, 14).asHidden());
    m.addField(FieldDef::of("IEST", FieldType::String, 13));
    m.addField(FieldDef::of("XNOME", FieldType::String, 60, QStringLiteral("Declarante"), 30));
    m.addField(FieldDef::of("NM_ARQUIVO", FieldType::String, 70, QStringLiteral("Arquivo-mídia.Zib"), 60));
    m.addField(FieldDef::of("DT_GERACAO_XML", FieldType::DateTime, 0, QStringLiteral("Data Geração Xml")));
    m.addField(FieldDef::of("DT_ARQUIVO", FieldType::DateTime, 0, QStringLiteral("Data Geração da Mídia")));
    m.addField(FieldDef::of("FL_TRANSMITIDO", FieldType::String, 3, QStringLiteral("Transmitido"), 3));
    // The receipt's date has no time of day: shown as the date alone, not with a made-up midnight.
    FieldDef dataProtocolo =
        FieldDef::of("DT_PROTOCOLO", FieldType::DateTime, 0, QStringLiteral("Data-Transmissão"), 10);
    dataProtocolo.displayFormat = QStringLiteral("dd/mm/yyyy");
    m.addField(dataProtocolo);
    m.addField(FieldDef::of("HR_PROTOCOLO", FieldType::String, 10, QStringLiteral("Hora-Transmissão")));
    m.addField(FieldDef::of("NR_PROTOCOLO", FieldType::String, 17, QStringLiteral("Nr.Protocolo"), 20));
    m.addField(FieldDef::of("QT_ITENS", FieldType::Integer).asHidden());
    m.addField(FieldDef::of("CD_SHA1", FieldType::String, 40, QStringLiteral("Verificador Integridade - Mídia")));
    m.addField(FieldDef::of("CD_FONTE_MD5", FieldType::String, 32, QStringLiteral("Hash MD5 Fonte"), 35));
    m.addField(FieldDef::of("DS_FONTE_EXT", FieldType::String, 5, QStringLiteral("Extensão Fonte ")));
    m.clearIndexes();
    // Unique index on DT_ARQUIVO. DataModuleCreate makes it current, which keeps the list of
    // transmissible files in the order of its media dates.
    m.addIndex({QStringLiteral("cdsArquivosTransmissiveisIndex1"), {QStringLiteral("DT_ARQUIVO")}, true, {}, false});
    m.setFilterCaseInsensitive(true);

    // The register of transmissions. Unlike the list above, it keeps the protocol date and time as
    // text, 10 and 8 characters.
    DataSet& t = cdsTransmissoes_Realizadas;
    t.clearFields();
    t.addField(FieldDef::of("CD_SHA1", FieldType::String, 40));
    t.addField(FieldDef::of("CD_FONTE_MD5", FieldType::String, 32, QStringLiteral("Fonte MD5")));
    t.addField(FieldDef::of("XNOME", FieldType::String, 70));
    t.addField(FieldDef::of("CNPJ", FieldType::String, 14));
    t.addField(FieldDef::of("IEST", FieldType::String, 13));
    t.addField(FieldDef::of("NR_PROTOCOLO", FieldType::String, 17));
    t.addField(FieldDef::of("DT_PROTOCOLO", FieldType::String, 10));
    t.addField(FieldDef::of("HR_PROTOCOLO", FieldType::String, 8));
    t.addField(FieldDef::of("QT_TENTATIVAS", FieldType::Integer));

    // These two tables get no fields here. Only their filter mode is set.
    cdsDados.setFilterCaseInsensitive(true);
    cdsDadosTempo.setFilterCaseInsensitive(true);
}

void Tdm::DataModuleCreate(const QString& programFolder) {
    LinhaSelecionada = 0;

    // Separators are normalised and a final '/' added: a folder given as "C:\Prog" becomes
    // "C:/Prog/".
    QString folder = QDir::fromNativeSeparators(programFolder);
    if (!folder.endsWith('/'))
        folder += '/';
    m_ctx.DirCorrente = folder;
    // A failed mkpath only produces a warning below. The configuration object is still created and
    // the module goes on.
    const bool folderOk = QDir().mkpath(m_ctx.DirCorrente);

    m_config = std::make_unique<IniFile>(m_ctx.DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
    m_ctx.CONFIG = m_config.get();
    if (!folderOk)
        m_ctx.usuario().message(
            QStringLiteral("Erro: Create-CONFIG.Ini - Ocorreu um erro ao criar o arquivo CONFIG.INI!\n"
                           "Provável restrição de privilégios de gravação na pasta da aplicação."),
            UserPort::Icon::Error);

    // The order matters: fields are defined before createDataSet, and an index can be made current
    // only once its table exists.
    defineTables();
    cdsDeclarantes.createDataSet();
    cdsDeclarantes.setIndexName(QStringLiteral("INDEX1"));
    cdsHints.createDataSet();
    cdsHints.setLogChanges(false);
    cdsArquivosTransmissiveis.createDataSet();
    cdsArquivosTransmissiveis.setLogChanges(false);
    cdsArquivosTransmissiveis.setIndexName(QStringLiteral("cdsArquivosTransmissiveisIndex1"));
    cdsTransmissoes_Realizadas.createDataSet();
    cdsTransmissoes_Realizadas.setLogChanges(false);
    // Whether rows read back are not on disk yet.
    cdsTransmissoes_Realizadas.afterPost = [this](DataSet&) { ++m_transmissoesPorGravar; };
    cdsTransmissoes_Realizadas.afterDelete = [this](DataSet&) { ++m_transmissoesPorGravar; };

    // Without a version-control code the register of transmissions starts empty at every start. A configuration
    // file that cannot be read says nothing about that code: the register is kept.
    const QString bin = arquivoTransmissoes();
    // When the configuration cannot be read, the version code is unknown, so the register file is
    // neither removed nor trusted as absent.
    if (m_ctx.CONFIG->unreadable()) {
        m_ctx.usuario().message(QStringLiteral("Não foi possível ler o arquivo de configuração %1.\n\nO registro de "
                                               "transmissões (%2) foi mantido.")
                                    .arg(QDir::toNativeSeparators(m_ctx.CONFIG->path()), QDir::toNativeSeparators(bin)),
                                UserPort::Icon::Error);
    } else if (m_ctx.CONFIG->readString(QStringLiteral("PARAMETROS"), QStringLiteral("CodControleVersao")).isEmpty() &&
               QFile::exists(bin)) {
        // The file is removed before the load below, so with no version code the register starts
        // with no rows.
        QFile::remove(bin);
    }

    if (QFile::exists(bin)) {
        DataSet loaded;
        QString error;
        // The file is first loaded into a separate table, so that its layout can be compared
        // before anything reaches cdsTransmissoes_Realizadas.
        const DataSetFile::Outcome outcome = DataSetFile::load(bin, loaded, error);
        bool ok = outcome == DataSetFile::Outcome::Loaded;
        // A file from another table layout is as unusable as a damaged one.
        if (ok && loaded.fieldCount() != cdsTransmissoes_Realizadas.fieldCount())
            ok = false, error = QStringLiteral("estrutura de campos diferente da esperada");
        // Field names are compared position by position, ignoring case. A field renamed or
        // reordered counts as a different layout.
        for (int i = 0; ok && i < loaded.fieldCount(); ++i)
            if (loaded.field(i).name.compare(cdsTransmissoes_Realizadas.field(i).name, Qt::CaseInsensitive) != 0)
                ok = false, error = QStringLiteral("estrutura de campos diferente da esperada");
        if (ok) {
            // Only a file that passed every check is loaded into the real table. Change logging is
            // switched off again after the load.
            cdsTransmissoes_Realizadas.loadFromFile(bin);
            cdsTransmissoes_Realizadas.setLogChanges(false);
        } else if (outcome == DataSetFile::Outcome::Unreadable) {
            // A file that cannot be read may well be intact: it stays where it is, and is not written over at exit.
            m_transmissoesRetidas = true;
            m_ctx.usuario().message(QStringLiteral("Não foi possível ler o registro de transmissões: %1\n\n"
                                                   "O arquivo foi mantido sem alterações.")
                                        .arg(error),
                                    UserPort::Icon::Error);
        } else {
            // Keep the damaged register aside so that nothing the user had is overwritten at exit.
            const QString aside =
                bin + QStringLiteral(".danificado-") + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
            // The name gets a date-time suffix, for example
            // Transmissoes.bin.danificado-20240131-154500. If the rename fails, the register is
            // retained so that the exit save cannot write over it.
            const bool moved = QFile::rename(bin, aside);
            m_transmissoesRetidas = !moved;
            m_ctx.usuario().message(
                QStringLiteral("Não foi possível carregar o registro de transmissões (%1): %2\n\n%3")
                    .arg(bin, error,
                         moved ? QStringLiteral("O arquivo foi preservado como ") + aside
                               : QStringLiteral("O arquivo foi mantido sem alterações.")),
                UserPort::Icon::Error);
        }
    }

    m_ctx.Parametros.ArquivoDeclarante_txt = m_ctx.DirCorrente + QStringLiteral("Declarantes.txt");
}

// On success both counters are reset. Setting `m_avisoSaidaSemGravar` back to -1 means a later
// failed exit warns again from scratch.
bool Tdm::salvaTransmissoes(QString* error) {
    const QString bin = arquivoTransmissoes();
    if (m_transmissoesRetidas) {
        // The file could not be read, or could not be moved aside when damaged: writing now would destroy it. Left as
        // it is, it still holds all it held.
        if (transmissoesPorGravar() == 0)
            return true;
        if (error)
            *error = QStringLiteral("O arquivo %1 não pôde ser carregado e foi mantido sem alterações.").arg(bin);
        return false;
    }
    // Any failure of saveToFile keeps the change count, so the exit check still sees unsaved rows.
    if (cdsTransmissoes_Realizadas.saveToFile(bin)) {
        m_transmissoesPorGravar = 0;
        m_avisoSaidaSemGravar = -1;
        return true;
    }
    if (error)
        *error = cdsTransmissoes_Realizadas.lastError();
    return false;
}

bool Tdm::salvaTransmissoesAoSair(QString* aviso) {
    QString erro;
    // The count is read before the save, because a successful save resets it to zero.
    const int porGravar = transmissoesPorGravar();
    // Once told, the user may leave: the receipts are not lost with the rows, their working files stay until a
    // register holding them is on disk. Rows read back after that warning are told anew.
    if (salvaTransmissoes(&erro) || porGravar == 0 || porGravar <= m_avisoSaidaSemGravar)
        return true;
    m_avisoSaidaSemGravar = porGravar;
    if (aviso)
        *aviso =
            erro +
            QStringLiteral("\n\nOs recibos lidos nesta execução não estão gravados nesse arquivo. Seus arquivos de "
                           "trabalho, em %1, foram mantidos e serão lidos de novo na próxima transmissão.\n\n")
                .arg(QDir::toNativeSeparators(m_ctx.DirXML)) +
            (m_transmissoesRetidas
                 ? QStringLiteral("Corrija o acesso ao arquivo %1 e abra o programa de novo. Feche de novo para "
                                  "sair.")
                 : QStringLiteral("Corrija o problema (espaço em disco, permissão de gravação) e feche de novo para "
                                  "gravar o arquivo %1; sem correção, o programa sai sem gravá-lo."))
                .arg(QDir::toNativeSeparators(arquivoTransmissoes()));
    // `aviso` is filled only when it is non-null. The refusal itself does not depend on it.
    return false;
}

void Tdm::DataModuleDestroy() {
    // cdsDados and cdsDadosTempo are closed here too. Only tables that are active are closed.
    for (DataSet* t : {&cdsDeclarantes, &cdsDados, &cdsHints, &cdsArquivosTransmissiveis, &cdsTransmissoes_Realizadas,
                       &cdsDadosTempo})
        if (t->isActive())
            t->close();
    // The context's CONFIG pointer is cleared here, in the destructor body, before the `m_config`
    // member is destroyed.
    m_ctx.CONFIG = nullptr;
}
