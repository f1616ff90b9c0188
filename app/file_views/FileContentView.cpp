#include "file_views/FileContentView.h"

#include "drawer/OpenFile.h"
#include "file_views/FileEditor.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// An image scaled down to fit, centred, never scaled up past its own size.
class FittedImage : public QWidget {
public:
    FittedImage(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("fileImage"));
    }
    void load(const QString &path)
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        m_image = reader.read();
        m_error = m_image.isNull() ? reader.errorString() : QString();
        update();
    }
    bool isLoaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_image.isNull()) {
            painter.setPen(m_theme.textTertiary());
            painter.setFont(systemFont(12));
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("The image can't be shown."));
            return;
        }
        const QRect area = rect().adjusted(12, 12, -12, -12);
        QSize size = m_image.size();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                           size.width(), size.height());
        painter.drawImage(target, m_image);
    }

private:
    Theme &m_theme;
    QImage m_image;
    QString m_error;
};

// The lines that changed on disk since the user last looked, added and removed lines tinted.
class DiffLines : public QPlainTextEdit {
public:
    DiffLines(Theme &theme, QWidget *parent)
        : QPlainTextEdit(parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("fileChanges"));
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setFont(systemFont(12, QFont::Normal, true));
        document()->setDocumentMargin(10);
    }
    void show(const LineDiff &diff)
    {
        QStringList lines;
        for (const LineDiff::Line &line : diff.lines) {
            const QChar mark = line.kind == LineDiff::Kind::added ? u'+'
                : line.kind == LineDiff::Kind::removed            ? u'-'
                                                                  : u' ';
            lines.append(mark + QStringLiteral(" ") + line.text);
        }
        setPlainText(lines.join(u'\n'));
        QPalette palette = m_theme.palette();
        palette.setColor(QPalette::Base, m_theme.pane());
        palette.setColor(QPalette::Text, m_theme.textSecondary());
        setPalette(palette);
        QList<QTextEdit::ExtraSelection> marks;
        QTextBlock block = document()->firstBlock();
        for (const LineDiff::Line &line : diff.lines) {
            if (line.kind != LineDiff::Kind::kept) {
                QColor tint =
                    fixedColor(line.kind == LineDiff::Kind::added ? FixedColor::additionGreen : FixedColor::removalRed,
                               m_theme.isLight());
                QTextEdit::ExtraSelection mark;
                mark.cursor = QTextCursor(block);
                tint.setAlphaF(0.16);
                mark.format.setBackground(tint);
                mark.format.setProperty(QTextFormat::FullWidthSelection, true);
                marks.append(mark);
            }
            block = block.next();
        }
        setExtraSelections(marks);
    }

private:
    Theme &m_theme;
};

} // namespace

