/*
 * Builds and runs the pane around one browser tab: a header with address and controls, a tab
 * strip, a find bar, and a page area whose parts are placed by hand. The page belongs to the
 * manager; the pane lends it a view through the portal and gives it back in the destructor. A
 * user's action goes out to the manager or to a service callback, and its effect comes back as a
 * signal or change notice that runs refresh(). That method reads the session record again and sets
 * texts, visibility and places from it, ending in layoutPageArea(). Many services are optional, so
 * a callback that was not given hides its control or turns the action into nothing.
 */
#include "browser_panes/BrowserPaneView.h"

#include "browser/BrowserDevToolsSession.h"
#include "browser/BrowserDownloads.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserPageDialogs.h"
#include "browser/InspectableWebView.h"
#include "browser_panes/AddressFieldText.h"
#include "browser_panes/BrowserInspectorSplit.h"
#include "browser_panes/BrowserPageArea.h"
#include "browser_panes/BrowserPageCards.h"
#include "browser_panes/BrowserPageCover.h"
#include "browser_panes/BrowserPageLoadBar.h"
#include "browser_panes/BrowserPortal.h"
#include "browser_panes/BrowserTabStrip.h"
#include "layout/PaneDragData.h"
#include "layout/PaneHeaderBar.h"
#include "model/AddressText.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/MiddleElidedLabel.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace bramblet {

namespace {

constexpr int paneHeaderHeight = 36;
// The bar lies over the top of the page area and does not push the page down; layoutPageArea()
// gives it this height.
constexpr int errorBarHeight = 34;

// Escape puts the tab's address back and leaves the field.
// A rounded inset field on the control fill without a frame; the accent ring shows only while it
// has the keyboard (the address and the find field).
// What the page area shows while a pane is dragged: the page (which would take the drag for
// itself) gives way to the globe on the pane's colour. It takes no drops, so the drag goes on to
// the pane around it.
class PaneDragCover : public ThemeFill {
public:
    PaneDragCover(Theme &theme, QWidget *parent)
        : ThemeFill(
              theme, [](const Theme &t) { return t.pane(); }, false, parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("browserPaneDragCover"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ThemeFill::paintEvent(event);
        QColor color = m_theme.textSecondary();
        color.setAlphaF(0.4f);
        const QPixmap globe = SymbolIcon::pixmap(QStringLiteral("globe"), 24, color, devicePixelRatioF());
        QPainter p(this);
        // The logical size, not the pixel count, centres the globe: 48 pixels at a ratio of 2
        // count as 24, so a cover 200 wide draws it at x = 88.
        const QSizeF size = globe.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), globe);
    }

private:
    // Held by reference and read at each paint, so the theme has to outlive the cover.
    Theme &m_theme;
};

// A line edit that draws its own rounded fill and accent ring and lets the base class put the text
// on top. The address field and the find field are both of this type; `showsShortAddress` switches
// on the behaviour that only the address needs.
class AddressField : public QLineEdit {
public:
    AddressField(Theme &theme, QWidget *parent)
        : QLineEdit(parent)
        , m_theme(theme)
    {
        setFrame(false);
        setTextMargins(8, 0, 8, 0);
        // Both size hints are worked out from the text, so the layout has to ask for them again
        // after each change.
        connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
        // The base colour is made transparent because QLineEdit paints after the rounded fill in
        // paintEvent() and would otherwise cover it.
        theme.follow(this, [this] {
            QPalette colours = m_theme.palette();
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                colours.setColor(group, QPalette::Base, Qt::transparent);
                colours.setColor(group, QPalette::Text, m_theme.text());
            }
            setPalette(colours);
            update();
        });
    }
    // When set, Escape goes to this callback and no further. The find field leaves it empty, so
    // there the key is handled by QLineEdit as usual.
    std::function<void()> onEscape;
    // Set on the address field: away from the keyboard it draws the short address that fits
    // instead of the tail of the whole one.
    bool showsShortAddress = false;

    // Where the text goes: inside the margins, left of the trailing "Open in browser" button.
    QRect textArea() const
    {
        // The 2 pixels on each side stand for the line edit's own inset beside the text margins;
        // wantedWidth() counts the same inset as 4. With them the drawn short address starts where
        // the editable text does.
        QRect area = contentsRect().marginsRemoved(textMargins()).adjusted(2, 0, -2, 0);
        // QLineEdit shows an added action as a child button. An action can be associated with
        // other objects too, so only a visible button that is a direct child and sits right of the
        // centre cuts the area.
        for (const QAction *action : actions()) {
            for (const QObject *object : action->associatedObjects()) {
                const auto *button = qobject_cast<const QWidget *>(object);
                if (button != nullptr && button->parentWidget() == this && button->isVisible() &&
                    button->x() > area.center().x()) {
                    // With an area that ends at 300 and a button at x = 276, the text may reach
                    // 275.
                    area.setRight(std::min(area.right(), button->x() - 1));
                }
            }
        }
        return area;
    }
    // The header's control strip folds into its menu before the address gets narrower than the
    // whole address or kMinimumWidth, whichever is less; with room to spare it shows all of it.
    static constexpr int kMinimumWidth = 180;
    static constexpr int kWidestHint = 420;
    QSize minimumSizeHint() const override
    {
        // A short address asks for no more than it needs: a wanted width of 90 gives 90, while 400
        // is held to 180.
        return {std::min(wantedWidth(), kMinimumWidth), QLineEdit::minimumSizeHint().height()};
    }
    QSize sizeHint() const override
    {
        // A wanted width of 300 is asked for in full and 600 is held to 420, but the hint does not
        // fall below what QLineEdit itself asks for.
        return {std::max(QLineEdit::sizeHint().width(), std::min(wantedWidth(), kWidestHint)),
                QLineEdit::sizeHint().height()};
    }
    // What the field displays, as opposed to text(), which keeps the whole address. Editing,
    // committing and the size hints go by text(); only the painting away from the keyboard goes by
    // this.
    QString shownText() const
    {
        if (!showsShortAddress || hasFocus() || text().isEmpty()) {
            return text();
        }
        return shownAddress(text(), fontMetrics(), textArea().width());
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // The whole address is selected on entry, also after the click that placed the cursor;
        // selected from its end back, so the field shows its beginning.
        if (showsShortAddress) {
            QTimer::singleShot(0, this, [this] {
                // The keyboard may have moved on before the timer runs, and a field without it
                // should not be left with a selection.
                if (hasFocus()) {
                    // For an address of 20 characters this is setSelection(20, -20), which leaves
                    // the cursor at 0.
                    setSelection(int(text().size()), -int(text().size()));
                }
            });
        }
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        paintRoundedFrame(painter, QRectF(rect()), 6, m_theme.control(),
                          hasFocus() ? withOpacity(m_theme.accent(), 0.6) : QColor(Qt::transparent));
        if (!showsShortAddress || hasFocus() || text().isEmpty()) {
            // A widget takes one active painter at a time, so this one ends before the base class
            // opens its own.
            painter.end();
            QLineEdit::paintEvent(event);
            return;
        }
        painter.setFont(font());
        painter.setPen(m_theme.text());
        painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    // The width that shows the whole text, or the placeholder while the field is empty. A text of
    // 150 pixels with margins of 8 gives 150 + 16 + 4 + 26 = 196, so the minimum hint becomes 180
    // and the preferred one at least 196.
    int wantedWidth() const
    {
        const QString shown = text().isEmpty() ? placeholderText() : text();
        const QMargins margins = textMargins();
        // The text, its margins, the frame's own inset and the trailing button.
        return fontMetrics().horizontalAdvance(shown) + margins.left() + margins.right() + 4 + 26;
    }

    Theme &m_theme;
};

