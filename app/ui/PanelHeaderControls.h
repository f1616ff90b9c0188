#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace bramblet {

class PaneIconButton;
class Theme;

enum class PanelHeaderControlSize { regular, compact };

// The trailing control strip of a pane header: the pane's buttons, then its minimize and close
// buttons. As the header narrows it folds buttons into a "More actions" menu step by step, showing
// the first of five arrangements that fits; widening restores them.
class PanelHeaderControls : public QWidget {
    Q_OBJECT

public:
    struct MinimizeControl {
        QString icon;
        QString help;
        std::function<void()> action;
    };
    struct CloseControl {
        QString help;
        std::function<void()> action;
    };
    // Builders of the pane's buttons; an empty function stands for "no controls".
    using ControlsBuilder = std::function<QWidget *(PanelHeaderControlSize)>;
    // Adds the same actions as menu items.
    using ItemsBuilder = std::function<void(QMenu *)>;

    PanelHeaderControls(Theme &theme, std::optional<MinimizeControl> minimize, CloseControl close,
                        QStringList overflowGuideTasks, ControlsBuilder pinnedControls, ItemsBuilder pinnedItems,
                        ControlsBuilder fullControls, ItemsBuilder overflowItems, QWidget *parent = nullptr);

    // 1 to 5: the arrangement shown now.
    int arrangement() const { return m_shown; }
    // The "More actions" menu of an arrangement, built as it would open.
    QMenu *buildMenu(int arrangement, QWidget *parent = nullptr) const;
    QWidget *arrangementWidget(int arrangement) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildArrangement(int arrangement);
    void addWindowControls(QLayout *layout);
    PaneIconButton *makeMoreButton(int arrangement);
    void choose(int width);

    Theme &m_theme;
    std::optional<MinimizeControl> m_minimize;
    CloseControl m_close;
    QStringList m_guideTasks;
    ControlsBuilder m_pinned;
    ItemsBuilder m_pinnedItems;
    ControlsBuilder m_full;
    ItemsBuilder m_overflowItems;
    // Index 0..4; null where an arrangement does not apply or was not needed yet.
    std::vector<QWidget *> m_arrangements;
    int m_shown = 1;
};

} // namespace bramblet
