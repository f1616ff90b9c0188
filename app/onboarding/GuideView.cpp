#include "onboarding/GuideView.h"

#include "drawer/FileDrawerStore.h"
#include "model/KeyBinding.h"
#include "onboarding/GuideStepActions.h"
#include "state/GuideProgress.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StatePieces.h"
#include "state/WorkspaceStore.h"
#include "ui/AttributedText.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/MarkdownBlock.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace bramblet {

namespace {

constexpr int columnWidth = 560;
constexpr int columnPadding = 24;
// Rows and the hint reach this far beyond the text column on both sides.
constexpr int rowOutset = 10;

QColor guideGreen(const Theme &theme)
{
    return fixedColor(FixedColor::successGreen, theme.isLight());
}

QFont guideFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = systemFont(int(size), weight);
    font.setPixelSize(qRound(size));
    return font;
}

// A row's marking: the current step's tinted background with the accent bar at its leading edge,
// the web-project hint's green one, or nothing.
class MarkedArea : public QWidget {
public:
    MarkedArea(Theme &theme, std::function<QColor(const Theme &)> tint, qreal opacity, int outerMargin)
        : m_theme(theme)
        , m_tint(std::move(tint))
        , m_opacity(opacity)
        , m_outer(outerMargin)
    {
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_tint)
            return;
        QPainter painter(this);
        const QRectF area = QRectF(rect()).adjusted(0, m_outer, 0, -m_outer);
        const QColor tint = m_tint(m_theme);
        painter.fillRect(area, withOpacity(tint, m_opacity));
        painter.fillRect(QRectF(area.left(), area.top(), 2, area.height()), tint);
    }

private:
    Theme &m_theme;
    std::function<QColor(const Theme &)> m_tint;
    qreal m_opacity;
    int m_outer;
};

// The row's status: a green disc with a check mark once completed, else a ring (accent on the
// current step).
class StatusCircle : public QWidget {
public:
    enum class Kind { completed, current, open };

    StatusCircle(Theme &theme, Kind kind)
        : m_theme(theme)
        , m_kind(kind)
    {
        setFixedSize(17, 17);
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0.5, 0.5, 16, 16);
        if (m_kind == Kind::completed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(guideGreen(m_theme));
            painter.drawEllipse(circle);
            SymbolIcon::paint(painter, circle.adjusted(4, 4, -4, -4), QStringLiteral("checkmark"), m_theme.pane());
            return;
        }
        const bool current = m_kind == Kind::current;
        const qreal line = current ? 1.75 : 1.25;
        painter.setPen(QPen(current ? m_theme.accent() : m_theme.textFaint(), line));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    }

private:
    Theme &m_theme;
    Kind m_kind;
};

