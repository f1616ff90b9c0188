/*
 * Sets up a kanban board view on a real configuration and board store, with helpers to make cards,
 * read back a column's order and drag with the mouse. The harness constructor loads the
 * configuration, and view() then returns a shown view after waiting for its model to load. The
 * view's callbacks read the harness's fields and record into them, so a test steers the view and
 * checks its reports there. store() and board() reach the same workspace's store from the other
 * side.
 */
#pragma once

// What the board's view tests share: a configuration in the test's folder with a workspace board
// store, two project folders, a board view over them, cards and mouse drags.

#include "config/ConfigurationManager.h"
#include "config/KanbanBoardStore.h"
#include "model/KanbanOperations.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "tasks/KanbanBoardView.h"
#include "tasks/KanbanCardView.h"
#include "tasks/KanbanViewModel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace bramblet::test {

inline const QUuid kBoardWorkspace = QUuid::fromString(QStringLiteral("{5B0C1E7A-9D3F-4C2B-8A61-0E4F2D7C9001}"));

struct BoardViewHarness {
    TempDir dir;
    // Order matters here: the settings file lies in dir, and the manager holds a pointer to these
    // settings. Destruction runs backwards, so the manager goes first and the folder last.
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::unique_ptr<ConfigurationManager> manager;
    Project shop{};
    Project docs{};
    QList<Project> folders;
    // Set this before calling view(), which reads it once; folders, choices and reduceMotion are
    // read afresh at each callback.
    QList<QUuid> viewProjectIds;
    KanbanWorkspaceChoices choices;
    QList<QUuid> chosenWorkspaces;
    QList<bool> detailOpenReports;
    bool reduceMotion = true;

    BoardViewHarness()
    {
        ConfigurationManager::Options options;
        options.profileRoot = dir.filePath(QStringLiteral("root"));
        options.userDefaults = &defaults;
        options.commitSink = [](const QString &) {};
        manager = std::make_unique<ConfigurationManager>(options);
        QCoro::waitFor(manager->load());
        shop.id = QUuid::createUuid();
        shop.name = QStringLiteral("shop");
        docs.id = QUuid::createUuid();
        docs.name = QStringLiteral("docs");
        folders = {shop, docs};
    }
    KanbanBoardStore &store() { return *manager->kanbanBoardStore(kBoardWorkspace); }
    // Returns a copy, so a later change in the store shows only after another call.
    KanbanBoard board()
    {
        QCoro::waitFor(store().loadBoard());
        return *store().cachedBoard();
    }
    // The callbacks capture this harness by address, so it must outlive the view and stay where it
    // is.
    std::unique_ptr<KanbanBoardView> view(Theme &theme)
    {
        KanbanBoardView::Context context;
        context.workspaceId = kBoardWorkspace;
        context.viewProjectIds = viewProjectIds;
        context.folders = [this] { return folders; };
        context.projectName = [this](const QUuid &id) {
            for (const Project &folder : std::as_const(folders)) {
                if (folder.id == id) {
                    return folder.name;
                }
            }
            return QString();
        };
        context.workspaceChoices = [this] { return choices; };
        context.selectWorkspace = [this](const QUuid &id) { chosenWorkspaces.append(id); };
        context.detailOpen = [this](bool open) { detailOpenReports.append(open); };
        // Panels come and go at once, so what a test draws is where they end up.
        context.reduceMotion = [this] { return reduceMotion; };
        auto view = std::make_unique<KanbanBoardView>(*manager, theme, context);
        view->resize(1000, 640);
        view->show();
        // A load that times out marks the test failed, but the view is still returned, as an
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return view->viewModel().isLoaded(); }));
        runPostedEvents();
        return view;
    }
};

// The card is only built, not stored. Its id must also be put in the column's cardIds for
// storedTitles() to find it.
inline KanbanCard boardCard(const QString &title, const QUuid &column, const QUuid &project, QList<QUuid> labels = {})
{
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = title;
    card.columnId = column;
    card.projectId = project;
    card.labelIds = std::move(labels);
    card.createdAt = card.updatedAt = QDateTime::currentDateTimeUtc();
    return card;
}

// The order comes from the column's cardIds, not from board.cards: ids b, a over cards a, b give
// b's title first. An id without a card is skipped, and columnIndex must be in range.
inline QStringList storedTitles(const KanbanBoard &board, int columnIndex)
{
    QStringList titles;
    for (const QUuid &id : board.columns[columnIndex].cardIds) {
        for (const KanbanCard &card : board.cards) {
            if (card.id == id) {
                titles.append(card.title);
            }
        }
    }
    return titles;
}

// Presses on the card (at its centre unless given), moves in steps to the point (window
// coordinates) and releases there.
inline void dragCard(KanbanCardView *card, const QPoint &to, std::optional<QPoint> from = std::nullopt)
{
    QWidget *window = card->window();
    const QPoint start = from.value_or(card->mapTo(window, QPoint(card->width() / 2, card->height() / 2)));
    const auto send = [&](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(card->mapFrom(window, at)), QPointF(at), QPointF(window->mapToGlobal(at)),
                          Qt::LeftButton, buttons, Qt::NoModifier);
        // Sent straight to the card even when the point lies outside it, and handled before the
        // call returns.
        QApplication::sendEvent(card, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 6; ++step) {
        // From x 100 to x 160 the moves land on 110, 120 and so on; the sixth is exactly the
        // target, so the release adds no further distance.
        send(QEvent::MouseMove, start + (to - start) * step / 6, Qt::LeftButton);
    }
    // The buttons value is the state after the event, so a release of the only held button passes
    // none.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace bramblet::test
