#pragma once

// A gallery tab's content: a header with the title, the count and the selection's controls, and a
// scrolling grid of square cells, one section per batch with its header and the sentences about
// replaced files. A click on an image opens the viewer, on a video or audio file plays it inline;
// Ctrl-click toggles a file in the selection and Shift-click extends it; a click on empty space
// clears it. Thumbnails are made on the thread pool at 480 px and kept while the view lives (a
// video's still, decoded a second in, for the whole program).

#include "drawer/MediaGallery.h"
#include "file_views/MediaThumbnails.h"
#include "model/FileKind.h"
#include "ui/ThemeFill.h"

#include <QHash>
#include <QImage>
#include <QPointer>

#include <optional>

class QLabel;
class QScrollArea;

namespace bramblet {

class FileDrawerStore;
class PanelUIStore;
class FilePlayerView;
class Theme;
class ThemedLabel;

class MediaGalleryGrid;

class MediaGalleryView : public ThemeFill {
    Q_OBJECT

public:
    // `panelUI` keeps whether the compare tip was put away (for every gallery); none: no tip.
    MediaGalleryView(Theme &theme, FileDrawerStore &store, MediaGallery *gallery, PanelUIStore *panelUI = nullptr,
                     QWidget *parent = nullptr);
    ~MediaGalleryView() override;

    // "1 file", "N files", or "K of N selected".
    static QString countText(const MediaGallery &gallery);
    MediaGalleryGrid *grid() const { return m_grid; }
    QWidget *gridWidget() const;
    // Where a file's cell lies in the grid widget; empty when the grid does not show it.
    QRect cellRect(const QString &path) const;
    QWidget *compareButton() const { return m_compare; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The bar of the file playing inline, and its "Stop and Close Player".
    QWidget *playerBar() const { return m_playerBar; }
    FilePlayerView *player() const;
    void closePlayer();
    // "Ctrl-click 2 to 4 images, then press Compare ...": while the tip was never put away and the
    // gallery holds two images or more.
    bool showsCompareTip() const;
    void hideCompareTip();
    QWidget *compareTip() const { return m_tip; }

private:
    void refreshHeader();
    void refreshPlayer();
    int playerHeight() const;
    void resizeEvent(QResizeEvent *event) override;

    Theme &m_theme;
    FileDrawerStore &m_store;
    QPointer<MediaGallery> m_gallery;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_count = nullptr;
    QWidget *m_compare = nullptr;
    QWidget *m_clear = nullptr;
    QScrollArea *m_scroll = nullptr;
    MediaGalleryGrid *m_grid = nullptr;
    QWidget *m_playerBar = nullptr;
    QWidget *m_tip = nullptr;
    PanelUIStore *m_panelUI = nullptr;
    QPointer<FilePlayerView> m_player;
    int m_seenRevision = 0;
};

} // namespace bramblet
