/*
 * Lays a quick task entry and a command palette over a window, each as a dimming backdrop with a
 * factory-made view, and keeps a voice widget in the bottom right corner. Flags in PanelUIStore
 * decide what is up: its change signal runs follow, which makes or removes the widgets, and place
 * then sizes and stacks them. Closing takes the same road, since a click only clears the flag
 * through hide and the removal follows from the signal. Code that opens or closes an overlay
 * should therefore change the flag and leave the widgets alone.
 */
#include "shell/window/MainWindowOverlays.h"

#include "model/Log.h"
#include "state/PanelUIStore.h"
#include "state/StateAccess.h"
#include "ui/FadeAway.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

namespace bramblet {

namespace {

// Dims the whole window behind an overlay; a click on it closes the overlay.
class Backdrop : public QWidget {
public:
    Backdrop(QColor color, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
        , m_onClick(std::move(onClick))
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_color);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepting keeps the press from travelling up to the window. Other buttons are swallowed
        // too, but do not close the overlay.
        event->accept();
        if (event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    QColor m_color;
    std::function<void()> m_onClick;
};

QString missingText(MainWindowOverlays::Kind kind)
{
    return kind == MainWindowOverlays::Kind::quickAddTask ? QStringLiteral("No quick task entry is available")
                                                          : QStringLiteral("No command palette is available");
}

constexpr int voicePadding = 10;

} // namespace

QColor MainWindowOverlays::backdropColor(Kind kind)
{
    // The alpha is a whole number here: 0.45 * 255 = 114.75, rounded to 115.
    if (kind == Kind::quickAddTask)
        return QColor(0, 0, 0, qRound(0.45 * 255));
    QColor color = Theme::colorFromHex(u"0A0A0B");
    color.setAlphaF(0.6f);
    return color;
}

MainWindowOverlays::MainWindowOverlays(AppState &state, Theme &theme, QWidget *window, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_theme(theme)
    , m_window(window)
    , m_hooks(std::move(hooks))
{
    window->installEventFilter(this);
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::overlays)
            follow();
        else if (field == PanelUIStore::Field::tabRows)
            updateVoice();
    });
    // Flags that were set before the connection send no signal, so the first pass is made by hand.
    follow();
    updateVoice();
}

MainWindowOverlays::~MainWindowOverlays()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

QWidget *MainWindowOverlays::view(Kind kind) const
{
    return layer(kind).view;
}

QWidget *MainWindowOverlays::backdrop(Kind kind) const
{
    return layer(kind).backdrop;
}

bool MainWindowOverlays::hasVoiceInput() const
{
    // The recording hook alone decides; a voice widget without it does not count as voice input.
    return static_cast<bool>(m_hooks.voice.toggleRecording);
}

void MainWindowOverlays::toggleRecording(const VoiceContext &context)
{
    if (!m_hooks.voice.toggleRecording) {
        log(u"Window", u"No voice input is available");
        return;
    }
    m_hooks.voice.toggleRecording(context);
}

void MainWindowOverlays::pasteLastTranscription()
{
    if (!m_hooks.voice.pasteLastTranscription) {
        log(u"Window", u"No voice input is available");
        return;
    }
    m_hooks.voice.pasteLastTranscription();
}

// Each flag is read only when its turn comes, so the palette's call sees whatever the task entry's
// call changed, although the nested signal was ignored.
void MainWindowOverlays::follow()
{
    // Hiding a flag from here notifies again; this pass has dealt with it already.
    if (m_following)
        return;
    m_following = true;
    const PanelUIStore &ui = panelUIStoreOf(m_state);
    follow(Kind::quickAddTask, ui.isQuickAddTaskVisible());
    follow(Kind::commandPalette, ui.isCommandPaletteVisible());
    m_following = false;
    place();
    // Placed and laid out: the palette that just came up grows into place over its fading backdrop.
    Layer &palette = layer(Kind::commandPalette);
    if (palette.opening && palette.view) {
        // Cleared at once, so that a later pass, such as one for the task entry, does not play the
        // opening again.
        palette.opening = false;
        const bool animated = !reducesMotion();
        fadeIn(palette.backdrop, animated, paletteOpenMs);
        scaleFadeIn(palette.view, paletteScale, animated, paletteOpenMs);
    }
}

bool MainWindowOverlays::reducesMotion() const
{
    return m_hooks.reduceMotion && m_hooks.reduceMotion();
}

