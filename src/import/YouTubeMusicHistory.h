#pragma once

#include "import/ImportInput.h"
#include "import/ListenReader.h"

namespace nupia::import {

// Takeout's watch history as JSON, from its first bytes.
bool isYouTubeHistory(QByteArrayView head);
// Takeout's watch history in its HTML form: no history can be read from
// it, and the owner is told to ask Takeout for JSON.
bool isTakeoutHtml(QByteArrayView head, const QString& name);
ImportError takeoutHtmlRefusal();
// The items of YouTube Music only, their titles and artists without the
// words Takeout puts around them; the rest counted as no music.
ListenSink youTubeMusicOnly(const ListenSink& sink, ListenTally& tally);

} // namespace nupia::import
