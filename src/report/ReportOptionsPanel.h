#pragma once

#include "ReportBuilder.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;

namespace zurazado {

// The choices of the report shown: only those that the report uses are shown.
class ReportOptionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ReportOptionsPanel(QWidget* parent = nullptr);
    void showFor(ReportKind kind);
    void setYears(const QStringList& years);
    ReportOptions options() const;

signals:
    void changed();

private:
    QFormLayout* m_form;
    QComboBox* m_groupBy;
    QComboBox* m_sortBy;
    QCheckBox* m_descending;
    QComboBox* m_scope;
    QLineEdit* m_albumId;
    QLineEdit* m_search;
    QComboBox* m_year;
    QSpinBox* m_count;
    QCheckBox* m_thumbnails;
};

} // namespace zurazado
