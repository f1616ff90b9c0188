#pragma once

#include "model/ConfirmationRequest.h"

#include "ui/SheetWindow.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

namespace bramblet {

class ConfirmationSheet;
class Theme;

// The window that asks a confirmation: our own frameless panel in the theme's colours, with the
// sheets' border, never the platform's message box. Return answers the default button and Escape the cancel button
// (each with no modifier held); when the request has none, the key does nothing and the panel stays. The first answer
// ends the panel; later ones are ignored. Three ways to show one:
//
//     // 1. Application-modal, waiting for the answer:
//     auto [index, askAgain] = ConfirmationPanel::runModal(request, theme);
//
//     // 2. A sheet over a view's window that runs the chosen button's action:
//     //    see ConfirmationSheetPresenter.
//
//     // 3. A sheet over a window, answer through a completion:
//     auto *panel = new ConfirmationPanel(request, theme);
//     panel->beginSheet(window, [](std::optional<int> index, bool askAgain) { ... });
class ConfirmationPanel : public SheetWindow {
    Q_OBJECT

public:
    struct Result {
        std::optional<int> chosenIndex;
        bool askAgain = false;
    };

    // The panel draws with the theme's colours as they are now; later theme changes do not reach
    // an open panel.
    ConfirmationPanel(const ConfirmationRequest &request, const Theme &theme, QWidget *parent = nullptr);
    ~ConfirmationPanel() override;

    // Shows the request application-modally, centred over the active window (or the screen),
    // and returns the answer and the checkbox's final state however the panel ended.
    static Result runModal(const ConfirmationRequest &request, const Theme &theme);

    // Shows the panel window-modally over `parent` and calls `completion` once it ends. The panel
    // deletes itself afterwards.
    void beginSheet(QWidget *parent, std::function<void(std::optional<int>, bool)> completion);

    // End the panel with or without an answer; only the first ending counts.
    void choose(int index);
    void dismiss();

    const ConfirmationRequest &request() const { return m_request; }
    ConfirmationSheet *sheet() const { return m_sheet; }
    Theme &theme() const { return *m_theme; }
    std::optional<int> chosenIndex() const { return m_chosenIndex; }
    bool isFinished() const { return m_finished; }
    bool askAgain() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override; // the window manager's close: ends without an answer

private:
    void finish(std::optional<int> index);

    ConfirmationRequest m_request;
    Theme *m_theme; // a snapshot owned by the panel
    ConfirmationSheet *m_sheet;
    std::optional<int> m_chosenIndex;
    bool m_finished = false;
};

} // namespace bramblet