// The hovered link's address in the page's bottom-left corner, on the pane fill with a hairline
// along its top and right edges and a rounded top-right corner.
class PageStatusLine : public ThemedLabel {
public:
    PageStatusLine(Theme &theme, QWidget *parent)
        : ThemedLabel(
              theme, QString(), QFont(), [](const Theme &t) { return t.textSecondary(); }, parent)
        , m_theme(theme)
    {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The enclosing scope ends this painter before ThemedLabel paints the text with one of
            // its own.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const qreal radius = 4;
            // Half a pixel inwards at the top and right puts the 1-pixel line on pixel centres,
            // where antialiasing does not smear it over two rows.
            const QRectF area = QRectF(rect()).adjusted(0, 0.5, -0.5, 0);
            QPainterPath edge;
            // The outline runs one pixel past the bottom, so the fill reaches the last row and the
            // right-hand line leaves the widget instead of stopping inside it.
            edge.moveTo(area.bottomLeft() + QPointF(0, 1));
            edge.lineTo(area.topLeft());
            edge.lineTo(area.topRight() - QPointF(radius, 0));
            edge.quadTo(area.topRight(), area.topRight() + QPointF(0, radius));
            edge.lineTo(area.bottomRight() + QPointF(0, 1));
            painter.fillPath(edge, m_theme.pane());
            // A second, open path for the line: stroking the filled outline would also draw the
            // left edge, which lies against the edge of the page area.
            QPainterPath line;
            line.moveTo(area.topLeft());
            line.lineTo(area.topRight() - QPointF(radius, 0));
            line.quadTo(area.topRight(), area.topRight() + QPointF(0, radius));
            line.lineTo(area.bottomRight() + QPointF(0, 1));
            painter.setPen(QPen(m_theme.hairline(), 1));
            painter.drawPath(line);
        }
        ThemedLabel::paintEvent(event);
    }

private:
    Theme &m_theme;
};

} // namespace

// White at 15 % over the page: in with an ease-in of 0.1 s, out 0.1 s later with an ease-out of
// 0.3 s. It never takes the pointer.
class ScreenshotFlash : public QWidget {
public:
    explicit ScreenshotFlash(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background of its own the widget adds nothing but the translucent white of
        // paintEvent() to the page beneath.
        setAttribute(Qt::WA_NoSystemBackground);
        m_animation.setStartValue(0.0);
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_level = value.toDouble();
            // Visibility follows the level: flash() does not call show(), the first value above 0
            // does it, and the return to 0 hides the widget again.
            setVisible(m_level > 0);
            update();
        });
        // Runs at the end of both fades. After the fade-in the level is 1 and the fade-out is
        // scheduled; after the fade-out it is 0 and the chain stops.
        connect(&m_animation, &QVariantAnimation::finished, this, [this] {
            if (m_level > 0) {
                QTimer::singleShot(100, this, [this] { fadeTo(0.0, 300, QEasingCurve::OutQuad); });
            }
        });
        hide();
    }

    void flash()
    {
        // refresh() and the status line raise other parts of the page area between two flashes, so
        // the flash has to come to the top each time.
        raise();
        fadeTo(1.0, 100, QEasingCurve::InQuad);
    }
    double level() const { return m_level; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor white(Qt::white);
        // The level scales the opacity: 0.5 gives 7.5 % white, 1 gives the full 15 %.
        white.setAlphaF(0.15 * m_level);
        painter.fillRect(rect(), white);
    }

private:
    // Starts from the present level and not from a fixed end, so a flash that arrives while the
    // last one has faded to 0.4 rises from 0.4 without a jump.
    void fadeTo(double level, int ms, QEasingCurve::Type curve)
    {
        // Stopping an animation does not emit finished(), so an interrupted fade does not schedule
        // a fade-out of its own.
        m_animation.stop();
        m_animation.setStartValue(m_level);
        m_animation.setEndValue(level);
        m_animation.setDuration(ms);
        m_animation.setEasingCurve(curve);
        m_animation.start();
    }

    QVariantAnimation m_animation;
    double m_level = 0;
};

// The order matters: the widgets come first because the handlers use them, and the signals are
// connected before createBrowser() is called, so the creation signal finds its handler. refresh()
// comes last and fills everything from the record.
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
    buildTabStrip();
    buildFindBar();
    buildPageArea();
    column->addWidget(m_header);
    column->addWidget(m_tabStrip);
    column->addWidget(m_findBar);
    // The only row with a stretch, so the page area takes all the height that the header, strip
    // and find bar leave.
    column->addWidget(m_pageArea, 1);

    BrowserManager *manager = m_services.manager;
    if (manager) {
        // A change of the shown tab can touch anything in the pane; a change of a tab beside it
        // touches just its cell in the strip.
        connect(manager, &BrowserManager::sessionChanged, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                refresh();
            } else if (m_tabStrip->tabs().tabs.contains(id)) {
                m_tabStrip->refresh();
            }
        });
        // Another tab's page loaded, slept or went away: its cell's moon follows.
        for (const auto signal :
             {&BrowserManager::browserCreated, &BrowserManager::browserDestroyed, &BrowserManager::sleepChanged}) {
            // The receiver here is the strip and not the pane, which is why the destructor has to
            // disconnect the strip separately.
            connect(manager, signal, m_tabStrip, [this](const QUuid &id) {
                if (m_tabStrip->tabs().tabs.contains(id)) {
                    m_tabStrip->refresh();
                }
            });
        }
        // A tab woken later (its service started, "Start" pressed) comes into this pane.
        connect(manager, &BrowserManager::browserCreated, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                // refresh() goes first because it makes the web view visible and gives it its
                // size; after that the portal is asked to bring the page in.
                refresh();
                m_portal->update();
            }
        });
        connect(manager, &BrowserManager::reattachRequested, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                m_portal->update(true);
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
        connect(manager, &BrowserManager::inspectorChanged, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                refresh();
            }
        });
        connect(manager, &BrowserManager::screenshotCaptured, this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                flashScreenshot();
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
                // The new page is made from the event loop and not from within the signal. By then
                // a page may exist again, or the tab may have been stopped or closed, so all of it
                // is asked anew. A tab without a record gets no page.
                QTimer::singleShot(0, this, [this] {
                    if (m_services.manager && !m_services.manager->hasLiveBrowser(m_sessionId) &&
                        !(m_services.isStopped && m_services.isStopped(m_sessionId)) && m_services.session &&
                        m_services.session(m_sessionId)) {
                        m_services.manager->createBrowser(m_sessionId);
                    }
                });
            }
        });
        // A stopped tab is opened without a page. Once it is started, the browserCreated handler
        // above brings its page into the pane.
        if (!manager->hasLiveBrowser(m_sessionId) && !(m_services.isStopped && m_services.isStopped(m_sessionId))) {
            manager->createBrowser(m_sessionId);
        }
    }
    if (m_services.onChanged) {
        m_services.onChanged(this, [this] { refresh(); });
    }
    // The page comes into the pane's view once it is shown with room for it.
    m_portal->update();
    if (m_services.onFocusAddressRequested) {
        m_services.onFocusAddressRequested(this, [this](const QUuid &id) {
            if (id == m_sessionId) {
                focusAddressField();
            }
        });
    }
    // These icons are pixmaps painted in one fixed colour, so a change of theme needs new ones.
    // Fills and labels are given colour functions instead.
    theme.follow(this, [this] {
        m_findField->setFixedHeight(24);
        // The field's clear button in the theme's quiet text colour.
        if (QAction *clear = m_findField->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
            clear->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("xmark.circle.fill"), 14, m_theme.textTertiary(),
                                                    devicePixelRatioF())));
        }
        if (QAction *open = m_address->findChild<QAction *>(QStringLiteral("browserOpenInBrowser"))) {
            open->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("arrow.up.right.square"), 14, m_theme.textSecondary(),
                                                   devicePixelRatioF())));
        }
        m_globe->setPixmap(
            SymbolIcon::pixmap(QStringLiteral("globe"), 16, BrowserTabStrip::brandColor, devicePixelRatioF()));
        refresh();
    });
    refresh();
}

BrowserPaneView::~BrowserPaneView()
{
    // The page and its developer tools outlive the pane: the page goes back to parking before
    // the pane's view is gone, and another pane that shows the tab takes it.
    if (m_services.manager) {
        // Parking the page changes the tab's record: a pane half taken down must not build itself
        // again from that change.
        disconnect(m_services.manager, nullptr, this, nullptr);
        // The strip's handlers capture this pane as well. The strip is a child widget that is
        // destroyed after the pane's members, so a signal in between would reach into a pane that
        // is half gone.
        disconnect(m_services.manager, nullptr, m_tabStrip, nullptr);
    }
    m_portal->dismantleView();
    // ~QWidget hides the page's view and the pointer leaves it after this pane's members are gone:
    // the hovered link is let go of here, and the view's report has nothing left to reach.
    if (m_webView) {
        if (m_webView->onPointerGone) {
            m_webView->onPointerGone();
        }
        m_webView->onPointerGone = nullptr;
    }
}

