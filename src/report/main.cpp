// The report program: started by the main program's "印刷" with the password
// of the run on a pipe, or by hand beside the collection file.
#include "Notice.h"
#include "PasswordDialog.h"
#include "ReportFile.h"
#include "ReportWindow.h"
#include "StartupFlow.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

void setUp(QApplication& app)
{
    // Japanese becomes the default locale, so QLocale formatting of numbers and dates follows it
    // throughout.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // The translator is owned by the application and installed only if it loads, so Qt's own
    // dialogs and buttons read in Japanese when the translations are present.
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt);
    // One font and size for every widget of the program.
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSize(9);
    QApplication::setFont(font);
    QApplication::setApplicationName(QStringLiteral("ZURAZADO"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zurazado.svg")));
    QApplication::setApplicationDisplayName(zurazado::notice::caption());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setUp(app);
    // Read first: it blocks until the pipe's writer closes its end, and gives nullopt when started
    // by hand.
    const std::optional<QString> handedOver = zurazado::handedOverPassword(QCoreApplication::arguments());

    const QString folder = QCoreApplication::applicationDirPath();
    const QString path = zurazado::collectionPath(folder);
    const zurazado::StartupFlow flow{[] { return zurazado::PasswordDialog::ask(); },
                                     [](const QString& text) { zurazado::notice::error(nullptr, text); }};
    const auto password = flow.passwordFor(path, handedOver);
    // A refusal or unreadable file has already been told by the flow; leaving the password prompt
    // also ends here with 1.
    if (!password)
        return 1;
    // The window lives on the stack until the event loop ends after it closes.
    zurazado::ReportWindow window(zurazado::ReportFile(path, *password), folder);
    window.show();
    return app.exec();
}
