/*
 * Builds and runs a small list of agents that is torn down and rebuilt whenever something it shows
 * changes: the typed filter, an install starting, or an install finishing. Each rebuild asks for
 * the state of every agent that passes the filter and gives it either a clickable launch row or a
 * greyed block with its status and, where possible, an install button. The highlight is an index
 * into the list of the last rebuild, so it is carried over by agent and then looked up again.
 * Clicks and Return meet in one pick step, which chooses the callback. Install outcomes are kept
 * in the popover itself, so a new popover starts without earlier failures.
 */
#include "agent_panes/AgentPickerPopover.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"
#include "agents/HarnessRegistry.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "ui/ElidedName.h"
#include "ui/HoverButton.h"
#include "ui/HoverCursor.h"
#include "ui/ImageOrSymbol.h"
#include "ui/KitPainting.h"
#include "ui/PopoverSurface.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Shared by the launch rows, the faint icons and the indent of the status line, so that these keep
// lining up when it changes.
constexpr int kIconSide = 20;

// The agent's icon, fitted in a 20-pixel square: its image, or its symbol at 14 points in `color`.
void paintAgentIcon(QPainter &painter, const QRectF &square, const AgentType &type, const HarnessRegistry &registry,
                    const QColor &color)
{
    const AgentTypeInfo::AgentIcon icon =
        AgentTypeInfo::icon(type, HarnessIconStore::shared(), &SymbolIcon::isKnown, registry);
    const bool image = icon.kind == AgentTypeInfo::AgentIcon::Kind::image;
    // A kind that is neither image nor symbol falls back to the "terminal" symbol, and a null
    // image is passed for everything but an image.
    paintImageOrSymbol(painter, square, image ? icon.image : QImage(), icon.isTemplate,
                       icon.kind == AgentTypeInfo::AgentIcon::Kind::symbol ? icon.name : QStringLiteral("terminal"),
                       color, SymbolIcon::sideForPointSize(14));
}

QColor harnessTint(const AgentType &type, const HarnessRegistry &registry, const Theme &theme)
{
    // An unregistered agent, or one whose harness has no colour or an empty one, takes the
    // tertiary text colour, so the hex parser is not handed an empty string from here.
    const auto definition = registry.definition(type.id());
    if (!definition || !definition->color || definition->color->isEmpty())
        return theme.textTertiary();
    return Theme::colorFromHex(*definition->color);
}

// One agent that can start: icon, name, hover fill; the whole padded area clicks.
class AgentPickerLaunchRow : public HoverButton {
public:
    AgentPickerLaunchRow(Theme &theme, const HarnessRegistry &registry, AgentType type, QWidget *parent)
        : HoverButton(parent)
        , m_theme(theme)
        , m_registry(registry)
        , m_type(std::move(type))
        , m_name(AgentTypeInfo::displayName(m_type, registry))
    {
        setObjectName(QStringLiteral("agentPicker.launch.") + m_type.id());
        setHoverCursor(this);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(m_name);
        setFont(systemFont(13));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        theme.repaintOnChange(this);
    }

    void setHighlighted(bool on)
    {
        // moveHighlight calls this on every launch row at each step; the check limits repainting
        // to the row that loses the highlight and the one that gains it.
        if (m_highlighted != on) {
            m_highlighted = on;
            update();
        }
    }

    // The 12 is the column's 6-pixel margin on both sides, so a row is 220 - 12 = 208 wide and 7 +
    // 20 + 7 = 34 high.
    QSize sizeHint() const override { return {AgentPickerPopover::popoverWidth - 12, 7 + kIconSide + 7}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Mouse hover and keyboard highlight are separate states with the same fill, so two rows
        // can look lit at once.
        if (isHovered() || m_highlighted || isDown()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 6, 6);
            p.fillPath(path, m_theme.hover());
        }
        const QRectF icon(10, (height() - kIconSide) / 2.0, kIconSide, kIconSide);
        paintAgentIcon(p, icon, m_type, m_registry, harnessTint(m_type, m_registry, m_theme));
        p.setFont(font());
        p.setPen(m_theme.text());
        // The icon spans 10 to 30, so the name starts at 40. In a 208-pixel row its width is 208 -
        // 30 - 20 = 158, which ends it at 198 and leaves 10 pixels on the right.
        const QRectF text(icon.right() + 10, 0, width() - icon.right() - 20, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   elidedName(fontMetrics(), m_name, Qt::ElideRight, int(text.width())));
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
    }

