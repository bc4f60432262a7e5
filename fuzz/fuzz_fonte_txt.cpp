// A typed text source file through the import command, as the user starts it with the text format chosen.

#include "Ambiente.h"

#include "Context.h"
#include "FonteXml.h"
#include "IniFile.h"
#include "uImportacao.h"

#include <QDate>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Context& ctx = Ambiente::prepara();
    static const bool formatoTexto = ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 2);
    static const QString nome = QStringLiteral("KVT_H_25_") + FonteXml::Cnpj + "_" +
                                QString::number(QDate::currentDate().year()) + QStringLiteral("0301.txt");
    if (!formatoTexto || Ambiente::grava(ctx.DirImportacao + "/" + nome, dados, tamanho).isEmpty())
        return 0;
    TJanelaImportacao janela;
    janela.escolheArquivo = [](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    sbImportarFormatoSelecionadoClick(ctx, janela);
    return 0;
}
