#pragma once

#include <functional>

class QWidget;

namespace nupia {

// Brings the plays the listener recorded and the file does not hold yet in as
// listening dates: through the import's own run (its matching, the owner's
// links, its rule of tracks a day, the recount and the kept copy) on its
// thread, so every window answers meanwhile. The owner hears one line of
// what was added; plays that found no album wait in the journal for the
// import window's 再生の記録. `ended` runs when the run is over.
void bringInRecordedPlays(QWidget* parent, std::function<void()> ended = {});

} // namespace nupia