// Makes one of two headers. With a pane context it is the layout's PaneHeaderBar, which brings
// dragging and taps; without one it is a plain fill, and eventFilter() recognises the taps. Both
// give a row that the same widgets are put into, and m_handle stays null in the second case.
void BrowserPaneView::buildHeader()
{
    ThemeFill *header = nullptr;
    QHBoxLayout *row = nullptr;
    if (m_services.paneContext) {
        m_handle = new PaneHeaderBar(*m_services.paneContext);
        m_handle->setPanel(m_services.panel ? std::optional<QUuid>(m_services.panel->id) : std::nullopt);
        // The bar stores these callbacks, so they hold the pane weakly and do nothing once it is
        // gone.
        QPointer<BrowserPaneView> self(this);
        m_handle->dragData = [self]() -> QMimeData * { return self ? self->headerDragData() : nullptr; };
        m_handle->onTap = [self](Qt::KeyboardModifiers modifiers) {
            if (self) {
                self->handleHeaderTap(modifiers);
            }
        };
        header = m_handle;
        row = m_handle->row();
    } else {
        header = new ThemeFill(m_theme, [](const Theme &t) { return t.paneHeader(); });
        row = new QHBoxLayout(header);
    }
    header->setObjectName(QStringLiteral("browserHeader"));
    header->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    header->setFixedHeight(paneHeaderHeight);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint &at) {
        QMenu *menu = buildHeaderMenu(this);
        // popup() returns while the menu is still open, so the menu has to live on the heap and
        // delete itself on closing. Each request builds a new one.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header->mapToGlobal(at));
    });
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(8);
    m_globe = new QLabel(header);
    m_globe->setFixedSize(16, 16);
    QFont titleFont = header->font();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    m_title = new ThemedLabel(
        m_theme, QString(), titleFont, [](const Theme &t) { return t.textStrong(); }, header);
    m_title->setObjectName(QStringLiteral("browserTitle"));
    // A title may contain characters that look like markup; a label left to detect the format
    // itself could render them as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setMaximumWidth(220);
    // An address keeps both its ends.
    QFont subtitleFont = header->font();
    subtitleFont.setPointSizeF(12);
    m_subtitle = new MiddleElidedLabel(
        m_theme, {}, subtitleFont, [](const Theme &t) { return t.textTertiary(); }, header);
    m_subtitle->setObjectName(QStringLiteral("browserSubtitle"));
    // Its own width while there is room, shortened when the header is narrow.
    m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A click on the title block or the free width toggles the pane's minimised state.
    for (QWidget *tappable :
         {static_cast<QWidget *>(m_globe), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_subtitle)}) {
        tappable->installEventFilter(this);
    }

    auto *address = new AddressField(m_theme, header);
    address->setObjectName(QStringLiteral("browserAddress"));
    address->setPlaceholderText(QStringLiteral("URL"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    address->setFont(mono);
    address->setFixedHeight(26);
    address->showsShortAddress = true;
    // refresh() leaves the field's text alone while it has the keyboard, so what was typed is
    // replaced here before the focus goes.
    address->onEscape = [this] {
        m_address->setText(m_session.url);
        m_address->clearFocus();
    };
    connect(address, &QLineEdit::returnPressed, this, &BrowserPaneView::commitAddress);
    if (m_handle) {
        m_handle->guardControl(address);
    }
    // The icon is left empty here and set by the theme callback in the constructor, which finds
    // the action by its object name.
    QAction *open = address->addAction(QIcon(), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("browserOpenInBrowser"));
    open->setToolTip(QStringLiteral("Open in browser"));
    connect(open, &QAction::triggered, this, &BrowserPaneView::openInBrowser);
    m_address = address;

    // Takes up the free width while the address is hidden, in a minimised or stopped pane, and
    // keeps the controls at the right end. refresh() shows one of the two and hides the other.
    m_filler = new QWidget(header);
    m_filler->setMinimumWidth(16);
    m_filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_filler->installEventFilter(this);

    row->addWidget(m_globe);
    row->addWidget(m_title);
    row->addWidget(m_subtitle);
    row->addWidget(m_address, 1);
    row->addWidget(m_filler, 1);
    m_header = header;
}

bool BrowserPaneView::eventFilter(QObject *watched, QEvent *event)
{
    // The layout's header bar takes the clicks itself (the press falls through these labels).
    if (!m_handle && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        (watched == m_globe || watched == m_title || watched == m_subtitle || watched == m_filler)) {
        handleHeaderTap(static_cast<QMouseEvent *>(event)->modifiers());
        // The release is used up here, so the label under the pointer does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A `headerTap` service takes over the tap completely, modifiers included. Without it the
// modifiers do not matter, and a tap toggles the minimised state if the pane may be minimised at
// all.
void BrowserPaneView::handleHeaderTap(Qt::KeyboardModifiers modifiers)
{
    if (m_services.headerTap) {
        m_services.headerTap(modifiers);
        return;
    }
    if (m_services.isMinimizable && m_services.isMinimizable() && m_services.toggleMinimize) {
        m_services.toggleMinimize();
    }
}

// Packs the panel's id, content and minimised state as the constructor or the last takePanelNode()
// left them. Null means that there is no panel to drag.
QMimeData *BrowserPaneView::headerDragData() const
{
    if (!m_services.panel) {
        return nullptr;
    }
    const LayoutNode::PanelNode &panel = *m_services.panel;
    return PaneDragData{panel.id, panel.content, panel.isMinimized}.mimeData();
}

// The environment is not owned and may be null; enterEvent() checks for that before it uses it.
void BrowserPaneView::takeEnvironment(LayoutEnvironment *environment)
{
    m_environment = environment;
    if (m_handle) {
        m_handle->setEnvironment(environment);
    }
}

void BrowserPaneView::enterEvent(QEnterEvent *event)
{
    // Kept as a flag because rebuildControls() may replace the control strip while the pointer
    // rests on the pane, and the new strip has to start out visible then.
    m_hovered = true;
    // The pointed-at pane's tab is what the window's browser keys (inspector, reload, back,
    // forward, find) act on, also while the page itself does not have the keyboard.
    if (m_environment && !m_environment->isSplitDragging() && m_environment->isLayoutActive()) {
        const PaneActions &actions = m_environment->paneActions();
        // The three ids are set together: with the project and the agent cleared, this tab is left
        // as the one active target. While a split is dragged or the layout is not active, a
        // passing pointer changes none of them.
        actions.setActiveBrowserSessionId(m_sessionId);
        actions.setActiveProjectId(std::nullopt);
        actions.setActiveAgentSessionId(std::nullopt);
    }
    if (m_controls) {
        m_controls->setVisible(true);
    }
    QWidget::enterEvent(event);
}

void BrowserPaneView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    if (m_controls) {
        m_controls->setVisible(false);
    }
    QWidget::leaveEvent(event);
}

bool BrowserPaneView::controlsVisible() const
{
    // isVisibleTo() asks whether the strip would be visible if the pane were, so the answer does
    // not depend on the pane being on screen.
    return m_controls && m_controls->isVisibleTo(this);
}

// No value means both that nothing is emulated and that the service was not given. Whether the
// controls offer emulation at all depends on `setDeviceEmulation` instead.
std::optional<BrowserDeviceEmulationState> BrowserPaneView::deviceEmulation() const
{
    return m_services.deviceEmulation ? m_services.deviceEmulation() : std::nullopt;
}

bool BrowserPaneView::offersInspector() const
{
    return m_inspector->isOffered();
}

bool BrowserPaneView::isInspectorOpen() const
{
    return m_inspector->isOpen();
}

BrowserDevToolsPanel *BrowserPaneView::inspectorPanel() const
{
    return m_inspector->panel();
}

// The pane keeps no flag of its own for the open inspector: the manager does the toggling,
// isInspectorOpen() asks the split, and the manager's inspectorChanged signal runs refresh().
void BrowserPaneView::toggleInspector()
{
    if (offersInspector()) {
        m_services.manager->toggleInspector(m_sessionId);
    }
}

// False without a manager, without a tools session for this tab, and while the session's front end
// is not ready yet; value() gives null for a tab that has no entry.
bool BrowserPaneView::isInspectorLoaded() const
{
    const BrowserDevToolsSession *tools =
        m_services.manager ? m_services.manager->devToolsSessions().value(m_sessionId) : nullptr;
    return tools != nullptr && tools->isFrontendReady();
}

bool BrowserPaneView::isStopped() const
{
    return m_services.isStopped && m_services.isStopped(m_sessionId);
}

// Called on every refresh(), but it replaces the control strip only if something it displays has
// changed. What it displays is joined into a key and compared with the last one, so the buttons
// under the pointer survive unrelated changes. A control whose look depends on some new state
// needs that state in the key, or it will show the old one.
void BrowserPaneView::rebuildControls()
{
    const bool minimized = m_services.isMinimized && m_services.isMinimized();
    const bool full = !minimized && !isStopped();
    const bool minimizable = m_services.isMinimizable && m_services.isMinimizable();
    const bool fullscreen = m_services.isFullscreen && m_services.isFullscreen();
    const ReloadControl reload = reloadControl(m_session);
    const std::optional<BrowserDeviceEmulationState> emulation = deviceEmulation();
    const bool inspectorOpen = isInspectorOpen();
    // The first seven places are flags. A full, minimisable pane that can go back and has no
    // detach service starts with 1010100, followed by the reload control's icon and help, the
    // inspector and the emulated device.
    const QString key = QStringLiteral("%1%2%3%4%5%6%7|%8|%9")
                            .arg(int(full))
                            .arg(int(minimized))
                            .arg(int(minimizable))
                            .arg(int(fullscreen))
                            .arg(int(m_session.canGoBack))
                            .arg(int(m_session.canGoForward))
                            .arg(int(bool(m_services.detach)))
                            .arg(reload.icon, reload.help) +
        QStringLiteral("|%1|%2|%3")
            .arg(int(inspectorOpen))
            .arg(emulation ? emulation->presetId : QString())
            .arg(emulation && emulation->isLandscape ? 1 : 0);
    if (m_controls && key == m_controlsKey) {
        return;
    }
    m_controlsKey = key;
    if (m_controls) {
        // Out of the row at once: it keeps its place while hidden, which the new controls need.
        m_header->layout()->removeWidget(m_controls);
        m_controls->hide();
        // The rebuild may have been set off by a click on one of these very buttons, so the old
        // strip lives on until control is back in the event loop.
        m_controls->deleteLater();
    }
    std::optional<PanelHeaderControls::MinimizeControl> minimize;
    QPointer<BrowserPaneView> self(this);
    if (minimizable) {
        minimize = PanelHeaderControls::MinimizeControl{
            minimized ? QStringLiteral("plus") : QStringLiteral("minus"),
            minimized ? QStringLiteral("Restore panel") : QStringLiteral("Minimize panel"), [self] {
                if (self && self->m_services.toggleMinimize) {
                    self->m_services.toggleMinimize();
                }
            }};
    }
    PanelHeaderControls::CloseControl close{QStringLiteral("Close browser"), [self] {
                                                if (self && self->m_services.closePane) {
                                                    self->m_services.closePane();
                                                }
                                            }};
    PanelHeaderControls::ControlsBuilder controls;
    PanelHeaderControls::ItemsBuilder overflow;
    // A minimised or stopped pane leaves both builders empty, so its strip has just the minimise
    // control, if allowed, and the close control.
    if (full) {
        controls = [self](PanelHeaderControlSize size) -> QWidget * {
            // The strip picks the size to fit the header: buttons are 28 pixels wide at the
            // regular size and 24 otherwise.
            return self ? self->buildFullControls(size == PanelHeaderControlSize::regular ? 28 : 24) : nullptr;
        };
        overflow = [self](QMenu *menu) {
            if (self) {
                self->addOverflowItems(menu);
            }
        };
    }
    m_controls = new PanelHeaderControls(m_theme, minimize, close, {}, {}, {}, controls, overflow, m_header);
    m_controls->setObjectName(QStringLiteral("browserControls"));
    QSizePolicy policy = m_controls->sizePolicy();
    // The strip is hidden while the pointer is elsewhere. Keeping its width reserved stops the
    // address field from growing and shrinking each time the pointer enters or leaves.
    policy.setRetainSizeWhenHidden(true);
    m_controls->setSizePolicy(policy);
    // The cast relies on both header forms having a horizontal box as their layout. The strip goes
    // in last and so stands at the right end.
    static_cast<QHBoxLayout *>(m_header->layout())->addWidget(m_controls);
    if (m_handle) {
        m_handle->guardControl(m_controls);
    }
    // A new strip takes over the pane's present hover state, because no enter event will follow
    // for a pointer that is already inside.
    m_controls->setVisible(m_hovered || underMouse());
}

// Builds the row of buttons for the strip at one button size. Optional buttons appear only if
// their service is there, and the state they show is that of this moment; rebuildControls() makes
// a new row when it changes.
QWidget *BrowserPaneView::buildFullControls(int side)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    QPointer<BrowserPaneView> self(this);
    // The helper refers to the locals of this method and ends with it, whereas the click handler
    // lives as long as the button. That is why the handler holds its action by value and the pane
    // through a weak pointer.
    const auto add = [&](const QString &name, const QString &icon, const QString &help, bool enabled,
                         std::function<void(BrowserPaneView &)> action) {
        auto *button = new PaneIconButton(m_theme, icon, std::nullopt, false, enabled, side, help, box);
        // The lookups below, and the one that places the device menu, find the buttons by these
        // names.
        button->setObjectName(QStringLiteral("browser.button.") + name);
        button->setEnabled(enabled);
        connect(button, &QAbstractButton::clicked, box, [self, action = std::move(action)] {
            if (self) {
                action(*self);
            }
        });
        row->addWidget(button);
    };
    // Used here for the icon and the help alone. runReload() asks for the control again at the
    // click, so the action fits the state at that time.
    const ReloadControl reload = reloadControl(m_session);
    add(QStringLiteral("back"), QStringLiteral("chevron.left"), QStringLiteral("Back"), m_session.canGoBack,
        [](BrowserPaneView &pane) {
            if (pane.m_services.manager) {
                pane.m_services.manager->goBack(pane.m_sessionId);
            }
        });
    add(QStringLiteral("forward"), QStringLiteral("chevron.right"), QStringLiteral("Forward"), m_session.canGoForward,
        [](BrowserPaneView &pane) {
            if (pane.m_services.manager) {
                pane.m_services.manager->goForward(pane.m_sessionId);
            }
        });
    add(QStringLiteral("reload"), reload.icon, reload.help, true, [](BrowserPaneView &pane) { pane.runReload(); });
    add(QStringLiteral("newTab"), QStringLiteral("plus"), QStringLiteral("New Tab"), true,
        [](BrowserPaneView &pane) { pane.newTabFromToolbar(); });
    if (offersInspector()) {
        add(QStringLiteral("inspector"), QStringLiteral("sidebar.right"), QStringLiteral("Inspector (Ctrl+Alt+I)"),
            true, [](BrowserPaneView &pane) { pane.toggleInspector(); });
        // `add` returns nothing, so the new button is found by its name to mark it as on.
        if (auto *button = box->findChild<PaneIconButton *>(QStringLiteral("browser.button.inspector"))) {
            button->setOn(isInspectorOpen());
        }
    }
    if (m_services.setDeviceEmulation) {
        add(QStringLiteral("device"), QStringLiteral("iphone"), QStringLiteral("Device Emulation"), true,
            [](BrowserPaneView &pane) {
                // The button is looked up when it is clicked, since the strip may have been
                // rebuilt in the meantime. If there is none, the menu opens at the pointer.
                auto *button = pane.m_controls
                    ? pane.m_controls->findChild<QWidget *>(QStringLiteral("browser.button.device"))
                    : nullptr;
                auto *menu = new QMenu(&pane);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                pane.fillDeviceMenu(menu);
                menu->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
            });
        if (auto *button = box->findChild<PaneIconButton *>(QStringLiteral("browser.button.device"))) {
            button->setOn(deviceEmulation().has_value());
        }
    }
    if (m_services.toggleFullscreen) {
        const bool fullscreen = m_services.isFullscreen && m_services.isFullscreen();
        add(QStringLiteral("fullscreen"),
            fullscreen ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                       : QStringLiteral("arrow.up.left.and.arrow.down.right"),
            QStringLiteral("Fullscreen (Ctrl+Shift+F)"), true,
            [](BrowserPaneView &pane) { pane.m_services.toggleFullscreen(); });
    }
    if (m_services.detach) {
        add(QStringLiteral("detach"), QStringLiteral("pip.enter"), QStringLiteral("Detach to floating window"), true,
            [](BrowserPaneView &pane) { pane.m_services.detach(); });
    }
    return box;
}

// Offers the toolbar's commands as menu items for a strip that has folded. The items are enabled
// and named from the state at the time of filling, and their connections end with the menu.
void BrowserPaneView::addOverflowItems(QMenu *menu)
{
    QPointer<BrowserPaneView> self(this);
    const auto add = [&](const QString &text, const QString &icon, bool enabled,
                         std::function<void(BrowserPaneView &)> action) {
        QAction *item =
            menu->addAction(QIcon(SymbolIcon::pixmap(icon, 16, m_theme.text(), menu->devicePixelRatioF())), text);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, menu, [self, action = std::move(action)] {
            if (self) {
                action(*self);
            }
        });
    };
    add(QStringLiteral("Back"), QStringLiteral("chevron.left"), m_session.canGoBack, [](BrowserPaneView &pane) {
        if (pane.m_services.manager) {
            pane.m_services.manager->goBack(pane.m_sessionId);
        }
    });
    add(QStringLiteral("Forward"), QStringLiteral("chevron.right"), m_session.canGoForward, [](BrowserPaneView &pane) {
        if (pane.m_services.manager) {
            pane.m_services.manager->goForward(pane.m_sessionId);
        }
    });
    // The text names what the control would do now, such as stopping a load, and runReload()
    // decides on the action when the item is chosen. The icon stays the same in all cases.
    add(reloadControl(m_session).help, QStringLiteral("arrow.clockwise"), true,
        [](BrowserPaneView &pane) { pane.runReload(); });
    add(QStringLiteral("New Tab"), QStringLiteral("plus.rectangle.on.rectangle"), true,
        [](BrowserPaneView &pane) { pane.newTabFromToolbar(); });
    // Drawn only if at least one of the optional items below follows it.
    if (m_services.toggleFullscreen || m_services.detach || offersInspector() || m_services.setDeviceEmulation) {
        menu->addSeparator();
    }
    if (offersInspector()) {
        const bool open = isInspectorOpen();
        add(open ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"), QStringLiteral("sidebar.right"),
            true, [](BrowserPaneView &pane) { pane.toggleInspector(); });
    }
    if (m_services.setDeviceEmulation) {
        QMenu *devices = menu->addMenu(
            QIcon(SymbolIcon::pixmap(QStringLiteral("iphone"), 16, m_theme.text(), menu->devicePixelRatioF())),
            QStringLiteral("Device Emulation"));
        fillDeviceMenu(devices);
    }
    if (m_services.toggleFullscreen) {
        add(QStringLiteral("Fullscreen"), QStringLiteral("arrow.up.left.and.arrow.down.right"), true,
            [](BrowserPaneView &pane) { pane.m_services.toggleFullscreen(); });
    }
    if (m_services.detach) {
        add(QStringLiteral("Detach to Floating Window"), QStringLiteral("pip.enter"), true,
            [](BrowserPaneView &pane) { pane.m_services.detach(); });
    }
}

