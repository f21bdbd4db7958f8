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
// After the kept bytes of a field that filled its fixed size (ID3v1's 30
// bytes): the writer may have cut it in the middle of a two-byte character.
inline constexpr char16_t CutMark = 0xF77F;

// `filled`: the bytes filled their field, so a Shift_JIS reading drops a
// last character cut in half.
QString markRaw(const char* bytes, qsizetype size, bool filled = false);
bool hasRaw(const QString& marked);

// The text as `encoding` reads it; a text without kept bytes comes back as it is.
QString decode(const QString& marked, TagEncoding encoding);

// The encoding for an album's texts taken as a whole, as the one legacy
// decoder (import/LegacyText.h) decides it for every outside text.
// `ambiguous` is set when both readings are possible.
TagEncoding choose(const QStringList& marked, bool* ambiguous = nullptr);

// Kana in half-width katakana (ｱｰﾃｨｽﾄﾒｲ as the album window keeps it), and in
// such a text full-width spaces, letters and digits in half width; other
// characters stay as they are.
QString halfWidthKana(const QString& text);

} // namespace nupia::import::music::text
