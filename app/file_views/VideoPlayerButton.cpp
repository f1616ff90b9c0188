/*
 * Puts a button in front of the drawer store that opens a popover for pasting a YouTube link and
 * managing the queue. The form parses the text and passes the link to the store to play or queue;
 * the store's change signal then comes back and makes the form rebuild its buttons and rows and
 * the button repaint. Neither keeps a copy of the playing or queued state beyond a text that tells
 * the form whether its content changed. The popover and its form live from one opening to the
 * closing, and starting a video closes them.
 */
#include "file_views/VideoPlayerButton.h"

#include "drawer/FileDrawerStore.h"
#include "model/YouTubeLink.h"
#include "ui/FixedColor.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// One queued link: its kind, its title (or what it is until the title arrives), and Play Now and
// Remove from Queue while the pointer is over it.
class VideoQueueRow : public QWidget {
public:
    VideoQueueRow(Theme &theme, const YouTubeLink &link, const std::optional<QString> &title,
                  std::function<void()> onPlay, std::function<void()> onRemove)
    {
        setObjectName(QStringLiteral("videoQueueRow"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(6);
        row->addWidget(
            new SymbolView(theme, link.playlistId ? QStringLiteral("list.and.film") : QStringLiteral("play.rectangle"),
                           10, [](const Theme &t) { return t.textTertiary(); }));
        const QString text = title ? *title
            : link.playlistId      ? QStringLiteral("YouTube playlist")
                                   : QStringLiteral("YouTube video");
        m_title = new ThemedLabel(theme, text, systemFont(12),
                                  title ? ThemedLabel::ColorRole([](const Theme &t) { return t.text(); })
                                        : ThemedLabel::ColorRole([](const Theme &t) { return t.textTertiary(); }));
        m_title->setObjectName(QStringLiteral("videoQueueTitle"));
        // Ignored drops the text's own width from the layout, so a long title is cut to the room
        // left over and does not push the buttons out of the fixed-width form.
        m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(m_title, 1);
        row->addSpacing(4);
        m_play = new PaneIconButton(theme, QStringLiteral("play.fill"), std::nullopt, false, true, 28,
                                    QStringLiteral("Play Now"), this);
        m_remove = new PaneIconButton(theme, QStringLiteral("xmark"), std::nullopt, false, true, 28,
                                      QStringLiteral("Remove from Queue"), this);
        QObject::connect(m_play, &QAbstractButton::clicked, this, std::move(onPlay));
        QObject::connect(m_remove, &QAbstractButton::clicked, this, std::move(onRemove));
        // Hidden buttons keep their space, so the title does not change width and the row does not
        // jump when the pointer enters.
        for (QWidget *button : {static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_remove)}) {
            QSizePolicy policy = button->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            button->setSizePolicy(policy);
            button->hide();
            row->addWidget(button);
        }
    }
    QString title() const { return m_title->text(); }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_play->show();
        m_remove->show();
    }
    // Moving onto one of the buttons is not a leave, since they are children of the row, so they
    // stay up to be clicked.
    void leaveEvent(QEvent *) override
    {
        m_play->hide();
        m_remove->hide();
    }

private:
    ThemedLabel *m_title = nullptr;
    PaneIconButton *m_play = nullptr;
    PaneIconButton *m_remove = nullptr;
};

} // namespace

// The widgets come first, the connections and the first rebuild() last, because rebuild() reads
// the field, the button row, the rows and the scroll area. `onDone` is called after a video is
// started, not after one is queued.
VideoLinkForm::VideoLinkForm(Theme &theme, FileDrawerStore &store, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_store(store)
    , m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("videoLinkForm"));
    setFixedWidth(340);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(new ThemedLabel(theme, QStringLiteral("Play a YouTube video or playlist"),
                                      systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); }));
    m_field = new SettingsTextField(theme, QStringLiteral("Paste a YouTube link"), {}, false, true);
    column->addWidget(m_field);
    m_error =
        new ThemedLabel(theme, QStringLiteral("That isn't a link to a YouTube video or playlist."), systemFont(12),
                        [](const Theme &t) { return fixedColor(FixedColor::errorRed, t.isLight()); });
    m_error->setObjectName(QStringLiteral("videoLinkError"));
    // Hidden explicitly, as showsError() reads this flag.
    m_error->hide();
    column->addWidget(m_error);
    m_buttons = new QWidget;
    // The layout installs itself on the widget; rebuild() fetches it back with a cast to
    // QHBoxLayout, so the kind must stay the same in both places.
    new QHBoxLayout(m_buttons);
    m_buttons->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_buttons);
    m_queue = new QWidget;
    auto *queue = new QVBoxLayout(m_queue);
    queue->setContentsMargins(0, 4, 0, 0);
    queue->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(theme, QStringLiteral("Up Next"), systemFont(12, QFont::DemiBold),
                                      [](const Theme &t) { return t.textSecondary(); }));
    header->addStretch(1);
    QPushButton *clear = SettingsButtonStyle::makeButton(theme, QStringLiteral("Clear"), false, true, m_queue);
    clear->setToolTip(QStringLiteral("Remove everything from the queue"));
    connect(clear, &QPushButton::clicked, this, [this] { m_store.clearVideoQueue(); });
    header->addWidget(clear);
    queue->addLayout(header);
    auto *scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // Rows take the width of the viewport, which goes with the horizontal scroll bar being off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows = new QWidget;
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    scroll->setWidget(m_rows);
    queue->addWidget(scroll);
    column->addWidget(m_queue);

    // Editing clears the last error. The size is adjusted here as well because rebuild() returns
    // early when only the letters changed, and the space of the error line would then remain.
    connect(m_field, &SettingsTextField::textChanged, this, [this] {
        m_error->hide();
        rebuild();
        adjustSize();
    });
    // Submitting from the field does what the prominent button does: it queues when something
    // plays or waits, and plays otherwise.
    connect(m_field, &SettingsTextField::submitted, this, [this] { submit(isPlayingOrQueued()); });
    connect(&store, &FileDrawerStore::changed, this, &VideoLinkForm::rebuild);
    rebuild();
}

