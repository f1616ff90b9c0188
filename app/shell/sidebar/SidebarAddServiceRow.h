#pragma once

// The row that stands in the place of an expanded folder's services while it has none: "Add
// service", drawn like an item row, opening the add-service sheet for the folder.

#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarItemRow.h"

namespace bramblet {

class SidebarAddServiceRow : public SidebarItemRow {
    Q_OBJECT

public:
    SidebarAddServiceRow(SidebarContext &context, QWidget *parent = nullptr);
    void setRow(const SidebarRow &row) override;

protected:
    void activate() override;

private:
    SidebarContext &m_context;
};

} // namespace bramblet
