/*
 * One help window is shared by the whole program through function-local statics. open() builds it
 * on first use or reuses it, loads the file as HTML (or a not-found notice), remembers the topic,
 * shows it and scrolls to the topic. Delete-on-close makes the QPointer read null afterwards, so
 * the next open() builds a new window.
 */
#include "windows/HelpViewer.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>

namespace nupia {

namespace {
QPointer<QTextBrowser>& viewer()
{
    static QPointer<QTextBrowser> v;
    return v;
}
QString& lastTopic()
{
    static QString t;
    return t;
}
} // namespace

void HelpViewer::open(const QString& file, const QString& topic)
{
    if (!viewer()) {
        viewer() = new QTextBrowser;
        viewer()->setObjectName(QStringLiteral("HELP_VIEWER"));
        viewer()->setAttribute(Qt::WA_DeleteOnClose);
        viewer()->setWindowTitle(QStringLiteral("ヌーピア ヘルプ"));
        viewer()->resize(560, 480);
    }
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        viewer()->setHtml(QString::fromUtf8(f.readAll()));
    else
        viewer()->setPlainText(QStringLiteral("ヘルプファイル %1 が見つかりません。").arg(file));
    // Stored even when the file failed to open, so topic() always gives the last topic asked for.
    lastTopic() = topic;
    viewer()->show();
    viewer()->scrollToAnchor(topic);
    viewer()->raise();
    viewer()->activateWindow();
}

void HelpViewer::closeFile()
{
    if (viewer())
        viewer()->close();
}

QTextBrowser* HelpViewer::window()
{
    return viewer();
}

QString HelpViewer::topic()
{
    return lastTopic();
}

} // namespace nupia