private:
    Theme &m_theme;
    const HarnessRegistry &m_registry;
    // Must stay declared before m_name: members are initialised in this order, and m_name is
    // worked out from m_type because the constructor argument has been moved from by then.
    AgentType m_type;
    QString m_name;
    bool m_highlighted = false;
};

// The faint icon of an agent that cannot start.
class AgentPickerIcon : public QWidget {
public:
    AgentPickerIcon(Theme &theme, const HarnessRegistry &registry, AgentType type, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_registry(registry)
        , m_type(std::move(type))
    {
        setFixedSize(kIconSide, kIconSide);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintAgentIcon(p, QRectF(rect()), m_type, m_registry, m_theme.textFaint());
    }

private:
    Theme &m_theme;
    const HarnessRegistry &m_registry;
    AgentType m_type;
};

// "Install" and "Retry": accent text that acts like a button.
class AgentPickerTextButton : public HoverButton {
public:
    AgentPickerTextButton(Theme &theme, const QString &label, QWidget *parent)
        : HoverButton(parent)
        , m_theme(theme)
    {
        setText(label);
        // Tests and styles can find the button by its lower-cased label, such as
        // "agentPicker.retry"; a label with a space needs a name set by the caller.
        setObjectName(QStringLiteral("agentPicker.") + label.toLower());
        setFont(systemFont(12, QFont::Medium));
        setHoverCursor(this);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        theme.repaintOnChange(this);
    }

    // Two pixels are left free on each side of the text. With the fixed size policy this is the
    // button's real size, so it follows the label.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font());
        QColor colour = m_theme.accent();
        if (isDown())
            colour.setAlphaF(0.7);
        p.setPen(colour);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
    }

private:
    Theme &m_theme;
};

// A small spinning arc while an install runs; it turns only while shown.
class AgentPickerSpinner : public QWidget {
public:
    AgentPickerSpinner(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setFixedSize(12, 12);
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees at 80 ms each make one turn in 960 ms; the modulo keeps
            // the angle below 360.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_theme.textTertiary(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // turns the arc clockwise. The 270-degree span leaves a quarter open, and the 1.5 inset
        // keeps half of the 1.6 pen (0.8) inside the widget.
        p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
    }

private:
    Theme &m_theme;
    QTimer m_timer;
    int m_angle = 0;
};

ThemedLabel *statusLabel(Theme &theme, const QString &text, ThemedLabel::ColorRole role, QWidget *parent)
{
    auto *label = new ThemedLabel(theme, text, systemFont(12), std::move(role), parent);
    // Keeps the label at its text's size, so the stretch at the end of the status line takes the
    // spare width instead.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

} // namespace

