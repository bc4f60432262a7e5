#pragma once

// Clean XML source files for the shipped catalog's layout P2 (segment 25), and a program folder with one declarant
// ready to import them. Header-only so that the import tests and bench/bench_importacao.cpp share it.

#include "Context.h"
#include "DataSet.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uLeiautes.h"
#include "uSistema.h"

#include <QDate>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace FonteXml {

inline const QString Cnpj = QStringLiteral("11222333000181");
inline const QString Iest = QStringLiteral("1234567890123");
inline const QString Nome = QStringLiteral("Automóveis Bravelo Ltda");
inline const QString Segmento = QStringLiteral("25 - Veículos automotores novos");
#ifdef KVT_SOURCE_DIR
// The layout catalog the stand-in site ships.
inline const QString Catalogo =
    QStringLiteral(KVT_SOURCE_DIR "/standins/site/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml");
#endif

// The child elements of one clean motor-vehicle product numbered `n`, in catalog order.
inline QString produto(int n) {
    const QString ano = QString::number(QDate::currentDate().year());
    return QStringLiteral("<produto><va_ac>VA</va_ac><cProd>P%1</cProd><xProd>Sedã modelo %1 1.6 flex</xProd>"
                          "<pot>120</pot><cilin>1600</cilin><tpComb>07</tpComb><anoMod>%2</anoMod><anoFab>%2</anoFab>"
                          "<NCM>8703.23.10</NCM><CEST>01.043.00</CEST><cEAN></cEAN><cEANTrib></cEANTrib>"
                          "<uCOM>UN</uCOM><uTrib>UN</uTrib><vUnTrib>%3,50</vUnTrib><cUF>QZ</cUF>"
                          "<INIC_TAB>2026-03-01</INIC_TAB><INIC_TAB_ANTERIOR></INIC_TAB_ANTERIOR></produto>\r\n")
        .arg(n, 6, 10, QLatin1Char('0'))
        .arg(ano)
        .arg(50000 + n);
}

inline QString cabeca(const QString& cnpj = Cnpj, const QString& iest = Iest, const QString& nome = Nome) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<enviRUDK versao=\"1.00\">\r\n"
                          "<dadosDeclarante><CNPJ>%1</CNPJ><IEST>%2</IEST><xNome>%3</xNome></dadosDeclarante>\r\n"
                          "<listaProdutos>\r\n")
        .arg(cnpj, iest, nome);
}

inline QString cauda() {
    return QStringLiteral("</listaProdutos>\r\n</enviRUDK>\r\n");
}

// A whole source of `produtos` clean products (or of the given product texts) as Windows-1252 bytes.
inline QByteArray gera(int produtos) {
    QString t = cabeca();
    for (int i = 1; i <= produtos; ++i)
        t += produto(i);
    t += cauda();
    return toWindows1252(t);
}
inline QByteArray gera(const QStringList& produtos, const QString& cabecalho = cabeca()) {
    return toWindows1252(cabecalho + produtos.join(QString()) + cauda());
}

// The largest clean source that stays below `limite` bytes.
inline QByteArray geraAte(qint64 limite) {
    // Products are taken while the whole stays below the limit: each costs its own conversion only.
    const QByteArray fim = toWindows1252(cauda());
    QByteArray bytes = toWindows1252(cabeca());
    for (int n = 1;; ++n) {
        const QByteArray p = toWindows1252(produto(n));
        if (bytes.size() + p.size() + fim.size() >= limite)
            break;
        bytes += p;
    }
    return bytes + fim;
}

inline bool grava(const QString& caminho, const QByteArray& bytes) {
    QSaveFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// A program folder below `pasta` with the data module, the shipped catalog loaded into `ctx` and one declarant of
// segment 25 selected. The caller keeps the returned module alive for the test.
inline std::unique_ptr<Tdm> preparaAmbiente(Context& ctx, const QString& pasta, const QString& catalogo) {
    auto modulo = std::make_unique<Tdm>(ctx, pasta);
    CriaDiretorios(ctx);
    LimpaLeiautes(ctx);
    QFile c(catalogo);
    if (!c.open(QIODevice::ReadOnly) || !CarregaCatalogoDeTexto(ctx, c.readAll()))
        return modulo;
    DataSet& t = ctx.dm->cdsDeclarantes;
    ctx.ConsiderarProcedimentoDados = false;
    t.append();
    t.setValue(QStringLiteral("ID"), 1);
    t.setValue(QStringLiteral("CNPJ"), Cnpj);
    t.setValue(QStringLiteral("IEST"), Iest);
    t.setValue(QStringLiteral("XNOME"), Nome);
    t.setValue(QStringLiteral("DS_SEGMENTO"), Segmento);
    t.setValue(QStringLiteral("CD_SEGMENTO"), QStringLiteral("25"));
    t.setValue(QStringLiteral("CD_SEGMENTO_APLICADO"), QStringLiteral("P2"));
    t.post();
    GeraListaDeclarantes(ctx);
    ctx.ListBoxDeclarantes.ItemIndex = 0;
    LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes);
    CarregaLeiautes(ctx, false, ctx.SegmentoSelecionado.CdCodigoAplicado);
    return modulo;
}

// The name of a source of the prepared declarant for this year's 1 March, with the extension `extensao` (".xml").
inline QString nomeFonte(const QString& extensao, const QString& sufixo = {}) {
    return QStringLiteral("KVT_H_25_") + Cnpj + "_" + QString::number(QDate::currentDate().year()) + "0301" + sufixo +
           extensao;
}

// Reads the import report `arquivo` into `texto`; leaves `texto` as it was when the file cannot be read.
inline void leRelatorio(const QString& arquivo, QString& texto) {
    QFile f(arquivo);
    if (f.open(QIODevice::ReadOnly))
        texto = fromWindows1252(f.readAll());
}

// The lines an import run gave in its report `relatorio`, between the header block and the closing rule.
inline QStringList corpoRelatorio(const QString& relatorio) {
    QStringList linhas = relatorio.split(QStringLiteral("\r\n"));
    const qsizetype inicio = linhas.indexOf(QStringLiteral("Inconsistências e outras informações auxiliares:"));
    const qsizetype fim = linhas.lastIndexOf(QString(250, '-'));
    if (inicio < 0 || fim < inicio)
        return {};
    return linhas.mid(inicio + 2, fim - inicio - 2);
}

// Every row of `dados` in its order, each as its fields' texts followed by "|".
inline QStringList linhasDaTabela(DataSet& dados) {
    QStringList linhas;
    for (dados.first(); !dados.eof(); dados.next()) {
        QString linha;
        for (int i = 0; i < dados.fieldCount(); ++i)
            linha += dados.text(dados.field(i).name) + "|";
        linhas << linha;
    }
    return linhas;
}

} // namespace FonteXml
