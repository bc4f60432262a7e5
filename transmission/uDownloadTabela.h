#pragma once

#include <QString>

struct Context;

// Fetching a code table from the revenue office's site into the program folder.

// Downloads `endereco` to `pasta` + `nomeArquivo` (`pasta` ends with "/") when the site answers, with the status line
// "Fazendo download da Tabela Códigos NCM..." and then "Download concluído". An earlier copy stays as it was unless
// the whole file arrived within LimiteTabelaDoSite. False with `mensagem`: "No momento você não está conectado à
// Internet!" when the site does not answer, "Erro ao fazer download da tabela de códigos NCM!\n\nContate o suporte
// indicado na primeira página do manual." followed by a blank line and the download's error (which names the size
// limit when the file passed it) when the download fails, and a refusal for a file name that is empty or holds "/",
// "\" or "..".
bool ExecutaDownload(const Context& ctx, const QString& endereco, const QString& nomeArquivo, const QString& pasta,
                     QString& mensagem);

// The notice that code look-ups need the internet: the message when the site does not answer, "" when it does.
QString PesquisarCodigoSemConexao(const Context& ctx);
