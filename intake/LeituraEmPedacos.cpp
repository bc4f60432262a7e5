#include "LeituraEmPedacos.h"

#include "Cadencia.h"
#include "EsperaViva.h"
#include "ExpatParser.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 BlocoDoResto = 256 * 1024;

// Where the content of the file's first product list (a child of the root under an accepted name) starts.
struct InicioDaLista {
    explicit InicioDaLista(const QStringList& nomes) : nomesLista(nomes) {}
    const QStringList& nomesLista;
    ExpatParser* analisador = nullptr;
    int nivel = 0;
    QByteArray nome;
    qint64 conteudo = -1;
    bool vazia = false; // written as an empty-element tag
};

void XMLCALL inicioDaListaInicio(void* dados, const XML_Char* nome, const XML_Char**) {
    auto* l = ExpatParser::context<InicioDaLista>(dados);
    if (++l->nivel != 2 || !l->nomesLista.contains(QString::fromUtf8(nome)))
        return;
    const XML_Parser p = l->analisador->parser();
    l->nome = QByteArray(nome);
    l->conteudo = XML_GetCurrentByteIndex(p) + XML_GetCurrentByteCount(p);
    int tamanho = 0;
    int deslocamento = 0;
    const char* tag = XML_GetInputContext(p, &deslocamento, &tamanho);
    const int n = XML_GetCurrentByteCount(p);
    l->vazia = !tag || n < 2 || deslocamento + n > tamanho || tag[deslocamento + n - 2] == '/';
    l->analisador->stop();
}

void XMLCALL inicioDaListaFim(void* dados, const XML_Char*) {
    --ExpatParser::context<InicioDaLista>(dados)->nivel;
}

// Reads the file from its start up to the list's start tag; false when the file ends, breaks off or has no such list
// first.
bool achaInicioDaLista(QFile& arquivo, const LeituraEmPedacos& como, InicioDaLista& inicio) {
    ExpatParser analisador(como.codificacao, &inicio);
    inicio.analisador = &analisador;
    XML_SetElementHandler(analisador.parser(), inicioDaListaInicio, inicioDaListaFim);
    QByteArray bloco(16 * 1024, Qt::Uninitialized);
    for (qint64 lidos = arquivo.read(bloco.data(), bloco.size()); lidos > 0 && inicio.conteudo < 0;
         lidos = arquivo.read(bloco.data(), bloco.size())) {
        if (!analisador.parse(QByteArrayView(bloco.constData(), lidos), false) && !analisador.stopped())
            return false;
        if (como.cadencia)
            como.cadencia->turno();
    }
    return inicio.conteudo >= 0 && !inicio.vazia;
}

// The offset of the end tag "</nome>" nearest the file's end, in its last 64 KiB; -1 when there is none there.
qint64 fimDaLista(QFile& arquivo, const QByteArray& nome) {
    const qint64 tamanho = arquivo.size();
    const qint64 desde = qMax<qint64>(0, tamanho - 64 * 1024);
    if (!arquivo.seek(desde))
        return -1;
    const QByteArray cauda = arquivo.read(tamanho - desde);
    const QByteArray marca = "</" + nome;
    for (qsizetype i = cauda.lastIndexOf(marca); i >= 0; i = i > 0 ? cauda.lastIndexOf(marca, i - 1) : -1) {
        qsizetype j = i + marca.size();
        while (j < cauda.size() && std::strchr(" \t\r\n", cauda.at(j)) && cauda.at(j) != '\0')
            ++j;
        if (j < cauda.size() && cauda.at(j) == '>')
            return desde + i;
    }
    return -1;
}

// The name of the list's first child, as "<" + name: the mark before which the list is cut. Empty when no start
// tag comes in the content's first 64 KiB.
QByteArray marcaDeProduto(QFile& arquivo, qint64 conteudo, qint64 fim) {
    if (!arquivo.seek(conteudo))
        return {};
    const QByteArray inicio = arquivo.read(qMin<qint64>(fim - conteudo, 64 * 1024));
    for (qsizetype i = inicio.indexOf('<'); i >= 0 && i + 1 < inicio.size(); i = inicio.indexOf('<', i + 1)) {
        const char c = inicio.at(i + 1);
        if (c == '/' || c == '!' || c == '?')
            continue;
        qsizetype j = i + 1;
        while (j < inicio.size() && !std::strchr(" \t\r\n/>", inicio.at(j)))
            ++j;
        return j < inicio.size() ? inicio.mid(i, j - i) : QByteArray();
    }
    return {};
}

