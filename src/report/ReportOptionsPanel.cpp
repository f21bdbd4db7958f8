/*
 * Builds the form of report choices, shows only the rows that a given report kind uses, and reads
 * the current choices back as ReportOptions. The constructor creates every widget as a child and
 * adds them to the form in a fixed order, and showFor's row numbers depend on that order. Any edit
 * is forwarded as changed(). setYears refills the year list and keeps a first entry that stands
 * for every year.
 */
#include "ReportOptionsPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QSpinBox>

namespace zurazado {

namespace {
// Gives the widget an object name so it can be found by that name, and returns it so the call fits
// in the member initializer list.
template <class T>
T* named(T* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

ReportOptionsPanel::ReportOptionsPanel(QWidget* parent)
    : QWidget(parent), m_form(new QFormLayout(this)), m_groupBy(named(new QComboBox(this), "GroupBy")),
      m_sortBy(named(new QComboBox(this), "SortBy")), m_descending(named(new QCheckBox(QStringLiteral("降順"), this), "Descending")),
      m_scope(named(new QComboBox(this), "Scope")), m_albumId(named(new QLineEdit(this), "AlbumId")),
      m_search(named(new QLineEdit(this), "Search")), m_year(named(new QComboBox(this), "Year")),
      m_count(named(new QSpinBox(this), "Count")),
      m_thumbnails(named(new QCheckBox(QStringLiteral("縮小画像を印刷"), this), "Thumbnails"))
{
    m_groupBy->addItems(ReportBuilder::groupNames());
    m_sortBy->addItems(ReportBuilder::sortFields());
    m_scope->addItems({QStringLiteral("1枚（アルバムID）"), QStringLiteral("検索したアルバム"), QStringLiteral("全アルバム")});
    // Allows only whole numbers from 0 to the largest int.
    m_albumId->setValidator(new QIntValidator(0, 2147483647, m_albumId));
    m_albumId->setPlaceholderText(QStringLiteral("アルバムID"));
    m_search->setPlaceholderText(QStringLiteral("タイトルかアーティスト名の一部"));
    m_count->setRange(1, 1000);
    m_count->setValue(10);
    // Until real years arrive, the list holds only the all-years entry.
    setYears({});
    // The order of these addRow calls sets the row numbers that showFor hides and shows, so
    // inserting or moving a row here shifts those numbers.
    m_form->addRow(QStringLiteral("分類"), m_groupBy);
    m_form->addRow(QStringLiteral("並べ替え"), m_sortBy);
    m_form->addRow(QString(), m_descending);
    m_form->addRow(QStringLiteral("対象"), m_scope);
    m_form->addRow(QStringLiteral("アルバムID"), m_albumId);
    m_form->addRow(QStringLiteral("検索"), m_search);
    m_form->addRow(QStringLiteral("年"), m_year);
    m_form->addRow(QStringLiteral("件数"), m_count);
    m_form->addRow(QString(), m_thumbnails); // off: the list as it always was

    // Every kind of edit (a combo choice, a tick, typed text or a spin value) ends in the same
    // changed() signal.
    for (QComboBox* c : {m_groupBy, m_sortBy, m_scope, m_year})
        connect(c, &QComboBox::currentIndexChanged, this, &ReportOptionsPanel::changed);
    connect(m_descending, &QCheckBox::toggled, this, &ReportOptionsPanel::changed);
    connect(m_thumbnails, &QCheckBox::toggled, this, &ReportOptionsPanel::changed);
    connect(m_albumId, &QLineEdit::textChanged, this, &ReportOptionsPanel::changed);
    connect(m_search, &QLineEdit::textChanged, this, &ReportOptionsPanel::changed);
    connect(m_count, &QSpinBox::valueChanged, this, &ReportOptionsPanel::changed);
}

void ReportOptionsPanel::setYears(const QStringList& years)
{
    m_year->clear();
    // Each entry's data is the bare year, for example "2020" behind the label "2020年", and
    // options() passes that data on.
    m_year->addItem(QStringLiteral("全ての年"), QString());
    for (const QString& y : years)
        m_year->addItem(y + QStringLiteral("年"), y);
}

void ReportOptionsPanel::showFor(ReportKind kind)
{
    // Rows: group, sort, descending, scope, album, search, year, count, thumbnails.
    QList<int> rows;
    switch (kind) {
    case ReportKind::CollectionList: rows = {0, 1, 2, 8}; break;
    case ReportKind::CoverSheet: rows = {1, 2, 5}; break;
    case ReportKind::AlbumDetail: rows = {3, 4, 5}; break;
    case ReportKind::ListeningLog:
    case ReportKind::YearRanking:
    case ReportKind::ListeningCharts: rows = {6}; break;
    case ReportKind::RankTrend: rows = {4, 7}; break;
    case ReportKind::CostAndUnheard: rows = {7}; break;
    }
    // Hidden rows stay in the form, so options() still reads their widgets' values.
    for (int r = 0; r < m_form->rowCount(); ++r)
        m_form->setRowVisible(r, rows.contains(r));
    // For RankTrend the spin box lowers a value above 10 down to 10.
    m_count->setMaximum(kind == ReportKind::RankTrend ? 10 : 1000);
    m_search->setPlaceholderText(kind == ReportKind::CoverSheet ? QStringLiteral("空欄：全アルバム")
                                                                : QStringLiteral("タイトルかアーティスト名の一部"));
    m_albumId->setPlaceholderText(kind == ReportKind::RankTrend ? QStringLiteral("空欄：総合上位のアルバム")
                                                                : QStringLiteral("アルバムID"));
}

ReportOptions ReportOptionsPanel::options() const
{
    ReportOptions o;
    // Combo indexes are cast straight to the enums, so the order of the items must match the order
    // of the enum values.
    o.groupBy = ReportOptions::Group(m_groupBy->currentIndex());
    o.sortBy = m_sortBy->currentIndex();
    o.descending = m_descending->isChecked();
    o.scope = ReportOptions::Scope(m_scope->currentIndex());
    // Empty text converts to 0.
    o.albumId = m_albumId->text().toLongLong();
    o.search = m_search->text();
    o.year = m_year->currentData().toString();
    o.count = m_count->value();
    o.thumbnails = m_thumbnails->isChecked();
    return o;
}

} // namespace zurazado