FileContentView::FileContentView(Theme &theme, OpenFile *file, std::function<FileEditor *(OpenFile *)> editorFor,
                                 QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_file(file)
    , m_editorFor(std::move(editorFor))
{
    setObjectName(QStringLiteral("fileContent"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *notice = new ThemeFill(theme, [](const Theme &t) { return t.ink(0.05); });
    notice->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    notice->setObjectName(QStringLiteral("fileNotice"));
    auto *noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, 8, 10, 8);
    noticeRow->setSpacing(8);
    m_noticeText = new ThemedLabel(theme, {}, systemFont(12), [](const Theme &t) { return t.text(); });
    m_noticeText->setWrapping(true);
    noticeRow->addWidget(m_noticeText, 1);
    m_buttonRow = new QWidget;
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    noticeRow->addWidget(m_buttonRow, 0, Qt::AlignVCenter);
    m_notice = notice;
    notice->hide();
    column->addWidget(notice);

    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_placeholder =
        new ThemedLabel(theme, {}, systemFont(13, QFont::Medium), [](const Theme &t) { return t.textSecondary(); });
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_stack->addWidget(m_placeholder);
    m_image = new FittedImage(theme, body);
    m_stack->addWidget(m_image);
    m_diff = new DiffLines(theme, body);
    m_stack->addWidget(m_diff);
    column->addWidget(body, 1);

    connect(file, &OpenFile::changed, this, &FileContentView::refresh);
    connect(file, &OpenFile::mediaReloaded, this, [this] {
        if (m_file != nullptr && m_file->kind() == FileKind::image)
            static_cast<FittedImage *>(m_image)->load(m_file->path());
    });
    if (file->kind() == FileKind::image)
        static_cast<FittedImage *>(m_image)->load(file->path());
    refresh();
}

FileContentView::~FileContentView()
{
    // The editor belongs to the file: it leaves with this view and is kept for the next one.
    for (int i = m_stack->count() - 1; i >= 0; --i) {
        if (auto *editor = qobject_cast<FileEditor *>(m_stack->widget(i))) {
            m_stack->removeWidget(editor);
            editor->hide();
            editor->setParent(nullptr);
        }
    }
}

QString FileContentView::noticeText() const
{
    return m_notice->isHidden() ? QString() : m_noticeText->text();
}

QList<QPushButton *> FileContentView::noticeButtons() const
{
    return m_buttons;
}

QString FileContentView::placeholderText() const
{
    return m_stack->currentWidget() == m_placeholder ? m_placeholder->text() : QString();
}

void FileContentView::setNotice(const QString &text, const QList<std::pair<QString, std::function<void()>>> &buttons)
{
    // Rebuilt only when the notice itself changes, so a button being pressed is not pulled away.
    QString key = text;
    for (const auto &button : buttons)
        key += u'\n' + button.first;
    if (key == m_noticeKey)
        return;
    m_noticeKey = key;
    m_notice->setVisible(!text.isEmpty());
    m_noticeText->setText(text);
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const auto &[title, action] : buttons) {
        QPushButton *button = SettingsButtonStyle::makeButton(m_theme, title, false, false, m_buttonRow);
        connect(button, &QPushButton::clicked, this, action);
        m_buttonRow->layout()->addWidget(button);
        button->show();
        m_buttons.append(button);
    }
}

void FileContentView::refresh()
{
    OpenFile *file = m_file;
    if (file == nullptr)
        return;
    const QPointer<OpenFile> guarded(file);
    const auto act = [guarded](void (*action)(OpenFile &)) {
        return [guarded, action] {
            if (guarded != nullptr)
                action(*guarded);
        };
    };

    // Notices, the most pressing first.
    if (file->changedOnDisk()) {
        setNotice(QStringLiteral("The lines you were editing also changed on disk."),
                  {{QStringLiteral("Reload"), act([](OpenFile &f) { f.discardEdits(); })},
                   {QStringLiteral("Keep Mine"), act([](OpenFile &f) { f.overwriteDisk(); })}});
    } else if (file->hasLoaded() && file->loadError()) {
        if (file->isDirty()) {
            setNotice(file->loadError()->text() + QStringLiteral(" Your edits are kept until you save or close it."),
                      {{QStringLiteral("Save"), act([](OpenFile &f) { f.save(); })}});
        } else {
            setNotice(file->loadError()->text(), {});
        }
    } else if (file->saveError()) {
        setNotice(QStringLiteral("The file couldn't be saved: ") + *file->saveError(),
                  {{QStringLiteral("Try Again"), act([](OpenFile &f) { f.save(); })}});
    } else if (file->changes()) {
        const QString summary = LineDiff::summaryText(file->changes()->addedCount, file->changes()->removedCount);
        setNotice(QStringLiteral("The file changed on disk: ") + summary,
                  {{file->showsChanges() ? QStringLiteral("Hide Changes") : QStringLiteral("Show Changes"),
                    act([](OpenFile &f) { f.setShowsChanges(!f.showsChanges()); })},
                   {QStringLiteral("Dismiss"), act([](OpenFile &f) { f.dismissChanges(); })}});
    } else {
        setNotice({}, {});
    }

    // Content.
    if (!file->hasLoaded() && file->loadError()) {
        m_placeholder->setText(file->loadError()->text());
        m_stack->setCurrentWidget(m_placeholder);
    } else if (file->kind() == FileKind::image) {
        m_stack->setCurrentWidget(m_image);
    } else if (file->kind() == FileKind::video || file->kind() == FileKind::audio) {
        m_placeholder->setText(QStringLiteral("This version of Bramblet can't play media files in the drawer."));
        m_stack->setCurrentWidget(m_placeholder);
    } else if (file->showsChanges() && file->changes()) {
        static_cast<DiffLines *>(m_diff)->show(*file->changes());
        m_stack->setCurrentWidget(m_diff);
    } else {
        FileEditor *editor = m_editorFor(file);
        if (m_stack->indexOf(editor) < 0)
            m_stack->addWidget(editor);
        editor->show();
        m_stack->setCurrentWidget(editor);
    }
}

} // namespace bramblet
