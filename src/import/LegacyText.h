#pragma once

#include <QByteArrayView>
#include <QString>

// The one answer to "which legacy encoding is this text?" for every outside
// text that declares none: collection lists, tags declared Latin-1, CUE
// sheets, file names. Japanese Windows writes Shift_JIS (code page 932),
// Western Windows writes Windows-1252; both fit in the same bytes, so a text
// is taken as Shift_JIS only when it is valid in it and reads as Japanese.
namespace nupia::import::legacy {

// Code page 932 as valid text: every byte read, and no character of the
// vendors' and users' private areas, which real Shift_JIS text never holds
// but the bytes of Western text often decode to.
bool shiftJis(QByteArrayView bytes, QString* out = nullptr);

// Windows-1252 as valid text: none of the five bytes it leaves undefined.
bool windows1252(QByteArrayView bytes, QString* out = nullptr);

// Windows-1252 that never refuses: a byte it leaves undefined is read as
// Latin-1 (a control character), so that nothing of a tag is lost.
QString latin1(QByteArrayView bytes);

// What the bytes of one text (or of a whole file, piece by piece) tell about
// their encoding.
class Evidence {
public:
    // `bytes` ends on a whole character.
    void add(QByteArrayView bytes);
    bool any() const { return m_high > 0; }       // a byte above ASCII
    bool shiftJisValid() const { return m_valid; } // every text added
    // Valid, and Japanese rather than Western: kana, or most of the bytes
    // above ASCII standing in pairs, as a two-byte code's do, where European
    // words have single accented letters.
    bool shiftJisLikely() const { return m_valid && (m_kana || m_paired * 2 > m_high); }

private:
    bool m_valid = true, m_kana = false;
    qint64 m_high = 0, m_paired = 0;
};

enum class Choice { Ascii, ShiftJis, Western };

// Shift_JIS where likely, else Windows-1252 (Latin-1 for tags); `both` tells
// that the other reading is possible too, for the owner to switch.
Choice choose(const Evidence& e, bool* both = nullptr);

} // namespace nupia::import::legacy
