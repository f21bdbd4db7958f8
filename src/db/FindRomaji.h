#pragma once

#include <QStringList>
#include <QStringView>

namespace nupia::db {

// The kana a word typed in Latin letters may stand for, already folded by
// foldForFind: Hepburn and kunrei spellings alike (shi/si, tsu/tu, chi/ti,
// fu/hu, ji/zi), n before a consonant or doubled as ン, a doubled consonant as
// ッ, a long vowel typed ou/oo/uu/aa/ii/ee/ei also as the long-vowel mark, and
// a syllable typed half-way (yamash) as the kana it can begin. Empty when the
// word is not romaji (a letter no syllable takes, a digit, a kana). At most
// MaxForms forms, so a long word with many long vowels stays cheap to find.
QStringList kanaForRomaji(QStringView foldedWord);

inline constexpr int MaxRomajiForms = 32;

} // namespace nupia::db