bool VideoLinkForm::isPlayingOrQueued() const
{
    return m_store.nowPlaying().has_value() || !m_store.queue().isEmpty();
}

bool VideoLinkForm::showsError() const
{
    // Asks for the hidden flag and not isVisible(), which would be false whenever the form's
    // window is not on screen.
    return !m_error->isHidden();
}

// A button that cannot be pressed is marked: with nothing playing, nothing queued and an empty
// field the list is "Play (disabled)".
QStringList VideoLinkForm::buttonTitles() const
{
    QStringList titles;
    for (const QPushButton *button : m_buttons->findChildren<QPushButton *>())
        titles.append(button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    return titles;
}

QStringList VideoLinkForm::rowTitles() const
{
    QStringList titles;
    if (m_queue->isHidden())
        return titles;
    // The lookup goes by object name because the row class has no Q_OBJECT of its own. The cast
    // holds only while nothing else under m_rows carries this name.
    for (const QWidget *row : m_rows->findChildren<QWidget *>(QStringLiteral("videoQueueRow")))
        titles.append(static_cast<const VideoQueueRow *>(row)->title());
    return titles;
}

// A text that does not parse stays in the field for correction. Queuing leaves the form open for
// the next link, while playing calls the callback that closes it.
void VideoLinkForm::submit(bool queue)
{
    const std::optional<YouTubeLink> link = YouTubeLink::parse(m_field->text());
    if (!link) {
        m_error->show();
        adjustSize();
        return;
    }
    m_field->setText({});
    if (queue) {
        m_store.queueVideo(*link);
        return;
    }
    m_store.playVideo(*link);
    if (m_onDone)
        m_onDone();
}

void VideoLinkForm::rebuild()
{
    // The buttons follow whether something plays or waits, and whether there is text.
    const bool blank = m_field->text().trimmed().isEmpty();
    // Describes everything the form shows as one text, so that store changes of no concern here do
    // not replace buttons under the pointer. With a video playing and an empty queue, a blank
    // field gives "11" and typed text gives "10". The text has at least two characters, so the
    // first call differs from the empty m_shape and always builds.
    QString shape = QString::number(isPlayingOrQueued()) + QString::number(blank);
    // Each link adds its id and title in queue order, so an added, removed or moved link changes
    // the text, and so does a title that arrives later.
    for (const YouTubeLink &link : m_store.queue())
        shape += link.id.toString() + m_store.titles().value(link.id);
    if (shape == m_shape)
        return;
    m_shape = shape;
    qDeleteAll(m_buttons->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly));
    auto *row = static_cast<QHBoxLayout *>(m_buttons->layout());
    // takeAt() hands over the item, so the loop must delete it; this clears what remains after the
    // buttons are gone, such as the stretch.
    while (QLayoutItem *item = row->takeAt(0))
        delete item;
    row->addStretch(1);
    // Captures by reference because it is used only within this call. The click handler inside
    // copies `queue`, since it runs long after this function has returned.
    const auto add = [&](const QString &title, bool prominent, bool queue) {
        QPushButton *button = SettingsButtonStyle::makeButton(m_theme, title, prominent, false, m_buttons);
        button->setEnabled(!blank);
        connect(button, &QPushButton::clicked, this, [this, queue] { submit(queue); });
        row->addWidget(button);
        button->show();
    };
    // The prominent button follows the same test as submitting from the field, so the two must
    // change together.
    if (isPlayingOrQueued()) {
        add(QStringLiteral("Play Now"), false, false);
        add(QStringLiteral("Add to Queue"), true, true);
    } else {
        add(QStringLiteral("Play"), true, false);
    }

    qDeleteAll(m_rows->findChildren<QWidget *>(QStringLiteral("videoQueueRow"), Qt::FindDirectChildrenOnly));
    auto *rows = static_cast<QVBoxLayout *>(m_rows->layout());
    while (QLayoutItem *item = rows->takeAt(0))
        delete item;
    for (const YouTubeLink &link : m_store.queue()) {
        const QString known = m_store.titles().value(link.id);
        // Both handlers copy what they need from `link`, as the loop variable refers into the
        // queue and the click comes later.
        auto *queueRow = new VideoQueueRow(
            m_theme, link, known.isEmpty() ? std::nullopt : std::optional<QString>(known),
            [this, link] {
                m_store.playVideo(link);
                if (m_onDone)
                    m_onDone();
            },
            [this, id = link.id] { m_store.removeQueuedVideo(id); });
        queueRow->setParent(m_rows);
        rows->addWidget(queueRow);
        // A new child counts as hidden and layouts leave hidden widgets out, so without this the
        // height measured below would miss the row.
        queueRow->show();
    }
    // Takes up spare height, so the rows stay together at the top.
    rows->addStretch(1);
    // Hides the heading and the Clear button along with the list when nothing waits.
    m_queue->setVisible(!m_store.queue().isEmpty());
    // The list takes the height of its rows, at most 200 pixels; beyond that it scrolls.
    m_scroll->setFixedHeight(std::min(200, m_rows->layout()->sizeHint().height()));
    // Layouts normally settle at a later turn of the event loop. Activating the inner one and then
    // the outer one brings the new heights up to date before adjustSize() reads them.
    m_queue->layout()->activate();
    m_queue->updateGeometry();
    layout()->activate();
    // During the constructor's call the form, when made without a parent, is its own window, so
    // the step for the popover is passed over.
    adjustSize();
    // The popover around the form grows and shrinks with it.
    if (QWidget *popover = window(); popover != this)
        popover->adjustSize();
}

