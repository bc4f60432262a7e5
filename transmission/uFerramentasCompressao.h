#pragma once

#include <QString>

struct Context;

// Compression and decompression of single files by hand, for the revenue office's staff. The window asks for the
// file; these commands check it, tell the user the outcome and return whether the work was done. A failure never
// leaves a partial target nor touches an existing one.

// Where the decompression dialog opens: [PARAMETROS] "DirDescomp", default ctx.DirZIB.
QString PastaDescompressao(Context& ctx);

// The target of a decompression by hand: `arquivo` with every occurrence of its extension in the file name (ignoring
// case) replaced by ".xml" (x.zib gives x.xml, a.zib.zib gives a.xml.xml). Empty when that is the file itself (a
// ".xml" file, a file without extension).
QString AlvoDescompressao(const QString& arquivo);

// "Descomprimir": decompresses `arquivo` into AlvoDescompressao(arquivo), replacing it, remembers the target's folder
// in "DirDescomp" and says "Descompressão OK"; a failure says "Erro ao descompactar o arquivo!" with the reason.
bool DescomprimirArquivo(Context& ctx, const QString& arquivo);

// "Compactar um arquivo para .zib": compresses the XML file `arquivo` into ctx.DirZIB under its name with ".zib",
// asking before it replaces an existing file.
bool CompactarXmlParaZib(Context& ctx, const QString& arquivo);

// "Descompactar um arquivo .zib": decompresses the ".zib" file `arquivo` into the ".xml" file beside it, asking
// before it replaces an existing file; other extensions are refused.
bool DescompactarArquivoZib(Context& ctx, const QString& arquivo);