// The first offset from `desde` on, before `ate`, where `marca` stands as a whole tag name; `ate` when there is none,
// -1 when the file cannot be read.
qint64 corteDaLista(QFile& arquivo, qint64 desde, qint64 ate, const QByteArray& marca, QByteArray& janela) {
    constexpr qint64 Passo = 16 * 1024;
    for (qint64 pos = desde; pos < ate; pos += Passo) {
        const qint64 n = qMin<qint64>(ate - pos, Passo + marca.size() + 1);
        if (!arquivo.seek(pos))
            return -1;
        janela.resize(n);
        if (arquivo.read(janela.data(), n) != n)
            return -1;
        for (qsizetype i = janela.indexOf(marca); i >= 0 && i < Passo; i = janela.indexOf(marca, i + 1)) {
            if (i + marca.size() >= janela.size())
                break;
            const char c = janela.at(i + marca.size());
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/')
                return pos + i;
        }
    }
    return ate;
}

// What the workers of one list share: how to read, the list's bounds, the pieces, and how far they are.
struct LeituraDaLista {
    LeituraDaLista(const QString& caminho, const LeituraEmPedacos& leitura, ListaEmPedacos& l)
        : arquivo(caminho), como(leitura), lista(l) {}
    const QString& arquivo;
    const LeituraEmPedacos& como;
    ListaEmPedacos& lista;
    QByteArray marca; // the list is cut just before it
    std::atomic<size_t> proximo{0};
    std::atomic<bool> falhou{false};
    std::mutex mutex;
    std::condition_variable terminou;
    int ativos = 0;

    bool parou() const { return falhou || (como.parar && *como.parar); }
};

struct LeituraDePedaco {
    const LeituraEmPedacos* como = nullptr;
    ExpatParser* analisador = nullptr;
    PedacoDeLista* pedaco = nullptr;
    int nivel = 1; // the piece's wrapper stands for the list (2), its products are 3
    bool recusado = false;
};

void XMLCALL pedacoInicio(void* dados, const XML_Char* nome, const XML_Char** atributos) {
    auto* l = ExpatParser::context<LeituraDePedaco>(dados);
    ++l->nivel;
    if (l->como->recusaInicio && l->como->recusaInicio(nome, atributos, l->nivel)) {
        l->recusado = true;
        l->analisador->stop();
    } else if (l->nivel == 3 && l->como->marcaProdutos) {
        // The wrapper's start tag, three bytes, comes before the piece.
        l->pedaco->produtos.push_back(l->pedaco->inicio + XML_GetCurrentByteIndex(l->analisador->parser()) - 3);
    }
}

void XMLCALL pedacoFim(void* dados, const XML_Char*) {
    --ExpatParser::context<LeituraDePedaco>(dados)->nivel;
}

bool lePedaco(LeituraDaLista& d, size_t k, QFile& arquivo, QByteArray& bytes) {
    const ListaEmPedacos& lista = d.lista;
    PedacoDeLista& p = d.lista.pedacos[k];
    const qint64 passo = (lista.fim - lista.conteudo) / qint64(lista.pedacos.size());
    p.inicio =
        k == 0 ? lista.conteudo : corteDaLista(arquivo, lista.conteudo + qint64(k) * passo, lista.fim, d.marca, bytes);
    p.fim = k + 1 == lista.pedacos.size()
                ? lista.fim
                : corteDaLista(arquivo, lista.conteudo + qint64(k + 1) * passo, lista.fim, d.marca, bytes);
    if (p.inicio < 0 || p.fim < p.inicio || !arquivo.seek(p.inicio))
        return false;
    LeituraDePedaco leitura;
    ExpatParser analisador(d.como.codificacao, &leitura);
    leitura.como = &d.como;
    leitura.analisador = &analisador;
    leitura.pedaco = &p;
    // Without a look at the tags, expat is spared calling out at every one.
    if (d.como.recusaInicio || d.como.marcaProdutos)
        XML_SetElementHandler(analisador.parser(), pedacoInicio, pedacoFim);
    if (!analisador.parse("<_>", false))
        return false;
    // In small blocks, so that each worker holds little of the file at a time.
    constexpr qint64 Bloco = 32 * 1024;
    for (qint64 pos = p.inicio; pos < p.fim;) {
        bytes.resize(qMin(Bloco, p.fim - pos));
        if (arquivo.read(bytes.data(), bytes.size()) != bytes.size() || !analisador.parse(bytes, false))
            return false;
        pos += bytes.size();
    }
    return analisador.parse("</_>", true) && !leitura.recusado;
}

