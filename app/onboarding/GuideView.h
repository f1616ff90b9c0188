#pragma once

// The getting-started guide in the file drawer's Getting Started tab: the guide's forty tasks in
// their four sections, each ticked as soon as the state records it, the current step marked and
// kept in view, every open step's explanation, its key caps and its action area (GuideStepActions).
// The drawer keeps the panel while the tab is open and only hides it while another tab shows; the
// panel reads everything from the settings and redraws when they change.

#include "model/GuideTask.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QUuid>

#include <functional>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace bramblet {

class AppState;
class FileDrawerStore;
class GuideStepActions;
class Theme;

class GuideView : public QScrollArea {
    Q_OBJECT

public:
    struct Options {
        // Opens the voice input set-up; none: "Set Up Voice Input" does nothing.
        std::function<void()> showVoiceSetup;
    };

    GuideView(AppState &state, Theme &theme, FileDrawerStore &drawer, Options options = {}, QWidget *parent = nullptr);
    ~GuideView() override;

    // The first undone task of the first two sections.
    std::optional<GuideTask> currentTask() const;
    // The services of every workspace.
    int totalServiceCount() const;
    // The row of a task; none while its section is folded into "First steps done".
    QWidget *row(GuideTask task) const;
    GuideStepActions &actions() const { return *m_actions; }
    // The content has been scrolled into place after first coming on screen.
    bool isPlaced() const { return m_isPlaced; }
    // The latest row frames in the visible area's coordinates, and that area's height.
    std::optional<QRectF> rowFrame(GuideTask task) const;
    int viewportHeight() const;

    // Brings the current step into view: the content's top for the first task, else the row with
    // the point at 12% of its height at 12% of the visible height; nothing when it is already in
    // view with 60 pixels to spare below it.
    void scrollToCurrentStep(bool animated);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuild();
    void fadeFrom(const QPixmap &before);
    QWidget *makeHeader();
    void addSection(QVBoxLayout *column, GuideTask::Section section);
    QWidget *makeRow(GuideTask task, GuideTask::Section section);
    QWidget *makeWebProjectHint();
    void placeAfterShowing();
    QString signature() const;

    AppState &m_state;
    Theme &m_theme;
    FileDrawerStore &m_drawer;
    GuideStepActions *m_actions;
    QWidget *m_page = nullptr;
    QWidget *m_column = nullptr;
    QHash<int, QPointer<QWidget>> m_rows;
    QString m_signature;
    std::optional<GuideTask> m_current;
    int m_serviceCount = 0;
    bool m_wasShowingGuide = false;
    bool m_isPlaced = false;
    bool m_placing = false;
    QVariantAnimation *m_scroll = nullptr;
};

} // namespace bramblet
