/*
 * Opens the help file from the program folder in one browser window, reused while it stays open
 * and scrolled to the report program's topic.
 */
#include "HelpTopic.h"

#include "Notice.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace zurazado {

namespace {
// The window is held by a guarded pointer: with delete-on-close, closing it deletes the browser
// and the pointer turns null, so the next show makes a new one.
QPointer<QTextBrowser>& current()
{
    static QPointer<QTextBrowser> v;
    return v;
}
} // namespace

QWidget* HelpTopic::viewer()
{
    return current().data();
}

bool HelpTopic::show(QWidget* parent, const QString& programFolder)
{
    const QString file = QDir(programFolder).filePath(fileName());
    if (!QFileInfo(file).isFile()) {
        notice::error(parent, QStringLiteral("ヘルプファイルが見つかりません。\r\n『")
                                  + QDir::toNativeSeparators(file) + QStringLiteral("』"));
        return false;
    }
    if (!current()) {
        current() = new QTextBrowser;
        current()->setObjectName(QStringLiteral("HelpViewer"));
        current()->setAttribute(Qt::WA_DeleteOnClose);
        current()->setWindowTitle(notice::caption() + QStringLiteral(" ヘルプ"));
        current()->resize(640, 480);
    }
    QUrl url = QUrl::fromLocalFile(file);
    current()->setSource(url, QTextDocument::HtmlResource);
    current()->scrollToAnchor(topic());
    current()->show();
    current()->raise();
    current()->activateWindow();
    return true;
}

} // namespace zurazado