// A completed step's title, struck through in a fainter colour than its text.
class StepTitle : public ThemedLabel {
public:
    StepTitle(Theme &theme, const QString &text, bool struck)
        : ThemedLabel(theme, text, guideFont(14, QFont::DemiBold),
                      struck ? ColorRole([](const Theme &t) { return t.textSecondary(); })
                             : ColorRole([](const Theme &t) { return t.textStrong(); }))
        , m_theme(theme)
        , m_struck(struck)
    {
        // A long title wraps in a narrow drawer; a struck one stays one line and is cut there.
        if (struck)
            setMinimumWidth(1);
        else
            setWrapping(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ThemedLabel::paintEvent(event);
        if (!m_struck)
            return;
        QPainter painter(this);
        const QFontMetricsF metrics(font());
        const QRectF text = contentsRect();
        const qreal y = text.top() + (text.height() - metrics.height()) / 2 + metrics.ascent() - metrics.xHeight() / 2;
        const qreal width = std::min(text.width(), metrics.horizontalAdvance(this->text()));
        paintHairline(painter, QRectF(text.left(), y, width, 1), m_theme.textTertiary());
    }

private:
    Theme &m_theme;
    bool m_struck;
};

ThemedLabel *guideKeyCap(Theme &theme, const QString &text)
{
    auto *cap = new ThemedLabel(theme, text, guideFont(11, QFont::Medium), [](const Theme &t) { return t.text(); });
    cap->setBackground([](const Theme &t) { return t.control(); }, 4);
    cap->setContentsMargins(6, 2, 6, 2);
    cap->setAlignment(Qt::AlignCenter);
    cap->setObjectName(QStringLiteral("guideKeyCap"));
    cap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return cap;
}

ThemedLabel *skippedBadge(Theme &theme)
{
    auto *badge = new ThemedLabel(theme, QStringLiteral("Skipped"), guideFont(11),
                                  [](const Theme &t) { return t.textTertiary(); });
    badge->setBackground([](const Theme &) { return QColor(Qt::transparent); }, 4,
                         [](const Theme &t) { return t.hairline(); });
    badge->setContentsMargins(5, 1, 5, 1);
    badge->setObjectName(QStringLiteral("guideSkippedBadge"));
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

// The explanation's Markdown, parsed as the Markdown view parses it: strong emphasis is set
// semibold in the given colour, every other run keeps the paragraph's style.
QString stepBodyHtml(const QString &markdown, const QColor &strong)
{
    QString html;
    for (const MarkdownBlock &block : MarkdownBlock::parse(markdown, [](const QUrl &) { return false; })) {
        if (!html.isEmpty())
            html += QStringLiteral("<br>");
        const AttributedText &text = block.text;
        for (const AttributedText::Run &run : text.runs()) {
            const QString piece =
                text.string().mid(run.start, run.length).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
            if (run.attributes.inlineFlags & AttributedText::StrongEmphasis)
                html += QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span>").arg(strong.name(), piece);
            else
                html += piece;
        }
    }
    return QStringLiteral("<div style=\"line-height:120%\">") + html + QStringLiteral("</div>");
}

QString sectionTitle(GuideTask::Section section)
{
    switch (section) {
    case GuideTask::Section::firstSteps:
        return QStringLiteral("First steps");
    case GuideTask::Section::basics:
        return QStringLiteral("More basics");
    case GuideTask::Section::agents:
        return QStringLiteral("Things to ask an agent");
    case GuideTask::Section::more:
        return QStringLiteral("More you can do");
    }
    return {};
}

std::optional<QString> subHeading(GuideTask task)
{
    switch (GuideTask::Value(task)) {
    case GuideTask::openProjectMenu:
        return QStringLiteral("Run your project");
    case GuideTask::hideSidebar:
        return QStringLiteral("Bring in your agent");
    case GuideTask::splitPane:
        return QStringLiteral("Arrange the window");
    default:
        return std::nullopt;
    }
}

QWidget *sectionHeading(Theme &theme, const QString &title, int done, int total)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QFont font = guideFont(11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    auto *label = new ThemedLabel(theme, title.toUpper(), font, [](const Theme &t) { return t.textSecondary(); });
    label->setObjectName(QStringLiteral("guideSectionTitle"));
    layout->addWidget(label, 0, Qt::AlignBottom);
    layout->addStretch(1);
    const bool complete = done == total;
    auto *count = new ThemedLabel(theme, QStringLiteral("%1/%2").arg(done).arg(total), guideFont(11),
                                  complete ? ThemedLabel::ColorRole(guideGreen)
                                           : ThemedLabel::ColorRole([](const Theme &t) { return t.textTertiary(); }));
    count->setObjectName(QStringLiteral("guideSectionCount"));
    layout->addWidget(count, 0, Qt::AlignBottom);
    return row;
}

// Text items of the column line up with the rows' text, which stand rowOutset further in.
QWidget *guideInset(QWidget *content, int top = 0, int bottom = 0)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(rowOutset, top, rowOutset, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

} // namespace

GuideView::GuideView(AppState &state, Theme &theme, FileDrawerStore &drawer, Options options, QWidget *parent)
    : QScrollArea(parent)
    , m_state(state)
    , m_theme(theme)
    , m_drawer(drawer)
{
    setObjectName(QStringLiteral("guideView"));
    GuideStepActions::Options actionOptions;
    actionOptions.showVoiceSetup = std::move(options.showVoiceSetup);
    actionOptions.sheetParent = [this] { return window(); };
    m_actions = new GuideStepActions(state, theme, std::move(actionOptions), this);

    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_page = new ThemeFill(theme, [](const Theme &t) { return t.pane(); });
    m_page->setObjectName(QStringLiteral("guidePage"));
    setWidget(m_page);
    viewport()->setAutoFillBackground(false);

    m_serviceCount = totalServiceCount();
    m_wasShowingGuide = m_drawer.isShowingGuide();
    m_current = currentTask();

    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &GuideView::refresh);
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, [this] {
        const int count = totalServiceCount();
        if (count != m_serviceCount) {
            m_serviceCount = count;
            if (StatePieces *pieces = piecesOf(m_state))
                pieces->guideProgress().syncAddServiceGuideTask();
        }
        refresh();
    });
    connect(&layoutStoreOf(state), &LayoutStore::runStatesChanged, this, &GuideView::refresh);
    connect(&selectionStoreOf(state), &SelectionStore::selectedLayoutIdChanged, this, &GuideView::refresh);
    connect(m_actions, &GuideStepActions::changed, this, &GuideView::refresh);
    connect(&theme, &Theme::changed, this, [this] {
        m_signature.clear();
        refresh();
    });
    connect(&drawer, &FileDrawerStore::changed, this, [this] {
        const bool showing = m_drawer.isShowingGuide();
        if (showing && !m_wasShowingGuide)
            m_drawer.setGuideWantsAttention(false);
        m_wasShowingGuide = showing;
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_isPlaced && !m_placing)
            m_drawer.setScrollOffset(QStringLiteral("guide"), value);
    });

    rebuild();
}