// A null registry means the shared one. The popover and its rows hold the state, theme and
// registry by reference, so all three must outlive it.
AgentPickerPopover::AgentPickerPopover(AppState &state, Theme &theme, QUuid projectId, Callbacks callbacks,
                                       const HarnessRegistry *registry, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_projectId(projectId)
    , m_callbacks(std::move(callbacks))
    , m_registry(registry ? *registry : HarnessRegistry::shared())
{
    setObjectName(QStringLiteral("agentPicker"));
    setFixedWidth(popoverWidth);
    setFocusPolicy(Qt::StrongFocus);
    applyPopoverSurface(this, theme);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(6, 6, 6, 6);
    m_column->setSpacing(2);
    // The install command is shared and the handler does not ask who started the install, so one
    // begun from another picker updates this one too. Having the popover as context ends the
    // connection when it is destroyed.
    connect(&AgentInstallCommand::shared(), &AgentInstallCommand::finished, this,
            [this](const AgentType &type, const AgentInstallCommand::Result &result) {
                m_installResults.insert(type.id(), result.ok);
                // An empty message clears what an earlier attempt left. A stored message is shown
                // only while the row is in the failed state.
                if (result.message.isEmpty())
                    m_installErrors.remove(type.id());
                else
                    m_installErrors.insert(type.id(), result.message);
                rebuild();
            });
    rebuild();
}

bool AgentPickerPopover::needsMCPSetup() const
{
    // Either enabling MCP or dismissing its banner settles the question; the set-up step comes up
    // only while neither has happened.
    const auto &mcp = settingsStoreOf(m_state).settings().mcp;
    return !mcp.enabled && !mcp.bannerDismissed;
}

void AgentPickerPopover::pick(const AgentType &type)
{
    // The plain shell skips the MCP check. For the other agents the return holds even when no
    // set-up callback was given, so a pick never launches past a pending set-up.
    if (type.id() != QLatin1String("shell") && needsMCPSetup()) {
        if (m_callbacks.onNeedsMCPSetup)
            m_callbacks.onNeedsMCPSetup(type);
        return;
    }
    if (m_callbacks.onLaunch)
        m_callbacks.onLaunch(type);
}

void AgentPickerPopover::install(const AgentType &type)
{
    const auto definition = m_registry.definition(type.id());
    if (!definition || !definition->install)
        return;
    // The last attempt's outcome is dropped first, or a retry could go on showing the old failure
    // and its message.
    m_installResults.remove(type.id());
    m_installErrors.remove(type.id());
    // The program must be there afterwards, not only the command's exit status.
    AgentInstallCommand::shared().start(type, *definition->install,
                                        definition->binary.isEmpty() ? std::nullopt
                                                                     : std::optional<QString>(definition->binary));
    // Comes after the start call, so that rowState can find the command running and the block
    // shows the spinner.
    rebuild();
}

AgentPickerPopover::RowState AgentPickerPopover::rowState(const AgentType &type) const
{
    // A running install stays "installing" even once its program is on disk: an installer puts the
    // program in place before it has finished setting it up.
    if (AgentInstallCommand::shared().isRunning(type))
        return RowState::installing;
    // The program being found outweighs a recorded failure, and a successful install counts even
    // if the lookup does not find the program.
    if (AgentTypeInfo::isInstalled(type, m_registry) || m_installResults.value(type.id(), false))
        return RowState::available;
    // The contains check tells a failed attempt from one never made, since both would read as
    // false by default.
    if (m_installResults.contains(type.id()) && !m_installResults.value(type.id()))
        return RowState::failed;
    const auto definition = m_registry.definition(type.id());
    if (definition && definition->install)
        return RowState::notInstalled;
    return RowState::notAvailable;
}

std::optional<QString> AgentPickerPopover::installError(const AgentType &type) const
{
    if (!m_installErrors.contains(type.id()))
        return std::nullopt;
    return m_installErrors.value(type.id());
}

void AgentPickerPopover::setFilter(const QString &text)
{
    // Beyond saving work, this leaves the highlight alone when the text has not changed.
    if (m_filter == text)
        return;
    m_filter = text;
    // Clearing the highlight makes rebuild choose the first match that can start, rather than
    // follow the old agent to its new place.
    m_highlight = -1;
    rebuild();
}

std::optional<AgentType> AgentPickerPopover::highlighted() const
{
    // -1 stands for no highlight. A type returned here may still be one that cannot start, so
    // callers check its rowState before launching.
    if (m_highlight < 0 || m_highlight >= m_listed.size())
        return std::nullopt;
    return m_listed.at(m_highlight);
}

QWidget *AgentPickerPopover::makeLaunchRow(const AgentType &type)
{
    auto *row = new AgentPickerLaunchRow(m_theme, m_registry, type, this);
    // The handler keeps its own copy of the type, because the parameter is a reference and the
    // click comes long after this call.
    connect(row, &QAbstractButton::clicked, this, [this, type] { pick(type); });
    return row;
}

// Lays out up to three lines: icon and name, status with its buttons, and the installer's message
// after a failure. The block belongs to the popover until rebuild discards it.
QWidget *AgentPickerPopover::makeUnavailableBlock(const AgentType &type, RowState state)
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("agentPicker.unavailable.") + type.id());
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(10, 7, 10, 7);
    column->setSpacing(4);

    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    first->addWidget(new AgentPickerIcon(m_theme, m_registry, type, block));
    auto *name = new ThemedLabel(
        m_theme, AgentTypeInfo::displayName(type, m_registry), systemFont(13),
        [](const Theme &t) { return t.textTertiary(); }, block);
    first->addWidget(name, 1);
    column->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    second->addSpacing(kIconSide);
    const auto tertiary = [](const Theme &t) { return t.textTertiary(); };
    const auto faint = [](const Theme &t) { return t.textFaint(); };
    switch (state) {
    case RowState::installing:
        second->addWidget(new AgentPickerSpinner(m_theme, block), 0, Qt::AlignVCenter);
        second->addWidget(statusLabel(m_theme, QStringLiteral("Installing\u2026"), tertiary, block));
        break;
    case RowState::failed:
    // Both states offer the same action and differ in wording and colour; only a failure can carry
    // a message to copy.
    case RowState::notInstalled: {
        const bool failed = state == RowState::failed;
        second->addWidget(failed ? statusLabel(
                                       m_theme, QStringLiteral("Failed"),
                                       [](const Theme &t) { return t.fixed(FixedColor::errorRed); }, block)
                                 : statusLabel(m_theme, QStringLiteral("Not installed"), tertiary, block));
        second->addWidget(statusLabel(m_theme, QStringLiteral("\u00b7"), faint, block));
        auto *button =
            new AgentPickerTextButton(m_theme, failed ? QStringLiteral("Retry") : QStringLiteral("Install"), block);
        // install rebuilds the list while this click is still being handled. The button and the
        // handler's copy of the type survive that because rebuild defers deletion.
        connect(button, &QAbstractButton::clicked, this, [this, type] { install(type); });
        second->addWidget(button);
        if (const auto message = failed ? installError(type) : std::nullopt) {
            // The reason goes whole to the clipboard, for a search or a bug report.
            second->addWidget(statusLabel(m_theme, QStringLiteral("\u00b7"), faint, block));
            auto *copy = new AgentPickerTextButton(m_theme, QStringLiteral("Copy Error"), block);
            // Replaces the name derived from the label, which would contain a space.
            copy->setObjectName(QStringLiteral("agentPicker.copyError"));
            copy->setToolTip(QStringLiteral("Copy the installer's error lines"));
            // The text is captured by value, so copying does not depend on the stored errors.
            // "Copied" lasts until the next rebuild makes a new button.
            connect(copy, &QAbstractButton::clicked, copy, [copy, text = *message] {
                QGuiApplication::clipboard()->setText(text);
                copy->setText(QStringLiteral("Copied"));
                copy->updateGeometry();
            });
            second->addWidget(copy);
        }
        break;
    }
    // Reached for an agent with no install command; rebuild sends available agents to
    // makeLaunchRow instead.
    default:
        second->addWidget(statusLabel(m_theme, QStringLiteral("Not available"), tertiary, block));
        break;
    }
    second->addStretch(1);
    column->addLayout(second);

    if (state == RowState::failed) {
        if (const auto message = installError(type)) {
            auto *error = new ThemedLabel(m_theme, *message, systemFont(12), tertiary, block);
            error->setObjectName(QStringLiteral("agentPicker.error"));
            error->setWrapping(true);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            error->setToolTip(*message);
            auto *third = new QHBoxLayout;
            // 26 from the row's edge, less the margin a selectable label draws its text inside.
            third->setContentsMargins(26 - 6, 0, 0, 0);
            third->addWidget(error, 1);
            column->addLayout(third);
        }
    }
    return block;
}

