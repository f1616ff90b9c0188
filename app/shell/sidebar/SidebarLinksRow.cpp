/*
 * Shows a workspace's links bar as a sidebar row, and builds a new bar only when the row passes to
 * another workspace.
 */
#include "shell/sidebar/SidebarLinksRow.h"

#include <QHBoxLayout>

namespace bramblet {

SidebarLinksRow::SidebarLinksRow(SidebarContext &context, QWidget *parent)
    : SidebarRowView(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("sidebarLinksRow"));
    auto *row = new QHBoxLayout(this);
    // The chips line up with the names of the item rows above and below.
    row->setContentsMargins(SidebarItemRow::leadingInset, 3, 12, 3);
    row->setSpacing(0);
}

void SidebarLinksRow::setRow(const SidebarRow &row)
{
    // Compared before `m_row` is overwritten, since the old id is needed. The pointer is null on
    // the first call, which forces a build.
    const bool sameWorkspace = m_bar && m_row.workspace.id == row.workspace.id;
    m_row = row;
    if (sameWorkspace) {
        return;
    }
    delete m_bar;
    m_bar = ProjectLinksBar::forWorkspace(m_context.state, m_context.theme, row.workspace.id, true, this);
    static_cast<QHBoxLayout *>(layout())->addWidget(m_bar, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace bramblet