// Builds the menu without showing it; the caller opens it and sees to its deletion. The actions
// are found through the pane when they run, so they act on the record as it is then and not as it
// was on opening.
QMenu *BrowserPaneView::buildHeaderMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<BrowserPaneView> self(this);
    const auto add = [&](const QString &text, const QString &icon, std::function<void(BrowserPaneView &)> action) {
        QAction *item =
            menu->addAction(QIcon(SymbolIcon::pixmap(icon, 16, m_theme.text(), menu->devicePixelRatioF())), text);
        connect(item, &QAction::triggered, menu, [self, action = std::move(action)] {
            if (self) {
                action(*self);
            }
        });
        return item;
    };
    // Unlike the toolbar's control, "Reload" always reloads an attached tab; a tab not attached
    // is attached again instead.
    add(QStringLiteral("Reload"), QStringLiteral("arrow.clockwise"), [](BrowserPaneView &pane) {
        if (BrowserManager *manager = pane.m_services.manager) {
            if (manager->isAttached(pane.m_sessionId)) {
                manager->reload(pane.m_sessionId);
            } else {
                manager->forceReattach(pane.m_sessionId);
            }
        }
    });
    add(QStringLiteral("Hard Reload"), QStringLiteral("arrow.clockwise.circle"), [](BrowserPaneView &pane) {
        if (BrowserManager *manager = pane.m_services.manager) {
            if (manager->isAttached(pane.m_sessionId)) {
                manager->hardReload(pane.m_sessionId);
            } else {
                manager->forceReattach(pane.m_sessionId);
            }
        }
    });
    add(QStringLiteral("Clear Site Data and Reload"), QStringLiteral("trash.circle"), [](BrowserPaneView &pane) {
        if (BrowserManager *manager = pane.m_services.manager) {
            manager->clearSiteData(pane.m_sessionId);
        }
    });
    menu->addSeparator();
    // Goes straight to `addTab`, unlike newTabFromToolbar(), which prefers the toolbar's own
    // callback.
    add(QStringLiteral("New Tab"), QStringLiteral("plus.rectangle.on.rectangle"), [](BrowserPaneView &pane) {
        if (pane.m_services.addTab) {
            pane.m_services.addTab(pane.m_session.url, pane.m_session.projectId);
        }
    });
    add(QStringLiteral("Open in Browser"), QStringLiteral("arrow.up.right.square"),
        [](BrowserPaneView &pane) { pane.openInBrowser(); });
    if (m_services.addSendMenus) {
        m_services.addSendMenus(menu, m_sessionId, true);
    }
    menu->addSeparator();
    add(QStringLiteral("Close"), QStringLiteral("xmark"), [](BrowserPaneView &pane) {
        if (pane.m_services.closePane) {
            pane.m_services.closePane();
        }
    });
    return menu;
}

