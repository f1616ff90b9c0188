/*
 * Shows the sidebar and the chosen section's page. A click on a row only tells the model, which
 * stores the section and emits sectionChanged; showSection() then updates rows, header and page
 * together, so the sidebar never runs ahead of the model. Pages are made by page() on first use
 * and live in the stack. While the view is shown, it also filters the whole application's events
 * to catch Escape.
 */
#include "settings/SettingsView.h"

#include "settings/KeyRecorder.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "ui/KitPainting.h"
#include "ui/SettingsPage.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace bramblet {

SettingsSidebarRow::SettingsSidebarRow(Theme &theme, SettingsSection section, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_section(section)
{
    setObjectName(QStringLiteral("settingsSection-") + enumText(section));
    setText(settingsSectionTitle(section));
    // Tab reaches the row but a click does not move the focus to it, so the focus stays where it
    // was in the page.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // The colours are read from the theme at each paint, so a theme change needs only a repaint.
    theme.follow(this, [this] { update(); });
}

void SettingsSidebarRow::setSelected(bool selected)
{
    if (m_selected != selected) {
        m_selected = selected;
        update();
    }
}

QSize SettingsSidebarRow::sizeHint() const
{
    // The sidebar's width less the list's margins of 10 on each side: 188 - 20 = 168.
    return {SettingsView::sidebarWidth - 20, rowHeight};
}

void SettingsSidebarRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsSidebarRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect());
    // Selection wins over hover, so the selected row looks the same with the pointer on it.
    if (m_selected) {
        paintRoundedFrame(p, body, 5, m_theme.selection(), std::nullopt);
    } else if (m_hovered) {
        paintRoundedFrame(p, body, 5, m_theme.hover(), std::nullopt);
    }
    const int iconSide = 16;
    // With a height of 28 the icon's top is (28 - 16) / 2 = 6. Its right edge is 8 + 16 = 24, so
    // the text starts at 32; in a row 168 wide it gets 168 - 24 - 12 = 132 pixels and ends 4 short
    // of the edge.
    const QRectF icon(8, (height() - iconSide) / 2.0, iconSide, iconSide);
    SymbolIcon::paint(p, icon, settingsSectionIcon(m_section), m_selected ? m_theme.accent() : m_theme.textTertiary());
    QFont font = systemFont(13, m_selected ? QFont::Medium : QFont::Normal);
    p.setFont(font);
    p.setPen(m_selected ? m_theme.textStrong() : m_theme.text());
    p.drawText(QRectF(icon.right() + 8, 0, width() - icon.right() - 12, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
    if (showsFocusRing(this)) {
        paintFocusRing(p, body, 5, m_theme.accent());
    }
}

SettingsView::SettingsView(SettingsModel &model, Theme &theme, SettingsPorts &ports, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_ports(ports)
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(contentWidth, minimumContentHeight);
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto *sidebar = new ThemeFill(theme, [](const Theme &t) { return t.chrome(); });
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *list = new QVBoxLayout(sidebar);
    list->setContentsMargins(10, sidebarTopInset, 10, 10);
    list->setSpacing(2);
    for (SettingsSection section : allSettingsSections()) {
        auto *row = new SettingsSidebarRow(theme, section, sidebar);
        // A click on the section already selected emits no sectionChanged, so nothing is rebuilt
        // or switched.
        connect(row, &QAbstractButton::clicked, this, [this, section] { m_model.selectSection(section); });
        list->addWidget(row);
        m_rows.insert(section, row);
    }
    // Takes the spare height, so the rows stay together at the top.
    list->addStretch(1);
    columns->addWidget(sidebar);

    auto *separator = new ThemeFill(theme, [](const Theme &t) { return t.hairline(); });
    separator->setFixedWidth(1);
    columns->addWidget(separator);

    auto *detail = new ThemeFill(theme, [](const Theme &t) { return t.window(); });
    auto *detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    m_header =
        new ThemedLabel(theme, {}, themeFont(ThemeFont::bodyMedium), [](const Theme &t) { return t.textStrong(); });
    m_header->setObjectName(QStringLiteral("settingsHeader"));
    m_header->setMinimumHeight(headerHeight);
    m_header->setContentsMargins(24, 0, 24, 0);
    m_header->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    detailColumn->addWidget(m_header);
    auto *rule = new ThemeFill(theme, [](const Theme &t) { return t.hairline(); });
    rule->setFixedHeight(1);
    detailColumn->addWidget(rule);
    m_stack = new QStackedWidget(detail);
    detailColumn->addWidget(m_stack, 1);
    columns->addWidget(detail, 1);

    connect(&m_model, &SettingsModel::sectionChanged, this, &SettingsView::showSection);
    // The model signals only changes, so the section stored earlier has to be shown by hand. This
    // needs m_rows, m_header and m_stack, and so comes last.
    showSection(m_model.selectedSection());
}

SettingsView::~SettingsView()
{
    // Covers a view destroyed while still shown: once this destructor has run, hideEvent() of this
    // class can no longer be reached to remove the filter.
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
    }
}