void lePedacos(LeituraDaLista& d) {
    QFile arquivo(d.arquivo);
    QByteArray bytes;
    if (!arquivo.open(QIODevice::ReadOnly))
        d.falhou = true;
    std::vector<PedacoDeLista>& pedacos = d.lista.pedacos;
    for (size_t k = d.proximo++; k < pedacos.size() && !d.parou(); k = d.proximo++) {
        pedacos[k].lido = lePedaco(d, k, arquivo, bytes);
        if (!pedacos[k].lido)
            d.falhou = true;
    }
    {
        const std::lock_guard trava(d.mutex);
        --d.ativos;
    }
    d.terminou.notify_all();
}

} // namespace

bool AlimentaTrechos(ExpatParser& analisador, QFile& arquivo, const TrechosDoArquivo& trechos,
                     const std::function<void()>& entreBlocos) {
    // A small file is read in blocks of its own size.
    QByteArray bloco(qsizetype(qMin<qint64>(BlocoDoResto, arquivo.size() + 1)), Qt::Uninitialized);
    for (const auto& [inicio, fim] : trechos) {
        if (!arquivo.seek(inicio))
            return false;
        for (qint64 pos = inicio; pos < fim;) {
            const qint64 lidos = arquivo.read(bloco.data(), qMin<qint64>(bloco.size(), fim - pos));
            if (lidos <= 0)
                return false;
            pos += lidos;
            if (!analisador.parse(QByteArrayView(bloco.constData(), lidos), false))
                return false;
            entreBlocos();
        }
    }
    return analisador.parse(QByteArrayView(), true);
}

bool LeListaEmPedacos(const QString& caminho, const LeituraEmPedacos& como,
                      const std::function<bool(QFile&, const TrechosDoArquivo&)>& leResto, ListaEmPedacos& lista) {
    lista = ListaEmPedacos();
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return false;
    InicioDaLista inicio(como.nomesLista);
    if (!achaInicioDaLista(arquivo, como, inicio))
        return false;
    lista.nome = inicio.nome;
    lista.conteudo = inicio.conteudo;
    lista.fim = fimDaLista(arquivo, inicio.nome);
    if (lista.fim < lista.conteudo)
        return false;
    LeituraDaLista d(caminho, como, lista);
    d.marca = marcaDeProduto(arquivo, lista.conteudo, lista.fim);
    if (d.marca.size() < 2)
        return false;
    lista.pedacos.resize(
        size_t(std::clamp<qint64>((lista.fim - lista.conteudo) / qMax<qint64>(como.pedaco, 1), 1, 4096)));
    const int trabalhadores = int(std::clamp<qint64>(como.trabalhadores, 1, qint64(lista.pedacos.size())));
    d.ativos = trabalhadores;
    // However this ends, the workers are stopped and waited for before what they use goes.
    struct Trabalhadores {
        LeituraDaLista& d;
        std::vector<std::thread> lista;
        ~Trabalhadores() {
            d.falhou = true;
            for (std::thread& t : lista)
                t.join();
        }
    } threads{d, {}};
    for (int i = 0; i < trabalhadores; ++i)
        threads.lista.emplace_back([&d] { lePedacos(d); });

    // The rest of the file, with the list left empty, while the workers read the list.
    const bool resto = leResto(arquivo, {{0, lista.conteudo}, {lista.fim, arquivo.size()}});
    if (!resto)
        d.falhou = true;
    {
        std::unique_lock trava(d.mutex);
        if (como.cadencia)
            EsperaComJanelaViva(trava, d.terminou, *como.cadencia, [&d] { return d.ativos == 0; });
        else
            d.terminou.wait(trava, [&d] { return d.ativos == 0; });
    }
    if (!resto || d.parou())
        return false;
    for (size_t k = 0; k < lista.pedacos.size(); ++k) {
        const PedacoDeLista& p = lista.pedacos[k];
        if (!p.lido || (k > 0 && p.inicio != lista.pedacos[k - 1].fim))
            return false;
    }
    return true;
}
