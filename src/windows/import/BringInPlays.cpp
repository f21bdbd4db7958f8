/*
 * Brings the listener's recorded plays into the database file with no window of its own. An import
 * run first previews the journal, and it writes only when that plan found something. One message
 * then reports what happened, and after that the caller's callback runs. The run is deleted later
 * at every finish except the one that starts its write.
 */
#include "windows/import/BringInPlays.h"

#include "import/ImportPlan.h"
#include "import/ImportRun.h"
#include "listen/Journal.h"
#include "state/AppState.h"
#include "windows/Messages.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace nupia {

void bringInRecordedPlays(QWidget* parent, std::function<void()> ended)
{
    const QString journal = listen::journalPath(ZEBOKAMA::APP_DIR);
    // A missing or empty journal holds nothing to bring in, so the callback runs at once and no
    // run is created.
    if (QFileInfo(journal).size() <= 0) {
        if (ended)
            ended();
        return;
    }
    using import::ImportRun;
    const QString kept = ZEBOKAMA::BACKUP_DIR.isEmpty() ? ZEBOKAMA::APP_DIR + QStringLiteral("/Back Up") : ZEBOKAMA::BACKUP_DIR;
    auto* run = new ImportRun(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS, kept, parent);
    // QPointer becomes null if the parent closes before the run ends, so the messages below are
    // never handed a deleted widget.
    QPointer<QWidget> owner(parent);
    QObject::connect(run, &ImportRun::finished, run, [run, owner, ended](ImportRun::State state) {
        if (state == ImportRun::State::Planned) {
            // Example: 5 records read, 5 plays waiting, no listen dates and no refusals gives
            // false, so nothing is written.
            const bool anything = !run->plan()->listenDates.empty() || run->input()->records > run->playsWaiting()
                || run->input()->refused > 0;
            // A write that has started ends through this same handler, which then sees Done or
            // Failed.
            if (anything && run->write())
                return;
        }
        run->deleteLater();
        if (state == ImportRun::State::Done && run->written().dates > 0)
            msg::show(owner, QStringLiteral("再生の記録から視聴日を %1 件追加しました。").arg(run->written().dates), msg::Title,
                      msg::Icon::Information);
        else if (state == ImportRun::State::Failed)
            msg::exclamation(owner, QStringLiteral("再生の記録を取り込めませんでした: %1").arg(run->failure()), msg::Error);
        if (ended)
            ended();
    });
    run->previewPlays(journal, {});
}

} // namespace nupia
