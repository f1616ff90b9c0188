/*
 * Stacks a title button over a content widget and keeps the button's checked state, the content's
 * visibility and m_open in step. Both ways of opening end in setOpen: a click gets there through
 * the button's toggled signal, and a call from code passes the new state on to the button. The
 * title paints its own chevron and text with colors read from the theme at each paint.
 */
#include "job_views/JobDetailsDisclosure.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace bramblet {

namespace {

// Left edge of the title text, shared by sizeHint and paintEvent. The chevron's points reach x = 9
// at most, which leaves a small gap before the text.
constexpr qreal kChevronSpace = 14;

// The title with a chevron that points right when closed and down when open.
class DisclosureTitle : public QAbstractButton {
public:
    DisclosureTitle(Theme &theme, const QString &title, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setText(title);
        setFont(systemFont(13, QFont::Medium));
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setHoverCursor(this);
        theme.repaintOnChange(this);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {qCeil(kChevronSpace + metrics.horizontalAdvance(text())) + 2, qCeil(metrics.height()) + 4};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_theme.textSecondary();
        const qreal mid = height() / 2.0;
        QPainterPath chevron;
        if (isChecked()) {
            chevron.moveTo(2, mid - 2);
            chevron.lineTo(5.5, mid + 2);
            chevron.lineTo(9, mid - 2);
        } else {
            chevron.moveTo(3.5, mid - 4);
            chevron.lineTo(7.5, mid);
            chevron.lineTo(3.5, mid + 4);
        }
        p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
        p.setFont(font());
        p.setPen(color);
        p.drawText(QRectF(kChevronSpace, 0, width() - kChevronSpace, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
    }

private:
    Theme &m_theme;
};

} // namespace

JobDetailsDisclosure::JobDetailsDisclosure(Theme &theme, const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_button(new DisclosureTitle(theme, title))
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_button, 0, Qt::AlignLeft);
    layout->addWidget(m_content);
    // Matches m_open, which starts false. An explicit hide also keeps the content hidden when the
    // parent is shown.
    m_content->hide();
    connect(m_button, &QAbstractButton::toggled, this, &JobDetailsDisclosure::setOpen);
}

void JobDetailsDisclosure::setOpen(bool open)
{
    if (m_open == open)
        return;
    // Set before setChecked, which emits toggled and so calls setOpen again; that inner call finds
    // m_open already equal and returns.
    m_open = open;
    m_button->setChecked(open);
    m_content->setVisible(open);
}

} // namespace bramblet
