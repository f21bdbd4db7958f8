#pragma once

#include "ReportDocument.h"

#include <QRectF>

class QChart;
class QPainter;

namespace zurazado {

struct ChartFactory {
    // A new chart as described; the caller owns it.
    static QChart* create(const ChartSpec& chartSpec);
    // Draws the chart into `target` (painter units), as vectors on a PDF.
    static void paint(QPainter& painter, const ChartSpec& chartSpec, const QRectF& target);
};

} // namespace zurazado
