/*
 * Builds the resume question from a list of workspaces paired with their services. The constructor
 * does nearly all the work: it makes one group widget per workspace, stacks them in a scroll area
 * of limited height, and adds the switch and the two footer buttons below. Mouse clicks and the
 * sheet's key actions both end in the buttons' clicked handlers, which read the switch at that
 * moment and pass its value to the matching callback.
 */
#include "shell/SessionResumeSheet.h"

#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bramblet {

WorkspaceProjectsGroup::WorkspaceProjectsGroup(Theme &theme, const Workspace &workspace, const QList<Service> &projects,
                                               QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *group = new SettingsGroup(theme, workspace.name, std::nullopt, this);
    layout->addWidget(group);
    for (const Service &service : projects) {
        // A divider goes in front of each row except the first, which is recognised by its id.
        // Three services with different ids give three rows and two dividers; an empty list gives
        // a group with neither.
        if (!projects.isEmpty() && service.id != projects.first().id) {
            group->addRow(new SettingsDivider(theme));
            ++m_dividers;
        }
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new ThemedLabel(theme, service.name, systemFont(13), [](const Theme &t) { return t.text(); }));
        row->addStretch(1);
        group->addRow(new SettingsContentRow(content));
        ++m_rows;
    }
}

SessionResumeSheet::SessionResumeSheet(Theme &theme, ResumeData resumeData, Choice onResume, Choice onDismiss,
                                       QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Resume Previous Session?"),
                 QStringLiteral("These services were running when you quit."), 420, nullptr, true, parent)
    , m_data(std::move(resumeData))
    , m_onResume(std::move(onResume))
    , m_onDismiss(std::move(onDismiss))
    , m_list(new QScrollArea)
    , m_switch(new SettingsSwitch(theme, false))
    , m_startFresh(SettingsButtonStyle::makeButton(theme, QStringLiteral("Start Fresh")))
    , m_resume(SettingsButtonStyle::makeButton(theme, QStringLiteral("Resume Session"), true))
{
    setObjectName(QStringLiteral("sessionResumeSheet"));
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(14);
    // Reads the member, since the parameter has already been moved from in the initializer list.
    for (const auto &[workspace, services] : std::as_const(m_data)) {
        auto *group = new WorkspaceProjectsGroup(theme, workspace, services);
        group->setObjectName(workspace.name);
        m_groups.append(group);
        columnLayout->addWidget(group);
    }
    // Takes up spare height, so the groups stay at the top at their own size.
    columnLayout->addStretch(1);
    // Must come before the column's background is turned off, because QScrollArea::setWidget turns
    // auto-fill on for the widget it receives.
    m_list->setWidget(column);
    // The scroll area fills its widget's background; the groups stand on the sheet's own.
    column->setAutoFillBackground(false);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // As tall as the groups, up to the list's limit; beyond it the list scrolls.
    column->adjustSize();
    // The height is measured after the groups are in the column. A column that wants 150 pixels
    // gives a list 150 high; one that wants 400 gives 220, and the rest is reached by scrolling.
    m_list->setFixedHeight(qMin(column->sizeHint().height(), listMaximumHeight));
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addContent(m_list);

    auto *settings = new SettingsGroup(theme, std::nullopt, std::nullopt);
    settings->addRow(new SettingsRow(theme, QStringLiteral("Remember my choice"), std::nullopt, m_switch));
    addContent(settings);

    m_startFresh->setObjectName(QStringLiteral("startFresh"));
    m_resume->setObjectName(QStringLiteral("resumeSession"));
    m_resume->setDefault(true);
    addFooter(m_startFresh);
    addFooter(m_resume);
    // An empty callback makes the click do nothing. The switch is read here, at the click, so its
    // last position counts.
    connect(m_startFresh, &QPushButton::clicked, this, [this] {
        if (m_onDismiss) {
            m_onDismiss(rememberChoice());
        }
    });
    connect(m_resume, &QPushButton::clicked, this, [this] {
        if (m_onResume) {
            m_onResume(rememberChoice());
        }
    });
    setFocusPolicy(Qt::StrongFocus);
}

bool SessionResumeSheet::rememberChoice() const
{
    return m_switch->isOn();
}

ModalSheet::KeyAction SessionResumeSheet::defaultAction()
{
    // Goes through the button instead of calling the callback, so key and mouse share one path.
    return {[this] { m_resume->click(); }};
}

ModalSheet::KeyAction SessionResumeSheet::cancelAction()
{
    return {[this] { m_startFresh->click(); }};
}

} // namespace bramblet
