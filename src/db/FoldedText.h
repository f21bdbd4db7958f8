#pragma once

#include <QString>
#include <QStringView>

namespace nupia::db {

// The one folding of what the owner types into a find box and of the fields
// it is looked for in, so that text is found as a person reads it:
// - width: full-width Latin letters, digits and signs as ASCII, the
//   ideographic space as a blank, half-width katakana as full-width with
//   their voiced and semi-voiced marks composed (ｶﾞ = ガ; a separate
//   combining mark after a kana, as file names from some systems carry it,
//   is composed too);
// - hiragana as katakana;
// - case folded by Unicode, accents dropped from Latin letters (é = e);
// - the long-vowel marks (ー ｰ), hyphens, dashes, the minus sign and the wave
//   dashes (〜 ～ ~) as one sign, since owners and their sources write a
//   long vowel with any of them;
// - small kana as their large ones (ャ = ヤ, ッ = ツ): readings are often
//   written without small kana, and the fold only ever adds hits, never loses
//   one a person would expect;
// - control characters as blanks, so that a typed word never reaches across
//   two fields.
// The import's matching keys are a different policy (they decide joins, where
// a false join costs the owner data); this one only decides what is shown.
QString foldForFind(QStringView text);
// The same into out, which holds at least text.size() units; returns the
// units written (never more than text.size()).
qsizetype foldForFindInto(QStringView text, char16_t* out);

// The sign every long vowel, dash and wave dash folds to.
inline constexpr char16_t FoldedLongVowel = u'ー';

} // namespace nupia::db