// While the field is being edited the typed text alone counts, and text that is no address gives
// nothing instead of falling back to the loaded page. Otherwise the record's address comes first,
// and the field's text is used if the record's cannot be read.
std::optional<QUrl> BrowserPaneView::openInBrowserURL() const
{
    if (m_address->hasFocus()) {
        return urlFromAddressText(m_address->text());
    }
    if (const std::optional<QUrl> url = urlFromAddressText(m_session.url)) {
        return url;
    }
    return urlFromAddressText(m_address->text());
}

void BrowserPaneView::openInBrowser()
{
    if (const std::optional<QUrl> url = openInBrowserURL(); url && m_services.openExternally) {
        m_services.openExternally(*url);
    }
}

// The toolbar's own callback is preferred and `addTab` stands in for it. Either one receives this
// tab's address and project.
void BrowserPaneView::newTabFromToolbar()
{
    const auto &add = m_services.addTabFromToolbar ? m_services.addTabFromToolbar : m_services.addTab;
    if (add) {
        add(m_session.url, m_session.projectId);
    }
}

// Fills the strip's services from the pane's. Callbacks that need the manager hold it weakly, so
// they do nothing once it is gone; the others are handed on as they are and may be empty.
void BrowserPaneView::buildTabStrip()
{
    BrowserTabStripServices strip;
    strip.session = m_services.session;
    QPointer<BrowserManager> manager(m_services.manager);
    // A cell counts as loaded if the tab has a live page that is not asleep.
    strip.isLoaded = [manager](const QUuid &id) {
        return manager && manager->hasLiveBrowser(id) && !manager->isAsleep(id);
    };
    strip.activate = [this](const QUuid &id) {
        // A click on the tab already shown is dropped here, as there is nothing to switch to.
        if (m_services.activateTab && id != m_sessionId) {
            m_services.activateTab(id);
        }
    };
    strip.close = m_services.closeTab;
    strip.moveToSplit = m_services.moveTabToSplit;
    strip.sleepNow = [manager](const QUuid &id) {
        if (manager) {
            manager->sleepNow(id);
        }
    };
    strip.addTab = m_services.addTab;
    strip.reorder = m_services.reorderTab;
    strip.setSleep = m_services.setTabSleep;
    strip.sleepLabel = m_services.sleepLabel;
    if (m_services.addSendMenus) {
        strip.addSendMenus = [add = m_services.addSendMenus](QMenu *menu, const QUuid &id) { add(menu, id, true); };
    }
    m_tabStrip = new BrowserTabStrip(m_theme, std::move(strip), this);
    // Without a `tabs` service the strip is given the pane's own tab as its single entry.
    m_tabStrip->setTabs({m_services.tabs ? m_services.tabs() : QList<QUuid>{m_sessionId}, m_sessionId});
    // A strip with one tab would tell nothing new, so it is shown from two tabs on.
    m_tabStrip->setVisible(m_tabStrip->tabs().tabs.size() >= 2);
}

// Takes an updated layout node without rebuilding the pane. It returns false and changes nothing
// if the node holds no browser or shows another tab, because the pane stays with the tab it was
// made for.
bool BrowserPaneView::takePanelNode(const LayoutNode::PanelNode &panel)
{
    const BrowserTabsState *tabs = panel.content.asBrowser();
    if (tabs == nullptr || tabs->activeTabId != m_sessionId) {
        return false;
    }
    // Another order, a tab added or closed beside the shown one: the strip follows, the page stays.
    m_services.tabs = [list = tabs->tabs] { return list; };
    // Kept for headerDragData(), so that a later drag carries the present tabs and not those from
    // when the pane was built.
    m_services.panel = panel;
    m_tabStrip->setTabs(*tabs);
    m_tabStrip->setVisible(tabs->tabs.size() >= 2);
    return true;
}

// Makes the find bar and leaves it hidden; toggleFindBar() opens and closes it. Typing searches
// forward at once, and the buttons and Enter run the same search again to move between matches.
void BrowserPaneView::buildFindBar()
{
    auto *bar = new ThemeFill(m_theme, [](const Theme &t) { return t.paneHeader(); });
    bar->setObjectName(QStringLiteral("browserFindBar"));
    bar->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    bar->setFixedHeight(32);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 3, 6, 3);
    row->setSpacing(6);
    // `showsShortAddress` stays off, so the search text is drawn by QLineEdit with and without the
    // keyboard.
    m_findField = new AddressField(m_theme, bar);
    m_findField->setObjectName(QStringLiteral("browserFindField"));
    m_findField->setPlaceholderText(QStringLiteral("Find in page"));
    m_findField->setClearButtonEnabled(true);
    m_findCount = new ThemedLabel(
        m_theme, QString(), bar->font(), [](const Theme &t) { return t.textSecondary(); }, bar);
    auto *previous =
        new ChromeIconButton(m_theme, QStringLiteral("chevron.up"), QStringLiteral("Previous"), std::nullopt, bar);
    auto *next =
        new ChromeIconButton(m_theme, QStringLiteral("chevron.down"), QStringLiteral("Next"), std::nullopt, bar);
    auto *done = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Done"), false, false, bar);
    connect(m_findField, &QLineEdit::textChanged, this, [this] { runFind(false); });
    // returnPressed() carries no modifiers, so they are read from the application: Shift+Enter
    // searches backward, Enter alone forward.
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

QLabel *BrowserPaneView::titleLabel() const
{
    return m_title;
}

void BrowserPaneView::toggleFindBar()
{
    if (m_findBar->isVisible()) {
        m_findBar->hide();
        if (m_services.manager) {
            m_services.manager->stopFinding(m_sessionId);
        }
        // The field that had the keyboard is hidden now, so the page gets it back.
        m_webView->focusFromApp();
        // The column would otherwise settle its heights later, and layoutPageArea() would measure
        // the page area while it is still as short as with the bar open.
        layout()->activate();
        layoutPageArea();
        return;
    }
    m_findBar->show();
    // The page area just got shorter; what lies over it follows at once.
    layout()->activate();
    layoutPageArea();
    m_findField->setFocus();
    // The last search text is still in the field: selected, it is replaced by the next key, and
    // the search below marks its matches again at once.
    m_findField->selectAll();
    runFind(false);
}

