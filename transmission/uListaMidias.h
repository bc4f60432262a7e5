#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

struct Context;

// The list of transmission files ("Mídias geradas/transmitidas"): dm->cdsArquivosTransmissiveis rebuilt from the
// compressed copies in DirZIB, the list of declarant CNPJs that filters it, and the marks for sending. Headless:
// the media page reads the state below after each call and repaints when changed() is emitted.
class TListaMidias : public QObject {
    Q_OBJECT
public:
    // The list works on the context's folders, register of transmissions and configuration.
    explicit TListaMidias(Context& ctx, QObject* parent = nullptr);

    // Rebuild: reads every new or changed DirZIB/KVT*.zib (the rows of unchanged copies are kept as they are),
    // then selects the CNPJ stored in [PARAMETROS] cnpjDeclarante (else the first) and filters on it.
    void DescompactaArquivosZib();
    // Choice of an entry of the CNPJ list (index into cnpjs()): filters on it and stores it in the configuration.
    void ListaFiltroCNPJClick(int indice);
    // "Exibir todos": the filter goes off.
    void btExibirTodosClick();
    // Click in the column `coluna` of the media grid's current row: in "FL_ENVIAR" marks or unmarks the row for
    // sending (refusing test-mode and transmitted files with their messages).
    void GradeMidiasCellClick(const QString& coluna);
    // Marks (or unmarks) the current row without asking; false when the row may not be sent (the same refusals).
    bool MarcaParaEnvio(bool marcar);
    // True when a row that the filter shows is marked for sending.
    bool RetornaTemArquivoParaEnvio() const;
    // Double click: decompresses the current row's copy to DirCorrente + "TempoImpress.xml" for the media viewer
    // and leaves the row unmarked. False (after telling the user) when the copy is missing or does not decompress.
    // A copy above 15,000,000 bytes asks first and goes to DirCorrente + "Tempo.txt" for an outside viewer;
    // `*arquivoTexto` is then true.
    bool GradeMidiasDblClick(QString* arquivoVisualizacao, bool* transmitido, bool* arquivoTexto);

    // State for the page.
    const QStringList& cnpjs() const { return m_cnpjs; }
    int cnpjSelecionado() const { return m_cnpjSelecionado; } // -1 when none
    QString cnpjSelecionadoTexto() const;
    QString textoLocal() const { return m_textoLocal; }
    QString tituloStatus() const { return m_tituloStatus; }
    QString midiaSelecionada() const { return m_midiaSelecionada; }
    bool gruposVisiveis() const { return m_gruposVisiveis; }
    bool exibirTodosHabilitado() const { return m_exibirTodosHabilitado; }
    bool enviarHabilitado() const { return m_enviarHabilitado; }
    // Files skipped by the last rebuild, each "name: reason". The user is told of each: of a copy that does not parse
    // at once, of the others in one message at the end of the rebuild.
    const QStringList& ignorados() const { return m_ignorados; }

    // The instructions shown under the grid once the list is built.
    static QString instrucoes();

    // The hand-over refreshes the send button through this after it changed marks.
    void atualizaEnviar();

Q_SIGNALS:
    void changed();

private:
    void filtraPor(const QString& cnpj);
    bool leCopia(const QString& zib, bool existe);

    Context& m_ctx;
    bool m_criada = false;
    QStringList m_cnpjs;
    int m_cnpjSelecionado = -1;
    QString m_textoLocal;
    QString m_tituloStatus = QStringLiteral("Status dos envios:");
    QString m_midiaSelecionada;
    bool m_gruposVisiveis = false;
    bool m_exibirTodosHabilitado = false;
    bool m_enviarHabilitado = false;
    QStringList m_ignorados;
    QStringList m_naoAvisados; // the part of m_ignorados not yet told to the user
};