QWidget *SettingsView::page(SettingsSection section)
{
    // value() gives null for a section not yet built, so each page is made once and the same
    // widget is returned from then on.
    if (QWidget *built = m_pages.value(section)) {
        return built;
    }
    // The context ends with this call. A builder's lambdas may keep references to the model, theme
    // and ports it names, but not to the context itself.
    SettingsPageContext context{m_model, m_theme, m_ports};
    QWidget *built = nullptr;
    // There is no default, so the compiler can warn about a section without a case; such a section
    // would leave built null and crash just below.
    switch (section) {
    case SettingsSection::general:
        built = makeGeneralPage(context, m_stack);
        break;
    case SettingsSection::notifications:
        built = makeNotificationsPage(context, m_stack);
        break;
    case SettingsSection::logPatterns:
        built = makeLogPatternsPage(context, m_stack);
        break;
    case SettingsSection::agents:
        built = makeAgentsPage(context, m_stack);
        break;
    case SettingsSection::shortcuts:
        built = makeShortcutsPage(context, m_stack);
        break;
    case SettingsSection::advanced:
        built = makeAdvancedPage(context, m_stack);
        break;
    case SettingsSection::experimental:
        built = makeExperimentalPage(context, m_stack);
        break;
    case SettingsSection::about:
        built = makeAboutPage(context, m_stack);
        break;
    case SettingsSection::sync:
        built = makeSyncPage(context, m_stack);
        break;
    case SettingsSection::harnesses:
        built = makeHarnessesPage(context, m_stack);
        break;
    case SettingsSection::jobs:
        built = makeJobsPage(context, m_stack);
        break;
    case SettingsSection::appearance:
        built = makeAppearancePage(context, m_stack);
        break;
    case SettingsSection::browserAgents:
        built = makeBrowserAgentsPage(context, m_stack);
        break;
    case SettingsSection::voice:
        built = makeVoicePage(context, m_stack);
        break;
    }
    built->setObjectName(QStringLiteral("settingsPage-") + enumText(section));
    // A stack makes its first widget current by itself. Later ones stay hidden until showSection()
    // picks them, so buildAllPages() does not change what is shown.
    m_stack->addWidget(built);
    m_pages.insert(section, built);
    return built;
}

QWidget *SettingsView::currentPage() const
{
    return m_stack->currentWidget();
}

void SettingsView::buildAllPages()
{
    for (SettingsSection section : allSettingsSections()) {
        page(section);
    }
}

void SettingsView::showSection(SettingsSection section)
{
    m_shown = section;
    // Goes through all rows instead of remembering the previous one; setSelected() ignores rows
    // that do not change, so at most two repaint.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        it.value()->setSelected(it.key() == section);
    }
    m_header->setText(settingsSectionTitle(section));
    // page() adds a missing page to the stack before it is made current, as the stack can only
    // switch to widgets it holds.
    m_stack->setCurrentWidget(page(section));
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_filterInstalled) {
        // Set on the application because key presses go to the focused widget, which may sit deep
        // in a page and use Escape itself; the filter sees the press first. The flag keeps
        // installing and removing in pairs.
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

bool SettingsView::event(QEvent *event)
{
    // Qt passes window activation down to child widgets, so the view gets it without being the
    // window. The base class must still be called, since it hands the event on to the pages.
    if (event->type() == QEvent::WindowActivate) {
        m_model.windowActivated();
    }
    return QWidget::event(event);
}

// Qt delivers a key press to the native window object before the focused widget; the widget check
// skips that first delivery.
bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes this window while it is the active one; in every other window (a sheet over
    // it included) and while a shortcut is being recorded, Escape keeps its own meaning.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        watched->isWidgetType() && QApplication::activeWindow() == window() && !KeyRecorder::isAnyRecording()) {
        window()->close();
        // Swallows the press, so the focused widget does not act on it after the window has been
        // told to close.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bramblet