// Searches the page for the field's text. An empty field ends the search and clears the count;
// otherwise the result arrives through the callback.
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
    // The callback may arrive after the pane is gone, so it holds just the label, and that weakly.
    QPointer<QLabel> count(m_findCount);
    m_services.manager->findInPage(m_sessionId, text, backward, [count](int current, int total) {
        if (count) {
            // The third of twelve matches reads "3 of 12"; a total of 0 gives "No matches".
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

void BrowserPaneView::flashScreenshot()
{
    // A flash would land in the video of a recording.
    if (m_services.manager && m_services.manager->agentHooks().anyRecording()) {
        return;
    }
    m_flash->flash();
}

double BrowserPaneView::screenshotFlashLevel() const
{
    return m_flash->level();
}

// Fills both the menu under the device button and the submenu of the folded strip. The emulation
// is read once, when the menu is filled, and the check mark goes to "Off" or to the preset with
// the same id.
void BrowserPaneView::fillDeviceMenu(QMenu *menu)
{
    const std::optional<BrowserDeviceEmulationState> state = deviceEmulation();
    QPointer<BrowserPaneView> self(this);
    const QIcon check(SymbolIcon::pixmap(QStringLiteral("checkmark"), 14, m_theme.text(), menu->devicePixelRatioF()));
    QAction *off = menu->addAction(state ? QIcon() : check, QStringLiteral("Off"));
    connect(off, &QAction::triggered, menu, [self] {
        if (self) {
            self->turnOffDeviceEmulation();
        }
    });
    menu->addSeparator();
    for (const BrowserDevicePreset &preset : BrowserDevicePreset::builtIn()) {
        const QString text =
            preset.name + QStringLiteral("  %1×%2").arg(qint64(preset.width)).arg(qint64(preset.height));
        QAction *item = menu->addAction(state && state->presetId == preset.id ? check : QIcon(), text);
        // The preset is captured by value, because the loop's reference is gone by the time the
        // item is chosen.
        connect(item, &QAction::triggered, menu, [self, preset] {
            if (self) {
                self->selectDevicePreset(preset);
            }
        });
    }
    // Turning makes sense only for a device that is being emulated, so the item is left out while
    // emulation is off.
    if (state) {
        menu->addSeparator();
        QAction *rotate = menu->addAction(
            QIcon(SymbolIcon::pixmap(QStringLiteral("rotate.right"), 14, m_theme.text(), menu->devicePixelRatioF())),
            state->isLandscape ? QStringLiteral("Rotate to Portrait") : QStringLiteral("Rotate to Landscape"));
        connect(rotate, &QAction::triggered, menu, [self] {
            if (self) {
                self->toggleDeviceOrientation();
            }
        });
    }
}

// Choosing the preset already in use does nothing. Another preset keeps the present orientation:
// from one device in landscape to the next stays landscape, while starting from "Off" gives
// portrait.
void BrowserPaneView::selectDevicePreset(const BrowserDevicePreset &preset)
{
    if (!m_services.setDeviceEmulation) {
        return;
    }
    const std::optional<BrowserDeviceEmulationState> state = deviceEmulation();
    if (state && state->presetId == preset.id) {
        return;
    }
    // The pane stores nothing itself. The service keeps the choice, and layoutPageArea() reads it
    // back through deviceEmulation().
    m_services.setDeviceEmulation(BrowserDeviceEmulationState{preset.id, state && state->isLandscape});
}

// Sends back the same preset with the orientation reversed, and does nothing while no device is
// emulated.
void BrowserPaneView::toggleDeviceOrientation()
{
    const std::optional<BrowserDeviceEmulationState> state = deviceEmulation();
    if (!state || !m_services.setDeviceEmulation) {
        return;
    }
    m_services.setDeviceEmulation(BrowserDeviceEmulationState{state->presetId, !state->isLandscape});
}

void BrowserPaneView::turnOffDeviceEmulation()
{
    if (m_services.setDeviceEmulation) {
        m_services.setDeviceEmulation(std::nullopt);
    }
}

void BrowserPaneView::inspectElement()
{
    if (offersInspector()) {
        m_services.manager->inspectElement(m_sessionId);
    }
}

std::optional<QString> BrowserPaneView::inspectorContext(const QString &kind) const
{
    return m_services.manager ? browserInspectorContext(*m_services.manager, m_sessionId, m_session.url, kind)
                              : std::nullopt;
}

// Picks the text for the page's bottom-left corner, shortens it and puts the label in place, or
// hides the label if there is nothing to say. It runs on each refresh(), on a change of the
// hovered link and when the loading delay is over.
void BrowserPaneView::refreshStatusLine()
{
    // A hovered link comes first; the loading label waits beneath it and comes back, without a
    // new delay, when the pointer leaves the link.
    const QString link = m_services.manager ? m_services.manager->hoveredLink(m_sessionId) : QString();
    QString text = link;
    if (text.isEmpty() && m_loadingURL && m_loadingShown) {
        // Drops the scheme from the label: if "://" is found at index 5, the text starts at index
        // 8. Without one the address is shown whole.
        const qsizetype scheme = m_loadingURL->indexOf(QLatin1String("://"));
        text = QStringLiteral("Loading ") + (scheme >= 0 ? m_loadingURL->mid(scheme + 3) : *m_loadingURL);
    }
    if (text.isEmpty()) {
        m_statusLine->hide();
        return;
    }
    // The label may take half the page area, but at least 80 pixels and at most
    // `statusLineMaxWidth`, margins included. In an area 100 wide that is 80, which leaves 64 for
    // the text after margins of 8 on each side.
    const QMargins margins = m_statusLine->contentsMargins();
    const int widest =
        std::min(statusLineMaxWidth, std::max(80, m_pageArea->width() / 2)) - margins.left() - margins.right();
    m_statusLine->setText(m_statusLine->fontMetrics().elidedText(text, Qt::ElideMiddle, widest));
    // The size has to be settled before the move, since the label's height decides where its top
    // goes.
    m_statusLine->adjustSize();
    m_statusLine->move(0, m_pageArea->height() - m_statusLine->height());
    m_statusLine->show();
    m_statusLine->raise();
}

// Creates the web view and all that can lie over it as children of one fill without a layout;
// layoutPageArea() places them. Children made later start out above earlier ones, so the view
// comes before its covers and bars, and refresh() raises what has to be on top.
void BrowserPaneView::buildPageArea()
{
    m_pageArea = new ThemeFill(m_theme, [](const Theme &t) { return t.pane(); });
    auto *view = new InspectableWebView(m_pageArea);
    view->onInspectElement = [this] { inspectElement(); };
    view->onPointerGone = [this] {
        // The manager is told only if it still has a hovered link for this tab, so a pointer that
        // leaves an empty spot sets off no change.
        if (m_services.manager && !m_services.manager->hoveredLink(m_sessionId).isEmpty()) {
            m_services.manager->setHoveredLink(m_sessionId, std::nullopt);
        }
    };
    m_webView = view;
    BrowserInspectorServices inspector = m_services.inspector;
    // The inspector needs to know the page's address; if the services do not supply it, the
    // session record does.
    if (!inspector.address) {
        inspector.address = [this] { return m_session.url; };
    }
    m_inspector = new BrowserInspectorSplit(m_theme, m_services.manager, m_sessionId, std::move(inspector), m_pageArea);
    m_inspector->changed = [this] { refresh(); };
    m_portal = new BrowserPortal(m_services.manager, view, m_sessionId, this);
    if (m_services.wakeSuppressedUntil) {
        m_portal->wakeSuppressedUntil = m_services.wakeSuppressedUntil;
    }
    // The zoom kept for the tab is set again each time the page is attached to this view.
    m_portal->onAttached = [this] {
        if (m_services.manager && m_services.zoomLevel) {
            m_services.manager->setPageZoom(m_sessionId, m_services.zoomLevel(m_sessionId));
        }
    };
    m_cover = new BrowserPageCover(m_theme, m_pageArea);
    // The action passes through as an int, and runCoverAction() casts it back to the same enum.
    m_cover->setAction([this](PageAreaCover::Action action) { runCoverAction(static_cast<int>(action)); });
    m_dragCover = new PaneDragCover(m_theme, m_pageArea);
    m_dragCover->hide();

    auto *bar = new ThemeFill(
        m_theme, [](const Theme &t) { return t.pane(); }, false, m_pageArea);
    bar->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 4, 6, 4);
    barRow->setSpacing(8);
    auto *warning = new QLabel(bar);
    warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle"), 12, m_theme.textSecondary(),
                                          devicePixelRatioF()));
    m_errorText = new ThemedLabel(
        m_theme, QString(), bar->font(), [](const Theme &t) { return t.text(); }, bar);
    // Lets the user select the message with the mouse in order to copy it.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *retry = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Retry"), false, false, bar);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_services.manager) {
            m_services.manager->reload(m_sessionId);
        }
    });
    auto *close = new ChromeIconButton(m_theme, QStringLiteral("xmark"), QStringLiteral("Close"), std::nullopt, bar);
    // The button does not hide the bar itself: it has the manager dismiss the error, and the bar
    // goes when refresh() finds none in the record.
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

    m_flash = new ScreenshotFlash(m_pageArea);
    m_loadBar = new BrowserPageLoadBar(BrowserTabStrip::brandColor, m_pageArea);
    m_loadBar->reduceMotion = m_services.reduceMotion;
    m_loadBar->hide();
    // Holds back the "Loading" label, so a page that loads faster than the delay does not make it
    // flicker. refresh() starts and stops the timer; when it fires, the label may be shown if a
    // load is still on.
    m_loadingDelay = new QTimer(this);
    m_loadingDelay->setSingleShot(true);
    m_loadingDelay->setInterval(loadingLabelDelayMs);
    connect(m_loadingDelay, &QTimer::timeout, this, [this] {
        m_loadingShown = m_loadingURL.has_value();
        refreshStatusLine();
    });
    m_statusLine = new PageStatusLine(m_theme, m_pageArea);
    m_statusLine->setObjectName(QStringLiteral("browserStatusLine"));
    // Link addresses come from the page, so they are shown literally and not read as markup.
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setContentsMargins(8, 3, 8, 3);
    // The pointer has to pass through to the page: if the label took it, the page could lose the
    // hovered link, and the label would vanish from under the pointer.
    m_statusLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_statusLine->hide();
    // Both overlays work on the manager's own objects, so without a manager they stay null, and
    // layoutPageArea() tests for that.
    if (m_services.manager) {
        m_dialogs = new BrowserPageDialogOverlay(m_theme, m_services.manager->pageDialogs(), m_sessionId, m_pageArea);
        m_dialogs->returnFocus = [this] { m_webView->focusFromApp(); };
        m_downloads = new BrowserDownloadsOverlay(m_theme, m_services.manager->downloads(), m_sessionId, m_pageArea);
    }
}

void BrowserPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The column layout has already taken the new size when this handler runs, so the page area
    // can be measured here.
    layoutPageArea();
}

