/*
 * Supplies the text, help and confirmation widgets for reviewing a job's item, painted from one
 * shared Theme reference that must outlive them. The two shortening widgets estimate a text's line
 * count from its characters, not from measured layout, and create a toggle only when the estimate
 * exceeds the allowed lines. JobLongText then changes a height limit on one label, while
 * JobItemDetailText replaces its body with either a clipped rich text label or the full
 * MarkdownText. JobWhyBox collects a reason and a branch choice and reports typing, confirming and
 * cancelling through the callbacks in its options, changing no item itself.
 */
#include "job_views/JobItemReviewKit.h"

#include "job_views/JobItemReviewEnvironment.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/MarkdownText.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

namespace bramblet {

namespace {

// Lines a piece of text between line feeds takes at `perLine` characters a line.
int estimatedLines(const QString &text, int perLine)
{
    // An empty piece still counts as one line, so blank lines and a trailing line feed add to the
    // total. With perLine 100, a piece of 250 characters gives (250 + 99) / 100 = 3 lines. perLine
    // must not be zero.
    int total = 0;
    for (const QStringView piece : QStringView(text).split(u'\n'))
        total += std::max(1, int((piece.size() + perLine - 1) / perLine));
    return total;
}

// "Show more" / "Show less" in the accent, flat, with the pointing hand.
class ShowMoreButton : public QAbstractButton {
public:
    ShowMoreButton(Theme &theme, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setFont(systemFont(13));
        setFocusPolicy(Qt::TabFocus);
        setHoverCursor(this);
        // The button never grows past its size hint, so a change of title has to reach the layout
        // as a change of geometry.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        theme.repaintOnChange(this);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {qCeil(metrics.horizontalAdvance(text())) + 2, qCeil(metrics.height()) + 2};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_theme.accent());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
    }

private:
    Theme &m_theme;
};

QString showMoreTitle(bool showsAll)
{
    return showsAll ? QStringLiteral("Show less") : QStringLiteral("Show more");
}

// A one-line field on the control fill with a 1-pixel border: the accent while focused, the
// hairline otherwise.
class ReasonField : public QLineEdit {
public:
    ReasonField(Theme &theme, QWidget *parent = nullptr)
        : QLineEdit(parent)
        , m_theme(theme)
    {
        // The built-in frame is off because paintEvent draws the border itself, in a colour that
        // depends on focus.
        setFrame(false);
        setFont(systemFont(13));
        setTextMargins(8, 0, 8, 0);
        setFixedHeight(26);
        theme.follow(this, [this] {
            QPalette palette = m_theme.palette();
            palette.setColor(QPalette::Base, m_theme.control());
            palette.setColor(QPalette::Text, m_theme.text());
            palette.setColor(QPalette::PlaceholderText, m_theme.textTertiary());
            setPalette(palette);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in its own block so that it ends before QLineEdit::paintEvent
            // opens another on the same widget; two active painters on one widget are not allowed.
            QPainter p(this);
            p.fillRect(rect(), m_theme.control());
        }
        QLineEdit::paintEvent(event);
        // The border comes after the base class has painted, so the text and the field's
        // background can't cover it.
        QPainter p(this);
        paintRoundedFrame(p, QRectF(rect()), 0, Qt::transparent, hasFocus() ? m_theme.accent() : m_theme.hairline());
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // The border colour depends on focus, so gaining or losing it needs a repaint of the whole
        // field, not just of the cursor.
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        update();
    }

private:
    Theme &m_theme;
};

} // namespace

// ---- JobHelpButton ----

JobHelpButton::JobHelpButton(Theme &theme, const QString &text, const QString &subject, std::optional<QString> tooltip,
                             QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_text(text)
{
    // A given tooltip wins, even an empty one; otherwise it is built from the subject, so "Reject"
    // gives "What Reject does".
    setToolTip(tooltip ? *tooltip : defaultTooltip(subject));
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
    connect(this, &QAbstractButton::clicked, this, &JobHelpButton::togglePopover);
}

QString JobHelpButton::defaultTooltip(const QString &subject)
{
    return QStringLiteral("What ") + subject + QStringLiteral(" does");
}

QSize JobHelpButton::sizeHint() const
{
    // The extra 2 pixels are the 1-pixel inset that paintEvent leaves on each side, so the symbol
    // keeps its full size.
    const int side = SymbolIcon::sideForPointSize(13) + 2;
    return {side, side};
}

void JobHelpButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), QStringLiteral("questionmark.circle"),
                      m_theme.textTertiary());
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
}

