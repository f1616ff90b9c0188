/*
 * Shows at most one ConfirmationPanel for a view and runs the chosen button's action when it ends,
 * with m_panel deciding whether an answer still counts.
 */
#include "ui/ConfirmationSheetPresenter.h"

#include "ui/ConfirmationPanel.h"

#include <QApplication>
#include <QWidget>

namespace bramblet {

ConfirmationSheetPresenter::ConfirmationSheetPresenter(QWidget *view, Theme &theme, std::function<void()> onClose)
    : QObject(view)
    , m_view(view)
    , m_theme(theme)
    , m_onClose(std::move(onClose))
{}

ConfirmationSheetPresenter::~ConfirmationSheetPresenter()
{
    dismiss();
}

bool ConfirmationSheetPresenter::present(const ConfirmationRequest &request)
{
    if (m_panel)
        return true;
    QWidget *parent = m_view && m_view->window()->isVisible() ? m_view->window() : QApplication::activeWindow();
    if (!parent)
        return false;
    auto *panel = new ConfirmationPanel(request, m_theme);
    m_panel = panel;
    // The actions are those of the request as it was shown.
    const QList<ConfirmationButton> buttons = request.buttons;
    panel->beginSheet(parent, [this, panel, buttons](std::optional<int> index, bool) {
        if (m_panel != panel)
            return; // dismissed: no action, no onClose
        // Cleared before the action runs, so an action that calls present() is not turned away as
        // a repeat.
        m_panel = nullptr;
        if (index && buttons.at(*index).action)
            buttons.at(*index).action();
        if (m_onClose)
            m_onClose();
    });
    return true;
}

void ConfirmationSheetPresenter::dismiss()
{
    if (ConfirmationPanel *panel = m_panel) {
        // Must come first: the panel's dismiss() runs the completion before it returns, and the
        // completion skips the action and onClose only if m_panel no longer matches.
        m_panel = nullptr;
        panel->dismiss();
    }
}

} // namespace bramblet