GuideView::~GuideView() = default;

std::optional<GuideTask> GuideView::currentTask() const
{
    if (StatePieces *pieces = piecesOf(m_state))
        return pieces->guideProgress().nextGuideTask();
    return std::nullopt;
}

int GuideView::totalServiceCount() const
{
    int count = 0;
    for (const Workspace &workspace : workspaceStoreOf(m_state).workspaces())
        count += int(workspace.projects.size());
    return count;
}

QWidget *GuideView::row(GuideTask task) const
{
    return m_rows.value(int(GuideTask::Value(task))).data();
}

std::optional<QRectF> GuideView::rowFrame(GuideTask task) const
{
    QWidget *widget = row(task);
    if (widget == nullptr || !widget->isVisible())
        return std::nullopt;
    return QRectF(QRect(widget->mapTo(viewport(), QPoint(0, 0)), widget->size()));
}

int GuideView::viewportHeight() const
{
    return viewport()->height();
}

QString GuideView::signature() const
{
    const GuideSettings &guide = settingsStoreOf(m_state).settings().guide;
    QString text;
    for (GuideTask::Section section : GuideTask::allSections()) {
        for (GuideTask task : GuideTask::tasksInSection(section)) {
            text += guide.completedTasks.contains(task) ? u'c' : guide.skippedTasks.contains(task) ? u's' : u'o';
            for (ShortcutAction action : task.shortcutActions())
                text += settingsStoreOf(m_state).settings().keyBindings.binding(action).displayString();
        }
    }
    const std::optional<GuideTask> current = currentTask();
    text += current ? current->id() : QStringLiteral("-");
    return text + m_actions->signature();
}

void GuideView::refresh()
{
    const std::optional<GuideTask> current = currentTask();
    const QString now = signature();
    if (now != m_signature) {
        // Rows change state under a short cross-fade from what was shown.
        QPixmap before;
        if (m_isPlaced && isVisible())
            before = viewport()->grab();
        rebuild();
        if (!before.isNull())
            fadeFrom(before);
    }
    if (current != m_current) {
        m_current = current;
        if (m_isPlaced) {
            // After the rebuilt rows have their geometry.
            QTimer::singleShot(0, this, [this] { scrollToCurrentStep(true); });
        }
    }
}

void GuideView::fadeFrom(const QPixmap &before)
{
    auto *cover = new QLabel(viewport());
    cover->setObjectName(QStringLiteral("guideFade"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(before);
    cover->setGeometry(viewport()->rect());
    auto *opacity = new QGraphicsOpacityEffect(cover);
    cover->setGraphicsEffect(opacity);
    cover->show();
    cover->raise();
    auto *fade = new QVariantAnimation(cover);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QVariantAnimation::valueChanged, opacity,
            [opacity](const QVariant &value) { opacity->setOpacity(value.toReal()); });
    connect(fade, &QVariantAnimation::finished, cover, &QObject::deleteLater);
    fade->start();
}

void GuideView::rebuild()
{
    m_signature = signature();
    const int offset = verticalScrollBar()->value();
    m_rows.clear();
    delete m_column;
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("guideTop"));
    m_column->setMaximumWidth(columnWidth + 2 * columnPadding);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(columnPadding - rowOutset, columnPadding, columnPadding - rowOutset, columnPadding);
    column->setSpacing(28);
    column->addWidget(guideInset(makeHeader()));
    for (GuideTask::Section section : GuideTask::allSections())
        addSection(column, section);
    column->addStretch(1);

    delete m_page->layout();
    auto *centred = new QHBoxLayout(m_page);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(m_column, 100);
    centred->addStretch(1);
    if (!m_isPlaced) {
        auto *hidden = new QGraphicsOpacityEffect(m_column);
        hidden->setOpacity(0);
        m_column->setGraphicsEffect(hidden);
    }
    m_column->show();
    verticalScrollBar()->setValue(offset);
}

