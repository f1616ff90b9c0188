#pragma once

// The thin line at the file drawer's leading edge that the user drags to change its width. The
// window places it and owns the width; the handle turns a horizontal drag into widths within a
// range, each measured from the width the drag started at.

#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;

class FileDrawerResizeHandle : public QWidget {
    Q_OBJECT

public:
    struct Range {
        double lower = 0;
        double upper = 0;
    };
    FileDrawerResizeHandle(Theme &theme, std::function<void(double)> onChange, std::function<void()> onEnd,
                           QWidget *parent = nullptr);

    // The drawer's width now and the widths allowed; a drag in progress keeps its start.
    void setWidth(double width, Range range);
    // One report of a drag: `translation` is the pointer's travel since the press (negative: to
    // the leading side, which widens the drawer). The first report fixes the start width.
    void dragBy(double translation);
    void endDrag();
    bool isDragging() const { return m_startWidth.has_value(); }

    // The handle is this wide; its line lies at `lineOffset`, on the drawer's first column.
    static constexpr int handleWidth = 10;
    static constexpr int lineOffset = 5;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Theme &m_theme;
    std::function<void(double)> m_onChange;
    std::function<void()> m_onEnd;
    double m_width = 0;
    Range m_range;
    std::optional<double> m_pressX;
    std::optional<double> m_startWidth;
};

} // namespace bramblet
