#pragma once

// The Model and Effort rows of a job's or an action's launch settings, side by side. Which rows
// show, and the effort's choices, follow the harness (jobsheet::modelRows); each edit hands the
// changed settings back at once, and nothing here saves.

#include "model/AgentProviderLaunchSettings.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace bramblet {

class Theme;

class JobModelFields : public QWidget {
    Q_OBJECT

public:
    // The owner's settings, read and written in place (other rows edit them too); null: none.
    using Launch = std::function<AgentProviderLaunchSettings *()>;

    // `objectPrefix` names the controls ("job" gives jobModel and jobEffort).
    JobModelFields(Theme &theme, QString harness, Launch launch, std::function<void()> onChanged, QString objectPrefix,
                   QWidget *parent = nullptr);

    // Another harness: the rows are built again; the stored values stay.
    void setHarness(const QString &harness);
    bool isEmpty() const { return m_empty; }

private:
    void rebuild();
    void write(const QString &key, const QString &text);

    Theme &m_theme;
    QString m_harness;
    Launch m_launch;
    std::function<void()> m_onChanged;
    QString m_prefix;
    QHBoxLayout *m_row;
    bool m_empty = true;
};

} // namespace bramblet
