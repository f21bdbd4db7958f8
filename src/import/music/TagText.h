#pragma once

#include "import/music/MusicFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Texts whose fields declare Latin-1 are taken with their bytes: a byte above
// 0x7F becomes U+F780 + (byte - 0x80), a private-use character no tag writer
// puts there, so that the album can later be read as Latin-1 or Shift_JIS.
namespace nupia::import::music::text {

inline constexpr char16_t RawBase = 0xF780;

QString markRaw(const char* bytes, qsizetype size);
bool hasRaw(const QString& marked);

// The text as `encoding` reads it; a text without kept bytes comes back as it is.
QString decode(const QString& marked, TagEncoding encoding);

// The encoding for an album's texts taken as a whole: Shift_JIS only when every
// text is valid Shift_JIS and the result holds kana or the Latin-1 reading is
// implausible (most of its letters above ASCII stand in pairs, as a
// two-byte code's do, where European words have single accented letters).
// `ambiguous` is set when both readings are possible.
TagEncoding choose(const QStringList& marked, bool* ambiguous = nullptr);

// Kana in half-width katakana (ｱｰﾃｨｽﾄﾒｲ as the album window keeps it); other
// characters stay as they are.
QString halfWidthKana(const QString& text);

} // namespace nupia::import::music::text
