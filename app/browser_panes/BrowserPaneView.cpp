#include "browser_panes/BrowserPaneView.h"

#include "browser/BrowserManager.h"
#include "browser_panes/BrowserPageArea.h"
#include "browser_panes/BrowserPageCover.h"
#include "model/AddressText.h"
#include "ui/ChromeIconButton.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace bramblet {

namespace {

constexpr int paneHeaderHeight = 36;
constexpr int errorBarHeight = 34;

// Escape puts the tab's address back and leaves the field.
class AddressField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onEscape;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

BrowserPaneView::BrowserPaneView(Theme &theme, BrowserPaneServices services, const QUuid &sessionId, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_services(std::move(services))
    , m_sessionId(sessionId)
{
    setObjectName(QStringLiteral("browserPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    buildPageArea();
    column->addWidget(m_header);
    column->addWidget(m_pageArea, 1);

    BrowserManager *manager = m_services.manager;
    if (manager) {
        connect(manager, &BrowserManager::sessionChanged, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                refresh();
            }
        });
        // A tab woken later (its service started, "Start" pressed) comes into this pane.
        connect(manager, &BrowserManager::browserCreated, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                m_services.manager->attach(m_sessionId, m_webView);
                refresh();
            }
        });
        if (!manager->hasLiveBrowser(m_sessionId) && !(m_services.isStopped && m_services.isStopped(m_sessionId))) {
            manager->createBrowser(m_sessionId);
        }
        manager->attach(m_sessionId, m_webView);
    }
    if (m_services.onChanged) {
        m_services.onChanged(this, [this] { refresh(); });
    }
    theme.follow(this, [this] {
        m_address->setPalette(m_theme.palette());
        // A rounded inset field without a frame; the accent ring only while it has the keyboard.
        QColor ring = m_theme.accent();
        ring.setAlphaF(0.6);
        m_address->setStyleSheet(
            QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid transparent; "
                           "border-radius: 6px; padding: 0 8px; } QLineEdit:focus { border-color: %3; }")
                .arg(m_theme.control().name(QColor::HexArgb), m_theme.text().name(), ring.name(QColor::HexArgb)));
        m_title->setStyleSheet(QStringLiteral("color: %1;").arg(m_theme.textStrong().name()));
        m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(m_theme.text().name()));
        m_globe->setPixmap(SymbolIcon::pixmap(QStringLiteral("globe"), 16, m_theme.accent(), devicePixelRatioF()));
    });
    refresh();
}

BrowserPaneView::~BrowserPaneView()
{
    // The page outlives the pane: it goes back to parking before the pane's view is gone.
    if (m_services.manager) {
        m_services.manager->releaseHost(m_webView);
    }
}

void BrowserPaneView::buildHeader()
{
    auto *header = new ThemeFill(m_theme, [](const Theme &t) { return t.paneHeader(); });
    header->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    header->setFixedHeight(paneHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(8);
    m_globe = new QLabel(header);
    m_globe->setFixedSize(16, 16);
    m_title = new QLabel(header);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setMaximumWidth(220);

    auto *address = new AddressField(header);
    address->setObjectName(QStringLiteral("browserAddress"));
    address->setPlaceholderText(QStringLiteral("URL"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    address->setFont(mono);
    address->setFixedHeight(26);
    address->onEscape = [this] {
        m_address->setText(m_session.url);
        m_address->clearFocus();
    };
    connect(address, &QLineEdit::returnPressed, this, &BrowserPaneView::commitAddress);
    m_address = address;

    m_back =
        new ChromeIconButton(m_theme, QStringLiteral("chevron.left"), QStringLiteral("Back"), std::nullopt, header);
    m_forward =
        new ChromeIconButton(m_theme, QStringLiteral("chevron.right"), QStringLiteral("Forward"), std::nullopt, header);
    m_reload = new ChromeIconButton(m_theme, QStringLiteral("arrow.clockwise"), QStringLiteral("Reload"), std::nullopt,
                                    header);
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_services.manager) {
            m_services.manager->goBack(m_sessionId);
        }
    });
    connect(m_forward, &QAbstractButton::clicked, this, [this] {
        if (m_services.manager) {
            m_services.manager->goForward(m_sessionId);
        }
    });
    connect(m_reload, &QAbstractButton::clicked, this, &BrowserPaneView::runReload);

    row->addWidget(m_globe);
    row->addWidget(m_title);
    row->addWidget(m_address, 1);
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_reload);
    m_header = header;
}

