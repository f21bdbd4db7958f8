#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace zurazado {

class PageLayout;

// Shows one page of a laid-out report at a time, painted when shown.
class PagePreview : public QWidget {
    Q_OBJECT
public:
    explicit PagePreview(QWidget* parent = nullptr);
    void setLayoutPages(std::shared_ptr<const PageLayout> layout);
    // The shown layout has grown: the page stays, the count follows.
    void pagesAdded();
    std::shared_ptr<const PageLayout> layoutPages() const { return m_layout; }
    int page() const { return m_page; }
    void setPage(int page);

private:
    class Canvas;
    friend class Canvas;
    void updateControls();
    std::shared_ptr<const PageLayout> m_layout;
    int m_page = 0;
    Canvas* m_canvas;
    QPushButton* m_first;
    QPushButton* m_prev;
    QPushButton* m_next;
    QPushButton* m_last;
    QLabel* m_where;
};

} // namespace zurazado