void JobHelpButton::togglePopover()
{
    // While a popover is held, the call closes it and opens none, so the button works as a toggle.
    // Each opening builds a new frame, because WA_DeleteOnClose destroys the old one.
    if (m_popover) {
        m_popover->close();
        return;
    }
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("jobHelpPopover"));
    applyPopoverSurface(popover, m_theme);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(14, 14, 14, 14);
    auto *label = new ThemedLabel(m_theme, m_text, systemFont(13), [](const Theme &t) { return t.text(); });
    // The help text is shown literally; without this, QLabel could take text that looks like
    // markup for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    label->setFixedWidth(320);
    layout->addWidget(label);
    // The label's 320 plus the left and right margins of 14 each. Both widths are fixed, so only
    // the height follows the text, and adjustSize settles it before placePopover runs.
    popover->setFixedWidth(320 + 28);
    popover->adjustSize();
    m_popover = popover;
    placePopover(popover, this, Qt::AlignHCenter);
    popover->show();
}

// ---- JobDisclosureLine ----

JobDisclosureLine::JobDisclosureLine(Theme &theme, const QString &title, bool isOpen, std::optional<QString> help,
                                     QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_open(isOpen)
    , m_help(std::move(help))
{
    setText(title);
    setFont(systemFont(13));
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(tooltipFor(m_open, m_help));
    theme.repaintOnChange(this);
}

QString JobDisclosureLine::tooltipFor(bool isOpen, const std::optional<QString> &help)
{
    // A help text replaces "Show" and "Hide" in both states, so the tooltip then no longer tells
    // whether the line is open.
    if (help)
        return *help;
    return isOpen ? QStringLiteral("Hide") : QStringLiteral("Show");
}

void JobDisclosureLine::setOpen(bool open)
{
    // Updates the stored state, the tooltip and the chevron, and emits no signal. The size hint
    // doesn't depend on the state, so a repaint is enough and the layout stays as it is.
    m_open = open;
    setToolTip(tooltipFor(m_open, m_help));
    update();
}

QSize JobDisclosureLine::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The 14 is the space kept for the chevron and must match the left edge of the text in
    // paintEvent, or the title is cut off.
    return {qCeil(14 + metrics.horizontalAdvance(text())) + 2, qCeil(metrics.height()) + 4};
}

void JobDisclosureLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_theme.textSecondary();
    const qreal mid = height() / 2.0;
    QPainterPath chevron;
    // Open points down and closed points right, both centred on the middle height. At a height of
    // 20, mid is 10 and the open chevron runs from (1.5, 8) through (4.5, 11.5) to (7.5, 8).
    if (m_open) {
        chevron.moveTo(1.5, mid - 2);
        chevron.lineTo(4.5, mid + 1.5);
        chevron.lineTo(7.5, mid - 2);
    } else {
        chevron.moveTo(3, mid - 3.5);
        chevron.lineTo(6.5, mid);
        chevron.lineTo(3, mid + 3.5);
    }
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
    p.setFont(font());
    p.setPen(color);
    p.drawText(QRectF(14, 0, width() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
}

// ---- JobLongText ----

JobLongText::JobLongText(Theme &theme, const QString &text, int lines, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_lines(lines)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *label = new ThemedLabel(theme, text, systemFont(13, QFont::Normal, true),
                                  [color](const Theme &t) { return color ? *color : t.textSecondary(); });
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label = label;
    column->addWidget(m_label);
    // The toggle exists only for long text. apply() takes a null m_toggle to mean that the text is
    // short and must not be clipped.
    if (isLong(text, lines)) {
        auto *toggle = new ShowMoreButton(theme);
        m_toggle = toggle;
        column->addWidget(toggle, 0, Qt::AlignLeft);
        connect(toggle, &QAbstractButton::clicked, this, [this] { setShowsAll(!m_showsAll); });
    }
    apply();
}

bool JobLongText::isLong(const QString &text, int lines)
{
    // Text that just fits is not long: with 3 lines allowed, 300 characters in one piece estimate
    // to 3 and get no toggle, while 301 estimate to 4 and do. The widget's real width plays no
    // part.
    return lines < estimatedLines(text, 100);
}

void JobLongText::setShowsAll(bool showsAll)
{
    m_showsAll = showsAll;
    apply();
}

void JobLongText::apply()
{
    if (m_toggle) {
        m_toggle->setText(showMoreTitle(m_showsAll));
        m_toggle->updateGeometry();
    }
    // Collapsing keeps the whole text in the label and only limits its height. A negative line
    // count is treated as zero, since a widget can't have a negative maximum height.
    if (m_toggle && !m_showsAll) {
        const QFontMetrics metrics(m_label->font());
        m_label->setMaximumHeight(metrics.lineSpacing() * std::max(m_lines, 0));
    } else {
        // Lifts the limit again, which is also the path for text without a toggle.
        m_label->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// ---- JobDraftText ----

JobDraftText::JobDraftText(Theme &theme, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    auto *layout = new QVBoxLayout(this);
    // The margin keeps the text clear of the frame that paintEvent draws along the widget's edge.
    layout->setContentsMargins(8, 8, 8, 8);
    auto *label = new ThemedLabel(theme, text, systemFont(15), [](const Theme &t) { return t.text(); });
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label = label;
    layout->addWidget(label);
    theme.repaintOnChange(this);
}

void JobDraftText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), 0, m_theme.control(), m_theme.hairline());
}

// ---- JobItemDetailText ----

AttributedText JobItemDetailText::markdownRuns(const QString &markdown, const MarkdownBlock::LinkTest &opensLink)
{
    AttributedText out;
    bool first = true;
    // The line feed goes before each line but the first, so the result has none at its end.
    const auto addLine = [&](const AttributedText &line) {
        if (!first)
            out.append(QStringLiteral("\n"));
        first = false;
        out.append(line);
    };
    for (const MarkdownBlock &block : MarkdownBlock::parse(markdown, opensLink)) {
        if (block.kind.kind == MarkdownBlock::Kind::Case::table) {
            for (const auto &row : block.kind.rows) {
                // A table row becomes one line with its empty cells left out: "a", "", "c" gives
                // "a · c". firstCell changes only at a cell with text, so an empty leading cell
                // leaves no separator behind. A row with no text at all still adds an empty line.
                AttributedText line;
                bool firstCell = true;
                for (const AttributedText &cell : row) {
                    if (cell.isEmpty())
                        continue;
                    if (!firstCell)
                        line.append(QStringLiteral(" \u00B7 "));
                    firstCell = false;
                    line.append(cell);
                }
                addLine(line);
            }
            continue;
        }
        // A block without text is dropped together with its list marker, so no lone bullet or
        // number appears.
        if (block.text.isEmpty())
            continue;
        AttributedText line;
        if (block.listMarker)
            line.append(*block.listMarker + QLatin1Char(' '));
        line.append(block.text);
        addLine(line);
    }
    return out;
}

bool JobItemDetailText::isLong(const QString &markdown, int lines, const MarkdownBlock::LinkTest &opensLink)
{
    const std::vector<MarkdownBlock> blocks = MarkdownBlock::parse(markdown, opensLink);
    // No blocks means zero lines, so only a negative allowance makes empty text long.
    if (blocks.empty())
        return lines < 0;
    int total = 0;
    for (const MarkdownBlock &block : blocks) {
        // A table counts as long whatever the allowance, because the collapsed form flattens its
        // rows to plain lines and only the expanded form hands the table to MarkdownText.
        if (block.kind.kind == MarkdownBlock::Kind::Case::table)
            return true;
        // Counts the text without its markup, at 80 characters a line. Blocks of 170 and 10
        // characters give 3 + 1 = 4 lines: long when 3 are allowed, not long when 4 are.
        total += estimatedLines(MarkdownBlock::plainText(block.text), 80);
    }
    return lines < total;
}

