#include "browser_panes/BrowserPaneView.h"

#include "browser/BrowserDownloads.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserPageDialogs.h"
#include "browser_panes/BrowserPageArea.h"
#include "browser_panes/BrowserPageCards.h"
#include "browser_panes/BrowserPageCover.h"
#include "model/AddressText.h"
#include "ui/ChromeIconButton.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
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
    buildTabStrip();
    buildHeader();
    buildFindBar();
    buildPageArea();
    if (m_tabStrip) {
        column->addWidget(m_tabStrip);
    }
    column->addWidget(m_header);
    column->addWidget(m_findBar);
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
        connect(manager, &BrowserManager::focusURLBarRequested, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                focusAddressField();
            }
        });
        connect(manager, &BrowserManager::findInPageToggleRequested, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                toggleFindBar();
            }
        });
        connect(manager, &BrowserManager::hoveredLinkChanged, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                refreshStatusLine();
            }
        });
        // A tab whose page went away (its process ended while hidden) gets a new one when shown.
        connect(manager, &BrowserManager::browserDestroyed, this, [this](const QUuid &id) {
            if (id == m_sessionId && isVisible()) {
                QTimer::singleShot(0, this, [this] {
                    if (m_services.manager && !m_services.manager->hasLiveBrowser(m_sessionId) &&
                        !(m_services.isStopped && m_services.isStopped(m_sessionId)) && m_services.session &&
                        m_services.session(m_sessionId)) {
                        m_services.manager->createBrowser(m_sessionId);
                    }
                });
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
        m_findField->setPalette(m_theme.palette());
        m_findField->setStyleSheet(m_address->styleSheet());
        m_findField->setFixedHeight(24);
        m_findCount->setStyleSheet(QStringLiteral("color: %1;").arg(m_theme.textSecondary().name()));
        m_title->setStyleSheet(QStringLiteral("color: %1;").arg(m_theme.textStrong().name()));
        m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(m_theme.text().name()));
        m_statusLine->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-top: 1px solid %3; "
                           "border-right: 1px solid %3; border-top-right-radius: 4px; }")
                .arg(m_theme.pane().name(), m_theme.textSecondary().name(), m_theme.hairline().name()));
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

void BrowserPaneView::buildTabStrip()
{
    const QList<QUuid> tabs = m_services.tabs ? m_services.tabs() : QList<QUuid>();
    if (tabs.size() < 2) {
        return;
    }
    auto *strip = new ThemeFill(m_theme, [](const Theme &t) { return t.chrome(); });
    strip->setObjectName(QStringLiteral("browserTabStrip"));
    strip->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    strip->setFixedHeight(30);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);
    for (const QUuid &id : tabs) {
        const std::optional<BrowserSession> tab = m_services.session ? m_services.session(id) : std::nullopt;
        if (!tab) {
            continue;
        }
        const QString title = !tab->title.isEmpty() ? tab->title
            : !tab->lastPageTitle.isEmpty()         ? tab->lastPageTitle
            : !tab->url.isEmpty()                   ? QUrl(tab->url).host()
                                                    : QStringLiteral("New Tab");
        auto *cell = new ThemeFill(
            m_theme, [shown = id == m_sessionId](const Theme &t) { return shown ? t.pane() : t.chrome(); }, false,
            strip);
        cell->setObjectName(QStringLiteral("browserTab"));
        cell->setToolTip(tab->url);
        cell->setMaximumWidth(200);
        auto *cellRow = new QHBoxLayout(cell);
        cellRow->setContentsMargins(8, 0, 2, 0);
        cellRow->setSpacing(4);
        auto *label = new QPushButton(title, cell);
        label->setObjectName(QStringLiteral("browserTabTitle"));
        label->setFlat(true);
        label->setCursor(Qt::PointingHandCursor);
        label->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; color: %1; }")
                                 .arg((id == m_sessionId ? m_theme.textStrong() : m_theme.textSecondary()).name()));
        connect(label, &QPushButton::clicked, this, [this, id] {
            if (m_services.activateTab && id != m_sessionId) {
                m_services.activateTab(id);
            }
        });
        auto *close =
            new ChromeIconButton(m_theme, QStringLiteral("xmark"), QStringLiteral("Close Tab"), std::nullopt, cell);
        connect(close, &QAbstractButton::clicked, this, [this, id] {
            if (m_services.closeTab) {
                m_services.closeTab(id);
            }
        });
        cellRow->addWidget(label, 1);
        cellRow->addWidget(close);
        row->addWidget(cell, 1);
    }
    row->addStretch(0);
    m_tabStrip = strip;
}

