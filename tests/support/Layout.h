#pragma once

// What the owner sees of a window's layout: the captions in reading order,
// and the faults a misplaced control shows (cut off by the window's edge,
// covering another control, a caption too wide for its control).
#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace nupia::test {

// The window's own visible controls.
inline QList<QWidget*> shownControls(QWidget* window)
{
    QList<QWidget*> shown;
    for (QWidget* c : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible() && !c->isWindow())
            shown << c;
    return shown;
}

// The captions of the labels and buttons shown, line by line from the top,
// each line from the left. Controls whose tops are less than half a caption's
// height apart are read as one line.
inline QStringList captionsInReadingOrder(QWidget* window)
{
    struct Caption {
        QRect at;
        QString text;
    };
    QList<Caption> captions;
    for (QWidget* c : shownControls(window)) {
        if (auto* label = qobject_cast<QLabel*>(c))
            captions.append({c->geometry(), label->text()});
        else if (auto* button = qobject_cast<QAbstractButton*>(c))
            captions.append({c->geometry(), button->text()});
    }
    const int line = window->fontMetrics().height() / 2;
    std::sort(captions.begin(), captions.end(), [line](const Caption& a, const Caption& b) {
        if (std::abs(a.at.top() - b.at.top()) >= line)
            return a.at.top() < b.at.top();
        return a.at.left() < b.at.left();
    });
    QStringList texts;
    for (const Caption& c : captions)
        texts << c.text;
    return texts;
}

// Every fault of the layout, one line each; empty when the owner sees every
// control whole, apart and with its whole caption.
inline QStringList layoutFaults(QWidget* window)
{
    QStringList faults;
    const QList<QWidget*> shown = shownControls(window);
    const QRect inside = window->contentsRect();
    for (QWidget* c : shown) {
        if (!inside.contains(c->geometry()))
            faults << c->objectName() + QStringLiteral(" reaches past the window");
        // Neighbours placed in twips may share a pixel's edge; a control laid
        // wholly over others (a grid over the places it replaces) is a layer.
        for (QWidget* other : shown) {
            const QRect a = c->geometry(), b = other->geometry(), both = a.intersected(b);
            if (c < other && both.width() > 2 && both.height() > 2 && !a.contains(b) && !b.contains(a))
                faults << c->objectName() + QStringLiteral(" covers part of ") + other->objectName();
        }
        QString text;
        int room = 0;
        if (auto* label = qobject_cast<QLabel*>(c)) {
            text = label->text();
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
            text = button->text();
            room = button->width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        }
        if (!text.isEmpty() && c->fontMetrics().horizontalAdvance(text) > room)
            faults << c->objectName() + QStringLiteral(" cuts its caption \"") + text + QLatin1Char('"');
    }
    return faults;
}

} // namespace nupia::test
