#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace bramblet {

class Theme;

// A 6-pixel capsule track in `hairline` filled with `accent` to `fraction` (clamped to 0...1), or,
// without a fraction, crossed by an accent segment 0.3 of its width once every 1.2 seconds.
class ProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit ProgressBar(Theme &theme, std::optional<double> fraction = std::nullopt, QWidget *parent = nullptr);

    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return m_fraction; }

    // The accent part at a time (seconds) as [left, right) in pixels; empty when nothing is filled.
    std::pair<qreal, qreal> filledSpan(double seconds) const;
    // Time source of the moving segment, replaceable in tests.
    void setClock(std::function<double()> seconds) { m_seconds = std::move(seconds); }

    static constexpr int barHeight = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Theme &m_theme;
    std::optional<double> m_fraction;
    QTimer *m_frames;
    std::function<double()> m_seconds;
};

} // namespace bramblet
