#pragma once

#include <QString>

class QTextBrowser;

namespace nupia {

// The program's help viewer: one window showing the help file (HTML with one
// anchored topic per window) at the topic asked for.
class HelpViewer {
public:
    static void open(const QString& file, const QString& topic);
    static void closeFile();
    static QTextBrowser* window(); // the open viewer, or nullptr
    static QString topic();        // topic last opened
};

} // namespace nupia
