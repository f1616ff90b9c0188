#pragma once

// What the guide's rows offer below an open step: buttons that do the step or open what it needs,
// the step's example prompt with a control that sends it to a running agent (or copies it when
// none runs), and "Skip this step". The First steps rows get a compact, prominent form; the other
// sections a plain one. This object also keeps the guide's short-lived state (the sample project
// being added, its error, the prompt last copied and sent) and reports every change of it, so the
// panel redraws.

#include "model/AgentSession.h"
#include "model/GuideTask.h"
#include "state/SampleProject.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QVariantAnimation;

namespace bramblet {

class AppState;
class Theme;

// The guide's own button: the accent-filled look of a step's main action, or the quiet control
// look beside it, 24 pixels high; a busy button shows a small spinner before its text.
class GuideStepButton : public QAbstractButton {
    Q_OBJECT

public:
    GuideStepButton(Theme &theme, const QString &text, bool prominent, QWidget *parent = nullptr);

    bool isProminent() const { return m_prominent; }
    bool isHovered() const { return m_hovered; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    bool m_prominent;
    bool m_hovered = false;
    bool m_busy = false;
    QVariantAnimation *m_spin = nullptr;
};

// Parts laid out in the first arrangement that fits the width: all on one line; the skip button
// on a line of its own below the others; (in the compact form) every part on its own line.
class GuideActionArrangement : public QWidget {
    Q_OBJECT

public:
    enum class Form { firstSteps, section };
    enum class Arrangement { oneLine, skipBelow, eachOnItsLine };

    GuideActionArrangement(Form form, QList<QWidget *> parts, QWidget *skip, QWidget *parent = nullptr);

    Arrangement arrangementFor(int width) const;
    Arrangement arrangement() const { return arrangementFor(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QList<QWidget *>> lines(Arrangement arrangement) const;
    int lineWidth(const QList<QWidget *> &line) const;
    int spacing() const { return m_form == Form::firstSteps ? 6 : 8; }

    Form m_form;
    QList<QWidget *> m_parts;
    QWidget *m_skip;
};

class GuideStepActions : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Opens the voice input set-up; none: the action does nothing.
        std::function<void()> showVoiceSetup;
        // Where sheets open; none: the panel's window.
        std::function<QWidget *()> sheetParent;
        // Shows the sample project's failure; none: a confirmation panel over sheetParent.
        std::function<void(const QString &message)> showError;
    };

    GuideStepActions(AppState &state, Theme &theme, Options options = {}, QObject *parent = nullptr);
    ~GuideStepActions() override;

    // The compact form of a First steps row; null when it has nothing to show.
    QWidget *stepActions(GuideTask task, bool isCurrent);
    // The plain form of the other sections' rows.
    QWidget *sectionStepActions(GuideTask task);

    static QString actionTitle(GuideTask::Action action);
    // The actions this program offers for the task: screen recording needs no permission here.
    static QList<GuideTask::Action> offeredActions(GuideTask task);

    // The running agents a prompt can go to: those in the selected view when there are any, else
    // every running one; oldest first.
    QList<AgentSession> promptTargets() const;
    static QString targetName(const AgentSession &session);

    void performAction(GuideTask::Action action);
    void skipTask(GuideTask task);
    void addSampleProject();
    // False when the agent has no terminal; then nothing changes.
    bool sendPrompt(const QString &prompt, GuideTask task, const QUuid &sessionId);
    void copyPrompt(const QString &prompt, GuideTask task);

    bool isAddingSampleProject() const { return m_isAddingSampleProject; }
    std::optional<QString> sampleProjectError() const { return m_sampleProjectError; }
    void clearSampleProjectError();
    // The MCP set-up sheet is open exactly while this is set: "Set Up" sets it, the sheet's own
    // buttons and closing it clear it.
    bool isShowingMCPSetup() const { return m_showingMCPSetup; }
    std::optional<GuideTask> copiedTask() const { return m_copiedTask; }
    std::optional<GuideTask> sentTask() const { return m_sentTask; }

    SampleProjectSteps &sampleSteps() { return *m_sample; }
    // What the rows depend on beyond the settings: redraw when it changes.
    QString signature() const;

signals:
    void changed();

private:
    QWidget *promptControl(const QString &prompt, GuideTask task, bool prominent);
    QWidget *promptBox(const QString &prompt, GuideTask task);
    QWidget *sheetParent() const;
    void setShowingMCPSetup(bool showing);
    // Keeps the message and shows it in "The sample project could not be written" until closed.
    void showSampleProjectError(const QString &message);

    AppState &m_state;
    Theme &m_theme;
    Options m_options;
    std::unique_ptr<SampleProjectHost> m_sampleHost;
    std::unique_ptr<SampleProjectSteps> m_sample;
    bool m_isAddingSampleProject = false;
    bool m_showingMCPSetup = false;
    QPointer<QDialog> m_mcpSetupSheet;
    std::optional<QString> m_sampleProjectError;
    std::optional<GuideTask> m_copiedTask;
    std::optional<GuideTask> m_sentTask;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bramblet
