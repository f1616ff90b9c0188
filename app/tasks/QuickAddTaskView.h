#pragma once

// Quick add: a panel over the window that adds one task to the board of the workspace the user is
// working in. The workspace and the project come from what is on screen (the selected view, the
// selected service, the service pane in use, the selected workspace); the panel keeps its own copy
// of that board for the label chips and follows the store's newer revisions. Return in the title
// submits, and so does the window's Ctrl+Return through `submit`. The panel closes once the card is
// on the board; when it cannot be added it stays open and says why.

#include "model/KanbanBoard.h"
#include "model/Project.h"
#include "model/Workspace.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class AppState;
class BrowserCapture;
class FlowLayout;
class Theme;
class ThemedLabel;

class QuickAddTaskView : public QWidget {
    Q_OBJECT

public:
    enum class Field { title, labels, projects, description, screenshot };

    // `capture` may be null (no screenshot option); `close` hides the panel.
    QuickAddTaskView(AppState &state, Theme &theme, BrowserCapture *capture, std::function<void()> close,
                     QWidget *parent = nullptr);
    ~QuickAddTaskView() override;

    // What the panel works out from the application state, afresh on every read.
    std::optional<Workspace> resolvedWorkspace() const;
    QUuid resolvedWorkspaceId() const;
    QList<QUuid> contextProjectIds(const Workspace &workspace) const;
    QList<Project> availableProjects() const;
    std::optional<QUuid> effectiveProjectId() const;
    bool showsProjectPicker() const;
    bool hasBrowserAvailable() const;
    bool canSubmit() const;

    // The Return keys and the "Add Task" button. A submit while one is saving, or after the card
    // was added, does nothing.
    void submit();
    void focusNextField(Field from);
    void focusPreviousField(Field from);
    std::optional<Field> focusedField() const;
    void setIncludeScreenshot(bool include);

    const std::optional<KanbanBoard> &board() const { return m_board; }
    qint64 boardRevision() const { return m_boardRevision; }
    bool isLoaded() const { return m_loaded; }
    bool isSaving() const { return m_saving; }
    bool isCapturing() const { return m_capturing; }
    QSet<QUuid> selectedLabelIds() const { return m_selectedLabels; }
    std::optional<QUuid> selectedProjectId() const { return m_selectedProject; }
    int highlightedLabelIndex() const { return m_highlightedLabel; }
    int highlightedProjectIndex() const { return m_highlightedProject; }
    std::optional<QImage> capturedImage() const { return m_capturedImage; }
    bool showsScreenshotNotice() const { return m_showNotice; }
    QString errorText() const;

    QWidget *panel() const { return m_panel; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QWidget *labelRow() const { return m_labelRow; }
    QWidget *projectRow() const { return m_projectRow; }
    QCheckBox *screenshotBox() const { return m_screenshotBox; }
    QPushButton *addButton() const { return m_addButton; }
    QWidget *noProjectNotice() const { return m_noProjectNotice; }
    QList<QAbstractButton *> labelChips() const;
    QList<QAbstractButton *> projectChips() const;

    static constexpr int panelWidth = 620;

Q_SIGNALS:
    // The card is on the board.
    void added(const KanbanCard &card);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadInitialBoard();
    void applyExternalBoardUpdate(const QUuid &workspaceId, const KanbanBoard &board, qint64 revision);
    void applyDefaultProject();
    void rebuild();
    void rebuildChips();
    void refreshChipLooks();
    void updateAddButton();
    void setFocusedField(Field field);
    bool fieldShown(Field field) const;
    bool handleRowKey(Field field, QKeyEvent *key);
    void captureScreenshot();
    void recordTiming(const QString &event, qint64 milliseconds, qsizetype cards) const;
    void showError(const QString &text);
    void placePanel();

    AppState &m_state;
    Theme &m_theme;
    BrowserCapture *m_capture;
    std::function<void()> m_close;

    QWidget *m_panel;
    QVBoxLayout *m_panelLayout;
    QLineEdit *m_title;
    QWidget *m_chipsDivider;
    QWidget *m_chipsSection;
    QWidget *m_labelRow;
    FlowLayout *m_labelFlow;
    QWidget *m_projectRow;
    FlowLayout *m_projectFlow;
    QPlainTextEdit *m_description;
    QWidget *m_descriptionFrame;
    QWidget *m_screenshotSection;
    QCheckBox *m_screenshotBox;
    QWidget *m_spinner;
    QWidget *m_preview;
    ThemedLabel *m_notice;
    ThemedLabel *m_errorLabel;
    QWidget *m_noProjectNotice;
    QPushButton *m_addButton;

    std::optional<KanbanBoard> m_board;
    qint64 m_boardRevision = -1;
    bool m_loaded = false;
    bool m_saving = false;
    QSet<QUuid> m_selectedLabels;
    std::optional<QUuid> m_selectedProject;
    int m_highlightedLabel = 0;
    int m_highlightedProject = 0;
    std::optional<Field> m_focus;
    bool m_capturing = false;
    std::optional<QImage> m_capturedImage;
    std::optional<QByteArray> m_capturedData;
    std::optional<QByteArray> m_capturedThumbnail;
    bool m_showNotice = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bramblet