// Brings one overlay in line with its flag and can be repeated freely: a wanted overlay that is
// already up, or an unwanted one that is absent, is left as it is.
void MainWindowOverlays::follow(Kind kind, bool wanted)
{
    Layer &shown = layer(kind);
    if (!wanted) {
        if (shown.view || shown.backdrop) {
            // Later: the click that closed it may still be on its way through them.
            for (QWidget *widget : {shown.view.data(), shown.backdrop.data()}) {
                if (widget)
                    takeAway(kind, widget);
            }
            // The closing view may live on while it fades, so the focus is handed back explicitly,
            // and before the reset below forgets where it was.
            if (shown.focusBefore)
                shown.focusBefore->setFocus(Qt::OtherFocusReason);
            // Emptying the layer now lets a reopening during the fade build a fresh pair. It has
            // to come after takeAway, which still looks up the backdrop in the layer.
            shown = Layer{};
        }
        return;
    }
    if (shown.view || !m_window)
        return;
    const Factory &factory = kind == Kind::quickAddTask ? m_hooks.quickAddTask : m_hooks.commandPalette;
    if (!factory) {
        log(u"Window", missingText(kind));
        // Lowering the flag keeps the store from reporting an overlay that is not there.
        hide(kind);
        return;
    }
    // The callback is handed to the backdrop and the factory's view, which are children of the
    // window and may outlive this object; the guarded pointer makes a late call do nothing.
    QPointer<MainWindowOverlays> self(this);
    const auto dismiss = [self, kind] {
        if (self)
            self->hide(kind);
    };
    // Noted before the factory runs, because the new view may take the focus while it is being
    // built.
    shown.focusBefore = QApplication::focusWidget();
    shown.backdrop = new Backdrop(backdropColor(kind), dismiss, m_window);
    shown.backdrop->setObjectName(kind == Kind::quickAddTask ? QStringLiteral("quickAddTaskBackdrop")
                                                             : QStringLiteral("commandPaletteBackdrop"));
    QWidget *view = factory(dismiss);
    if (view == nullptr) {
        // The backdrop was made before the factory was asked, so it has to go as well; it has not
        // been shown yet.
        shown.backdrop->deleteLater();
        shown = Layer{};
        log(u"Window", missingText(kind));
        hide(kind);
        return;
    }
    // Giving a widget a new parent hides it in Qt, hence the explicit show further down.
    view->setParent(m_window);
    // Clicks on the view's own empty area reach "the backdrop" too, as they would through it.
    view->installEventFilter(this);
    shown.view = view;
    shown.opening = kind == Kind::commandPalette;
    shown.backdrop->show();
    view->show();
    view->setFocus(Qt::PopupFocusReason);
}

void MainWindowOverlays::takeAway(Kind kind, QWidget *widget)
{
    // With the filter gone, clicks on a fading view no longer come to eventFilter. Only the
    // palette is animated, and its backdrop fades without scaling, so it covers the whole window
    // until it is gone.
    widget->removeEventFilter(this);
    const bool animated = kind == Kind::commandPalette && !reducesMotion();
    if (animated && widget != layer(kind).backdrop)
        scaleFadeAwayAndDelete(widget, paletteScale, true, paletteFadeMs);
    else
        fadeAwayAndDelete(widget, animated, paletteFadeMs);
}

void MainWindowOverlays::hide(Kind kind)
{
    PanelUIStore &ui = panelUIStoreOf(m_state);
    if (kind == Kind::quickAddTask)
        ui.hideQuickAddTask();
    else
        ui.hideCommandPalette();
}

// The widget raised last ends on top, which gives, from the bottom: task backdrop, task view,
// palette backdrop, palette view. Widgets that are fading out have left their layers and are not
// touched.
void MainWindowOverlays::place()
{
    if (!m_window)
        return;
    const QRect all = m_window->rect();
    // The task entry lies under the palette when both are up.
    for (Kind kind : {Kind::quickAddTask, Kind::commandPalette}) {
        Layer &shown = layer(kind);
        if (shown.backdrop) {
            shown.backdrop->setGeometry(all);
            shown.backdrop->raise();
        }
        if (shown.view) {
            shown.view->setGeometry(all);
            shown.view->raise();
        }
    }
    // isVisibleTo also holds while the window itself is still hidden, so the widget is in place
    // before the first show.
    if (m_voiceWidget && m_voiceWidget->isVisibleTo(m_window)) {
        // Its own size: the larger of what it asks for and its minimum (a plain widget asks for none).
        const QSize size = m_voiceWidget->sizeHint()
                               .expandedTo(m_voiceWidget->minimumSize())
                               .expandedTo(QSize(0, 0))
                               .boundedTo(all.size());
        // QRect::right() is left + width - 1, hence the + 1. In a window 800 wide, a widget 120
        // wide starts at 799 + 1 - 10 - 120 = 670 and ends 10 pixels short of the edge.
        m_voiceWidget->setGeometry(all.right() + 1 - voicePadding - size.width(),
                                   all.bottom() + 1 - voicePadding - size.height(), size.width(), size.height());
        // Under the full-window overlays, over the content.
        m_voiceWidget->raise();
        // Raising the voice widget put it above the overlays as well, so they are lifted again in
        // the same order.
        for (Kind kind : {Kind::quickAddTask, Kind::commandPalette}) {
            if (layer(kind).backdrop)
                layer(kind).backdrop->raise();
            if (layer(kind).view)
                layer(kind).view->raise();
        }
    }
}

// The widget is made on first need and then only shown or hidden; a factory that returned null is
// asked again at the next call. Visibility is set before place, which skips a hidden widget.
void MainWindowOverlays::updateVoice()
{
    const bool wanted = m_hooks.voice.widget && !panelUIStoreOf(m_state).isStatusBarVisible();
    if (wanted && !m_voiceWidget && m_window) {
        m_voiceWidget = m_hooks.voice.widget();
        if (m_voiceWidget)
            m_voiceWidget->setParent(m_window);
    }
    if (m_voiceWidget)
        m_voiceWidget->setVisible(wanted);
    place();
}

bool MainWindowOverlays::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends LayoutRequest when a child's size needs change, so the voice widget is fitted again
    // when it grows. Returning false lets the window handle the event itself.
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        place();
        return false;
    }
    // The view covers its backdrop completely, so a click beside the view's content lands on the
    // view and Backdrop does not see it.
    if (event->type() == QEvent::MouseButtonPress) {
        for (Kind kind : {Kind::quickAddTask, Kind::commandPalette}) {
            QWidget *view = layer(kind).view;
            const auto *press = static_cast<QMouseEvent *>(event);
            // Only the view's own empty area: a press its content ignored comes up here as well.
            if (watched == view && press->button() == Qt::LeftButton &&
                view->childAt(press->position().toPoint()) == nullptr) {
                hide(kind);
                // Consumed here, so the view does not also act on the press that closes it.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet
