#pragma once

// The strip of tabs atop the file drawer: the Getting Started tab while the guide is open, then one
// tab per open file, gallery, change review and job run, in the store's order. A click selects a
// tab; its close button or context menu closes it; a tab dragged along the row moves at each tab
// it enters, and dragged out of the drawer it carries its files. The row scrolls sideways when the
// tabs do not fit and follows the active tab. Tab widgets are kept per tab and only reordered, so a
// tab being dragged is never rebuilt under the pointer.

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVariantAnimation;

namespace bramblet {

class DrawerTabView;
class FileDrawerStore;
class GuideTabView;
class Theme;
struct DrawerTab;

class FileDrawerTabRow : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The name of a job, for a job run tab; none when the job is gone.
        std::function<std::optional<QString>(const QUuid &jobId)> jobName;
        // The Getting Started tab's progress ("5/17", "More basics 2/9"); empty: none shown.
        std::function<QString()> guideProgress;
        // The desktop asks for less motion: the guide tab's highlight holds still.
        std::function<bool()> reduceMotion;
    };

    // What a tab shows of what it holds.
    struct Face {
        QString symbol;
        QString title;
        QString toolTip;
        int maximumTitleWidth = 150;
        // Paths dragged out with the tab; none for reviews and job runs.
        QStringList paths;
    };
    static Face faceOf(const DrawerTab &tab, const std::function<std::optional<QString>(const QUuid &)> &jobName);
    // "5/17" while tasks of the first section are open, then the basics: "More basics 2/9".
    static QString guideProgressText(int doneFirstSteps, int firstStepsCount, int doneBasics, int basicsCount);

    FileDrawerTabRow(Theme &theme, FileDrawerStore &store, Options options, QWidget *parent = nullptr);
    ~FileDrawerTabRow() override;

    // Takes the store's tabs, selection and file states.
    void refresh();

    QWidget *tabWidget(const QUuid &id) const;
    QWidget *guideTab() const;
    // The guide tab's attention highlight: its opacity now (0 when none), and whether it pulses.
    double guideHighlight() const;
    bool isGuidePulsing() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // The tabs as laid out, left to right (the guide tab not among them).
    QList<QUuid> order() const;

    // Reordering by dragging: the tab being dragged, set from the drag's start to its end.
    std::optional<QUuid> draggedTabId() const { return m_dragged; }
    void beginTabDrag(const QUuid &id);
    // The pointer entered a tab while a tab of this row is dragged: the dragged one takes its place,
    // and the tabs that moved slide to their new places (at once when the desktop asks for less motion).
    void enterTabDuringDrag(const QUuid &target);
    void endTabDrag();
    bool isSliding() const;
    // How long the tabs take to slide after a reorder.
    static constexpr int slideMs = 200;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class DrawerTabView;
    void startDrag(DrawerTabView *tab);
    void followActiveTab();
    // Slides each tab from where it stood (by id, its left edge in the strip) to its place now.
    void slideFrom(const QHash<QUuid, int> &before);
    void placeSliding(double remaining);
    std::optional<QUuid> tabAt(const QPoint &stripPoint) const;

    Theme &m_theme;
    FileDrawerStore &m_store;
    Options m_options;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_tabs = nullptr;
    QPointer<GuideTabView> m_guide;
    QHash<QUuid, DrawerTabView *> m_views;
    std::optional<QUuid> m_dragged;
    std::optional<QUuid> m_enteredDuringDrag;
    std::optional<QUuid> m_followedActive;
    bool m_followsYet = false;
    QVariantAnimation *m_follow = nullptr;
    QVariantAnimation *m_slide = nullptr;
    // Per sliding tab: how far from its place in the layout it started.
    QHash<QUuid, int> m_slides;
};

} // namespace bramblet
