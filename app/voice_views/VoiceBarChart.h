#pragma once

// The bar chart of the voice statistics: one bar per value in an equal slot, a value axis with
// the ticks the owner works out (grid lines in `hairline`, labels at the leading side), labels
// under the chosen bars only, and hover that tells the owner which bar the pointer is nearest
// (clamped to the first and last bar while the pointer is over the chart). The owner keeps the
// hovered index; while one is set, the other bars are drawn at 0.45.

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;

class VoiceBarChart : public QWidget {
    Q_OBJECT

public:
    struct Data {
        QList<double> values;
        QList<double> ticks; // ascending from 0; empty: a scale of 0 to 4 without marks
        QList<int> labelledIndexes;
        std::function<QString(int)> label;
        std::function<QString(double)> axisValue;
        QString accessibilityName;
    };

    VoiceBarChart(Theme &theme, Data data, QWidget *parent = nullptr);

    void setData(Data data);
    const Data &data() const { return m_data; }
    std::optional<int> hovered() const { return m_hovered; }
    void setHovered(std::optional<int> index);

    // The bar width for a plot `width` wide: width / bars (1 when none) x 0.72, within 1.5 ... 48.
    static double barWidth(double width, int bars);
    // The bar under an x position of the plot area: nearest slot, clamped to 0 ... bars - 1 (-1
    // with no bars, which the owner treats as none).
    static int barAt(double x, double plotWidth, int bars);

    QRectF plotArea() const;
    // Where bar `index` is drawn now, and its colour.
    QRectF barRect(int index) const;
    QColor barColor(int index) const;

signals:
    void hoveredChanged(std::optional<int> index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double scaleTop() const;
    double axisWidth() const;

    Theme &m_theme;
    Data m_data;
    std::optional<int> m_hovered;
};

} // namespace bramblet
