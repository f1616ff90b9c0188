#pragma once

// The drawer's lower, resizable part: a strip of tabs (one per quick-command run started into the
// drawer, and the video player's while a video is loaded) with the current tab's controls and a
// collapse button, over the current run's terminal or the player. The user resizes it by dragging
// its top edge; the height chosen is kept in the interface state. Tabs, controls and the run's view
// are kept and updated in place when the store changes (a runner's every change reaches the store),
// so hover states, the running icons and the strip's scroll position survive. The drawer view makes
// it once and tells it the height it may take.

#include "ui/ThemeFill.h"

#include <QHash>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVariantAnimation;

namespace bramblet {

class DrawerBottomTabView;
class FileDrawerStore;
class PaneIconButton;
class PanelUIStore;
class QuickCommandRunnerView;
class Theme;
class ThemedLabel;
class VideoPlayer;
struct ConfirmationRequest;
struct DrawerBottomTab;

class DrawerBottomSection : public ThemeFill {
    Q_OBJECT

public:
    struct Options {
        // The owner of the stored height; none: a drag is shown but not kept.
        std::function<PanelUIStore *()> panelUI;
        // The desktop asks for less motion: the strip jumps to the current tab.
        std::function<bool()> reduceMotion;
        // Asks a question and gives the chosen button's index; a sheet over the window when unset.
        std::function<void(const ConfirmationRequest &, std::function<void(std::optional<int>)>)> ask;
    };

    // `player` may be null (the store plays elsewhere): the video tab shows its title instead. The
    // resize handle straddles the section's top edge, so it lives in the parent beside it.
    DrawerBottomSection(Theme &theme, FileDrawerStore &store, VideoPlayer *player, Options options, QWidget *parent);
    ~DrawerBottomSection() override;

    // The drawer's height less its agents section: what bounds the content's height.
    void setDrawerHeight(double height);
    double drawerHeight() const { return m_drawerHeight; }
    double contentHeight() const;

    // Takes the store's tabs, selection, runs and video.
    void refresh();

    // The question before closing a run whose command still goes.
    static ConfirmationRequest closeRunRequest(const QString &name);

    QScrollArea *tabStrip() const { return m_scroll; }
    QWidget *tabWidget(const DrawerBottomTab &tab) const;
    QWidget *body() const { return m_body; }
    QuickCommandRunnerView *runView() const;
    // The strip is moving to show the current tab.
    bool isFollowing() const;

    static constexpr int headerHeight = 36;
    static constexpr int maximumTitleWidth = 150;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void refreshTabs();
    void refreshControls();
    void refreshContent();
    void layOut();
    void placeResize();
    void followCurrentTab();
    void askAboutClosingRun();
    PanelUIStore *panelUI() const;

    Theme &m_theme;
    FileDrawerStore &m_store;
    QPointer<VideoPlayer> m_player;
    Options m_options;
    double m_drawerHeight = 0;
    // A resize drag's heights, from its first movement to its release.
    std::optional<double> m_draggedHeight;
    std::optional<double> m_dragStartHeight;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_tabs = nullptr;
    // Per tab: its run's id, the null id for the video.
    QHash<QUuid, DrawerBottomTabView *> m_views;
    std::optional<QUuid> m_followed;
    bool m_followsYet = false;
    QVariantAnimation *m_follow = nullptr;

    PaneIconButton *m_stop = nullptr;
    PaneIconButton *m_restart = nullptr;
    QLabel *m_queued = nullptr;
    PaneIconButton *m_playNext = nullptr;
    PaneIconButton *m_openVideo = nullptr;
    PaneIconButton *m_collapse = nullptr;

    QWidget *m_body = nullptr;
    QStackedLayout *m_content = nullptr;
    ThemedLabel *m_videoPlaceholder = nullptr;
    // The current run's view (a QuickCommandRunnerView).
    QPointer<QWidget> m_runView;
    QPointer<QWidget> m_resize;
    std::optional<QUuid> m_askingRun;
};

} // namespace bramblet