QWidget *GuideView::makeHeader()
{
    auto *header = new QWidget;
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ThemedLabel(m_theme, QStringLiteral("Welcome to Bramblet"), guideFont(20, QFont::DemiBold),
                                      [](const Theme &t) { return t.textStrong(); }));
    layout->addSpacing(8);
    auto *intro =
        new ThemedLabel(m_theme, QStringLiteral("Do the steps in order. Bramblet ticks each step when you do it."),
                        guideFont(14), [](const Theme &t) { return t.text(); });
    intro->setWrapping(true);
    layout->addWidget(intro);
    layout->addSpacing(6);
    auto *closing = new ThemedLabel(
        m_theme, QStringLiteral("You can close this tab at any time. Help → Getting Started opens the steps again."),
        guideFont(12.5), [](const Theme &t) { return t.textTertiary(); });
    closing->setWrapping(true);
    layout->addWidget(closing);
    return header;
}

void GuideView::addSection(QVBoxLayout *column, GuideTask::Section section)
{
    const GuideSettings &guide = settingsStoreOf(m_state).settings().guide;
    const QList<GuideTask> tasks = GuideTask::tasksInSection(section);
    int done = 0;
    for (GuideTask task : tasks)
        done += guide.completedTasks.contains(task) || guide.skippedTasks.contains(task);
    if (section == GuideTask::Section::firstSteps && done == tasks.size()) {
        column->addWidget(
            guideInset(sectionHeading(m_theme, QStringLiteral("First steps done"), done, int(tasks.size()))));
        return;
    }
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("guideSection"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(guideInset(sectionHeading(m_theme, sectionTitle(section), done, int(tasks.size())), 0, 6));
    if (std::optional<QString> subtitle = GuideTask::subtitle(section)) {
        auto *label =
            new ThemedLabel(m_theme, *subtitle, guideFont(12), [](const Theme &t) { return t.textTertiary(); });
        label->setWrapping(true);
        layout->addWidget(guideInset(label, 0, 6));
    }
    for (GuideTask task : tasks) {
        if (section == GuideTask::Section::firstSteps) {
            if (std::optional<QString> heading = subHeading(task)) {
                auto *label = new ThemedLabel(m_theme, *heading, guideFont(12.5, QFont::DemiBold),
                                              [](const Theme &t) { return t.textStrong(); });
                label->setObjectName(QStringLiteral("guideSubHeading"));
                layout->addWidget(guideInset(label, task == tasks.first() ? 2 : 14, 4));
            }
        }
        layout->addWidget(makeRow(task, section));
        if (task == GuideTask::addProject && !guide.completedTasks.contains(task))
            layout->addWidget(makeWebProjectHint());
    }
    column->addWidget(box);
}

QWidget *GuideView::makeRow(GuideTask task, GuideTask::Section section)
{
    const GuideSettings &guide = settingsStoreOf(m_state).settings().guide;
    const bool completed = guide.completedTasks.contains(task);
    const bool skipped = !completed && guide.skippedTasks.contains(task);
    const bool done = completed || skipped;
    const bool current = currentTask() == task;
    const int outer = current ? 4 : 0;
    auto *row = new MarkedArea(
        m_theme, current ? ThemedLabel::ColorRole([](const Theme &t) { return t.accent(); }) : ThemedLabel::ColorRole(),
        0.1, outer);
    row->setObjectName(QStringLiteral("guide.") + task.id());
    row->setAccessibleName(task.title());
    const int above = current ? 10 : done ? 4 : 8;
    const int below = current ? 12 : done ? 4 : 8;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowOutset, outer + above, rowOutset, outer + below);
    layout->setSpacing(12);

    auto *circleBox = new QVBoxLayout;
    circleBox->setContentsMargins(0, 1, 0, 0);
    circleBox->addWidget(new StatusCircle(m_theme,
                                          completed     ? StatusCircle::Kind::completed
                                              : current ? StatusCircle::Kind::current
                                                        : StatusCircle::Kind::open));
    circleBox->addStretch(1);
    layout->addLayout(circleBox);

    auto *text = new QWidget;
    text->setObjectName(QStringLiteral("guideRowText"));
    auto *textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *title = new StepTitle(m_theme, task.title(), completed);
    title->setObjectName(QStringLiteral("guideRowTitle"));
    titleLine->addWidget(title);
    for (ShortcutAction action : task.shortcutActions())
        titleLine->addWidget(
            guideKeyCap(m_theme, settingsStoreOf(m_state).settings().keyBindings.binding(action).displayString()));
    if (skipped)
        titleLine->addWidget(skippedBadge(m_theme));
    titleLine->addStretch(1);
    textLayout->addLayout(titleLine);
    if (!done) {
        const QColor strong = current ? m_theme.accent() : m_theme.text();
        auto *body = new ThemedLabel(m_theme, stepBodyHtml(task.body(), strong), guideFont(13),
                                     [](const Theme &t) { return t.textSecondary(); });
        body->setTextFormat(Qt::RichText);
        body->setWrapping(true);
        body->setObjectName(QStringLiteral("guideRowBody"));
        textLayout->addSpacing(3);
        textLayout->addWidget(body);
        QWidget *actions = section == GuideTask::Section::firstSteps ? m_actions->stepActions(task, current)
                                                                     : m_actions->sectionStepActions(task);
        if (actions != nullptr)
            textLayout->addWidget(actions);
    } else {
        auto *dim = new QGraphicsOpacityEffect(text);
        dim->setOpacity(0.55);
        text->setGraphicsEffect(dim);
    }
    layout->addWidget(text, 1);
    m_rows.insert(int(GuideTask::Value(task)), row);
    return row;
}

