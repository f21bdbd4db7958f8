#pragma once

#include "db/Database.h"
#include "windows/Messages.h"

#include <QAbstractButton>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nupia::db {
class DataSource;
}

namespace nupia::test {

// A program folder of its own: an empty collection database (optionally with
// a password) and the application state pointing at it.
class TempProgramFolder {
public:
    explicit TempProgramFolder(const QString& password = {}, bool withDatabase = true);
    ~TempProgramFolder(); // lets go of a start-up's lock on the folder before it goes
    QString path() const { return m_dir.path(); }
    QString dbPath() const;
    QString programPath() const; // the program as if it ran from here
    std::unique_ptr<db::Database> open() const;

    // Straight to the file, for setting up and checking what was stored.
    qint64 exec(const QString& sql, const QVariantList& params = {}) const; // last inserted rowid
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const;
    QList<QVariantList> query(const QString& sql, const QVariantList& params = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_password;
};

// Records every message box and answers it without showing it.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    QList<msg::Call> calls;
    QList<QMessageBox::StandardButton> answers; // taken in order; Yes/Ok when empty
    QStringList texts() const;
};

// The control of that objectName in a window; a missing one ends the test run.
template <class T = QWidget>
T* child(QWidget* window, const char* name)
{
    T* c = window->findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

inline void click(QWidget* window, const char* button)
{
    QTest::mouseClick(child<QAbstractButton>(window, button), Qt::LeftButton);
}

// Makes the window the active one, as a user's click on it does.
inline bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QByteArray fileHash(const QString& path);

// The running process whose program is `program` (its full path), or 0.
qint64 startedFrom(const QString& program);

// Every value of every row a data source holds, in its order.
QList<QVariantList> heldRows(const db::DataSource& source);

// The settings entry "DPAS_FLG" as the test's own settings store holds it
// (null when absent); a null value removes it. Spelled out here rather than
// read from the code under test.
QVariant passwordFlag();
void setPasswordFlag(const QVariant& value);

// Closes every window of the program and lets deferred deletes run.
void closeAllWindows();

// Sets the process's time zone to Japan's (nine hours ahead of UTC, no
// summer time), so that tests of local calendar days give the same days on
// every machine. Returns true, for use in a static initialiser.
bool useTokyoTime();

// Runs a single test class with a QApplication set up like the program's and a
// settings store of its own.
// Tests wait only this long for another program's lock on a file, so that a
// refusal shows at once; a test of the wait itself sets the program's.
constexpr std::chrono::milliseconds ShortBusyTimeout{100};

// Tests take two clicks as a double click only this close together, so that
// an editor opened by clicking a selected cell opens at once.
constexpr std::chrono::milliseconds ShortDoubleClick{40};

// The busy wait for the life of one test.
class BusyTimeout {
public:
    explicit BusyTimeout(std::chrono::milliseconds wait) { db::Database::setBusyTimeout(wait); }
    ~BusyTimeout() { db::Database::setBusyTimeout(ShortBusyTimeout); }
};

int runTests(QObject* testObject, int argc, char** argv);

} // namespace nupia::test

#define NUPIA_TEST_MAIN(TestClass)                                                                     \
    int main(int argc, char** argv)                                                                    \
    {                                                                                                  \
        TestClass tc;                                                                                  \
        return nupia::test::runTests(&tc, argc, argv);                                                 \
    }
