#pragma once

// The sheet in which a person confirms a job on this computer: what the job does or what changed
// since the last confirmation, where the change came from, what confirming starts, and the buttons
// Cancel, Revert and Confirm. It follows the job while open and redraws on every change.
//
// Confirm signs exactly what the sheet shows: the sheet keeps the hash of the definition it drew,
// and when the job's definition no longer has that hash at the click, it signs nothing and draws
// the job again with a note. The follow-up of the request runs only after a successful signing and
// reads the job again itself (JobConfirmation.h).

#include "job_views/JobDetailModels.h"
#include "state/PanelUIStore.h"
#include "ui/ModalSheet.h"
#include "ui/RedrawBurst.h"

#include <QPointer>

#include <functional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class JobOperations;

class JobReviewSheet : public ModalSheet {
    Q_OBJECT

public:
    JobReviewSheet(JobOperations &operations, Theme &theme, JobReviewRequest request, std::function<void()> onClose,
                   QWidget *parent = nullptr);

    const JobReviewSheetModel &model() const { return m_model; }
    // The hash of the definition the sheet shows now.
    const QString &drawnHash() const { return m_drawnHash; }
    bool showsDetails() const { return m_showsDetails; }
    void setShowsDetails(bool shows);

    // The buttons' actions.
    void confirm();
    void revert();
    void cancel();
    // Why the last Confirm did not confirm; none before one failed.
    const std::optional<QString> &confirmFailure() const { return m_confirmFailure; }

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *revertButton() const { return m_revert; }
    QWidget *body() const;

    // Draws the sheet again from the job as it is now.
    void redraw();

signals:
    // After each attempt to sign: whether the job was confirmed.
    void confirmFinished(bool confirmed);

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    void scheduleRedraw();
    QWidget *buildBody();
    QWidget *changeRow(const JobDefinitionChange &change);

    JobOperations &m_operations;
    Theme &m_theme;
    JobReviewRequest m_request;
    std::function<void()> m_onClose;
    JobReviewSheetModel m_model;
    QString m_drawnHash;
    bool m_changedWhileOpen = false;
    bool m_showsDetails = false;
    bool m_signing = false;
    std::optional<QString> m_confirmFailure;
    RedrawBurst m_burst{this, [this] { redraw(); }};
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_confirm = nullptr;
};

// The window's review sheet for a request; `done` closes it.
QWidget *makeJobReviewSheet(JobOperations &operations, Theme &theme, const JobReviewRequest &request,
                            std::function<void()> done);

} // namespace bramblet
