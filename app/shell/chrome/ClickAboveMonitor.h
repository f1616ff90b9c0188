#pragma once

// Tells its owner when a mouse press lands above a view in the view's own window: the dashboard
// panel closes that way when the title row or a tab bar is clicked. The monitor only watches; every
// press carries on to its target. It watches while the view lives and stops with it.

#include <QObject>
#include <QPointer>

#include <QPointF>

#include <functional>
#include <optional>
#include <tuple>

class QWidget;

namespace bramblet {

class ClickAboveMonitor : public QObject {
    Q_OBJECT

public:
    ClickAboveMonitor(QWidget *view, std::function<void()> onClickAbove);
    ~ClickAboveMonitor() override;

    // A press at `globalPosition` in `window` counts when it lies in the view's window strictly
    // above the view's top edge.
    static bool isAbove(const QWidget *view, const QWidget *window, const QPointF &globalPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    std::function<void()> m_onClickAbove;
    std::optional<std::tuple<quint64, QPointF, Qt::MouseButton>> m_lastPress;
};

} // namespace bramblet
