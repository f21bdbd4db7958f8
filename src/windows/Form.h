#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <initializer_list>

class QLabel;
class QLineEdit;
class QPushButton;
class QMenuBar;

namespace nupia {

namespace db {
class DataSource;
}

// Announces every window that unloads, in order.
class FormEvents : public QObject {
    Q_OBJECT
public:
    static FormEvents* instance();
signals:
    void unloaded(const QString& name);
};

// Base of every window of the program. A window exists at most once: show<T>()
// creates and loads it, or only brings the open one to the front. Closing it
// runs its unload steps; closing a window that is not open does nothing.
// Places and sizes are given in twips (1440 to the inch) and converted with
// the screen's logical DPI.
class Form : public QWidget {
    Q_OBJECT
public:
    enum class State { Normal, Unchanged };
    static constexpr Qt::WindowFlags NoMaximize = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    static constexpr Qt::WindowFlags TitleOnly = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

    template <class T>
    static T* show(State state = State::Normal)
    {
        T* form = qobject_cast<T*>(find(nameOf<T>()));
        if (!form) {
            form = new T();
            registerForm(form);
            if (!static_cast<Form*>(form)->runLoad())
                return nullptr; // closed while it loaded
        }
        form->bringUp(state);
        return form;
    }

    template <class T>
    static T* instance()
    {
        return qobject_cast<T*>(find(nameOf<T>()));
    }

    // Unloads the window of that name when it is open.
    static void unload(const QString& name);
    static Form* find(const QString& name);

    // The help key: opens the help at the topic of the active window.
    void pressHelpKey();
    virtual QString helpTopic() const { return objectName(); }
    void openHelp();

    int twipsToX(int twips) const;
    int twipsToY(int twips) const;
    QRect twipsRect(int left, int top, int width, int height) const;

protected:
    explicit Form(const QString& name, QWidget* parent = nullptr);

    virtual void load() {}      // once, before the window is first shown
    virtual void unload() {}    // the window's own steps when it closes, after its
                                // data sources stored their pending edits
    virtual void activated() {} // each time it becomes the active window
    // From load(): the window closes instead of being shown. (close() there
    // is not reliable: a window whose native handle exists but was never
    // shown gets no close event.)
    void abandonLoad() { m_closeDuringLoad = true; }

    // The window's data sources read and write the owner's file with the
    // password of this run.
    static void useCollection(std::initializer_list<db::DataSource*> sources);

    void setClientTwips(int width, int height);
    void placeOnScreenTwips(int left, int top);
    void placeAbove(QWidget* other);
    void setMenuBar(QMenuBar* bar);

    // Controls are placed absolutely, in twips of the client area.
    template <class W>
    W* place(W* widget, const char* name, int left, int top, int width, int height)
    {
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(twipsRect(left, top, width, height));
        return widget;
    }
    QPushButton* button(const char* name, const QString& caption, int left, int top, int width, int height);
    QLabel* label(const char* name, const QString& caption, int left, int top, int width, int height);
    QLineEdit* textBox(const char* name, const QString& accessibleName, int left, int top, int width,
                       int height);

    // 削除 of the windows: asks "データを削除しますか？", deletes the current
    // record and shows the next one, or the last when it was the last. False
    // when the user said No or a step failed; failures show nothing.
    bool deleteAsked(db::DataSource* source);

    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    template <class T>
    static QString nameOf()
    {
        const QString cls = QString::fromLatin1(T::staticMetaObject.className());
        return cls.mid(cls.lastIndexOf(QLatin1Char(':')) + 1);
    }
    static void registerForm(Form* form);
    bool runLoad();
    void bringUp(State state);
    void storePendingEdits();

    int m_clientTop = 0;
    bool m_loading = false;
    bool m_closeDuringLoad = false;
    bool m_unloaded = false;
};

} // namespace nupia