QWidget *GuideView::makeWebProjectHint()
{
    auto *outer = new QWidget;
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 4, 0, 8);
    auto *hint = new MarkedArea(m_theme, guideGreen, 0.09, 0);
    hint->setObjectName(QStringLiteral("guideWebProjectHint"));
    outerLayout->addWidget(hint);
    auto *layout = new QHBoxLayout(hint);
    layout->setContentsMargins(rowOutset, 10, rowOutset, 11);
    layout->setSpacing(12);
    auto *globe = new QLabel;
    globe->setFixedSize(17, 17);
    const qreal ratio = devicePixelRatioF();
    QPixmap icon = SymbolIcon::pixmap(QStringLiteral("globe"), 15, guideGreen(m_theme), ratio);
    globe->setPixmap(icon);
    globe->setAlignment(Qt::AlignCenter);
    auto *globeBox = new QVBoxLayout;
    globeBox->setContentsMargins(0, 1, 0, 0);
    globeBox->addWidget(globe);
    globeBox->addStretch(1);
    layout->addLayout(globeBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new ThemedLabel(m_theme, QStringLiteral("Recommended: a web project"),
                                     guideFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); }));
    auto *detail =
        new ThemedLabel(m_theme, QStringLiteral("The tour then shows the most features, like the browser pane."),
                        guideFont(12.5), [](const Theme &t) { return t.textSecondary(); });
    detail->setWrapping(true);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    return outer;
}

void GuideView::scrollToCurrentStep(bool animated)
{
    const std::optional<GuideTask> task = currentTask();
    if (!task)
        return;
    QScrollBar *bar = verticalScrollBar();
    int target = 0;
    if (std::optional<QRectF> frame = rowFrame(*task);
        frame && frame->top() >= 0 && frame->bottom() <= viewportHeight() - 60) {
        return;
    }
    if (*task != GuideTask::openProjectMenu) {
        QWidget *widget = row(*task);
        if (widget == nullptr)
            return;
        const int top = widget->mapTo(m_page, QPoint(0, 0)).y();
        target = qRound(top + 0.12 * widget->height() - 0.12 * viewportHeight());
    }
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (!animated) {
        bar->setValue(target);
        return;
    }
    if (m_scroll == nullptr) {
        m_scroll = new QVariantAnimation(this);
        m_scroll->setDuration(450);
        m_scroll->setEasingCurve(QEasingCurve::InOutCubic);
        connect(m_scroll, &QVariantAnimation::valueChanged, bar,
                [bar](const QVariant &value) { bar->setValue(value.toInt()); });
    }
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void GuideView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    m_drawer.setGuideWantsAttention(false);
    if (StatePieces *pieces = piecesOf(m_state))
        pieces->guideProgress().syncAddServiceGuideTask();
    if (!m_isPlaced)
        QTimer::singleShot(0, this, &GuideView::placeAfterShowing);
}

void GuideView::placeAfterShowing()
{
    if (m_isPlaced)
        return;
    m_placing = true;
    if (std::optional<double> saved = m_drawer.savedScrollOffset(QStringLiteral("guide")))
        verticalScrollBar()->setValue(qRound(*saved));
    else
        scrollToCurrentStep(false);
    m_placing = false;
    m_isPlaced = true;
    if (m_column != nullptr)
        m_column->setGraphicsEffect(nullptr);
}

} // namespace bramblet