void BrowserPaneView::buildPageArea()
{
    m_pageArea = new ThemeFill(m_theme, [](const Theme &t) { return t.pane(); });
    m_webView = new QWebEngineView(m_pageArea);
    m_cover = new BrowserPageCover(m_theme, m_pageArea);
    m_cover->setAction([this](PageAreaCover::Action action) { runCoverAction(static_cast<int>(action)); });

    auto *bar = new ThemeFill(
        m_theme, [](const Theme &t) { return t.pane(); }, false, m_pageArea);
    bar->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 4, 6, 4);
    barRow->setSpacing(8);
    auto *warning = new QLabel(bar);
    warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle"), 12, m_theme.textSecondary(),
                                          devicePixelRatioF()));
    m_errorText = new QLabel(bar);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *retry = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Retry"), false, false, bar);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_services.manager) {
            m_services.manager->reload(m_sessionId);
        }
    });
    auto *close = new ChromeIconButton(m_theme, QStringLiteral("xmark"), QStringLiteral("Close"), std::nullopt, bar);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_services.manager) {
            m_services.manager->dismissNavigationError(m_sessionId);
        }
    });
    barRow->addWidget(warning);
    barRow->addWidget(m_errorText, 1);
    barRow->addWidget(retry);
    barRow->addWidget(close);
    m_errorBar = bar;
    m_errorBar->hide();
}

void BrowserPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPageArea();
}

void BrowserPaneView::layoutPageArea()
{
    const QRect area(QPoint(0, 0), m_pageArea->size());
    m_webView->setGeometry(area);
    m_cover->setGeometry(area);
    m_errorBar->setGeometry(0, 0, area.width(), errorBarHeight);
}

void BrowserPaneView::refresh()
{
    if (m_services.session) {
        if (const std::optional<BrowserSession> session = m_services.session(m_sessionId)) {
            m_session = *session;
        }
    }
    const bool stopped = m_services.isStopped && m_services.isStopped(m_sessionId);
    const bool running = !m_services.isServiceRunning || m_services.isServiceRunning(m_session.projectId);
    const PageAreaCover cover = pageAreaCover(m_session, stopped, running);
    m_cover->setCover(cover);
    m_cover->setVisible(cover.kind != PageAreaCover::Kind::none);
    m_webView->setVisible(!stopped);

    const std::optional<QString> error = stopped ? std::nullopt : navigationErrorMessage(m_session);
    m_errorText->setText(error.value_or(QString()));
    m_errorBar->setVisible(error.has_value());
    m_errorBar->raise();

    const std::optional<QString> link = m_services.linkLabel ? m_services.linkLabel(m_session) : std::nullopt;
    const QString title = link
        ? *link
        : (!m_session.title.isEmpty()
               ? m_session.title
               : (!m_session.lastPageTitle.isEmpty() ? m_session.lastPageTitle : QStringLiteral("Browser")));
    m_title->setText(title);
    m_title->setToolTip(m_session.url);
    if (!m_address->hasFocus()) {
        m_address->setText(m_session.url);
    }
    m_back->setEnabled(m_session.canGoBack);
    m_forward->setEnabled(m_session.canGoForward);
    const ReloadControl reload = reloadControl(m_session);
    m_reload->setIcon(reload.icon);
    m_reload->setToolTip(reload.help);
    layoutPageArea();
}

QString BrowserPaneView::errorBarText() const
{
    return m_errorBar->isVisibleTo(this) ? m_errorText->text() : QString();
}

QString BrowserPaneView::reloadHelp() const
{
    return m_reload->toolTip();
}

void BrowserPaneView::commitAddress()
{
    const std::optional<QUrl> url = urlFromAddressText(m_address->text());
    if (!url) {
        return;
    }
    m_address->setText(url->toString());
    m_address->clearFocus();
    if (m_services.manager) {
        m_services.manager->load(m_sessionId, *url);
    }
}

void BrowserPaneView::runReload()
{
    BrowserManager *manager = m_services.manager;
    if (!manager) {
        return;
    }
    switch (reloadControl(m_session).action) {
    case ReloadControl::Action::reattach:
        manager->attach(m_sessionId, m_webView);
        break;
    case ReloadControl::Action::stopLoading:
        manager->stop(m_sessionId);
        break;
    case ReloadControl::Action::cancelRetry:
        manager->cancelRetry(m_sessionId);
        break;
    case ReloadControl::Action::reload:
        manager->reload(m_sessionId);
        break;
    }
}

void BrowserPaneView::runCoverAction(int action)
{
    BrowserManager *manager = m_services.manager;
    switch (static_cast<PageAreaCover::Action>(action)) {
    case PageAreaCover::Action::none:
        break;
    case PageAreaCover::Action::startTab:
    case PageAreaCover::Action::startServer:
        if (m_services.startStoppedTab) {
            m_services.startStoppedTab(m_session);
        }
        break;
    case PageAreaCover::Action::retryLoad:
        if (manager) {
            manager->reload(m_sessionId);
        }
        break;
    case PageAreaCover::Action::retryAttach:
        if (manager) {
            manager->attach(m_sessionId, m_webView);
        }
        break;
    }
}

} // namespace bramblet