// An empty link test is replaced by one that refuses every link, so m_opensLink can be called
// without a check. Whether the text is long is decided here once, and rebuild() relies on the
// stored answer.
JobItemDetailText::JobItemDetailText(Theme &theme, const QString &markdown, int lines,
                                     MarkdownBlock::LinkTest opensLink, std::function<void(const QUrl &)> onOpenLink,
                                     std::optional<QColor> color, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_text(markdown)
    , m_lines(lines)
    , m_opensLink(opensLink ? std::move(opensLink) : [](const QUrl &) { return false; })
    , m_onOpenLink(std::move(onOpenLink))
    , m_color(color)
    , m_isLong(isLong(markdown, lines, m_opensLink))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The toggle is made once and outlives each change of body. It has no parent or place yet; the
    // rebuild() below puts it into the column.
    if (m_isLong) {
        auto *toggle = new ShowMoreButton(theme);
        m_toggle = toggle;
        connect(toggle, &QAbstractButton::clicked, this, [this] { setShowsAll(!m_showsAll); });
    }
    rebuild();
}

void JobItemDetailText::setShowsAll(bool showsAll)
{
    // An unchanged state keeps the present body, since rebuilding would lose a text selection in
    // it.
    if (m_showsAll == showsAll)
        return;
    m_showsAll = showsAll;
    rebuild();
}

void JobItemDetailText::setColorRole(std::function<QColor(const Theme &)> role)
{
    // The collapsed label's colour function holds a copy of the role taken when it was built, so a
    // new role needs a new body. A role takes precedence over the colour given to the constructor.
    m_role = std::move(role);
    rebuild();
}

bool JobItemDetailText::activateLink(const QUrl &url)
{
    // The result tells whether the link was accepted, not whether something opened: a link that
    // passes the test returns true even without a handler.
    if (!m_opensLink(url))
        return false;
    if (m_onOpenLink)
        m_onOpenLink(url);
    return true;
}

void JobItemDetailText::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    // m_body is the same widget as m_collapsed or m_markdown, so all three pointers are cleared
    // together and none is left pointing at the discarded body.
    if (m_body) {
        column->removeWidget(m_body);
        discardWidgetLater(m_body);
        m_body = nullptr;
        m_collapsed = nullptr;
        m_markdown = nullptr;
    }
    const std::optional<QColor> color = m_color;
    const std::function<QColor(const Theme &)> role = m_role;
    if (m_isLong && !m_showsAll) {
        const QFont font = systemFont(15);
        auto *label = new ThemedLabel(m_theme, {}, font, [color, role](const Theme &t) {
            return role ? role(t) : color ? *color : t.textSecondary();
        });
        // The same line height goes into the HTML and into the height limit, so the cut falls
        // between lines. For a font 18 pixels high it is 22, and 3 lines give a limit of 3 * 22 +
        // 2 = 68.
        const int lineHeight = QFontMetrics(font).height() + 4;
        label->setTextFormat(Qt::RichText);
        label->setText(MarkdownText::styledHtml(markdownRuns(m_text, m_opensLink), m_theme.accent(), lineHeight));
        label->setWrapping(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // QLabel emits linkActivated only while it doesn't open links itself; with this on, a
        // click would bypass the test in activateLink.
        label->setOpenExternalLinks(false);
        label->setMaximumHeight(lineHeight * std::max(m_lines, 0) + 2);
        connect(label, &QLabel::linkActivated, this, [this](const QString &link) { activateLink(QUrl(link)); });
        m_collapsed = label;
        m_body = label;
    } else {
        m_markdown = new MarkdownText(m_theme, m_text, 15, QFont::Normal, m_color, m_opensLink, m_onOpenLink);
        if (m_role)
            m_markdown->setColorRole(m_role);
        m_body = m_markdown;
    }
    // Index 0 keeps the body above the toggle, which stays in the column when the body is
    // replaced.
    column->insertWidget(0, m_body);
    if (m_toggle) {
        m_toggle->setText(showMoreTitle(m_showsAll));
        m_toggle->updateGeometry();
        // True only on the first rebuild; later ones find the toggle already in place and change
        // just its title.
        if (column->indexOf(m_toggle) < 0)
            column->addWidget(m_toggle, 0, Qt::AlignLeft);
    }
}

