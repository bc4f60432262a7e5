#pragma once

#include "VisaoTextoMidia.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <deque>
#include <functional>

// The lines of a file as a text box shows them, read from the file as they come into sight: only where each line
// starts is held (4 bytes a line) and a small piece of the file around the lines last asked for. LF ends a line and
// a CR before it is left out; no line follows the last LF.
class LinhasArquivo : public FonteLinhas {
public:
    // Finds the lines of `arquivo`, reading it in pieces of 1 MiB; `aposPedaco` runs after each piece, so that a
    // window goes on painting. False when the file cannot be read (or is of 4 GiB or more); then there are no lines.
    bool abre(const QString& arquivo, const std::function<void()>& aposPedaco = {});
    void clear();

    qsizetype size() const override { return qsizetype(m_inicios.size()); }
    bool isEmpty() const { return m_inicios.empty(); }
    QByteArrayView bytes(qsizetype i) const override;
    qsizetype larguraMaxima() const override { return m_largura; }
    QStringList lista() const;

private:
    std::deque<quint32> m_inicios;
    qint64 m_fimUltima = 0;      // where the last line's bytes end
    bool m_ultimaComFim = false; // the last line ends with LF
    qsizetype m_largura = 0;
    mutable QFile m_arquivo;
    mutable QByteArray m_janela; // the piece of the file read last
    mutable qint64 m_inicioJanela = 0;
    mutable bool m_janelaAteOFim = false; // the piece came short: the file ends there
};
