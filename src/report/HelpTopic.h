#pragma once

#include <QString>

class QWidget;

namespace zurazado {

// The report program's topic of the help file in the program folder, shown in
// a viewer of its own.
struct HelpTopic {
    static QString topic() { return QStringLiteral("ZURAZADO"); }
    static QString fileName() { return QStringLiteral("NUPIA.HLP"); }
    // Opens (or brings forward) the viewer at the topic; false, with a message,
    // when the help file is missing.
    static bool show(QWidget* parent, const QString& programFolder);
    static QWidget* viewer(); // the open viewer, or nullptr
};

} // namespace zurazado
