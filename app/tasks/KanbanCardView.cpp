/*
 * Draws one card of the board by hand and turns mouse input on it into calls on the board's model.
 * Content comes in through setCard, which starts an asynchronous thumbnail load when the
 * screenshot may differ. layoutFor turns content and width into vertical offsets, and the size
 * methods and paintEvent all read that one result, so the height asked for matches what is
 * painted. Code that changes the content must clear m_geometry, then call updateGeometry and
 * update. A left press ends as a click that opens the card or as a drag that the model tracks and
 * drops.
 */
#include "tasks/KanbanCardView.h"

#include "config/ScreenshotStorage.h"
#include "model/KanbanOperations.h"
#include "tasks/KanbanViewModel.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// layoutFor and paintEvent both measure with these values; a distance written into one of them
// alone would shift the painted parts against the computed height.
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
    // QTextLayout breaks the text at word boundaries, or inside a word that is wider than the
    // line, so a long unbroken string still wraps.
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
        // With maxLines 3 and two lines already held, the third takes all the text from its start
        // on, not just what fits, so that elidedText can see there is more and add the ellipsis.
        // simplified turns line breaks into spaces, because the result is drawn as one line.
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

// The day is that of the local time zone: a date due at 23:30 UTC on May 3 reads as May 4 two
// hours east of UTC.
QString dueText(const QDateTime &due)
{
    return QLocale().toString(due.toLocalTime().date(), QStringLiteral("MMM d"));
}

} // namespace

// Offsets are in pixels from the top of the card. A top of -1 means the section is absent, and
// paintEvent skips it; the title has no such mark because it is always laid out, if only as
// "Untitled".
struct KanbanCardView::Geometry {
    int height = 0;
    int labelsTop = -1;
    int titleTop = 0;
    QStringList titleLines;
    int descriptionTop = -1;
    QStringList descriptionLines;
    int thumbnailTop = -1;
    int footerTop = -1;
};

KanbanCardView::KanbanCardView(KanbanViewModel &model, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
{
    theme.repaintOnChange(this);
    // The vertical policy is fixed, so the height follows sizeHint and heightForWidth; this is why
    // changes of content call updateGeometry.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_copy = new ChromeIconButton(theme, QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), std::nullopt, this);
    m_copy->hide();
    connect(m_copy, &QAbstractButton::clicked, this, &KanbanCardView::copyCard);
}

// The flag is shared with thumbnail loads still waiting. They outlive the view and read it before
// they touch the view again.
KanbanCardView::~KanbanCardView()
{
    *m_alive = false;
}

// A description is set off from the title by a blank line; without one the title stands alone,
// with no trailing breaks.
QString KanbanCardView::copiedText(const KanbanCard &card)
{
    return card.description.isEmpty() ? card.title : card.title + QStringLiteral("\n\n") + card.description;
}

void KanbanCardView::copyCard()
{
    QGuiApplication::clipboard()->setText(copiedText(m_card));
    // Each copy ends its own confirmation 1.5 s later; the check shows while any is running.
    ++m_copies;
    followCopied();
    // Copies at 0 s and 1 s raise the count to 2; it falls to 1 at 1.5 s and to 0 at 2.5 s, when
    // the copy icon returns. With this view as its context, the timer does nothing once the view
    // is gone.
    QTimer::singleShot(1500, this, [this] {
        --m_copies;
        followCopied();
    });
}

void KanbanCardView::followCopied()
{
    const bool copied = m_copies > 0;
    m_copy->setIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copy->setTint(copied ? std::optional<QColor>(Theme::colorFromHex(m_theme.isLight() ? u"02684A" : u"10B981"))
                           : std::nullopt);
}

QMenu *KanbanCardView::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The actions capture the id by value, since setCard may put another card into this view while
    // the menu is open.
    const QUuid id = m_card.id;
    const qreal ratio = devicePixelRatioF();
    const auto icon = [this, ratio](const QString &name) {
        return QIcon(SymbolIcon::pixmap(name, 14, m_theme.text(), ratio));
    };
    // The menu may outlive the model when its parent is another widget, so each action checks this
    // pointer before calling.
    QPointer<KanbanViewModel> model(&m_model);
    menu->addAction(icon(QStringLiteral("rectangle.and.pencil.and.ellipsis")), QStringLiteral("Open Card"), menu,
                    [model, id] {
                        if (model) {
                            model->setEditingCardId(id);
                        }
                    });
    menu->addSeparator();
    menu->addAction(icon(QStringLiteral("archivebox")), QStringLiteral("Archive"), menu, [model, id] {
        if (model) {
            model->archiveCard(id);
        }
    });
    QAction *remove = menu->addAction(icon(QStringLiteral("trash")), QStringLiteral("Delete"), menu, [model, id] {
        if (model) {
            model->deleteCard(id);
        }
    });
    remove->setObjectName(QStringLiteral("destructive"));
    const QList<KanbanLabel> &labels = m_model.board().labels;
    if (!labels.isEmpty()) {
        menu->addSeparator();
        QMenu *sub = menu->addMenu(QStringLiteral("Labels"));
        for (const KanbanLabel &label : labels) {
            // The mark shows the label's state when the menu was built; the action toggles, so it
            // needs no state of its own.
            const bool on = m_card.labelIds.contains(label.id);
            const QUuid labelId = label.id;
            sub->addAction(icon(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle")), label.name,
                           menu, [model, labelId, id] {
                               if (model) {
                                   model->toggleCardLabel(labelId, id);
                               }
                           });
        }
    }
    return menu;
}

void KanbanCardView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(this);
    // popup returns at once, so the menu cannot be a local object; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void KanbanCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the button 2 pixels from the top right corner: in a card 200 wide, a button 24 wide
    // sits at x 174.
    m_copy->move(width() - 2 - m_copy->width(), 2);
}

