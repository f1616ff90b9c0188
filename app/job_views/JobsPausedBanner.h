#pragma once

// Two small views of the jobs pages: the banner shown while every job is paused (since when, what
// pausing means, a failure of the job operations when there is one, and Resume), and the red line
// of a job whose schedule is on but that has had no successful run for too long.

#include "jobs/JobInbox.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace bramblet {

class Theme;

class JobsPausedBanner : public QWidget {
    Q_OBJECT

public:
    JobsPausedBanner(Theme &theme, const QDateTime &pausedAt, std::optional<QString> failure, const QDateTime &now,
                     std::function<void()> onResume, QWidget *parent = nullptr);

    // "Jobs are paused" for an unreadable start (the distant past), else "Jobs have been paused
    // since " and the date.
    static QString title(const QDateTime &pausedAt, const QDateTime &now, const QString &locale = {},
                         const QByteArray &zoneId = {});
    static QString explanation();

    QLabel *titleLabel() const { return m_title; }
    QLabel *failureLabel() const { return m_failure; }
    QPushButton *resumeButton() const { return m_resume; }

private:
    QLabel *m_title;
    QLabel *m_failure = nullptr;
    QPushButton *m_resume;
};

class JobStaleLine : public QWidget {
    Q_OBJECT

public:
    JobStaleLine(Theme &theme, const JobStaleJob &stale, const QDateTime &now, QWidget *parent = nullptr);

    static QString text(const QDateTime &since, const QDateTime &now, const QString &locale = {},
                        const QByteArray &zoneId = {});
    QLabel *label() const { return m_label; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elide();
    QString m_text;
    QLabel *m_label;
};

} // namespace bramblet
