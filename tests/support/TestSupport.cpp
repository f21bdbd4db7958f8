/*
 * Ties the program's global settings to a temporary program folder and gives tests direct access
 * to its database. Each exec, scalar and query call opens a connection of its own and drops it on
 * return. MessageRecorder answers the program's message boxes while it lives and stops answering
 * when destroyed. runTests builds the QApplication, shortens the busy and double-click times, and
 * sends user-scope settings to a temporary folder before it runs the test object.
 */
#include "support/TestSupport.h"

#include "app/AppSetup.h"
#include "app/ZEBOKAMA.h"
#include "db/DataSource.h"
#include "db/Schema.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStyleHints>
#include <ctime>

namespace nupia::test {

TempProgramFolder::TempProgramFolder(const QString& password, bool withDatabase) : m_password(password)
{
    // Without a database no file is created, so the folder holds no database file.
    if (withDatabase)
        db::Database::createEmpty(dbPath(), password, db::Schema::create);
    // Global state is reset first, and only then are this folder's paths set into it.
    ZEBOKAMA::resetState();
    ZEBOKAMA::APP_DIR = path();
    ZEBOKAMA::DB_NAME = dbPath();
    ZEBOKAMA::HELP_FILE = QDir(path()).filePath(QStringLiteral("NUPIA.HLP"));
    ZEBOKAMA::DB_PAS = password;
}

TempProgramFolder::~TempProgramFolder()
{
    ZEBOKAMA::endRun();
}

QString TempProgramFolder::dbPath() const
{
    return QDir(path()).filePath(QStringLiteral("NUDATA.mdb"));
}

QString TempProgramFolder::programPath() const
{
    return QDir(path()).filePath(QStringLiteral("nupia"));
}

std::unique_ptr<db::Database> TempProgramFolder::open() const
{
    return std::make_unique<db::Database>(dbPath(), m_password);
}

qint64 TempProgramFolder::exec(const QString& sql, const QVariantList& params) const
{
    // lastInsertId is read from the same connection that ran the statement.
    auto db = open();
    db->exec(sql, params);
    return db->lastInsertId();
}

QVariant TempProgramFolder::scalar(const QString& sql, const QVariantList& params) const
{
    return open()->scalar(sql, params);
}

QList<QVariantList> TempProgramFolder::query(const QString& sql, const QVariantList& params) const
{
    auto db = open();
    db::Statement st(db->handle(), sql);
    st.bindAll(params);
    QList<QVariantList> rows;
    // Every column of each stepped row is copied; a query with no rows gives an empty list.
    while (st.step()) {
        QVariantList row;
        for (int c = 0; c < st.columnCount(); ++c)
            row << st.value(c);
        rows << row;
    }
    return rows;
}

QList<QVariantList> heldRows(const db::DataSource& source)
{
    QList<QVariantList> rows;
    for (int r = 0; r < source.count(); ++r) {
        QVariantList row;
        for (int c = 0; c < source.fieldCount(); ++c)
            row << source.value(r, c);
        rows << row;
    }
    return rows;
}

MessageRecorder::MessageRecorder()
{
    // Every call is recorded. Queued answers are used first in, first out; after that a box
    // offering Yes gets Yes and any other box gets Ok, so Yes|No with no queued answer gives Yes.
    msg::setHandler([this](const msg::Call& call) {
        calls.append(call);
        if (!answers.isEmpty())
            return answers.takeFirst();
        return (call.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
}

MessageRecorder::~MessageRecorder()
{
    // The handler holds this recorder's pointer, so it is cleared when the recorder goes.
    msg::setHandler({});
}

QStringList MessageRecorder::texts() const
{
    QStringList t;
    for (const auto& c : calls)
        t << c.text;
    return t;
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty hash rather than a failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

namespace {
QSettings programSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ZEREZARO_RI"));
}
const QString FlagKey = QStringLiteral("Startup/DPAS_FLG");
} // namespace

QVariant passwordFlag()
{
    return programSettings().value(FlagKey);
}

void setPasswordFlag(const QVariant& value)
{
    QSettings s = programSettings();
    // A null value removes the key rather than storing null; sync writes the change at once.
    if (value.isNull())
        s.remove(FlagKey);
    else
        s.setValue(FlagKey, value);
    s.sync();
}

void closeAllWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    // Windows closed with deleteLater are deleted here, before the function returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

int runTests(QObject* testObject, int argc, char** argv)
{
    QApplication app(argc, argv);
    setupApplication(app);
    // Closing a test's last window must not end the whole run.
    QApplication::setQuitOnLastWindowClosed(false);
    db::Database::setBusyTimeout(ShortBusyTimeout);
    // A click on a cell that is already selected opens its editor only once
    // the double-click time has passed; QTest spaces its clicks so that none
    // of them is taken for a double click whatever this is set to.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(int(ShortDoubleClick.count()));
    // The temporary folder lives until qExec returns, and native and INI user settings both go
    // there for the whole run.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    return QTest::qExec(testObject, argc, argv);
}

bool useTokyoTime()
{
    qputenv("TZ", "Asia/Tokyo");
    // tzset makes the C library's time functions read the new TZ.
    tzset();
    return true;
}

qint64 startedFrom(const QString& program)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // Entries of /proc that are not numbers fail the conversion and are skipped; 0 is returned
        // when no process runs that program.
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program)
            return pid;
    }
    return 0;
}

} // namespace nupia::test