// Places everything that lies in the page area. The inspector is asked first: it takes its share
// of the whole and returns the rest, on which the page, cover, bars and overlays are then based.
// The drag cover alone spans the inspector too. Whoever changes the size of the page area has to
// call this afterwards.
void BrowserPaneView::layoutPageArea()
{
    const QRect area = m_inspector->place(QRect(QPoint(0, 0), m_pageArea->size()));
    // An emulated device gets its own size, centred, and shrinks to a smaller pane.
    QRect page = area;
    const std::optional<BrowserDeviceEmulationState> emulation = deviceEmulation();
    // A preset id that is not known counts as no emulation here, and the page fills the area.
    if (const std::optional<BrowserDevicePreset> preset =
            emulation ? BrowserDevicePreset::preset(emulation->presetId) : std::nullopt) {
        QSize device(int(preset->width), int(preset->height));
        if (emulation->isLandscape) {
            device.transpose();
        }
        // Width and height are bounded separately, without keeping the ratio. A preset of 400 by
        // 800 in landscape becomes 800 by 400; in an area of 600 by 500 it is cut to 600 by 400
        // and starts 50 below the top.
        device = device.boundedTo(area.size());
        page = QRect(area.x() + (area.width() - device.width()) / 2, area.y() + (area.height() - device.height()) / 2,
                     device.width(), device.height());
    }
    m_webView->setGeometry(page);
    m_cover->setGeometry(area);
    m_dragCover->setGeometry(QRect(QPoint(0, 0), m_pageArea->size()));
    m_errorBar->setGeometry(0, 0, area.width(), errorBarHeight);
    m_loadBar->setGeometry(area.x(), area.y(), area.width(), BrowserPageLoadBar::barHeight);
    m_flash->setGeometry(area);
    if (m_dialogs) {
        m_dialogs->setGeometry(area);
        // refresh() raises the error bar, the load bar and others before it comes here, so an open
        // dialog has to be lifted above them again.
        if (m_dialogs->isVisible()) {
            m_dialogs->raise();
        }
    }
    if (m_downloads && m_downloads->isVisible()) {
        m_downloads->place();
    }
}

// Brings the whole pane in line with the session record and the services. It can be called at any
// time and as often as needed, since it derives everything anew. The record is read first because
// the steps after it work from m_session.
void BrowserPaneView::refresh()
{
    if (m_services.session) {
        // If the tab has no record any more, m_session keeps its last values, and the pane goes on
        // showing those.
        if (const std::optional<BrowserSession> session = m_services.session(m_sessionId)) {
            m_session = *session;
        }
    }
    const bool stopped = m_services.isStopped && m_services.isStopped(m_sessionId);
    // Without this service the project's service counts as running.
    const bool running = !m_services.isServiceRunning || m_services.isServiceRunning(m_session.projectId);
    const PageAreaCover cover = pageAreaCover(m_session, stopped, running);
    m_cover->setCover(cover);
    m_cover->setVisible(cover.kind != PageAreaCover::Kind::none);
    // Only a stopped tab hides the web view; any other cover simply lies over it.
    m_webView->setVisible(!stopped);

    // A stopped tab shows its cover and no error bar, even if its record still holds an error from
    // before.
    const std::optional<QString> error = stopped ? std::nullopt : navigationErrorMessage(m_session);
    m_errorText->setText(error.value_or(QString()));
    m_errorBar->setVisible(error.has_value());
    m_errorBar->raise();

    const std::optional<QString> link = m_services.linkLabel ? m_services.linkLabel(m_session) : std::nullopt;
    const std::optional<QString> serviceName =
        m_services.serviceName ? m_services.serviceName(m_session) : std::nullopt;
    const bool minimized = m_services.isMinimized && m_services.isMinimized();
    const bool full = !minimized && !stopped;
    // A live tab names only the link it came from (its address is in the field); a stopped tab
    // shows its title and what else is known of it.
    const QString title = browserPaneTitle(m_session, link, serviceName);
    m_title->setText(stopped ? title : link.value_or(QString()));
    m_title->setVisible(stopped || link.has_value());
    m_title->setToolTip(m_session.url);
    const std::optional<QString> subtitle = stopped ? browserPaneSubtitle(m_session, title) : std::nullopt;
    m_subtitle->setFullText(subtitle.value_or(QString()));
    m_subtitle->setToolTip(m_session.url);
    m_subtitle->setVisible(subtitle.has_value());
    QFont titleFont = m_title->font();
    titleFont.setWeight(minimized ? QFont::Medium : QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setColorRole(stopped ? ThemedLabel::ColorRole([](const Theme &t) { return t.textSecondary(); })
                                  : ThemedLabel::ColorRole([](const Theme &t) { return t.textStrong(); }));
    m_address->setVisible(full);
    m_filler->setVisible(!full);
    // While the field has the keyboard its text belongs to the user; a change of the record in the
    // middle of typing must not overwrite it.
    if (!m_address->hasFocus()) {
        m_address->setText(m_session.url);
    }
    rebuildControls();
    m_inspector->refresh(!stopped);
    m_tabStrip->refresh();
    // Minimised: the header alone.
    m_tabStrip->setVisible(!minimized && m_tabStrip->tabs().tabs.size() >= 2);
    m_pageArea->setVisible(!minimized);
    // The find bar is closed and not just covered: restoring the pane does not bring it back, the
    // user has to open it again.
    if (minimized) {
        m_findBar->hide();
    }
    // The page keeps its place (it stays attached); the cover above it takes the drag's events.
    const bool paneDrag = m_services.isPaneDragActive && m_services.isPaneDragActive();
    const bool loading = !stopped && !minimized && showsLoadBar(m_session, paneDrag);
    m_loadBar->setVisible(loading);
    if (loading) {
        m_loadBar->raise();
    }
    // An address from a script's navigation takes precedence over the record's own in the loading
    // label.
    const std::optional<QString> loadingURL =
        loading ? std::optional<QString>(m_session.scriptNavigationURL.value_or(m_session.url)) : std::nullopt;
    // Only the start and end of loading count here. From nothing to a first address the delay
    // starts, a second address leaves it running, and back to nothing stops it and withdraws the
    // label.
    if (loadingURL.has_value() != m_loadingURL.has_value()) {
        // A new label waits its delay; the delay is not started again while the address changes.
        m_loadingShown = false;
        if (loadingURL) {
            m_loadingDelay->start();
        } else {
            m_loadingDelay->stop();
        }
    }
    // Stored on every pass, so when the delay is over the label names the latest address and not
    // the one the load began with.
    m_loadingURL = loadingURL;
    refreshStatusLine();
    m_dragCover->setVisible(paneDrag);
    // Comes after the error bar, load bar and status line were raised, so the cover also hides
    // those while a pane is dragged.
    if (paneDrag) {
        m_dragCover->raise();
    }
    // A dragged service carries its id as text, which the address field would take as typing.
    m_address->setAcceptDrops(!paneDrag);
    // Stands last because the inspector's state has been refreshed above, and its share decides
    // what room is left for the page.
    layoutPageArea();
}

QString BrowserPaneView::addressShownText() const
{
    // The cast relies on buildHeader() having made m_address as an AddressField.
    return static_cast<const AddressField *>(m_address)->shownText();
}

// Goes by whether the bar would be visible within the pane, so a message is reported even while
// the pane is off screen. Without an error the result is empty.
QString BrowserPaneView::errorBarText() const
{
    return m_errorBar->isVisibleTo(this) ? m_errorText->text() : QString();
}

// Loads what was typed. Text that cannot be read as an address changes nothing: it stays in the
// field with the keyboard, so it can be corrected.
void BrowserPaneView::commitAddress()
{
    const std::optional<QUrl> url = urlFromAddressText(m_address->text());
    if (!url) {
        return;
    }
    m_address->setText(url->toString());
    // The focus goes before the load starts, because refresh() writes the address only into a
    // field without the keyboard.
    m_address->clearFocus();
    if (m_services.manager) {
        m_services.manager->load(m_sessionId, *url);
    }
}

// One control stands for four actions, chosen from the record at the time of the click: attach the
// page again, stop a load, cancel a waiting retry, or reload.
void BrowserPaneView::runReload()
{
    BrowserManager *manager = m_services.manager;
    if (!manager) {
        return;
    }
    switch (reloadControl(m_session).action) {
    case ReloadControl::Action::reattach:
        manager->forceReattach(m_sessionId);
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

// Carries out what the button on the page's cover stands for. Starting a tab and starting its
// server take the same path: the service is handed the whole record in both cases.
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
    // Retrying a load reloads the page where it is, whereas retrying the attachment below brings
    // the page into a view again without asking for a reload here.
    case PageAreaCover::Action::retryLoad:
        if (manager) {
            manager->reload(m_sessionId);
        }
        break;
    case PageAreaCover::Action::retryAttach:
        if (manager) {
            manager->forceReattach(m_sessionId);
        }
        break;
    }
}

} // namespace bramblet
