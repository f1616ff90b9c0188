#pragma once

// The dashboard's To-Do page: the task board of the selected workspace, made anew whenever the
// workspace, the view on screen or the Focus selection changes. Without a workspace it says so
// instead of showing a board.

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>

namespace bramblet {

class AppState;
class KanbanBoardView;
class Theme;

class TodoPage : public QWidget {
    Q_OBJECT

public:
    // `reduceMotion`: our reduce-motion setting, which the board's panels follow; empty: motion is
    // not reduced.
    TodoPage(AppState &state, Theme &theme, std::function<bool()> reduceMotion = {}, QWidget *parent = nullptr);

    KanbanBoardView *board() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    using Identity = std::tuple<QUuid, std::optional<QUuid>, bool>;
    void refresh();

    AppState &m_state;
    Theme &m_theme;
    std::function<bool()> m_reduceMotion;
    std::optional<Identity> m_identity;
    QPointer<KanbanBoardView> m_board;
};

} // namespace bramblet
