#pragma once

#include "model/ConfirmationRequest.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace bramblet {

class ConfirmationPanel;
class Theme;

// How a view asks a question as a sheet over its window: while the view has something to ask,
// it calls present(); when the user answers, the chosen button's action runs and `onClose` tells
// the view that the question is settled. Clearing the question early (dismiss(), or the view
// going away) closes the sheet without running any action.
//
//     m_confirm = new ConfirmationSheetPresenter(this, theme, [this] { m_pendingDelete.reset(); });
//     ...
//     m_pendingDelete = id;
//     m_confirm->present(deleteRequest(id));
class ConfirmationSheetPresenter : public QObject {
    Q_OBJECT

public:
    ConfirmationSheetPresenter(QWidget *view, Theme &theme, std::function<void()> onClose = {});
    ~ConfirmationSheetPresenter() override;

    // Shows the request over the view's window (or the active window). Does nothing while a
    // sheet is already shown; returns false when there is no window to attach to.
    bool present(const ConfirmationRequest &request);
    // Closes a shown sheet without an answer and without calling onClose.
    void dismiss();

    bool isShown() const { return m_panel != nullptr; }
    ConfirmationPanel *panel() const { return m_panel; }

private:
    QPointer<QWidget> m_view;
    Theme &m_theme;
    std::function<void()> m_onClose;
    QPointer<ConfirmationPanel> m_panel;
};

} // namespace bramblet