// Replaces every row, so a pointer obtained from rowFor must not be kept across a call. The order
// matters: remember the highlight, clear, fill, restore the highlight, then measure.
void AgentPickerPopover::rebuild()
{
    // Read before the list is cleared, because the highlight is only an index into it.
    const std::optional<AgentType> kept = highlighted();
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // Gone from view now; deleted later, as a row may be inside its own click.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // The layout gives up the item when it is taken but the item does not own its widget, so
        // each is disposed of separately.
        delete item;
    }
    m_rows.clear();
    m_listed.clear();
    m_filterLine = nullptr;
    if (!m_filter.isEmpty()) {
        m_filterLine = new ThemedLabel(
            m_theme, m_filter, systemFont(12), [](const Theme &t) { return t.textSecondary(); }, this);
        m_filterLine->setObjectName(QStringLiteral("agentPicker.filter"));
        m_filterLine->setContentsMargins(10, 2, 10, 4);
        m_column->addWidget(m_filterLine);
    }
    for (const AgentType &type : AgentTypeInfo::allRegistered(m_registry)) {
        // Matches the display name or the id, ignoring case, so an agent can be found by either.
        if (!m_filter.isEmpty() &&
            !AgentTypeInfo::displayName(type, m_registry).contains(m_filter, Qt::CaseInsensitive) &&
            !type.id().contains(m_filter, Qt::CaseInsensitive))
            continue;
        const RowState state = rowState(type);
        QWidget *row = state == RowState::available ? makeLaunchRow(type) : makeUnavailableBlock(type, state);
        m_column->addWidget(row);
        m_rows.insert(type.id(), row);
        m_listed.append(type);
    }
    if (m_listed.isEmpty()) {
        auto *none = new ThemedLabel(
            m_theme, QStringLiteral("No matching agents"), systemFont(12),
            [](const Theme &t) { return t.textTertiary(); }, this);
        none->setContentsMargins(10, 7, 10, 7);
        m_column->addWidget(none);
    }
    // The agent's new position, or -1 if it is no longer listed.
    m_highlight = kept ? int(m_listed.indexOf(*kept)) : -1;
    // While filtering, a step from -1 lands on the first row that can start, so Return works
    // straight after typing. Otherwise a step of 0 moves nothing and only passes the highlight to
    // the new row widgets, which start unlit.
    if (m_highlight < 0 && !m_filter.isEmpty())
        moveHighlight(1);
    else
        moveHighlight(0);
    // New rows count for the layout at once, not only after their queued show.
    for (int i = 0; i < m_column->count(); ++i) {
        if (QWidget *widget = m_column->itemAt(i)->widget())
            widget->setVisible(true);
    }
    // Wrapped error lines make the height follow the fixed width.
    m_column->activate();
    setFixedHeight(m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(popoverWidth)
                                                 : m_column->totalSizeHint().height());
    // When embedded, the surrounding window has to fit itself to the new height; as its own window
    // the popover was already resized by the fixed height.
    if (window() != this)
        window()->adjustSize();
}

