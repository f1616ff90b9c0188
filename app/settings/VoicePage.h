#pragma once

// The Voice page's own controls: the key cap that shows a voice shortcut, and the speech model
// list, which marks the model file local transcription would use, downloads a model through the
// voice port, makes a downloaded one the one in use, deletes one after asking, and takes a model
// file of the user's own. The list checks the files again whenever it is built; a download is
// stopped when the list leaves the screen.

#include "model/SpeechModel.h"
#include "ui/RedrawBurst.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace bramblet {

class ProgressBar;
class SettingsGroup;
class SettingsModel;
class SettingsPorts;
class Theme;
class ThemedLabel;
struct SpeechModelInUse;

// Keys in the fixed-pitch font on a rounded cap, 22 pixels high with 8 pixels at the sides.
class KeyCapLabel : public QWidget {
    Q_OBJECT

public:
    KeyCapLabel(Theme &theme, const QString &keys, QWidget *parent = nullptr);

    QString keys() const { return m_keys; }
    void setKeys(const QString &keys);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QString m_keys;
};

class SpeechModelGroup : public QWidget {
    Q_OBJECT

public:
    SpeechModelGroup(SettingsModel &model, Theme &theme, SettingsPorts &ports, QWidget *parent = nullptr);
    ~SpeechModelGroup() override;

    std::optional<SpeechModel> downloading() const { return m_downloading; }
    std::optional<QString> failure() const { return m_failure; }

    void download(SpeechModel model);
    void stopDownload();
    // Asks first; refuses a file outside the models' folder and the model in use.
    void deleteModel(SpeechModel model);
    void chooseOwnFile();

signals:
    void rebuilt();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void setFailure(std::optional<SpeechModel> model, std::optional<QString> message);
    void useModelFile(const QString &path);
    QWidget *modelControl(SpeechModel model, const SpeechModelInUse &inUse);

    SettingsModel &m_model;
    Theme &m_theme;
    SettingsPorts &m_ports;
    QPointer<SettingsGroup> m_group;
    ProgressBar *m_progressBar = nullptr;
    ThemedLabel *m_progressLabel = nullptr;
    std::optional<SpeechModel> m_downloading;
    double m_progress = 0;
    std::optional<QString> m_progressText;
    std::optional<SpeechModel> m_failureModel;
    std::optional<QString> m_failure;
    std::optional<QString> m_shownProgram;
    std::optional<QString> m_shownModel;
    RedrawBurst m_rebuildBurst{this, [this] { rebuild(); }};
};

} // namespace bramblet
