#pragma once

// One path of an agent launch setting in a text field, with "Choose…" (an open panel set up by the
// setting's input kind) and "Reveal" (only while the trimmed text names something that exists).
// Also the open panel the list editor shares, and the texts each input kind gives its fields.

#include "agents/AgentSettingDescriptor.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

namespace bramblet {

class SettingsTextField;
class Theme;

QString pathPlaceholder(AgentSettingInputKind kind);
// "Browse Folder" or "Browse File"; empty for plain values, which have no panel.
QString browsePrompt(AgentSettingInputKind kind);
bool browsesFolders(AgentSettingInputKind kind);
bool browsesSeveral(AgentSettingInputKind kind);

// The chosen paths in the panel's order; empty when cancelled, and at once for plain values.
QStringList browseForPaths(AgentSettingInputKind kind, QWidget *parent = nullptr);

// Where the panel and the file viewer are reached. The defaults are the desktop's open dialog and
// its file viewer; tests and embedding windows put their own in (an empty function restores the
// default).
using PathBrowser = std::function<QStringList(AgentSettingInputKind kind, QWidget *parent)>;
using PathRevealer = std::function<void(const QString &path)>;
void setPathBrowser(PathBrowser browser);
void setPathRevealer(PathRevealer revealer);

class AgentSettingPathField : public QWidget {
    Q_OBJECT

public:
    AgentSettingPathField(Theme &theme, AgentSettingInputKind inputKind, const QString &text = QString(),
                          QWidget *parent = nullptr);

    QString text() const;
    // Replaces the text without emitting textChanged (a change from outside).
    void setText(const QString &text);
    AgentSettingInputKind inputKind() const { return m_inputKind; }

    void choosePath();
    void revealPath();
    bool pathExists() const;

    SettingsTextField *field() const { return m_field; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *revealButton() const { return m_reveal; }

signals:
    // Typed or chosen: the text exactly as it stands.
    void textChanged(const QString &text);

private:
    void updateReveal();

    AgentSettingInputKind m_inputKind;
    SettingsTextField *m_field;
    QPushButton *m_choose;
    QPushButton *m_reveal;
    bool m_quiet = false;
};

} // namespace bramblet
