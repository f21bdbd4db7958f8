#pragma once

#include <QApplication>

namespace nupia {

// The program's application object. An exception that leaves an event
// handler (memory running out in the middle of a large sort, any failure
// nobody caught) would end the program without a word; here it abandons the
// operation instead: every open transaction is rolled back, the owner is
// told, and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace nupia
