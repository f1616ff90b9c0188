/*
 * Builds a sheet around an editable pattern list and two footer buttons, holding the edits in
 * m_patterns until they are saved. The list's callback replaces m_patterns on each report; Save
 * and the default action hand it to m_onSave, while Cancel, the cancel action and the callback
 * given to the base sheet run m_onDismiss. Saving closes nothing by itself, so the save callback
 * has to. The store-backed constructor supplies both callbacks, writing to the WorkspaceStore and
 * closing through dismissSheet.
 */
#include "layout/sheets/ServiceLogPatternsSheet.h"

#include "layout/sheets/LogPatternListView.h"
#include "layout/sheets/SheetPresentation.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace bramblet {

ServiceLogPatternsSheet::ServiceLogPatternsSheet(Theme &theme, const Service &project, QList<LogPattern> patterns,
                                                 Save onSave, std::function<void()> onDismiss, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("Log Patterns"), project.name, width,
          [this] {
              // Looks up m_onDismiss when it runs, not now: the member is not constructed yet
              // while the base is being built, and the store-backed constructor assigns it later
              // still.
              if (m_onDismiss)
                  m_onDismiss();
          },
          true, parent)
    , m_patterns(std::move(patterns))
    , m_onSave(std::move(onSave))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("serviceLogPatternsSheet"));
    m_list = new LogPatternListView(
        theme, m_patterns, QStringLiteral("Project Log Patterns"),
        QStringLiteral("Patterns for this project. These override workspace and global patterns with the same name."),
        [this](const QList<LogPattern> &patterns) { m_patterns = patterns; });
    auto *scroll = new QScrollArea;
    scroll->setWidget(m_list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns background filling on for its widget, so this has to come after
    // that call or the list would paint over the sheet's background.
    m_list->setAutoFillBackground(false);
    scroll->setFixedHeight(360);
    theme.follow(scroll, [scroll, &theme] { scroll->verticalScrollBar()->setPalette(theme.palette()); });
    addContent(scroll);

    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    addFooter(m_cancel);
    m_save = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ServiceLogPatternsSheet::save);
    addFooter(m_save);
}

// Passes null callbacks on because the real ones capture this sheet and are assigned in the body.
// An unknown id falls back to a default Service. The store is kept by pointer and must outlive the
// sheet.
ServiceLogPatternsSheet::ServiceLogPatternsSheet(WorkspaceStore &workspaces, Theme &theme, const QUuid &serviceId,
                                                 QWidget *parent)
    : ServiceLogPatternsSheet(theme, workspaces.serviceWithId(serviceId).value_or(Service{}),
                              workspaces.serviceWithId(serviceId).value_or(Service{}).logPatterns, nullptr, nullptr,
                              parent)
{
    WorkspaceStore *s = &workspaces;
    m_onSave = [this, s, serviceId](const QList<LogPattern> &patterns) {
        // Only the patterns change: the rest of the record is taken as it stands now, so edits
        // made elsewhere while the sheet was open are kept.
        if (std::optional<Service> current = s->serviceWithId(serviceId)) {
            current->logPatterns = patterns;
            s->updateService(*current);
        }
        // Runs even when the service no longer exists: nothing is stored then, but the sheet still
        // closes.
        dismissSheet(this);
    };
    m_onDismiss = [this] { dismissSheet(this); };
}

void ServiceLogPatternsSheet::save()
{
    // Without a callback the edits simply stay in m_patterns.
    if (m_onSave)
        m_onSave(m_patterns);
}

ModalSheet::KeyAction ServiceLogPatternsSheet::defaultAction()
{
    return {[this] { save(); }};
}

ModalSheet::KeyAction ServiceLogPatternsSheet::cancelAction()
{
    return {[this] {
        if (m_onDismiss)
            m_onDismiss();
    }};
}

LogPatternButton::LogPatternButton(Theme &theme, std::function<void()> action, qreal size, QWidget *parent)
    : PaneIconButton(theme, QStringLiteral("bell.badge"), std::nullopt, false, true, size,
                     QStringLiteral("Log patterns"), parent)
{
    setObjectName(QStringLiteral("pane.logPatterns"));
    // The action lives in the connection, so it lasts as long as the button; an empty one makes a
    // click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

} // namespace bramblet
