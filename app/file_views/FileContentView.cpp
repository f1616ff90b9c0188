/*
 * Shows one OpenFile as a header, a column of notices and a stack of content pages. Whenever the
 * file signals changed or mediaReloaded, refresh works out the header, the notices and the current
 * page again from the file's state, so the picker and the notice buttons act on the file and leave
 * the widgets alone. The zoom buttons instead act on the page that is current when they are
 * clicked. Players, previews and error panels are made when first needed and then reused. The
 * editor is borrowed through a callback and handed back undamaged by the destructor.
 */
#include "file_views/FileContentView.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileDragSource.h"
#include "file_views/FileDrawerNotice.h"
#include "file_views/FileEditor.h"
#include "file_views/FileImageView.h"
#include "file_views/FileMenuItems.h"
#include "file_views/FilePlayerView.h"
#include "file_views/MarkdownPreviewView.h"
#include "ui/ElidedName.h"
#include "ui/FileDiffLines.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/PaneButtonFrame.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// One line of the header: elided where it does not fit, in a theme colour.
class HeaderText : public QWidget {
public:
    HeaderText(Theme &theme, const QFont &font, Qt::TextElideMode elide, std::function<QColor(const Theme &)> color,
               QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(theme)
        , m_elide(elide)
        , m_color(std::move(color))
    {
        setFont(font);
        // Presses on the text go to the TitleGroup around it, which tracks them and starts the
        // drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    // The spare pixel makes the full hint wider than the measured text, so a label that gets its
    // hint has room for all of it.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height()}; }
    // A long text may be squeezed down to 24 pixels and is then elided, while a text with a hint
    // of 11 keeps its 11.
    QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 24), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color(m_theme));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, elidedName(fontMetrics(), m_text, m_elide, width()));
    }

private:
    Theme &m_theme;
    QString m_text;
    Qt::TextElideMode m_elide;
    std::function<QColor(const Theme &)> m_color;
};

// The file's name and folder: dragging it drags the file out of the program.
class TitleGroup : public QWidget {
public:
    TitleGroup(QWidget *parent)
        : QWidget(parent)
    {
        setCursor(Qt::OpenHandCursor);
    }
    // Must be set before the first drag, since it is what mouseMoveEvent hands to FileDragSource.
    QString path;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Only a left press sets m_pressAt, so moves with another button or none stop here. The
        // distance is the sum of both axes: 3 across and 4 down count as 7.
        if (!m_pressAt || (event->position().toPoint() - *m_pressAt).manhattanLength() < FileDragSource::threshold)
            return;
        // Cleared before the drag starts, so further moves of the same press can't start a second
        // one.
        m_pressAt.reset();
        FileDragSource::start(this, {path});
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_pressAt.reset(); }

private:
    std::optional<QPoint> m_pressAt;
};

