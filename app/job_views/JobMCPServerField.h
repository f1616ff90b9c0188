#pragma once

// The "MCP servers" row of the job and action sheets: the choice between every server and only
// the checked ones, one check box per server of ~/.claude.json (and per saved one), the saved
// program line and a warning where the saved snapshot no longer matches. Draws the choice model
// and forwards clicks to it; the host stores what the model reports in its draft.

#include "job_views/JobMCPServerChoice.h"

#include <QWidget>

namespace bramblet {

class JobFormBox;
class SheetField;
class Theme;

class JobMCPServerField : public QWidget {
    Q_OBJECT
public:
    JobMCPServerField(Theme &theme, JobMCPServerChoice *choice, QWidget *parent = nullptr);
    JobMCPServerChoice &choice() const { return *m_choice; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    Theme &m_theme;
    JobMCPServerChoice *m_choice;
    JobFormBox *m_body;
    SheetField *m_field = nullptr;
};

} // namespace bramblet
