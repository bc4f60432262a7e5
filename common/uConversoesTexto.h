#pragma once

#include <QString>

// Two clean-ups of texts that came from other programs: a description freed of the characters that break a line,
// and UTF-8 bytes that were read as one character each turned back into the characters they encode.

// The text without any tab, pilcrow ("¶"), carriage return or line feed.
QString RetornaLimpaDescricaoNCM(const QString& texto);

// `texto` holds bytes, one per character (U+0000 to U+00FF); its two- and three-byte UTF-8 sequences become the
// characters they encode and every other character is kept as it is. A sequence with a missing or malformed
// continuation byte, or one that encodes a surrogate, ends the conversion: `convertido` then holds what came before
// it, and the result is false with `erro` naming the position (1-based) of that sequence.
bool Converte_UTF8_Ansi(const QString& texto, QString& convertido, QString* erro = nullptr);