void KanbanCardView::loadThumbnail()
{
    // Counted up even when there is nothing to load, so that a load still running for the earlier
    // card finds its number outdated and drops its image.
    const quint64 load = ++m_thumbnailLoad;
    ScreenshotStorage *storage = m_card.hasScreenshot ? m_model.screenshotStorage() : nullptr;
    if (!storage) {
        // Layout and painting are redone only if an image was actually showing.
        if (m_thumbnail) {
            m_thumbnail.reset();
            m_geometry.clear();
            updateGeometry();
            update();
        }
        return;
    }
    // Only the latest load's result is shown.
    [](QPointer<ScreenshotStorage> storage, QUuid id, std::shared_ptr<bool> alive, quint64 load,
       KanbanCardView *self) -> QCoro::Task<> {
        // The lambda captures nothing and takes what it needs as parameters: those are copied into
        // the coroutine and survive the wait, while the lambda object itself is gone by then.
        const std::optional<QImage> image = co_await storage->loadThumbnail(id);
        // The order matters: self may point to a destroyed view, so its counter may be read only
        // after the flag says that it is alive.
        if (!*alive || self->m_thumbnailLoad != load) {
            co_return;
        }
        self->m_thumbnail = image;
        self->m_geometry.clear();
        self->updateGeometry();
        self->update();
    }(storage, m_card.id, m_alive, load, this);
}

