#include "tasks/KanbanCardView.h"

#include "model/KanbanOperations.h"
#include "tasks/KanbanViewModel.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace bramblet {

namespace {

constexpr int kInset = 10;
constexpr int kGap = 8;
constexpr int kChipHeight = 18;
constexpr int kMaxChips = 4;
constexpr int kDescriptionLines = 3;

QFont cardTitleFont()
{
    return systemFont(13, QFont::Medium);
}

QFont cardSmallFont(QFont::Weight weight = QFont::Normal)
{
    return systemFont(11, weight);
}

// The lines of `text` wrapped to `width`, at most `maxLines` (0: all), the last one elided.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QString dueText(const QDateTime &due)
{
    return QLocale().toString(due.toLocalTime().date(), QStringLiteral("MMM d"));
}

} // namespace

struct KanbanCardView::Geometry {
    int height = 0;
    int labelsTop = -1;
    int titleTop = 0;
    QStringList titleLines;
    int descriptionTop = -1;
    QStringList descriptionLines;
    int footerTop = -1;
};

KanbanCardView::KanbanCardView(KanbanViewModel &model, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
{
    theme.repaintOnChange(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void KanbanCardView::setCard(const KanbanCard &card, const QString &projectName)
{
    if (card == m_card && projectName == m_projectName) {
        return;
    }
    m_card = card;
    m_projectName = projectName;
    updateGeometry();
    update();
}

void KanbanCardView::setFaded(bool faded)
{
    if (faded != m_faded) {
        m_faded = faded;
        update();
    }
}

KanbanCardView::Geometry KanbanCardView::layoutFor(int width) const
{
    Geometry g;
    const int inner = std::max(1, width - 2 * kInset);
    int y = kInset;
    if (!m_model.labelsOfCard(m_card).isEmpty()) {
        g.labelsTop = y;
        y += kChipHeight + kGap;
    }
    const QFontMetrics titleMetrics(cardTitleFont());
    const bool blank = m_card.title.trimmed().isEmpty();
    g.titleLines = wrappedLines(blank ? QStringLiteral("Untitled") : m_card.title, cardTitleFont(), inner, 0);
    g.titleTop = y;
    y += static_cast<int>(g.titleLines.size()) * titleMetrics.lineSpacing();
    if (!m_card.description.isEmpty()) {
        y += kGap;
        g.descriptionTop = y;
        g.descriptionLines = wrappedLines(m_card.description, systemFont(12), inner, kDescriptionLines);
        y += static_cast<int>(g.descriptionLines.size()) * QFontMetrics(systemFont(12)).lineSpacing();
    }
    if (!m_projectName.isEmpty() || m_card.dueDate) {
        y += kGap;
        g.footerTop = y;
        y += QFontMetrics(cardSmallFont()).height();
    }
    g.height = y + kInset;
    return g;
}

int KanbanCardView::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

QSize KanbanCardView::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return QSize(width, heightForWidth(width));
}

void KanbanCardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_faded) {
        p.setOpacity(0.3);
    }
    const QRectF bounds = rect();
    p.fillRect(bounds, m_hovered ? m_theme.hover() : m_theme.control());
    const QColor line = m_theme.hairline();
    paintHairline(p, QRectF(0, 0, width(), 1), line);
    paintHairline(p, QRectF(0, height() - 1, width(), 1), line);
    paintHairline(p, QRectF(0, 0, 1, height()), line);
    paintHairline(p, QRectF(width() - 1, 0, 1, height()), line);

    const Geometry g = layoutFor(width());
    const int inner = width() - 2 * kInset;
    if (g.labelsTop >= 0) {
        const QList<KanbanLabel> labels = m_model.labelsOfCard(m_card);
        const QFont font = cardSmallFont(QFont::Medium);
        const QFontMetrics metrics(font);
        p.setFont(font);
        qreal x = kInset;
        for (qsizetype i = 0; i < std::min<qsizetype>(kMaxChips, labels.size()); ++i) {
            const qreal w = metrics.horizontalAdvance(labels[i].name) + 12;
            const QRectF chip(x, g.labelsTop, std::min<qreal>(w, kInset + inner - x), kChipHeight);
            p.fillRect(chip, withOpacity(Theme::colorFromHex(labels[i].color), 0.28));
            p.setPen(m_theme.text());
            p.drawText(chip.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(labels[i].name, Qt::ElideRight, static_cast<int>(chip.width()) - 12));
            x += w + 4;
        }
        if (labels.size() > kMaxChips) {
            p.setPen(m_theme.textTertiary());
            p.drawText(QRectF(x, g.labelsTop, inner, kChipHeight), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("+") + QString::number(labels.size() - kMaxChips));
        }
    }
    {
        const QFont font = cardTitleFont();
        const QFontMetrics metrics(font);
        p.setFont(font);
        p.setPen(m_card.title.trimmed().isEmpty() ? m_theme.textTertiary() : m_theme.textStrong());
        int y = g.titleTop;
        for (const QString &text : g.titleLines) {
            p.drawText(QRect(kInset, y, inner, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += metrics.lineSpacing();
        }
    }
    if (g.descriptionTop >= 0) {
        const QFont font = systemFont(12);
        const QFontMetrics metrics(font);
        p.setFont(font);
        p.setPen(m_theme.textTertiary());
        int y = g.descriptionTop;
        for (const QString &text : g.descriptionLines) {
            p.drawText(QRect(kInset, y, inner, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += metrics.lineSpacing();
        }
    }
    if (g.footerTop >= 0) {
        const QFont font = cardSmallFont();
        const QFontMetrics metrics(font);
        p.setFont(font);
        const QRect row(kInset, g.footerTop, inner, metrics.height());
        int dueWidth = 0;
        if (m_card.dueDate) {
            const bool overdue = kanban::isOverdue(*m_card.dueDate, QDateTime::currentDateTime());
            const QColor color =
                overdue ? Theme::colorFromHex(m_theme.isLight() ? u"B91C1C" : u"F87171") : m_theme.textTertiary();
            const QString text = dueText(*m_card.dueDate);
            const int textWidth = metrics.horizontalAdvance(text);
            dueWidth = textWidth + 14;
            SymbolIcon::paint(p, QRectF(row.right() - dueWidth, row.top() + (row.height() - 10) / 2.0, 10, 10),
                              QStringLiteral("calendar"), color);
            p.setPen(color);
            p.drawText(QRect(row.right() - textWidth, row.top(), textWidth + 1, row.height()),
                       Qt::AlignVCenter | Qt::AlignRight, text);
        }
        if (!m_projectName.isEmpty()) {
            p.setPen(m_theme.textTertiary());
            const int room = std::max(0, row.width() - dueWidth - 6);
            p.drawText(QRect(row.left(), row.top(), room, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(m_projectName, Qt::ElideRight, room));
        }
    }
}

void KanbanCardView::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void KanbanCardView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void KanbanCardView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->scenePosition().toPoint();
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void KanbanCardView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt) {
        return;
    }
    const QPoint at = event->scenePosition().toPoint();
    if (!m_dragging && (at - *m_pressAt).manhattanLength() < dragThreshold) {
        return;
    }
    if (!m_dragging) {
        m_dragging = true;
        if (!m_model.draggingCardId()) {
            m_model.beginDrag(m_card.id, size());
        }
    }
    m_model.updateDropTarget(event->scenePosition());
}

void KanbanCardView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        // The release may rebuild the column that holds this view: the drop runs after it.
        QPointer<KanbanViewModel> model(&m_model);
        QMetaObject::invokeMethod(
            &m_model,
            [model] {
                if (model) {
                    model->performDrop();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    if (rect().contains(event->position().toPoint())) {
        m_model.setEditingCardId(m_card.id);
    }
}

} // namespace bramblet
