#pragma once

// One link of a sheet's editable link list, edited in place: "Label" above a monospaced "URL", and
// a "minus.circle" button that asks for the link's removal. The add-service sheet and the service
// edit sheet both list their links with it; each keeps the list and applies the row's changes.

#include "model/ProjectLink.h"

#include <QList>
#include <QWidget>

namespace bramblet {

class ChromeIconButton;
class SettingsTextField;
class Theme;

class LinkFieldsRow : public QWidget {
    Q_OBJECT

public:
    LinkFieldsRow(Theme &theme, const ProjectLink &link, QWidget *parent = nullptr);

    const ProjectLink &link() const { return m_link; }
    SettingsTextField *labelField() const { return m_label; }
    SettingsTextField *urlField() const { return m_url; }
    ChromeIconButton *removeButton() const { return m_remove; }

    // Replaces the entries with the edited link's id in `links`; false when none has it.
    static bool applyEdit(QList<ProjectLink> &links, const ProjectLink &edited);

signals:
    // Every keystroke in either field: the link as it stands now.
    void edited(const ProjectLink &link);
    // Sent after the click has returned, so the receiver may delete this row.
    void removeRequested(const QUuid &linkId);

private:
    ProjectLink m_link;
    SettingsTextField *m_label;
    SettingsTextField *m_url;
    ChromeIconButton *m_remove;
};

} // namespace bramblet
