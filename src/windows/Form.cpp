#include "windows/Form.h"

#include "windows/HelpViewer.h"
#include "state/AppState.h"
#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "windows/Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace nupia {

namespace {
QHash<QString, QPointer<Form>>& registry()
{
    static QHash<QString, QPointer<Form>> forms;
    return forms;
}
} // namespace

FormEvents* FormEvents::instance()
{
    static FormEvents events;
    return &events;
}

Form::Form(const QString& name, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(NoMaximize);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &Form::openHelp);
}

Form* Form::find(const QString& name)
{
    return registry().value(name);
}

void Form::registerForm(Form* form)
{
    registry().insert(form->objectName(), form);
}

void Form::unload(const QString& name)
{
    if (Form* form = find(name))
        form->close();
}

// load() may let events run (a lookup list refilling); a close arriving then
// waits until load() is done, so that the window is never deleted under it.
bool Form::runLoad()
{
    m_loading = true;
    load();
    m_loading = false;
    if (m_closeDuringLoad) {
        // close() sends no close event to a window whose native handle exists
        // but was never shown; the window's closing steps must run all the
        // same, or it would stay registered and be shown later unloaded.
        QCloseEvent closing;
        QCoreApplication::sendEvent(this, &closing);
        deleteLater();
        return false;
    }
    return true;
}

void Form::bringUp(State state)
{
    if (state == State::Normal && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::show();
    raise();
    activateWindow();
}

bool Form::deleteAsked(db::DataSource* source)
{
    if (!msg::askDelete(this))
        return false;
    try {
        if (source->editMode() == db::DataSource::EditMode::Add) {
            // A record still being added is only dropped; the record shown
            // before it stays where it was.
            source->deleteCurrent();
            return true;
        }
        source->deleteCurrent();
        source->moveNextOrLast();
    } catch (const db::DbError&) {
        return false;
    }
    return true;
}

void Form::closeEvent(QCloseEvent* event)
{
    if (m_loading) {
        m_closeDuringLoad = true;
        event->ignore();
        return;
    }
    if (!m_unloaded) {
        m_unloaded = true;
        registry().remove(objectName());
        storePendingEdits();
        unload();
        emit FormEvents::instance()->unloaded(objectName());
    }
    event->accept();
}

// Edits still waiting in bound controls (a grid cell still open among them)
// are stored first. A value the file does not take keeps the window from
// closing no longer than it takes to say which field it was; everything else
// typed is stored.
void Form::storePendingEdits()
{
    for (auto* grid : findChildren<db::DBGrid*>())
        grid->commitEditing();
    QStringList failed;
    for (auto* source : findChildren<db::DataSource*>(Qt::FindDirectChildrenOnly)) {
        try {
            failed << source->saveBoundFieldsWhatFits();
        } catch (const db::DbError&) {
        }
    }
    failed.removeDuplicates();
    if (!failed.isEmpty())
        msg::exclamation(this, msg::notStored(failed), msg::Error);
}

bool Form::event(QEvent* event)
{
    // Coming back from one of its own message boxes is no activation of the
    // user's: the window only gets back what it had.
    if (event->type() == QEvent::WindowActivate && !m_unloaded && !msg::takeReturnFromBox(this))
        activated();
    return QWidget::event(event);
}

void Form::openHelp()
{
    HelpViewer::open(ZEBOKAMA::HELP_FILE, helpTopic());
}

void Form::pressHelpKey()
{
    Form* active = qobject_cast<Form*>(QApplication::activeWindow());
    (active ? active : this)->openHelp();
}

int Form::twipsToX(int twips) const
{
    return qRound(twips * logicalDpiX() / 1440.0);
}

int Form::twipsToY(int twips) const
{
    return qRound(twips * logicalDpiY() / 1440.0);
}

QRect Form::twipsRect(int left, int top, int width, int height) const
{
    return QRect(twipsToX(left), twipsToY(top) + m_clientTop, twipsToX(width), twipsToY(height));
}

void Form::useCollection(std::initializer_list<db::DataSource*> sources)
{
    for (db::DataSource* s : sources) {
        s->setConnect(ZEBOKAMA::connectText());
        s->setDatabaseName(ZEBOKAMA::DB_NAME);
    }
}

void Form::setClientTwips(int width, int height)
{
    setFixedSize(twipsToX(width), twipsToY(height) + m_clientTop);
}

void Form::placeOnScreenTwips(int left, int top)
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint();
    move(origin + QPoint(twipsToX(left), twipsToY(top)));
}

void Form::placeAbove(QWidget* other)
{
    if (!other)
        return;
    // A window placed at load has no frame yet; it gets the same frame as the
    // window it goes above.
    const int frameHeight = frameGeometry().height() > height()
        ? frameGeometry().height()
        : height() + other->frameGeometry().height() - other->height();
    move(other->frameGeometry().left(), other->frameGeometry().top() - frameHeight);
}

void Form::setMenuBar(QMenuBar* bar)
{
    bar->adjustSize();
    bar->setGeometry(0, 0, width(), bar->sizeHint().height());
    m_clientTop = bar->sizeHint().height();
}

QPushButton* Form::button(const char* name, const QString& caption, int left, int top, int width, int height)
{
    auto* b = place(new QPushButton(caption, this), name, left, top, width, height);
    b->setAutoDefault(false);
    return b;
}

QLabel* Form::label(const char* name, const QString& caption, int left, int top, int width, int height)
{
    return place(new QLabel(caption, this), name, left, top, width, height);
}

QLineEdit* Form::textBox(const char* name, const QString& accessibleName, int left, int top, int width,
                         int height)
{
    auto* e = place(new QLineEdit(this), name, left, top, width, height);
    e->setAccessibleName(accessibleName);
    return e;
}

} // namespace nupia
