#pragma once

#include "ImportacaoDeTeste.h"

#include <QString>

// A transmission file made the way a user makes one: a clean XML source of the shipped catalog's layout P2 imported
// in production mode, the media generated from it and, when asked, sent through the stand-in transmitter; then the
// media row opened as a double click opens it (decompressed to the viewer's file in the program folder). The site
// address points at the shipped site, so the viewer's catalog download works.
class MidiaRealDeTeste {
public:
    MidiaRealDeTeste();

    bool isValid() const { return m_importacao.isValid(); }
    ImportacaoDeTeste& importacao() { return m_importacao; }
    Context& contexto() { return m_importacao.contexto(); }
    ScriptedUserPort& user() { return m_importacao.user(); }

    // Imports `produtos` products, generates and (with `transmite`) sends; false with `erro` at the first step that
    // failed. `arquivoVisualizacao` gets the decompressed copy the viewer opens, `transmitido` what the list says.
    bool gera(int produtos, bool transmite, QString& erro);
    QString arquivoVisualizacao;
    bool transmitido = false;
    QString nomeMidia; // the transmission file's name

private:
    ImportacaoDeTeste m_importacao{1};
};
