/*
 * Builds a Qt Charts chart from a ChartSpec, either lines over numbered category positions or
 * vertical or horizontal bars, and paints one into a page rectangle. create returns a new QChart
 * with its axes and series attached. paint lays that chart out in a local scene, 1000 units wide
 * with the target's aspect, and renders it scaled, so the chart is destroyed together with the
 * scene.
 */
#include "ChartFactory.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

namespace zurazado {

namespace {

// Pixel sizes keep text the same size whatever the output's resolution.
QFont chartFont(int px, bool bold = false)
{
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QValueAxis* valueAxis(const QString& title, double min, double max)
{
    auto* a = new QValueAxis;
    a->setTitleText(title);
    a->setTitleFont(chartFont(13));
    a->setLabelsFont(chartFont(12));
    a->setLabelFormat(QStringLiteral("%d"));
    // The range is made at least one unit wide, so flat or empty data still gets an axis.
    a->setRange(min, qMax(max, min + 1));
    a->applyNiceNumbers();
    // applyNiceNumbers may widen the range below min; min is set back so the axis keeps the floor
    // it was given.
    if (a->min() < min)
        a->setMin(min);
    return a;
}

QBarCategoryAxis* categoryAxis(const QStringList& categories)
{
    auto* a = new QBarCategoryAxis;
    a->append(categories);
    a->setLabelsFont(chartFont(12));
    return a;
}

} // namespace

QChart* ChartFactory::create(const ChartSpec& chartSpec)
{
    auto* chart = new QChart;
    chart->setTitle(chartSpec.title);
    chart->setTitleFont(chartFont(18, true));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setFont(chartFont(12));
    // A single series needs no legend.
    chart->legend()->setVisible(chartSpec.series.size() > 1);
    chart->legend()->setAlignment(Qt::AlignBottom);

    if (chartSpec.kind == ChartSpec::Line) {
        double top = chartSpec.yMax;
        int lastX = int(chartSpec.categories.size()) - 1;
        // A yMax below yMin means no fixed top, so the highest point is used. With yMin 0 and yMax
        // -1, points peaking at 42 give a top of 42.
        if (top < chartSpec.yMin) {
            top = chartSpec.yMin;
            for (const auto& s : chartSpec.series)
                for (const QPointF& p : s.points)
                    top = qMax(top, p.y());
        }
        // Each tick carries the category (a year or a month) it stands for.
        auto* x = new QCategoryAxis;
        x->setTitleText(chartSpec.xTitle);
        x->setTitleFont(chartFont(13));
        x->setLabelsFont(chartFont(11));
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // With one category lastX is 0, and the range is widened to 0..1.
        x->setRange(0, qMax(1, lastX));
        // About ten labels at most: 25 categories give step 3, with labels at 0, 3 and so on up to
        // 24.
        const int step = qMax(1, int((chartSpec.categories.size() + 9) / 10));
        for (int i = 0; i <= lastX; i += step)
            x->append(chartSpec.categories[i], i);
        auto* y = valueAxis(chartSpec.yTitle, chartSpec.yMin, top);
        y->setReverse(chartSpec.reverseY);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (const auto& s : chartSpec.series) {
            auto* line = new QLineSeries;
            line->setName(s.name);
            line->append(s.points);
            chart->addSeries(line);
            line->attachAxis(x);
            line->attachAxis(y);
            if (chartSpec.reverseY) { // ranks: show each year's place as a point too
                auto* dots = new QScatterSeries;
                dots->append(s.points);
                dots->setMarkerSize(6);
                dots->setColor(line->color());
                dots->setBorderColor(line->color());
                chart->addSeries(dots);
                dots->attachAxis(x);
                dots->attachAxis(y);
                // The dots share the line's colour and their legend marker is hidden, so the
                // legend shows one entry per series.
                chart->legend()->markers(dots).value(0)->setVisible(false);
            }
        }
        return chart;
    }

    QAbstractBarSeries* bars = chartSpec.kind == ChartSpec::HorizontalBar
        ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries) : new QBarSeries;
    // top is the largest bar value, and the value axis runs to 10% above it so there is room for
    // the labels.
    double top = 0;
    for (const auto& s : chartSpec.series) {
        auto* set = new QBarSet(s.name);
        for (double v : s.values) {
            *set << v;
            top = qMax(top, v);
        }
        bars->append(set);
    }
    bars->setLabelsVisible(true);
    bars->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(bars);
    QStringList categories = chartSpec.categories;
    // A horizontal bar chart draws its first category at the bottom, so categories and each set's
    // values are reversed together. [a, b, c] with [5, 3, 1] becomes [c, b, a] with [1, 3, 5],
    // keeping a at the top.
    if (chartSpec.kind == ChartSpec::HorizontalBar) {
        std::reverse(categories.begin(), categories.end()); // biggest at the top
        for (QBarSet* set : bars->barSets()) {
            QList<double> values;
            for (int i = set->count() - 1; i >= 0; --i)
                values << set->at(i);
            set->remove(0, set->count());
            set->append(values);
        }
    }
    auto* cat = categoryAxis(categories);
    auto* val = valueAxis(chartSpec.yTitle, 0, top * 1.1);
    chart->addAxis(cat, chartSpec.kind == ChartSpec::HorizontalBar ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(val, chartSpec.kind == ChartSpec::HorizontalBar ? Qt::AlignBottom : Qt::AlignLeft);
    bars->attachAxis(cat);
    bars->attachAxis(val);
    return chart;
}

void ChartFactory::paint(QPainter& painter, const ChartSpec& chartSpec, const QRectF& target)
{
    // Laid out at a screen-like size, then scaled into the target, so that
    // fonts and lines keep their proportions on any page.
    const QSizeF size(1000, 1000 * target.height() / target.width());
    QGraphicsScene scene;
    QChart* chart = create(chartSpec);
    // The scene takes ownership of the chart and deletes it when it goes out of scope.
    scene.addItem(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), size));
    scene.setSceneRect(QRectF(QPointF(0, 0), size));
    // save and restore keep render's changes to the painter away from the caller.
    painter.save();
    scene.render(&painter, target, scene.sceneRect(), Qt::KeepAspectRatio);
    painter.restore();
}

} // namespace zurazado