void AgentPickerPopover::moveHighlight(int step)
{
    const qsizetype count = m_listed.size();
    if (count == 0) {
        m_highlight = -1;
        return;
    }
    // Only rows that start something take the highlight.
    int index = m_highlight;
    // Stops after one full round, so a list with nothing to start cannot loop forever. With three
    // rows of which only the last can start, a step of 1 from -1 tries 0, 1 and 2.
    for (qsizetype tries = 0; step != 0 && tries < count; ++tries) {
        // Adding count keeps the sum from going negative: with three rows, a step of -1 from row 0
        // gives (0 - 1 + 3) % 3 = 2, wrapping to the last row.
        index = int((index + step + count) % count);
        if (rowState(m_listed.at(index)) == RowState::available)
            break;
    }
    m_highlight = index;
    for (qsizetype i = 0; i < count; ++i) {
        // The map holds both kinds of row; the cast yields null for unavailable blocks, which are
        // passed over.
        if (auto *row = dynamic_cast<AgentPickerLaunchRow *>(m_rows.value(m_listed.at(i).id())))
            row->setHighlighted(i == m_highlight);
    }
}

void AgentPickerPopover::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        moveHighlight(1);
        return;
    case Qt::Key_Up:
        moveHighlight(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Checked again because the highlight can rest on a row that cannot start when no listed
        // agent can. Return is consumed either way.
        if (const auto type = highlighted(); type && rowState(*type) == RowState::available)
            pick(*type);
        return;
    case Qt::Key_Backspace:
        if (!m_filter.isEmpty())
            setFilter(m_filter.chopped(1));
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Printable text extends the filter, spaces included. Ctrl and Alt combinations and control
    // characters such as Escape go on to the base class.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        setFilter(m_filter + text);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AgentPickerPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Takes the focus itself, so typing and the arrow keys reach keyPressEvent without a click
    // first.
    setFocus(Qt::PopupFocusReason);
}

} // namespace bramblet
