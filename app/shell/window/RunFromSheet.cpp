#include "shell/window/RunFromSheet.h"

#include "layout/sheets/SheetPresentation.h"
#include "state/AppState.h"
#include "state/GitWorktreeList.h"
#include "state/ServiceRunStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

ThemedLabel *secondaryText(Theme &theme, const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(
        theme, text, systemFont(12), [](const Theme &t) { return t.textSecondary(); }, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

RunFromSheet::RunFromSheet(AppState &state, Theme &theme, GitWorktree worktree, Project project,
                           std::optional<Service> service, std::function<void()> done, QWidget *parent)
    : ModalSheet(
          theme, QStringLiteral("Run From ") + worktreeTitle(worktree), worktree.path, 440, [this] { finish(); }, false,
          parent)
    , m_state(state)
    , m_theme(theme)
    , m_worktree(std::move(worktree))
    , m_project(std::move(project))
    , m_service(std::move(service))
    , m_done(std::move(done))
{
    setObjectName(QStringLiteral("runFromSheet"));
    m_list = new QWidget(this);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_rows->addWidget(secondaryText(theme, QStringLiteral("Reading the worktrees..."), m_list));
    addContent(m_list);

    auto *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &RunFromSheet::finish);
    m_run = SettingsButtonStyle::makeButton(theme, QStringLiteral("Run Here"), true);
    m_run->setObjectName(QStringLiteral("run"));
    m_run->setDefault(true);
    m_run->setEnabled(false);
    connect(m_run, &QPushButton::clicked, this, &RunFromSheet::run);
    addFooter(cancel);
    addFooter(m_run);

    QPointer<RunFromSheet> self(this);
    QCoro::connect(listGitWorktrees(m_project.rootPath), this, [self](const QList<GitWorktree> &worktrees) {
        if (self) {
            self->fill(worktrees);
        }
    });
}

RunFromSheet::~RunFromSheet()
{
    // Closed with its dialog: the request still ends, once the dialog is gone.
    if (m_done) {
        QTimer::singleShot(0, qApp, std::exchange(m_done, nullptr));
    }
}

void RunFromSheet::fill(const QList<GitWorktree> &worktrees)
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_service) {
        m_choices = m_state.runFromChoices(*m_service, m_worktree, m_project, worktrees);
    }
    m_ready = true;
    if (!m_service || !m_choices.contains(m_service->id)) {
        const QString name = m_service ? m_service->name : QStringLiteral("The service");
        m_rows->addWidget(secondaryText(
            m_theme, QStringLiteral("%1 has no folder on %2.").arg(name, worktreeTitle(m_worktree)), m_list));
        Q_EMIT ready();
        return;
    }
    m_rows->addWidget(secondaryText(m_theme, QStringLiteral("These services restart from the worktree:"), m_list));
    const auto row = [this](const QUuid &id, const QString &name, bool fixed) {
        auto *box = new QCheckBox(name, m_list);
        box->setObjectName(id.toString(QUuid::WithoutBraces));
        box->setChecked(fixed || m_ticked.contains(id));
        box->setEnabled(!fixed);
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { setTicked(id, on); });
        m_rows->addWidget(box);
    };
    row(m_service->id, m_service->name, true);
    QStringList staying;
    for (const QUuid &id : m_state.serviceRunStore().requirementClosure(*m_service)) {
        const std::optional<Service> required = m_state.serviceWithId(id);
        if (!required) {
            continue;
        }
        if (m_choices.contains(id)) {
            row(id, required->name, false);
        } else {
            staying.append(required->name);
        }
    }
    if (!staying.isEmpty()) {
        staying.sort();
        m_rows->addWidget(secondaryText(
            m_theme, QStringLiteral("Staying in the project folder: ") + staying.join(QStringLiteral(", ")), m_list));
    }
    m_run->setEnabled(true);
    adjustSize();
    Q_EMIT ready();
}

void RunFromSheet::setTicked(const QUuid &serviceId, bool on)
{
    if (on) {
        m_ticked.insert(serviceId);
    } else {
        m_ticked.remove(serviceId);
    }
}

void RunFromSheet::run()
{
    if (!m_service || !m_choices.contains(m_service->id)) {
        return;
    }
    QMap<QUuid, QString> folders{{m_service->id, m_choices.value(m_service->id)}};
    for (const QUuid &id : std::as_const(m_ticked)) {
        if (m_choices.contains(id)) {
            folders.insert(id, m_choices.value(id));
        }
    }
    AppState *state = &m_state;
    QCoro::connect(state->runServicesFromFolders(folders), state, [] {});
    finish();
}

void RunFromSheet::finish()
{
    if (m_done) {
        std::exchange(m_done, nullptr)();
    }
    dismissSheet(this);
}

} // namespace bramblet
