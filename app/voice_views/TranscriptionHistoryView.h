#pragma once

// The dashboard's Voice tab: the dictation history list on the pane colour. The project-name
// lookup (a project key to the service's current name) is kept for the statistics beside the list.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;
class VoiceInputManager;
class VoiceTranscriptList;

class TranscriptionHistoryView : public QWidget {
    Q_OBJECT

public:
    using ProjectName = std::function<std::optional<QString>(const QString &projectKey)>;

    TranscriptionHistoryView(Theme &theme, VoiceInputManager &manager, ProjectName projectName,
                             QWidget *parent = nullptr);

    VoiceTranscriptList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    ProjectName m_projectName;
    VoiceTranscriptList *m_list;
};

} // namespace bramblet
