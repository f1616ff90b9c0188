/*
 * Shows one link as two text fields with a remove button and keeps its own copy of that link. Each
 * keystroke updates the copy and emits it whole through edited, while removal is merely requested
 * by id. The row never touches the owner's list; applyEdit() is the helper that writes an emitted
 * copy back.
 */
#include "layout/sheets/LinkFieldsRow.h"

#include "ui/ChromeIconButton.h"
#include "ui/SettingsTextField.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bramblet {

LinkFieldsRow::LinkFieldsRow(Theme &theme, const ProjectLink &link, QWidget *parent)
    : QWidget(parent)
    , m_link(link)
{
    setObjectName(QStringLiteral("linkRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *fields = new QVBoxLayout;
    fields->setSpacing(6);
    m_label = new SettingsTextField(theme, QStringLiteral("Label"), link.label);
    m_label->setObjectName(QStringLiteral("linkLabel"));
    m_url = new SettingsTextField(theme, QStringLiteral("URL"), link.url, true);
    m_url->setObjectName(QStringLiteral("linkUrl"));
    fields->addWidget(m_label);
    fields->addWidget(m_url);
    row->addLayout(fields, 1);
    m_remove = new ChromeIconButton(theme, QStringLiteral("minus.circle"), QStringLiteral("Remove"));
    m_remove->setObjectName(QStringLiteral("removeLink"));
    row->addWidget(m_remove, 0, Qt::AlignTop);

    connect(m_label, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_link.label = text;
        emit edited(m_link);
    });
    connect(m_url, &SettingsTextField::textChanged, this, [this](const QString &text) {
        m_link.url = text;
        emit edited(m_link);
    });
    // Removing rebuilds the list, which deletes this button: do it after the click returns.
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        // Passing this as the context object makes Qt drop the queued call if the row is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this] { emit removeRequested(m_link.id); }, Qt::QueuedConnection);
    });
}

// Matches by id, so the link's position may have changed since the row was built. Returns false
// and leaves the list untouched when no entry has that id, for example after its removal.
bool LinkFieldsRow::applyEdit(QList<ProjectLink> &links, const ProjectLink &edited)
{
    bool found = false;
    for (ProjectLink &link : links) {
        if (link.id == edited.id) {
            link = edited;
            found = true;
        }
    }
    return found;
}

} // namespace bramblet
