#pragma once

#include <QString>

struct Context;

class DataSet;

// Deleting the compressed copy behind a row of the media list.

// Deletes `dirZib` + "/" + NM_ARQUIVO of the current row of `midias` after the question "Confirma exclusão do arquivo
// original?" (caption "Exclusão de arquivo"). A transmitted row (FL_TRANSMITIDO "Sim") is refused with "Exclusão
// permitida apenas para arquivos transmissíveis (linhas cinzas)", a name holding "/", "\" or ".." with a message, and
// the outcome is told: "Exclusão realizada com sucesso!" or "Ocorreu um erro ao tentar excluir o arquivo!". The row
// itself stays in the list (the next rebuild drops it). True only when the file was deleted.
bool Excluiroarquivodeorigemcorrespondente(const Context& ctx, DataSet& midias, const QString& dirZib);
