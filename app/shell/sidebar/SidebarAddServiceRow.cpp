/*
 * Fills the row with a fixed plus sign and caption, and on a click hands the workspace and the
 * project's root folder to the add-service action.
 */
#include "shell/sidebar/SidebarAddServiceRow.h"

#include "ui/Theme.h"

namespace bramblet {

SidebarAddServiceRow::SidebarAddServiceRow(SidebarContext &context, QWidget *parent)
    : SidebarItemRow(context.theme, parent)
    , m_context(context)
{}

void SidebarAddServiceRow::setRow(const SidebarRow &row)
{
    m_row = row;
    Leading leading;
    leading.kind = Leading::Kind::symbol;
    leading.symbol = QStringLiteral("plus");
    leading.size = 10;
    leading.color = m_theme.textTertiary();
    setContent(QStringLiteral("Add service"), QString(), std::nullopt, false, Theme::colorFromHex(row.workspace.color),
               leading);
}

void SidebarAddServiceRow::activate()
{
    // Both the slot and a project are needed, as the root path is read from the project; otherwise
    // the click does nothing.
    if (m_context.actions.addService && m_row.project) {
        m_context.actions.addService(m_row.workspace.id, m_row.project->rootPath);
    }
}

} // namespace bramblet
