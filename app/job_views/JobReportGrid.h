#pragma once

// The grid of texts that numbers and table blocks are drawn as: a header row, a rule, then one row
// per entry with a rule under each. Columns are as wide as their widest cell (text at most 320
// wide, wrapping beyond), with 16 between them. A grid wider than the page keeps its width inside
// a horizontal scroll area exactly as high as the grid. Links the job allows are accent buttons
// whose tooltip is the whole link; other links are plain text.
//
// The texts are painted, not made of a label each: a table keeps 200 rows, and 800 labels took
// ten times the budget of a whole report to build. A text becomes selectable where the pointer
// is: one selectable label moves over the cell under the pointer.
//
// Also here: the quiet "Show All" button that lifts a view's limit, and the link button.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;
class JobReportGridBody;

struct JobReportGridColumn {
    QString title;
    bool isRightAligned;
};

struct JobReportGridCell {
    JobReportGridCell(QString text = {}, std::optional<QColor> color = std::nullopt,
                      QFont::Weight weight = QFont::Normal, std::optional<QString> link = std::nullopt)
        : text(std::move(text))
        , color(std::move(color))
        , weight(weight)
        , link(std::move(link))
    {}

    QString text;
    std::optional<QColor> color; // the theme's text colour when absent
    QFont::Weight weight = QFont::Normal;
    std::optional<QString> link;
    // The colour as the theme gives it, for a colour that differs between light and dark themes;
    // it wins over `color` and follows a change of theme.
    std::function<QColor(const Theme &)> colorRole;
};

// A borderless button, not a settings button: the link text in accent, cut in the middle.
class JobReportLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 320;
    JobReportLinkButton(Theme &theme, const QString &text, const QString &link, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

class JobReportGrid : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int maximumCellWidth = 320;

    JobReportGrid(Theme &theme, const QList<JobReportGridColumn> &columns, const QList<QList<JobReportGridCell>> &rows,
                  std::function<bool(const QString &)> opensLink, std::function<void(const QString &)> onOpenLink,
                  QWidget *parent = nullptr);

    // The width of every column side by side: what the grid needs to show without scrolling.
    int naturalWidth() const;
    bool scrolls() const;
    QWidget *body() const;
    // Rows under the header.
    int rowCount() const;
    // The header's titles, then every cell's text row by row: what the grid shows.
    QStringList texts() const;
    // The colour a text cell is drawn in with the theme as it is now.
    QColor cellColor(int row, int column) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    JobReportGridBody *m_body;
};

// "Show All …", the button that lifts a view's limit: a borderless settings button with the
// pointing hand; a click runs `action`.
class JobReportShowAllButton : public QPushButton {
    Q_OBJECT

public:
    JobReportShowAllButton(Theme &theme, const QString &title, std::function<void()> action, QWidget *parent = nullptr);
};

} // namespace bramblet