// Repaints on every store change because the symbol and its colour depend on whether something is
// playing, and on theme changes for the colours.
VideoPlayerButton::VideoPlayerButton(Theme &theme, FileDrawerStore &store, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_store(store)
{
    setObjectName(QStringLiteral("videoPlayerButton"));
    setToolTip(QStringLiteral("Play a YouTube video"));
    setAccessibleName(QStringLiteral("Play a YouTube video"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &VideoPlayerButton::togglePopover);
    connect(&store, &FileDrawerStore::changed, this, qOverload<>(&QWidget::update));
    connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Leaves 6 pixels at each side of the symbol and 3 above and below: a symbol of 14 would give 26
// by 20.
QSize VideoPlayerButton::sizeHint() const
{
    const int side = SymbolIcon::sideForPointSize(11);
    return {side + 12, side + 6};
}

// Closes an open popover, otherwise builds one. The popover deletes itself once closed, which sets
// m_popover and m_form back to null, so form() is only of use while the popover exists.
void VideoPlayerButton::togglePopover()
{
    if (m_popover != nullptr) {
        m_popover->close();
        return;
    }
    // A fresh form each time: an empty field with the focus, no error.
    auto *popover = new QWidget(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback reaches the popover through a guarded pointer, so it does nothing once the
    // popover has been destroyed.
    QPointer<QWidget> guarded(popover);
    m_form = new VideoLinkForm(m_theme, m_store, [guarded] {
        if (guarded != nullptr)
            guarded->close();
    });
    layout->addWidget(m_form);
    applyPopoverSurface(popover, m_theme);
    // Must come before the position is worked out, which reads the popover's width.
    popover->adjustSize();
    // Lines up the right edges, 4 pixels below the button: with a button 26 wide and a popover 340
    // wide, x is 26 - 340 = -314 from the button's left edge.
    QPoint at = mapToGlobal(QPoint(width() - popover->width(), height() + 4));
    popover->move(at);
    m_popover = popover;
    popover->show();
    // Asked for after show(), since a widget receives the keyboard only when its window is on
    // screen.
    m_form->field()->setFocused(true);
}

void VideoPlayerButton::enterEvent(QEnterEvent *event)
{
    // The flag is read by paintEvent(), so each change needs an update() to become visible.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void VideoPlayerButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Hovering only strengthens the colour, while playing also switches to the filled symbol, so the
// button shows that a video is on even without the pointer over it.
void VideoPlayerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool playing = m_store.nowPlaying().has_value();
    const QColor color = m_hovered || playing ? m_theme.textStrong() : m_theme.textTertiary();
    const int side = SymbolIcon::sideForPointSize(11);
    // Centres the symbol with a real division, so an odd remainder is split evenly: a width of 27
    // and a symbol of 14 leave 6.5 at each side.
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    SymbolIcon::paint(painter, square,
                      playing ? QStringLiteral("play.rectangle.fill") : QStringLiteral("play.rectangle"), color);
}

} // namespace bramblet
