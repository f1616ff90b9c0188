/*
 * Makes the plain labels, check box and editor of a form, and implements a box that can be
 * refilled and two widgets that show text. The box empties its layout and lets a callback fill it
 * again. The text widgets find their height by laying the text out at the width in question, then
 * place or paint it with the same inset, font and wrapping, so measuring and drawing have to be
 * changed together. They keep a reference to the theme, which must outlive them.
 */
#include "job_views/JobFormParts.h"

#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsTextEditor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <memory>

namespace bramblet {

JobFormBox::JobFormBox(int spacing, QWidget *parent)
    : QWidget(parent)
    , m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(spacing);
}

void JobFormBox::rebuild(const std::function<void(QVBoxLayout *)> &build)
{
    // takeAt() hands the item over, so it has to be deleted here. The widget inside it is a
    // separate object and is dropped on its own.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() keeps the widget alive until control is back in the event loop. Hiding
            // it now keeps the old row from showing beside the new ones until then.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *layout = item->layout()) {
            // Nested rows: their widgets are children of this box, dropped with the same care.
            while (QLayoutItem *inner = layout->takeAt(0)) {
                if (QWidget *widget = inner->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete inner;
            }
        }
        // For a nested row the item is the layout object itself, emptied by the loop above, so
        // this deletes the layout too.
        delete item;
    }
    build(m_rows);
    // A box left without rows is hidden, so a parent layout reserves no room for it.
    setVisible(m_rows->count() > 0);
}

// The colour is given as a function of the theme instead of a finished QColor. No parent is
// passed, so the caller has to put the label into a layout or own it.
ThemedLabel *jobNoteLabel(Theme &theme, const QString &text, bool tertiary)
{
    auto *label = new ThemedLabel(theme, text, systemFont(12), [tertiary](const Theme &t) {
        return tertiary ? t.textTertiary() : t.textSecondary();
    });
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    return label;
}

ThemedLabel *jobErrorLabel(Theme &theme, const QString &text)
{
    auto *label =
        new ThemedLabel(theme, text, systemFont(12), [](const Theme &t) { return t.fixed(FixedColor::removalRed); });
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    return label;
}

QCheckBox *jobCheckBox(Theme &theme, const QString &title, bool checked)
{
    auto *box = new QCheckBox(title);
    box->setFont(systemFont(12));
    box->setChecked(checked);
    // Changes one role in a copy of the box's own palette, so its other colours stay as they were.
    theme.follow(box, [box, &theme] {
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, theme.text());
        box->setPalette(palette);
    });
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

SettingsTextEditor *jobTextEditor(Theme &theme, const QString &text, int height)
{
    auto *editor = new SettingsTextEditor(theme, text, height);
    editor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    editor->setFixedHeight(height);
    return editor;
}

namespace {

constexpr int codeTextInset = 8;

} // namespace

JobCodeText::JobCodeText(Theme &theme, const QString &text, QWidget *parent)
    : JobCodeText(theme, text, Look{}, parent)
{}

// Sets the editor up as a bare text surface: no frame, margin or scroll bars, because the widget
// is meant to be as tall as its text. Wrapping, margin and font have to be set on the editor's
// document, since heightForWidth() measures a copy of it.
JobCodeText::JobCodeText(Theme &theme, const QString &text, Look look, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_look(look)
    , m_edit(new QTextEdit(this))
{
    m_edit->setReadOnly(true);
    m_edit->setAcceptRichText(false);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
    m_edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_edit->document()->setDocumentMargin(0);
    m_edit->setFont(systemFont(m_look.pointSize, QFont::Normal, true));
    m_edit->document()->setDefaultFont(m_edit->font());
    // The box paints the background; the editor shows it through.
    m_edit->viewport()->setAutoFillBackground(false);
    m_edit->setAutoFillBackground(false);
    m_edit->setPlainText(text);
    const auto colour = [this] {
        QPalette palette = m_edit->palette();
        // Look holds a pointer to one of Theme's colour methods. Calling it here, not once at
        // construction, picks up the new colour after a theme change.
        palette.setColor(QPalette::Text, (m_theme.*m_look.color)());
        palette.setColor(QPalette::Base, Qt::transparent);
        m_edit->setPalette(palette);
        update();
    };
    // The signal reports later changes only, so the first colours are set by hand.
    colour();
    connect(&theme, &Theme::changed, this, colour);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Marks the height as depending on the width, so a parent layout asks heightForWidth() for the
    // width it really gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString JobCodeText::text() const
{
    return m_edit->toPlainText();
}

// Lays out a copy, so trying a width does not disturb the editor's own layout. Boxed at 320, the
// text gets 320 - 16 = 304 pixels; a document 45.2 high gives 46 + 16 = 62.
int JobCodeText::heightForWidth(int width) const
{
    std::unique_ptr<QTextDocument> document(m_edit->document()->clone());
    document->setDefaultTextOption(m_edit->document()->defaultTextOption());
    // Kept at 1 or more because a negative text width means "do not wrap" to QTextDocument: a
    // boxed width of 10 would otherwise give -6.
    document->setTextWidth(qMax(1, width - 2 * inset()));
    return qCeil(document->size().height()) + 2 * inset();
}

// The one source of the padding. Measuring, the minimum size and the editor's geometry all use it,
// so they agree for both looks.
int JobCodeText::inset() const
{
    return m_look.boxed ? codeTextInset : 0;
}

QSize JobCodeText::sizeHint() const
{
    return {320, heightForWidth(320)};
}

// Room for one line and 40 pixels of text: 56 wide when boxed, 40 when not.
QSize JobCodeText::minimumSizeHint() const
{
    return {2 * inset() + 40, QFontMetrics(m_edit->font()).height() + 2 * inset()};
}

void JobCodeText::paintEvent(QPaintEvent *)
{
    if (!m_look.boxed)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedFrame(painter, QRectF(rect()), 6, m_theme.control());
}

// No layout manages the editor, so it is placed here. A boxed widget of 320 by 62 leaves it 304 by
// 46, the size heightForWidth() measured.
void JobCodeText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_edit->setGeometry(rect().adjusted(inset(), inset(), -inset(), -inset()));
}

JobMiddleCutText::JobMiddleCutText(Theme &theme, const QString &text, const QFont &font, int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_text(text)
    , m_maxLines(qMax(1, maxLines))
{
    // Stored as the widget's own font, so measuring and painting both read it through font().
    setFont(font);
    theme.repaintOnChange(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A line takes its share of the text when its width is set, so that has to happen before the next
// createLine(). An invalid line means the text is used up.
int JobMiddleCutText::lineCount(const QString &text, int width) const
{
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Returns the text whole if it fits, otherwise finds the longest cut by halving the range of kept
// characters. It relies on a longer cut never needing fewer lines.
QString JobMiddleCutText::fitted(int width) const
{
    const int inner = width - contentsMargins().left() - contentsMargins().right();
    if (m_text.isEmpty() || lineCount(m_text, inner) <= m_maxLines)
        return m_text;
    // The most characters kept around the cut that still fit.
    qsizetype low = 0;
    qsizetype high = m_text.size();
    const auto cut = [this](qsizetype kept) {
        // The start gets the odd character: "abcdefgh" with 5 kept becomes "abc…gh".
        const qsizetype head = (kept + 1) / 2;
        return m_text.left(head) + QChar(0x2026) + m_text.right(kept - head);
    };
    while (low < high) {
        // Rounds up so the loop ends. With low 4 and high 5 it tries 5; rounding down would try 4
        // again and, if that fits, never move on.
        const qsizetype middle = (low + high + 1) / 2;
        if (lineCount(cut(middle), inner) <= m_maxLines)
            low = middle;
        else
            high = middle - 1;
    }
    return cut(low);
}

QString JobMiddleCutText::shownText() const
{
    return fitted(width());
}

int JobMiddleCutText::heightForWidth(int width) const
{
    const int inner = width - contentsMargins().left() - contentsMargins().right();
    // At least one line, so an empty text still has a height, and never more than the limit.
    const int lines = qMin(m_maxLines, qMax(1, lineCount(fitted(width), inner)));
    return lines * QFontMetrics(font()).lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize JobMiddleCutText::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Two spare pixels beyond the measured width, so the text is not wrapped at its own preferred
    // width.
    const int line = QFontMetrics(font()).horizontalAdvance(m_text) + 2 + margins.left() + margins.right();
    return {line, heightForWidth(line)};
}

QSize JobMiddleCutText::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right() + 40,
            QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom()};
}

void JobMiddleCutText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_theme.textTertiary());
    painter.setFont(font());
    const QRect area = contentsRect();
    QTextLayout layout(fitted(width()), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // The same line pitch as in heightForWidth(); another value here would make the last line miss
    // the reserved height.
    const qreal spacing = QFontMetrics(font()).lineSpacing();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, y));
        y += spacing;
    }
    layout.endLayout();
    layout.draw(&painter, area.topLeft());
}

} // namespace bramblet
