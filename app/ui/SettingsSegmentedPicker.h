#pragma once

#include <QVariant>
#include <QWidget>

#include <functional>

namespace bramblet {

class Theme;

// Side-by-side segments, one per option, the selected one filled with `selection` and set in
// semibold `textStrong`. Clicking a segment selects its option and emits selectionChanged; with
// keyboard focus (an accent ring), the arrow keys move the selection to the neighbouring option.
class SettingsSegmentedPicker : public QWidget {
    Q_OBJECT

public:
    using Title = std::function<QString(const QVariant &)>;

    SettingsSegmentedPicker(Theme &theme, QList<QVariant> options, QVariant selection, Title title,
                            QWidget *parent = nullptr);

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);

    // The rectangle of each segment, in option order.
    QList<QRect> segmentRects() const;

    QSize sizeHint() const override;

    static constexpr int outerPadding = 2;
    static constexpr int segmentSpacing = 2;
    static constexpr int segmentHeight = 22;
    static constexpr int segmentPadding = 12;

signals:
    void selectionChanged(const QVariant &selection);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QFont fontFor(bool selected) const;
    void choose(qsizetype index);

    Theme &m_theme;
    QList<QVariant> m_options;
    QVariant m_selection;
    Title m_title;
};

} // namespace bramblet