void KanbanCardView::setCard(const KanbanCard &card, const QString &projectName)
{
    if (card == m_card && projectName == m_projectName) {
        return;
    }
    // Must be worked out before m_card is overwritten, while loadThumbnail must run after it,
    // because it reads the id and hasScreenshot from m_card.
    const bool screenshotChanged = card.id != m_card.id || card.hasScreenshot != m_card.hasScreenshot;
    m_card = card;
    if (screenshotChanged) {
        loadThumbnail();
    }
    m_projectName = projectName;
    m_geometry.clear();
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

// Returns shared ownership, so a caller's geometry stays valid even if a later call drops that
// entry from the cache.
std::shared_ptr<const KanbanCardView::Geometry> KanbanCardView::layoutFor(int width) const
{
    // Asked of the model on every call and made part of the cache key, because the labels live on
    // the board and can go away without a setCard here.
    const bool hasLabels = !m_card.labelIds.isEmpty() && !m_model.labelsOfCard(m_card).isEmpty();
    for (const KeptGeometry &kept : std::as_const(m_geometry)) {
        if (kept.width == width && kept.hasLabels == hasLabels) {
            return kept.geometry;
        }
    }
    Geometry g;
    // At least 1, so a width of 20 or less, which the two insets use up, still gives the text a
    // positive line width.
    const int inner = std::max(1, width - 2 * kInset);
    int y = kInset;
    if (hasLabels) {
        g.labelsTop = y;
        y += kChipHeight + kGap;
    }
    const QFontMetrics titleMetrics(cardTitleFont());
    const bool blank = m_card.title.trimmed().isEmpty();
    // A limit of 0 means that the title is never cut; a long one makes the card taller.
    g.titleLines = wrappedLines(blank ? QStringLiteral("Untitled") : m_card.title, cardTitleFont(), inner, 0);
    g.titleTop = y;
    y += static_cast<int>(g.titleLines.size()) * titleMetrics.lineSpacing();
    if (!m_card.description.isEmpty()) {
        y += kGap;
        g.descriptionTop = y;
        g.descriptionLines = wrappedLines(m_card.description, systemFont(12), inner, kDescriptionLines);
        y += static_cast<int>(g.descriptionLines.size()) * QFontMetrics(systemFont(12)).lineSpacing();
    }
    if (m_thumbnail) {
        y += kGap;
        g.thumbnailTop = y;
        y += 80;
    }
    if (!m_projectName.isEmpty() || m_card.dueDate) {
        y += kGap;
        g.footerTop = y;
        y += QFontMetrics(cardSmallFont()).height();
    }
    g.height = y + kInset;
    // A few widths are kept because layouts may ask for the height at several before settling on
    // one; the oldest entry goes first.
    if (m_geometry.size() >= 3) {
        m_geometry.removeFirst();
    }
    m_geometry.append({width, hasLabels, std::make_shared<const Geometry>(std::move(g))});
    return m_geometry.last().geometry;
}

int KanbanCardView::heightForWidth(int width) const
{
    return layoutFor(width)->height;
}

QSize KanbanCardView::sizeHint() const
{
    // A view not yet laid out may be very narrow, and its wrapped title would give an absurd
    // height, so the hint assumes at least 200.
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

    const std::shared_ptr<const Geometry> kept = layoutFor(width());
    const Geometry &g = *kept;
    const int inner = width() - 2 * kInset;
    if (g.labelsTop >= 0) {
        const QList<KanbanLabel> labels = m_model.labelsOfCard(m_card);
        const QFont font = cardSmallFont(QFont::Medium);
        const QFontMetrics metrics(font);
        p.setFont(font);
        qreal x = kInset;
        for (qsizetype i = 0; i < std::min<qsizetype>(kMaxChips, labels.size()); ++i) {
            const qreal w = metrics.horizontalAdvance(labels[i].name) + 12;
            // The chip may not pass the right inset: in a card 200 wide, a chip that starts at 150
            // and wants 60 gets 40, and its text is elided to 28 after 6 pixels of padding on each
            // side.
            const QRectF chip(x, g.labelsTop, std::min<qreal>(w, kInset + inner - x), kChipHeight);
            p.fillRect(chip, withOpacity(Theme::colorFromHex(labels[i].color), 0.28));
            p.setPen(m_theme.text());
            p.drawText(chip.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(labels[i].name, Qt::ElideRight, static_cast<int>(chip.width()) - 12));
            x += w + 4;
        }
        // The labels beyond the limit are only counted: six labels give four chips and "+2".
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
    // The image can be used without a check here: the offset is set only when there is a
    // thumbnail, and each change of the thumbnail clears the kept geometry.
    if (g.thumbnailTop >= 0) {
        // Filled and cut to the area, keeping the aspect ratio.
        const QRectF area(kInset, g.thumbnailTop, inner, 80);
        // For an area of 180 by 80, a square image is scaled to 180 by 180 and centred, so 50
        // pixels are cut off above and below.
        const QSizeF scaled = QSizeF(m_thumbnail->size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        p.save();
        p.setClipRect(area);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    *m_thumbnail);
        // Lifts the clip again; otherwise the footer below the area would not be painted.
        p.restore();
        paintHairline(p, QRectF(area.left(), area.top(), area.width(), 1), line);
        paintHairline(p, QRectF(area.left(), area.bottom() - 1, area.width(), 1), line);
        paintHairline(p, QRectF(area.left(), area.top(), 1, area.height()), line);
        paintHairline(p, QRectF(area.right() - 1, area.top(), 1, area.height()), line);
    }
    if (g.footerTop >= 0) {
        const QFont font = cardSmallFont();
        const QFontMetrics metrics(font);
        p.setFont(font);
        const QRect row(kInset, g.footerTop, inner, metrics.height());
        int dueWidth = 0;
        if (m_card.dueDate) {
            // Compared with the clock at each paint, so the colour turns at the first repaint
            // after the date has passed.
            const bool overdue = kanban::isOverdue(*m_card.dueDate, QDateTime::currentDateTime());
            const QColor color =
                overdue ? Theme::colorFromHex(m_theme.isLight() ? u"B91C1C" : u"F87171") : m_theme.textTertiary();
            const QString text = dueText(*m_card.dueDate);
            const int textWidth = metrics.horizontalAdvance(text);
            // The 14 is the icon's 10 pixels plus a gap of 4 before the text.
            dueWidth = textWidth + 14;
            SymbolIcon::paint(p, QRectF(row.right() - dueWidth, row.top() + (row.height() - 10) / 2.0, 10, 10),
                              QStringLiteral("calendar"), color);
            p.setPen(color);
            p.drawText(QRect(row.right() - textWidth, row.top(), textWidth + 1, row.height()),
                       Qt::AlignVCenter | Qt::AlignRight, text);
        }
        if (!m_projectName.isEmpty()) {
            p.setPen(m_theme.textTertiary());
            // The name gets what the date leaves, less a gap of 6: in a row of 180 with a date 36
            // wide, 180 - 50 - 6 = 124. Clamped at 0 for cards too narrow for both.
            const int room = std::max(0, row.width() - dueWidth - 6);
            p.drawText(QRect(row.left(), row.top(), room, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       metrics.elidedText(m_projectName, Qt::ElideRight, room));
        }
    }
}

void KanbanCardView::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    m_copy->show();
    m_copy->raise();
    update();
    QWidget::enterEvent(event);
}

void KanbanCardView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_copy->hide();
    update();
    QWidget::leaveEvent(event);
}

void KanbanCardView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Kept in scene coordinates, the same ones mouseMoveEvent compares with and hands to the
        // model as the drop position.
        m_pressAt = event->scenePosition().toPoint();
        m_dragging = false;
        // Accepting the press makes this view the receiver of the moves and the release that
        // follow, even outside its bounds.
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
    // The threshold counts only until the drag begins; after that, moving back near the press
    // point still updates the drop target. The distance is the sum of both axes, so 7 across and 3
    // down count as 10.
    if (!m_dragging && (at - *m_pressAt).manhattanLength() < dragThreshold) {
        return;
    }
    if (!m_dragging) {
        m_dragging = true;
        // A drag the model already has under way is left as it is, not started anew with this
        // card.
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
    // Cleared before either outcome, so later moves without a new press are ignored.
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
    // Releasing outside the card cancels the click; inside, it opens the card just as the menu's
    // "Open Card" does.
    if (rect().contains(event->position().toPoint())) {
        m_model.setEditingCardId(m_card.id);
    }
}

} // namespace bramblet
