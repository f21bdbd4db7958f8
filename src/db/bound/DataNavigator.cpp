/*
 * Lays out four arrow buttons around a centred caption and sends every click through one handler
 * that runs a DataSource step. The handler catches a DbError thrown by the step. It reports the
 * error through errorRaised only while the source holds records, so a failing move over an empty
 * source stays silent.
 */
#include "db/bound/DataNavigator.h"

#include "db/DataSource.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace nupia::db {

DataNavigator::DataNavigator(DataSource* source, const QString& caption, QWidget* parent)
    : QWidget(parent), m_source(source)
{
    auto* row = new QHBoxLayout(this);
    // Zero margins and spacing keep the buttons and the caption flush, as one bar.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Each button is added to the layout as it is made, so the order of the calls sets the
    // left-to-right order; the object name lets a button be found by name.
    auto arrow = [this, row](const char* name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setAutoRaise(false);
        row->addWidget(b);
        return b;
    };
    auto* first = arrow("first", QStringLiteral("|◀"));
    auto* previous = arrow("previous", QStringLiteral("◀"));
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignCenter);
    // Stretch 1 gives the caption all the spare width; the buttons keep their own size.
    row->addWidget(label, 1);
    auto* next = arrow("next", QStringLiteral("▶"));
    auto* last = arrow("last", QStringLiteral("▶|"));
    connect(first, &QToolButton::clicked, this, [this] { move(&DataSource::moveFirst); });
    connect(last, &QToolButton::clicked, this, [this] { move(&DataSource::moveLast); });
    connect(previous, &QToolButton::clicked, this, [this] { move(&DataSource::movePreviousOrFirst); });
    connect(next, &QToolButton::clicked, this, [this] { move(&DataSource::moveNextOrLast); });
}

void DataNavigator::move(void (DataSource::*step)())
{
    try {
        (m_source->*step)();
    } catch (const DbError& e) {
        if (m_source->count() > 0)
            emit errorRaised(e.message());
    }
}

} // namespace nupia::db
