#include "job_views/JobReportGrid.h"

#include "job_views/JobReportEnvironment.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QtMath>

namespace bramblet {

namespace {

constexpr int kGridCellPadding = 6;

int oneLineWidth(const QFont &font, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, qCeil(QFontMetricsF(font).horizontalAdvance(line)));
    return widest;
}

} // namespace

JobReportLinkButton::JobReportLinkButton(Theme &theme, const QString &text, const QString &link, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setText(text);
    setToolTip(link);
    setFont(systemFont(14));
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

QSize JobReportLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {std::min(maximumWidth, qCeil(metrics.horizontalAdvance(text()))), qCeil(metrics.height())};
}

QSize JobReportLinkButton::minimumSizeHint() const
{
    return sizeHint();
}

void JobReportLinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_theme.accent());
    const QFontMetricsF metrics(font());
    const QString shown = metrics.elidedText(text(), Qt::ElideMiddle, width());
    p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
}

JobReportGrid::JobReportGrid(Theme &theme, const QList<JobReportGridColumn> &columns,
                             const QList<QList<JobReportGridCell>> &rows,
                             std::function<bool(const QString &)> opensLink,
                             std::function<void(const QString &)> onOpenLink, QWidget *parent)
    : QScrollArea(parent)
    , m_theme(theme)
    , m_opensLink(std::move(opensLink))
    , m_onOpenLink(std::move(onOpenLink))
    , m_body(new QWidget)
    , m_grid(new QGridLayout(m_body))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(0);
    const int columnCount = std::max<qsizetype>(1, columns.size());

    for (qsizetype i = 0; i < columns.size(); ++i) {
        const JobReportGridColumn &column = columns.at(i);
        auto *header = new ThemedLabel(theme, column.title, systemFont(13, QFont::DemiBold),
                                       [](const Theme &t) { return t.textSecondary(); });
        header->setContentsMargins(0, 0, 0, kGridCellPadding);
        header->setAlignment((column.isRightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        header->setMinimumWidth(oneLineWidth(header->font(), column.title));
        m_grid->addWidget(header, 0, int(i));
    }
    m_grid->addWidget(makeRule(true), 1, 0, 1, columnCount);
    m_rowCount = int(rows.size());
    int gridRow = 2;
    for (const QList<JobReportGridCell> &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            const bool right = i < columns.size() && columns.at(i).isRightAligned;
            m_grid->addWidget(makeCell(row.at(i), right), gridRow, int(i));
        }
        m_grid->addWidget(makeRule(false), gridRow + 1, 0, 1, columnCount);
        gridRow += 2;
    }
    setWidget(m_body);
    // setWidget() turns the body's background on; the grid draws on the page's own background.
    m_body->setAutoFillBackground(false);
}

QWidget *JobReportGrid::makeRule(bool faint)
{
    auto *rule = new ThemeFill(m_theme,
                               faint ? ThemeFill::Color([](const Theme &t) { return t.textFaint(); })
                                     : ThemeFill::Color([](const Theme &t) { return t.hairline(); }),
                               true);
    rule->setFixedHeight(1);
    return rule;
}

QWidget *JobReportGrid::makeCell(const JobReportGridCell &cell, bool rightAligned)
{
    const Qt::Alignment alignment = (rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    if (cell.link && m_opensLink && m_opensLink(*cell.link)) {
        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, kGridCellPadding, 0, kGridCellPadding);
        auto *button = new JobReportLinkButton(m_theme, cell.text, *cell.link);
        const QString link = *cell.link;
        connect(button, &QAbstractButton::clicked, this, [this, link] {
            if (m_onOpenLink)
                m_onOpenLink(link);
        });
        layout->addWidget(button, 0, alignment);
        return holder;
    }
    const std::optional<QColor> color = cell.color;
    auto *label = new ThemedLabel(m_theme, cell.text, reportDigitsFont(14, cell.weight),
                                  [color](const Theme &t) { return color.value_or(t.text()); });
    label->setContentsMargins(0, kGridCellPadding, 0, kGridCellPadding);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const int lineWidth = oneLineWidth(label->font(), cell.text);
    // Only a text longer than a cell wraps; measuring wrapped text for every cell of a long table
    // costs more than all the rest of its layout.
    if (lineWidth > maximumCellWidth) {
        label->setWrapping(true);
        label->setMinimumWidth(maximumCellWidth);
        label->setMaximumWidth(maximumCellWidth);
    } else {
        label->setMinimumWidth(lineWidth);
    }
    label->setAlignment(alignment);
    return label;
}

int JobReportGrid::naturalWidth() const
{
    return m_grid->minimumSize().width();
}

bool JobReportGrid::scrolls() const
{
    return naturalWidth() > width();
}

// The height is fixed, and a fixed height is taken from the size hint: it follows the width the
// grid has, so a scrolling grid makes room for its scroll bar.
QSize JobReportGrid::sizeHint() const
{
    return {naturalWidth(), heightForWidth(isVisible() || testAttribute(Qt::WA_Resized) ? width() : naturalWidth())};
}

QSize JobReportGrid::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

int JobReportGrid::heightForWidth(int width) const
{
    const int bodyWidth = std::max(width, naturalWidth());
    const int bodyHeight =
        m_grid->hasHeightForWidth() ? m_grid->totalHeightForWidth(bodyWidth) : m_grid->totalSizeHint().height();
    const int bar = naturalWidth() > width ? horizontalScrollBar()->sizeHint().height() : 0;
    return bodyHeight + bar;
}

void JobReportGrid::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const int wanted = heightForWidth(event->size().width());
    if (wanted != height())
        updateGeometry();
}

QPushButton *makeReportShowAllButton(Theme &theme, const QString &title, std::function<void()> action, QWidget *parent)
{
    QPushButton *button = SettingsButtonStyle::makeButton(theme, title, false, true, parent);
    setHoverCursor(button);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

} // namespace bramblet