// ---- Closing ----

QString jobItemClosingTitle(JobItemClosing closing)
{
    return closing == JobItemClosing::reject ? QStringLiteral("Reject") : QStringLiteral("Dismiss");
}

QString jobItemClosingExplanation(JobItemType type, JobItemClosing closing)
{
    QStringList sentences;
    // Dismissing is tested first, so the worktree and branch wording appears only when a diff is
    // rejected. A question gets its extra sentence for either closing, which makes five entries
    // where other types have four.
    if (closing == JobItemClosing::dismiss)
        sentences << QStringLiteral("Dismiss marks the item dismissed and takes it out of the open items.");
    else if (type == JobItemType::diff)
        sentences << QStringLiteral(
            "Reject marks the change dismissed and takes it out of the open items. Bramblet removes the change's "
            "worktree, and its branch too when Delete branch too is on. Nothing is merged.");
    else
        sentences << QStringLiteral(
            "Reject marks the item dismissed and takes it out of the open items. Bramblet copies and sends nothing.");
    if (type == JobItemType::question)
        sentences << QStringLiteral("Bramblet removes the question's worktree, if the question has one.");
    sentences << QStringLiteral("The item stays listed, as dismissed, in the run that filed it. When a later run files "
                                "the same item again, the item stays dismissed and Bramblet counts the new filings on "
                                "it.");
    sentences << QStringLiteral(
        "A reason you type is kept with the item. Bramblet doesn't send the reason to any agent.");
    sentences << QStringLiteral(
                     "When an action filed the item, Bramblet counts this as a rejection of that action's "
                     "work. After %1 rejections in a row, Bramblet turns off the action's Run automatically.")
                     .arg(3);
    return sentences.join(QLatin1Char(' '));
}

// Each callback in the options may be empty and is checked before its call. The box doesn't close
// itself on confirm or cancel; that is left to whoever set the callbacks.
JobWhyBox::JobWhyBox(Theme &theme, Options options, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_options(std::move(options))
    , m_field(new ReasonField(theme))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_field->setPlaceholderText(QStringLiteral("Why? (optional)"));
    // The starting text is set before textChanged is connected, so onTextChanged reports only
    // later changes and not the value the caller passed in.
    m_field->setText(m_options.text);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_options.onTextChanged)
            m_options.onTextChanged(text);
    });
    // Return in the field does the same as the confirm button.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_options.onConfirm)
            m_options.onConfirm();
    });
    row->addWidget(m_field, 1);
    // An absent value means there is no branch to decide on and no checkbox; a present false shows
    // the checkbox unticked. As with the text, the starting state is set before the signal is
    // connected.
    if (m_options.deletesBranch) {
        m_deleteBranch = new QCheckBox(QStringLiteral("Delete branch too"));
        m_deleteBranch->setFont(systemFont(13));
        m_deleteBranch->setChecked(*m_options.deletesBranch);
        m_deleteBranch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_deleteBranch, &QCheckBox::toggled, this, [this](bool on) {
            if (m_options.onDeletesBranchChanged)
                m_options.onDeletesBranchChanged(on);
        });
        row->addWidget(m_deleteBranch);
    }
    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_options.onCancel)
            m_options.onCancel();
    });
    row->addWidget(m_cancel);
    const QString title = jobItemClosingTitle(m_options.closing);
    m_confirm = SettingsButtonStyle::makeButton(theme, title, true);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_options.onConfirm)
            m_options.onConfirm();
    });
    row->addWidget(m_confirm);
    m_help = new JobHelpButton(theme, jobItemClosingExplanation(m_options.itemType, m_options.closing), title);
    row->addWidget(m_help);
}

void JobWhyBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The field takes the focus whenever the box is shown, so a reason can be typed at once and
    // Escape reaches the event filter.
    m_field->setFocus(Qt::OtherFocusReason);
}

bool JobWhyBox::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested before the cast, because only a key event can be read as a
    // QKeyEvent. Escape counts only while the field has the focus; the checkbox and buttons aren't
    // filtered.
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (m_options.onCancel)
            m_options.onCancel();
        // Escape is consumed even without an onCancel, so it doesn't travel on to a surrounding
        // widget or dialog.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
