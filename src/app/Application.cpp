#include "app/Application.h"

#include "db/ConnectionPool.h"
#include "db/DbError.h"
#include "windows/Messages.h"

#include <new>

namespace nupia {

namespace {

void abandon(const QString& why)
{
    // Whatever was half-way through a save must not be committed later by
    // the next operation that happens to commit.
    db::ConnectionPool::rollBackEverything();
    msg::exclamation(nullptr,
                     msg::lines({QStringLiteral("エラーが発生したため、操作を中止しました。"),
                                 QStringLiteral("保存の途中だった内容は取り消されました。"), why}),
                     msg::Error);
}

} // namespace

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        abandon(QStringLiteral("メモリーが足りません。"));
    } catch (const db::DbError& e) {
        abandon(e.message());
    } catch (const std::exception& e) {
        abandon(QString::fromUtf8(e.what()));
    } catch (...) {
        abandon(QString());
    }
    return false;
}

} // namespace nupia
