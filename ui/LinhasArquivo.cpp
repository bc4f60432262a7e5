#include "LinhasArquivo.h"

#include "Windows1252.h"

#include <limits>

namespace {

constexpr qint64 Pedaco = 1 << 20;
// What is read around a line asked for: a screenful of lines and more, little memory.
constexpr qint64 Janela = 64 * 1024;

} // namespace

void LinhasArquivo::clear() {
    m_inicios = {};
    m_fimUltima = 0;
    m_ultimaComFim = false;
    m_largura = 0;
    m_arquivo.close();
    m_janela = QByteArray();
    m_inicioJanela = 0;
    m_janelaAteOFim = false;
}

bool LinhasArquivo::abre(const QString& arquivo, const std::function<void()>& aposPedaco) {
    clear();
    m_arquivo.setFileName(arquivo);
    if (!m_arquivo.open(QIODevice::ReadOnly) || m_arquivo.size() > std::numeric_limits<quint32>::max()) {
        m_arquivo.close();
        return false;
    }
    qint64 posicao = 0;
    qint64 inicio = 0;    // of the line being read
    bool aberta = false;  // a line has started and not ended
    bool crAntes = false; // the byte before the current one is CR
    while (!m_arquivo.atEnd()) {
        const QByteArray pedaco = m_arquivo.read(Pedaco);
        if (pedaco.isEmpty())
            break;
        for (qsizetype i = 0; i < pedaco.size(); ++i, ++posicao) {
            if (!aberta) {
                m_inicios.push_back(quint32(posicao));
                inicio = posicao;
                aberta = true;
            }
            if (pedaco.at(i) == '\n') {
                m_largura = qMax(m_largura, qsizetype(posicao - inicio - (crAntes ? 1 : 0)));
                aberta = false;
            }
            crAntes = pedaco.at(i) == '\r';
        }
        if (aposPedaco)
            aposPedaco();
    }
    if (m_arquivo.error() != QFileDevice::NoError) {
        clear();
        return false;
    }
    m_fimUltima = posicao;
    m_ultimaComFim = !aberta && !m_inicios.empty();
    if (aberta)
        m_largura = qMax(m_largura, qsizetype(posicao - inicio));
    else if (m_ultimaComFim)
        m_fimUltima = posicao - 1;
    return true;
}

QByteArrayView LinhasArquivo::bytes(qsizetype i) const {
    if (i < 0 || i >= size())
        return {};
    const qint64 inicio = m_inicios[size_t(i)];
    const bool comFim = i + 1 < size() || m_ultimaComFim;
    const qint64 fim = i + 1 < size() ? qint64(m_inicios[size_t(i + 1)]) - 1 : m_fimUltima;
    // A piece that came short reached the file's end: it holds all there is of the lines after its start, and the
    // file, cut since its lines were found, is not read again for each of them (nor the piece freed under a caller
    // that still holds a line of it).
    const bool naJanela = inicio >= m_inicioJanela && (fim <= m_inicioJanela + m_janela.size() || m_janelaAteOFim);
    if (!naJanela) {
        const qint64 pedido = qMax(Janela, fim - inicio);
        m_janela = QByteArray();
        m_inicioJanela = inicio;
        if (m_arquivo.seek(inicio))
            m_janela = m_arquivo.read(pedido);
        m_janelaAteOFim = m_janela.size() < pedido;
    }
    const qint64 de = inicio - m_inicioJanela;
    const qint64 ate = qMin<qint64>(fim - m_inicioJanela, m_janela.size());
    QByteArrayView linha = QByteArrayView(m_janela).sliced(qMin<qint64>(de, m_janela.size()),
                                                           qMax<qint64>(0, ate - qMin<qint64>(de, m_janela.size())));
    if (comFim && linha.endsWith('\r'))
        linha.chop(1);
    return linha;
}

QStringList LinhasArquivo::lista() const {
    QStringList linhas;
    for (qsizetype i = 0; i < size(); ++i)
        linhas << fromWindows1252(bytes(i));
    return linhas;
}