// "Preview" and "Source" on a rounded control-coloured strip; the chosen one on the selection.
class FileModePicker : public QWidget {
public:
    FileModePicker(Theme &theme, std::function<void(bool)> choose, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_choose(std::move(choose))
    {
        setObjectName(QStringLiteral("fileModePicker"));
        setFont(systemFont(11.5, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    // Sets the state without calling m_choose, so refreshHeader can push the file's choice in here
    // without it coming back as a new choice.
    void setPreview(bool preview)
    {
        if (preview != m_preview) {
            m_preview = preview;
            update();
        }
    }
    QSize sizeHint() const override { return {2 + segment(0).width() + 2 + segment(1).width() + 2, 24}; }

protected:
    // The strip is 2 pixels of edge, "Preview", a 2 pixel gap, "Source" and 2 more of edge. If
    // "Preview" measures 44, its segment starts at 2 and is 60 wide, and "Source" starts at 2 + 60
    // + 2 = 64. Painting, hit testing and sizeHint share this geometry, so a change here reaches
    // all three.
    QRect segment(int index) const
    {
        const QString title = index == 0 ? QStringLiteral("Preview") : QStringLiteral("Source");
        const int width = fontMetrics().horizontalAdvance(title) + 16;
        const int x = index == 0 ? 2 : 2 + (fontMetrics().horizontalAdvance(QStringLiteral("Preview")) + 16) + 2;
        return QRect(x, 2, width, 20);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The segments don't overlap, so one release makes at most one choice; a release in the
        // gap or on the edge makes none. m_preview isn't changed here: the strip moves only when
        // setPreview is called.
        for (int index : {0, 1}) {
            if (segment(index).contains(event->position().toPoint()) && m_choose)
                m_choose(index == 0);
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // With two segments, each of these keys can simply flip the choice. Other keys go on to
        // the base class.
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Space) {
            if (m_choose)
                m_choose(!m_preview);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.control());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setFont(font());
        for (int index : {0, 1}) {
            // Index 0 is "Preview". The comparison is true for index 0 when m_preview is set and
            // for index 1 when it isn't, so exactly one segment is drawn as chosen.
            const bool chosen = (index == 0) == m_preview;
            const QRect area = segment(index);
            if (chosen) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(m_theme.selection());
                painter.drawRoundedRect(QRectF(area), 4, 4);
            }
            painter.setPen(chosen ? m_theme.textStrong() : m_theme.textTertiary());
            painter.drawText(area, Qt::AlignCenter, index == 0 ? QStringLiteral("Preview") : QStringLiteral("Source"));
        }
        // Drawn last so that the strip and the chosen segment don't cover it.
        if (hasFocus())
            paintFocusRing(painter, QRectF(rect()), 6, m_theme.accent());
    }

private:
    Theme &m_theme;
    std::function<void(bool)> m_choose;
    bool m_preview = true;
};

// A centred column: a light symbol over a message, with an optional link-style button.
QWidget *messagePanel(Theme &theme, const QString &symbol, const QString &message, const QString &buttonTitle,
                      std::function<void()> action)
{
    // Made without a parent. The callers pass it to showContent, which puts it in the stack, and
    // the stack's widget then owns it.
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    auto *icon = new SymbolView(theme, symbol, 22, [](const Theme &t) { return t.textFaint(); });
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *text = new ThemedLabel(theme, message, systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    text->setObjectName(QStringLiteral("fileMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    // An empty title means no button, and the action is then dropped.
    if (!buttonTitle.isEmpty()) {
        QPushButton *button = SettingsButtonStyle::makeButton(theme, buttonTitle, false, true);
        button->setObjectName(QStringLiteral("fileMessageButton"));
        button->setCursor(Qt::PointingHandCursor);
        SettingsButtonStyle *style = SettingsButtonStyle::of(button);
        // The style is given a colour rather than a function of the theme, so it has to be set
        // again at each theme change. Using the style as the connection's context ends the updates
        // when the style is deleted.
        const auto paint = [style, &theme] { style->setLabelColor(theme.accent()); };
        paint();
        QObject::connect(&theme, &Theme::changed, style, paint);
        QObject::connect(button, &QPushButton::clicked, button, std::move(action));
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return panel;
}

} // namespace

// The file must not be null here, because buildHeader and the connections use it at once. It may
// be deleted later while the view lives on; m_file then reads null, which is why the handlers test
// it.
FileContentView::FileContentView(Theme &theme, FileDrawerStore &store, OpenFile *file,
                                 std::function<FileEditor *(OpenFile *)> editorFor, Options options, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_store(store)
    , m_file(file)
    , m_editorFor(std::move(editorFor))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("fileContent"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildHeader();
    column->addWidget(m_header);

    // Up to four notices, in this order: a conflict with the disk, edits kept for a file that can
    // no longer be read, changes made on disk, a failed save.
    for (int i = 0; i < kNoticeSlots; ++i) {
        auto *notice = new FileDrawerNotice(theme, this);
        column->addWidget(notice);
        m_notices.append(notice);
    }

    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_placeholder =
        new ThemedLabel(theme, {}, systemFont(13, QFont::Medium), [](const Theme &t) { return t.textSecondary(); });
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    // The first page added becomes the current one, so the placeholder holds the stack until
    // refresh picks something else.
    m_stack->addWidget(m_placeholder);
    m_image = new FileImageView(body);
    m_stack->addWidget(m_image);
    m_diff = new FileDiffView(theme, body);
    m_stack->addWidget(m_diff);
    column->addWidget(body, 1);

    connect(file, &OpenFile::changed, this, &FileContentView::refresh);
    connect(file, &OpenFile::mediaReloaded, this, &FileContentView::refresh);
    // Comes last because it uses the header, the notice slots and the stack pages made above.
    refresh();
}

FileContentView::~FileContentView()
{
    // The editor belongs to the file: it leaves with this view and is kept for the next one.
    for (int i = m_stack->count() - 1; i >= 0; --i) {
        // Counting down keeps the indexes still to be visited valid while pages are removed.
        // Removing the page from the layout isn't enough: the editor would still be a child of the
        // stack's widget and be deleted with it, so its parent is cleared too.
        if (auto *editor = qobject_cast<FileEditor *>(m_stack->widget(i))) {
            m_stack->removeWidget(editor);
            editor->hide();
            editor->setParent(nullptr);
        }
    }
}

// Builds each group once. Name, folder, icon and tooltip are read from the file only here;
// refreshHeader later changes just the picker's state and which groups are visible.
void FileContentView::buildHeader()
{
    auto *header = new ThemeFill(m_theme, [](const Theme &t) { return t.paneHeader(); });
    header->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    header->setObjectName(QStringLiteral("fileHeader"));
    header->setFixedHeight(36);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(8);

    auto *title = new TitleGroup(header);
    title->path = m_file->path();
    title->setToolTip(m_file->path());
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    m_kindIcon = new SymbolView(m_theme, filekind::symbolName(m_file->kind()), 10.5,
                                [](const Theme &t) { return t.textSecondary(); });
    m_kindIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(m_kindIcon);
    auto *name = new HeaderText(m_theme, systemFont(13, QFont::DemiBold), Qt::ElideMiddle,
                                [](const Theme &t) { return t.textStrong(); });
    name->setObjectName(QStringLiteral("fileName"));
    name->setText(QFileInfo(m_file->path()).fileName());
    // The name keeps its width; the folder gives way first.
    titleRow->addWidget(name, 0);
    auto *folder = new HeaderText(m_theme, systemFont(11.5, QFont::Normal, true), Qt::ElideLeft,
                                  [](const Theme &t) { return t.textTertiary(); });
    folder->setObjectName(QStringLiteral("fileFolder"));
    const std::optional<Project> project =
        m_options.projectForPath ? m_options.projectForPath(m_file->path()) : std::nullopt;
    folder->setText(folderLabel(m_file->path(), project));
    // Ignored makes the layout disregard the folder's own width, so it lives on whatever the name
    // leaves over and can shrink to nothing. With the usual policy a long folder would compete
    // with the name for room.
    folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    titleRow->addWidget(folder, 1);
    m_title = title;
    m_folder = folder;
    row->addWidget(title, 1);
    row->addSpacing(4);

    QPointer<OpenFile> file(m_file);
    auto *picker = new FileModePicker(
        m_theme, [this](bool preview) { choosePreview(preview); }, header);
    m_modePicker = picker;
    row->addWidget(picker);

    auto *zoom = new QWidget(header);
    auto *zoomRow = new QHBoxLayout(zoom);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSpacing(0);
    // Sits inside the zoom group so that it is hidden along with the buttons.
    zoomRow->addWidget(new PaneHeaderSeparator(m_theme));
    // The buttons call a method of the view rather than a fixed target, as the page to zoom is
    // known only at the time of the click.
    const auto zoomButton = [&](const QString &icon, const QString &help, void (FileContentView::*action)()) {
        auto *button = new PaneIconButton(m_theme, icon, std::nullopt, false, true, 28, help, zoom);
        connect(button, &QAbstractButton::clicked, this, action);
        zoomRow->addWidget(button);
    };
    zoomButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom Out"), &FileContentView::zoomOut);
    zoomButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom In"), &FileContentView::zoomIn);
    zoomButton(QStringLiteral("arrow.up.left.and.down.right.magnifyingglass"), QStringLiteral("Zoom to Fit"),
               &FileContentView::zoomToFit);
    m_zoomGroup = zoom;
    row->addWidget(zoom);

    auto *fullScreen = new PaneIconButton(m_theme, QStringLiteral("arrow.up.left.and.arrow.down.right"), std::nullopt,
                                          false, true, 28, QStringLiteral("Full Screen"), header);
    fullScreen->setObjectName(QStringLiteral("fileFullScreen"));
    connect(fullScreen, &QAbstractButton::clicked, this, [this] {
        if (m_file != nullptr)
            m_store.openFileInViewer(m_file);
    });
    m_fullScreen = fullScreen;
    row->addWidget(fullScreen);

    row->addWidget(new PaneHeaderSeparator(m_theme));
    auto *actions = new PaneIconButton(m_theme, QStringLiteral("ellipsis"), std::nullopt, false, true, 28,
                                       QStringLiteral("File Actions"), header);
    actions->setObjectName(QStringLiteral("fileActions"));
    connect(actions, &QAbstractButton::clicked, this, [this, actions] {
        if (m_file == nullptr)
            return;
        QMenu menu(this);
        FileMenuItems::add(menu, {m_file->path()});
        // exec blocks until the menu closes, so the menu can live on the stack. It opens at the
        // button's lower left corner.
        menu.exec(actions->mapToGlobal(QPoint(0, actions->height())));
    });
    row->addWidget(actions);
    m_header = header;
}

QString FileContentView::folderLabel(const QString &path, const std::optional<Project> &project)
{
    const QString folder = QFileInfo(path).path();
    if (project) {
        const std::optional<QString> relative = project->relativeFolderPath(folder);
        return relative ? project->name + QStringLiteral(" \u00B7 ") + *relative : project->name;
    }
    QString shown = folder;
    const QString home = QDir::homePath();
    // Home itself and folders below it are tested apart. The slash in the second test keeps a
    // neighbour such as /home/user2 from turning into "~2".
    if (shown == home)
        shown = QStringLiteral("~");
    else if (shown.startsWith(home + u'/'))
        shown = u'~' + shown.mid(home.size());
    // The root folder already ends in a slash and must not get a second one.
    return shown.endsWith(u'/') ? shown : shown + u'/';
}

QString FileContentView::folderLabel() const
{
    // The cast holds because buildHeader stores nothing but a HeaderText in m_folder.
    return static_cast<HeaderText *>(m_folder)->text();
}

bool FileContentView::showsModePicker() const
{
    // isHidden reports what refreshHeader decided even while the window itself isn't on screen,
    // where isVisible would be false. The two queries below rely on the same thing.
    return !m_modePicker->isHidden();
}

bool FileContentView::showsZoom() const
{
    return !m_zoomGroup->isHidden();
}

bool FileContentView::showsFullScreen() const
{
    return !m_fullScreen->isHidden();
}

QWidget *FileContentView::shownContent() const
{
    return m_stack->currentWidget();
}

MediaZoomTarget *FileContentView::zoomTarget() const
{
    if (m_stack->currentWidget() == m_image)
        return m_image;
    // Gives null for a page that isn't a zoom target, such as the plain widget around an audio
    // player, and the zoom methods then do nothing.
    return dynamic_cast<MediaZoomTarget *>(m_stack->currentWidget());
}

void FileContentView::zoomOut()
{
    // The inverse of zoomIn's step: from 1.0, two steps in give 2.25 and one step out leads back
    // to 1.5.
    if (MediaZoomTarget *target = zoomTarget())
        target->setZoom(target->magnification() / 1.5);
}

void FileContentView::zoomIn()
{
    if (MediaZoomTarget *target = zoomTarget())
        target->setZoom(target->magnification() * 1.5);
}

void FileContentView::zoomToFit()
{
    if (MediaZoomTarget *target = zoomTarget())
        target->setZoom(1.0);
}

void FileContentView::choosePreview(bool preview)
{
    // Only the file is told. The picker and the page follow from its state in refresh.
    if (m_file != nullptr)
        m_file->setShowsPreview(preview);
}

QString FileContentView::noticeText() const
{
    // The slots are stored with the most pressing first, so the first one not hidden is the one to
    // report. noticeButtons searches in the same way, which keeps its buttons matched to this
    // text.
    for (const FileDrawerNotice *notice : m_notices) {
        if (!notice->isHidden())
            return notice->message();
    }
    return {};
}

QList<QPushButton *> FileContentView::noticeButtons() const
{
    for (const FileDrawerNotice *notice : m_notices) {
        if (!notice->isHidden())
            return notice->buttons();
    }
    return {};
}

QString FileContentView::placeholderText() const
{
    if (m_stack->currentWidget() == m_loadError && m_loadError != nullptr) {
        // Finds the label by the object name messagePanel gives it, so the two names must stay
        // equal.
        if (auto *label = m_loadError->findChild<ThemedLabel *>(QStringLiteral("fileMessage")))
            return label->text();
    }
    return m_stack->currentWidget() == m_placeholder ? m_placeholder->text() : QString();
}

// Needs a live file; refresh checks that before calling.
void FileContentView::refreshHeader()
{
    OpenFile *file = m_file;
    const bool loaded = !file->loadError();
    const FileKind kind = file->kind();
    // A file that failed to load offers neither the picker nor zoom nor Full Screen, whatever its
    // kind.
    const bool hasModes = loaded && (kind == FileKind::markdown || kind == FileKind::svg);
    m_modePicker->setVisible(hasModes);
    static_cast<FileModePicker *>(m_modePicker)->setPreview(file->showsPreview());
    // An SVG can be zoomed only while it is drawn. In Source, or while its changes are shown, the
    // zoom group is hidden but the picker stays.
    const bool zooms = loaded &&
        (kind == FileKind::image || kind == FileKind::video ||
         (kind == FileKind::svg && file->showsPreview() && !file->showsChanges()));
    m_zoomGroup->setVisible(zooms);
    m_fullScreen->setVisible(loaded && (kind == FileKind::image || kind == FileKind::video));
}

void FileContentView::showContent(QWidget *widget)
{
    // Pages made on demand join the stack the first time they are shown, which also makes them
    // children of its widget. The index test keeps a page from being added again at each refresh.
    if (m_stack->indexOf(widget) < 0)
        m_stack->addWidget(widget);
    widget->show();
    m_stack->setCurrentWidget(widget);
}

QWidget *FileContentView::loadErrorPanel(const OpenFile::LoadError &error)
{
    // The same error again keeps the panel that is already there, so repeated refreshes don't
    // rebuild it.
    if (m_loadError != nullptr && m_loadErrorShown == error)
        return m_loadError;
    // Deleting the old panel also takes it out of the stack. On the first error the pointer is
    // null and this does nothing.
    delete m_loadError.data();
    m_loadErrorShown = error;
    QString button;
    std::function<void()> open;
    // A missing file can't be opened elsewhere either, so its panel gets no button.
    if (error.kind != OpenFile::LoadError::Kind::missing) {
        button = QStringLiteral("Open in Default App");
        // The action holds copies of the path and the opener, so it needs neither the view nor the
        // file when it is clicked.
        const QString path = m_file->path();
        const std::function<void(const QString &)> opener = m_options.openInDefaultApp;
        open = [path, opener] {
            if (opener)
                opener(path);
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
    }
    m_loadError = messagePanel(m_theme, QStringLiteral("doc.badge.ellipsis"), error.text(), button, open);
    m_loadError->setObjectName(QStringLiteral("fileLoadError"));
    return m_loadError;
}

QWidget *FileContentView::svgPreview()
{
    // The editor's text, saved or not, drawn as it stands.
    const QString text = m_file->text();
    // This renderer only tests whether the text can be drawn; the image view receives the text
    // itself. A valid SVG with an empty default size is turned down as well.
    const QSvgRenderer renderer(text.toUtf8());
    if (renderer.isValid() && !renderer.defaultSize().isEmpty()) {
        // Image files put a click that opens the viewer on this same widget; a drawn SVG has none.
        m_image->setOnClick(nullptr);
        m_image->setSource(FileImageView::Source::svgText(text));
        return m_image;
    }
    // The message is fixed, so one panel serves each failure.
    if (m_svgError == nullptr) {
        m_svgError = messagePanel(m_theme, QStringLiteral("exclamationmark.triangle"),
                                  QStringLiteral("This SVG can't be drawn. Check it in Source."), {}, {});
        m_svgError->setObjectName(QStringLiteral("svgError"));
    }
    return m_svgError;
}

// Safe to repeat: each call derives everything from the file's current state and reuses the pages
// already made. The notices and the content are decided separately, so a notice can stand above
// any page.
void FileContentView::refresh()
{
    OpenFile *file = m_file;
    if (file == nullptr)
        return;
    const QPointer<OpenFile> guarded(file);
    // Wraps an action so that it finds the file through a guarded pointer. If the file is gone by
    // the time the button is clicked, the click does nothing. The actions are plain function
    // pointers, so they can't capture anything and must work from the file they are given.
    const auto act = [guarded](void (*action)(OpenFile &)) {
        return [guarded, action] {
            if (guarded != nullptr)
                action(*guarded);
        };
    };
    refreshHeader();

    // Notices, the most pressing first.
    const auto red = [](bool light) { return fixedColor(FixedColor::removalRed, light); };
    // Either fills a slot or hides it, so a notice whose reason has passed disappears at the next
    // refresh.
    const auto show = [this](int slot, bool shown, const QString &symbol, const QString &message,
                             FileDrawerNotice::Tint tint, const QList<FileDrawerNotice::Action> &actions) {
        if (shown)
            m_notices.at(slot)->set(symbol, message, std::move(tint), actions);
        else
            m_notices.at(slot)->hide();
    };
    const QString sync = QStringLiteral("arrow.triangle.2.circlepath");
    show(0, file->changedOnDisk(), sync, QStringLiteral("The lines you were editing also changed on disk."), {},
         {{QStringLiteral("Reload"), act([](OpenFile &f) { f.discardEdits(); })},
          {QStringLiteral("Keep Mine"), act([](OpenFile &f) { f.overwriteDisk(); })}});
    // The editor stays with the edits; the load error panel would hide them.
    const bool keptEdits = file->hasLoaded() && file->loadError() && file->isDirty() && !file->isMedia();
    // The message is built even when the notice stays hidden, and loadError may be empty then.
    // Testing keptEdits first avoids reading it in that case; the changes notice below does the
    // same with its own flag.
    show(1, keptEdits, QStringLiteral("exclamationmark.triangle"),
         keptEdits ? file->loadError()->text() + QStringLiteral(" Your edits are kept until you save or close it.")
                   : QString(),
         {}, {{QStringLiteral("Save"), act([](OpenFile &f) { f.save(); })}});
    // A conflict has its own notice in slot 0, so the plain summary of changes steps back while
    // there is one.
    const bool changed = file->changes().has_value() && !file->changedOnDisk();
    show(2, changed, sync,
         changed ? QStringLiteral("The file changed on disk: ") +
                 LineDiff::summaryText(file->changes()->addedCount, file->changes()->removedCount) + u'.'
                 : QString(),
         {},
         {{file->showsChanges() ? QStringLiteral("Hide Changes") : QStringLiteral("Show Changes"),
           act([](OpenFile &f) { f.setShowsChanges(!f.showsChanges()); })},
          {QStringLiteral("Dismiss"), act([](OpenFile &f) { f.dismissChanges(); })}});
    // value_or is needed because the text is put together even when there is no save error.
    show(3, file->saveError().has_value(), QStringLiteral("exclamationmark.triangle"),
         QStringLiteral("Couldn't save: ") + file->saveError().value_or(QString()), red,
         {{QStringLiteral("Try Again"), act([](OpenFile &f) { f.save(); })}});

    // Content.
    const FileKind kind = file->kind();
    // For a file with a load error this is the exact opposite of keptEdits: the panel appears if
    // the file never loaded, is media or has no unsaved edits. A text file that loaded, was edited
    // and then vanished passes on to the branches below, under its notice.
    if (file->loadError() && (!file->hasLoaded() || file->isMedia() || !file->isDirty())) {
        showContent(loadErrorPanel(*file->loadError()));
    } else if (kind == FileKind::image) {
        // The path stays the same when the file is rewritten, so the revision goes along to tell
        // one version from the next.
        m_image->setSource(FileImageView::Source::file(file->path(), file->mediaRevision()));
        m_image->setOnClick([this] {
            if (m_file != nullptr)
                m_store.openFileInViewer(m_file);
        });
        showContent(m_image);
    } else if (kind == FileKind::video || kind == FileKind::audio) {
        // Made once and kept, because refresh runs on each signal from the file and a new player
        // each time would lose the playback under way.
        if (m_player == nullptr) {
            auto *player = new FilePlayerView(m_theme, file, false, &m_store);
            // For video m_player is the player itself, for audio the widget around it, so code
            // using m_player can't assume a FilePlayerView.
            if (kind == FileKind::video) {
                m_player = player;
            } else {
                // The waveform between two flexible spaces, the player along the bottom.
                auto *audio = new QWidget;
                audio->setObjectName(QStringLiteral("fileAudio"));
                auto *column = new QVBoxLayout(audio);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                column->addStretch(1);
                column->addWidget(new SymbolView(m_theme, QStringLiteral("waveform"), 34,
                                                 [](const Theme &t) { return t.textFaint(); }),
                                  0, Qt::AlignHCenter);
                column->addStretch(1);
                player->setFixedHeight(60);
                column->addWidget(player);
                m_player = audio;
            }
        }
        showContent(m_player);
    } else if (file->showsChanges() && file->changes()) {
        // The same diff again keeps the folds the reader opened.
        if (m_diff->lines()->diff() != *file->changes())
            m_diff->setDiff(*file->changes());
        // Tested before the preview and the editor, so while changes are shown they win over the
        // Preview/Source choice.
        showContent(m_diff);
    } else if (file->showsPreview() && kind == FileKind::svg) {
        showContent(svgPreview());
    } else if (file->showsPreview() && kind == FileKind::markdown) {
        // Later refreshes reuse this view, so the options are fixed when it is first shown.
        if (m_preview == nullptr) {
            MarkdownPreviewView::Options preview;
            // A pointer of its own lets the callback capture the store instead of the view.
            FileDrawerStore *store = &m_store;
            preview.openFile = [store](const QString &path) { store->openFile(path); };
            preview.openInSameServerTab = m_options.openInSameServerTab;
            m_preview = new MarkdownPreviewView(m_theme, m_store, file, preview);
        }
        showContent(m_preview);
    } else {
        // The last case covers plain text as well as Markdown and SVG in Source. The callback is
        // asked at each refresh, so it should give the same editor for the same file, or the stack
        // would gain another page. It must not return null, since showContent uses the widget
        // directly.
        FileEditor *editor = m_editorFor(file);
        showContent(editor);
    }
}

} // namespace bramblet