void BrowserPaneView::buildFindBar()
{
    auto *bar = new ThemeFill(m_theme, [](const Theme &t) { return t.paneHeader(); });
    bar->setObjectName(QStringLiteral("browserFindBar"));
    bar->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    bar->setFixedHeight(32);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 3, 6, 3);
    row->setSpacing(6);
    m_findField = new QLineEdit(bar);
    m_findField->setObjectName(QStringLiteral("browserFindField"));
    m_findField->setPlaceholderText(QStringLiteral("Find in page"));
    m_findField->setClearButtonEnabled(true);
    m_findCount = new QLabel(bar);
    auto *previous =
        new ChromeIconButton(m_theme, QStringLiteral("chevron.up"), QStringLiteral("Previous"), std::nullopt, bar);
    auto *next =
        new ChromeIconButton(m_theme, QStringLiteral("chevron.down"), QStringLiteral("Next"), std::nullopt, bar);
    auto *done = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Done"), false, false, bar);
    connect(m_findField, &QLineEdit::textChanged, this, [this] { runFind(false); });
    connect(m_findField, &QLineEdit::returnPressed, this,
            [this] { runFind((QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0); });
    connect(previous, &QAbstractButton::clicked, this, [this] { runFind(true); });
    connect(next, &QAbstractButton::clicked, this, [this] { runFind(false); });
    connect(done, &QPushButton::clicked, this, &BrowserPaneView::toggleFindBar);
    row->addWidget(m_findField, 1);
    row->addWidget(m_findCount);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(done);
    m_findBar = bar;
    m_findBar->hide();
}

void BrowserPaneView::toggleFindBar()
{
    if (m_findBar->isVisible()) {
        m_findBar->hide();
        if (m_services.manager) {
            m_services.manager->stopFinding(m_sessionId);
        }
        m_webView->setFocus();
        layout()->activate();
        layoutPageArea();
        return;
    }
    m_findBar->show();
    // The page area just got shorter; what lies over it follows at once.
    layout()->activate();
    layoutPageArea();
    m_findField->setFocus();
    m_findField->selectAll();
    runFind(false);
}

void BrowserPaneView::runFind(bool backward)
{
    if (!m_services.manager) {
        return;
    }
    const QString text = m_findField->text();
    if (text.isEmpty()) {
        m_services.manager->stopFinding(m_sessionId);
        m_findCount->clear();
        return;
    }
    QPointer<QLabel> count(m_findCount);
    m_services.manager->findInPage(m_sessionId, text, backward, [count](int current, int total) {
        if (count) {
            count->setText(total == 0 ? QStringLiteral("No matches")
                                      : QStringLiteral("%1 of %2").arg(current).arg(total));
        }
    });
}

void BrowserPaneView::focusAddressField()
{
    m_address->setFocus();
    m_address->selectAll();
}

void BrowserPaneView::refreshStatusLine()
{
    const QString link = m_services.manager ? m_services.manager->hoveredLink(m_sessionId) : QString();
    if (link.isEmpty()) {
        m_statusLine->hide();
        return;
    }
    m_statusLine->setText(
        m_statusLine->fontMetrics().elidedText(link, Qt::ElideMiddle, std::max(80, m_pageArea->width() / 2 - 16)));
    m_statusLine->adjustSize();
    m_statusLine->move(0, m_pageArea->height() - m_statusLine->height());
    m_statusLine->show();
    m_statusLine->raise();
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

    m_statusLine = new QLabel(m_pageArea);
    m_statusLine->setObjectName(QStringLiteral("browserStatusLine"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setContentsMargins(8, 3, 8, 3);
    m_statusLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_statusLine->hide();
    if (m_services.manager) {
        m_dialogs = new BrowserPageDialogOverlay(m_theme, m_services.manager->pageDialogs(), m_sessionId, m_pageArea);
        m_downloads = new BrowserDownloadsOverlay(m_theme, m_services.manager->downloads(), m_sessionId, m_pageArea);
    }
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
    if (m_dialogs) {
        m_dialogs->setGeometry(area);
        if (m_dialogs->isVisible()) {
            m_dialogs->raise();
        }
    }
    if (m_downloads && m_downloads->isVisible()) {
        m_downloads->place();
    }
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
