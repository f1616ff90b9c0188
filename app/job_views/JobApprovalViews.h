#pragma once

// The two views that say jobs wait for confirmation on this computer: the one-line label of one
// job (the job page's header beside Review, the job sheet beside its title) and the banner atop the
// jobs list for when every job must be confirmed again. Both draw in the amber of what waits for
// the user and hold no state of their own.

#include "jobs/JobApproval.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace bramblet {

class Theme;

class JobApprovalLabel : public QWidget {
    Q_OBJECT

public:
    // Shows nothing, and has no tooltip, for an approved status.
    JobApprovalLabel(Theme &theme, const JobApprovalStatus &status, const QString &jobName, QWidget *parent = nullptr);

    // Empty for an approved status.
    static QString text(const JobApprovalStatus &status);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
};

class JobsConfirmAgainBanner : public QWidget {
    Q_OBJECT

public:
    JobsConfirmAgainBanner(Theme &theme, const QString &detail, QWidget *parent = nullptr);

    static QString headline();
    QLabel *detailLabel() const { return m_detail; }

private:
    QLabel *m_detail;
};

} // namespace bramblet
