#pragma once

#include <QWidget>

namespace nupia::db {

class DataSource;

// A visible record navigator: first, previous, next and last arrows around a
// caption. Like the classic data control it never rests before the first or
// after the last record.
class DataNavigator : public QWidget {
    Q_OBJECT
public:
    DataNavigator(DataSource* source, const QString& caption, QWidget* parent = nullptr);

signals:
    void errorRaised(const QString& message);

private:
    void move(void (DataSource::*step)());
    DataSource* m_source;
};

} // namespace nupia::db
