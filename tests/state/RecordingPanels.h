#pragma once

// A pane UI neighbour that keeps the pane selection and the floating panes as the real store does
// and records what it was asked to open in a floating window.

#include "state/StateNeighbours.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet::test {

struct RecordingPanels : PanelPort {
    struct Detached {
        QUuid panelId, layoutId;
        QString title;
        double width = 0, height = 0;
    };
    QSet<QUuid> selection;
    std::optional<QUuid> selectionLayout;
    QSet<QUuid> detachedIds;
    QList<Detached> detached;
    int selectionClears = 0;
    std::optional<QUuid> dragged;
    std::optional<QUuid> draggedPanelId() const override { return dragged; }
    QSet<QUuid> selectedPanelIds() const override { return selection; }
    std::optional<QUuid> selectionLayoutId() const override { return selectionLayout; }
    void setPanelSelection(const QUuid &layoutId, const QSet<QUuid> &panelIds) override
    {
        selection = panelIds;
        selectionLayout = panelIds.isEmpty() ? std::nullopt : std::optional(layoutId);
    }
    void clearPanelSelection() override
    {
        ++selectionClears;
        selection.clear();
        selectionLayout.reset();
    }
    bool isPanelDetached(const QUuid &id) const override { return detachedIds.contains(id); }
    void detachPanel(const QUuid &panelId, const QUuid &layoutId, const PanelContent &, const QString &title,
                     double width, double height) override
    {
        if (detachedIds.contains(panelId)) {
            return;
        }
        detachedIds.insert(panelId);
        detached.append({panelId, layoutId, title, width, height});
    }
};

} // namespace bramblet::test
