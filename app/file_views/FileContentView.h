#pragma once

// What a file tab shows: a header with the file's name, its folder, the Preview/Source choice of
// Markdown and SVG files, the zoom buttons of images, videos and drawn SVGs, Full Screen and the
// file's actions; the file's notices (it is gone, the lines being edited also changed on disk,
// what changed on disk since the user last looked, why the last save failed); then the file: the
// editor, the rendered Markdown, the drawn SVG, the lines that changed, an image, a player, or why
// the file cannot be shown.

#include "drawer/OpenFile.h"
#include "model/Project.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QStackedLayout;

namespace bramblet {

class FileDrawerStore;
class FileDiffView;
class FileDrawerNotice;
class FileEditor;
class FileImageView;
class FilePlayerView;
class MarkdownPreviewView;
class MediaZoomTarget;
class OpenFile;
class SymbolView;
class Theme;
class ThemedLabel;

class FileContentView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The folder of the workspace that holds a path; it only shapes the folder label.
        std::function<std::optional<Project>(const QString &path)> projectForPath;
        // A web link from the preview: true when a browser pane of the same server showed it.
        std::function<bool(const QUrl &)> openInSameServerTab;
        // Files opened in their default application (the desktop's handler when unset).
        std::function<void(const QString &path)> openInDefaultApp;
    };

    // `editorFor` hands out the file's editor, which outlives this view.
    FileContentView(Theme &theme, FileDrawerStore &store, OpenFile *file,
                    std::function<FileEditor *(OpenFile *)> editorFor, Options options = {}, QWidget *parent = nullptr);
    ~FileContentView() override;

    OpenFile *file() const { return m_file; }
    // The notice shown now (empty when none) and its buttons, for tests and the window reader.
    QString noticeText() const;
    QList<QPushButton *> noticeButtons() const;
    QString placeholderText() const;
    // The header's parts, for tests.
    QString folderLabel() const;
    static QString folderLabel(const QString &path, const std::optional<Project> &project);
    bool showsModePicker() const;
    bool showsZoom() const;
    bool showsFullScreen() const;
    QWidget *header() const { return m_header; }
    QWidget *shownContent() const;
    MediaZoomTarget *zoomTarget() const;
    void zoomOut();
    void zoomIn();
    void zoomToFit();
    void choosePreview(bool preview);

private:
    void buildHeader();
    void refresh();
    void refreshHeader();
    void showContent(QWidget *widget);
    QWidget *loadErrorPanel(const OpenFile::LoadError &error);
    QWidget *svgPreview();

    Theme &m_theme;
    FileDrawerStore &m_store;
    QPointer<OpenFile> m_file;
    std::function<FileEditor *(OpenFile *)> m_editorFor;
    Options m_options;
    QWidget *m_header = nullptr;
    SymbolView *m_kindIcon = nullptr;
    QWidget *m_title = nullptr;
    QWidget *m_folder = nullptr;
    QWidget *m_modePicker = nullptr;
    QWidget *m_zoomGroup = nullptr;
    QWidget *m_fullScreen = nullptr;
    static constexpr int kNoticeSlots = 4;
    QList<FileDrawerNotice *> m_notices;
    QStackedLayout *m_stack = nullptr;
    ThemedLabel *m_placeholder = nullptr;
    FileDiffView *m_diff = nullptr;
    QPointer<QWidget> m_loadError;
    std::optional<OpenFile::LoadError> m_loadErrorShown;
    FileImageView *m_image = nullptr;
    QPointer<QWidget> m_svgError;
    QPointer<MarkdownPreviewView> m_preview;
    QPointer<QWidget> m_player;
};

} // namespace bramblet
