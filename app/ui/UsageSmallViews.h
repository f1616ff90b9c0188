#pragma once

// The small pieces the statistics page is built from: the section header with content at its
// trailing end, the one-line read-out headers carry, a labelled number, a bar sparkline, the summary
// tile, the label-and-value line, the live tile of the current session, and the 1-pixel separators
// between blocks. All follow the theme they are given.

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QTimer;

namespace bramblet {

class Theme;
class ThemedLabel;

// "0s", "59s", "1m 0s", "23h 59m", "2d 7h": the running time of the current session.
QString sessionDurationText(qint64 seconds);

// A 1-pixel line in `hairline`: horizontal ones are as wide as their container, vertical ones as
// high as their row.
QWidget *makeUsageSeparator(Theme &theme, Qt::Orientation orientation, QWidget *parent = nullptr);

// A 36-pixel row: the title in semibold, at least 8 pixels of space, then the trailing content.
class UsageSectionHeader : public QWidget {
    Q_OBJECT

public:
    UsageSectionHeader(Theme &theme, const QString &title, QWidget *parent = nullptr);

    // Widgets added here sit at the trailing end, 8 pixels apart.
    QHBoxLayout *trailingLayout() const { return m_trailing; }
    ThemedLabel *titleLabel() const { return m_title; }

    static constexpr int rowHeight = 36;
    static constexpr int inset = 14;

private:
    ThemedLabel *m_title;
    QHBoxLayout *m_trailing;
};

// One line of secondary text.
ThemedLabel *makeUsageReadout(Theme &theme, const QString &text, QWidget *parent = nullptr);

// A number over its label.
class UsageSmallStat : public QWidget {
    Q_OBJECT

public:
    UsageSmallStat(Theme &theme, const QString &label, const QString &value, QWidget *parent = nullptr);

    QString label() const;
    QString value() const;

private:
    ThemedLabel *m_value;
    ThemedLabel *m_label;
};

// Bars of the values, scaled to the largest, filling the widget; nothing when no value is above 0.
class UsageTrend : public QWidget {
    Q_OBJECT

public:
    UsageTrend(Theme &theme, QList<double> values, QWidget *parent = nullptr);

    void setValues(QList<double> values);
    const QList<double> &values() const { return m_values; }

    // The bars drawn into a canvas of this size, empty slots left out.
    static QList<QRectF> bars(const QList<double> &values, const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QList<double> m_values;
};

// The summary tile: a title, a large value with an optional sparkline beside it, and a detail line.
// The tooltip is the help text, else the detail.
class UsageSummaryCell : public QWidget {
    Q_OBJECT

public:
    UsageSummaryCell(Theme &theme, const QString &title, QWidget *parent = nullptr);

    void setContent(const QString &value, const QString &detail, std::optional<QList<double>> trend = std::nullopt,
                    std::optional<QString> help = std::nullopt);

    QString title() const;
    QString value() const;
    QString detail() const;
    UsageTrend *trend() const { return m_trend; }

    static constexpr int trendWidth = 110;
    static constexpr int trendHeight = 24;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideDetail();

    ThemedLabel *m_title;
    ThemedLabel *m_value;
    ThemedLabel *m_detail;
    UsageTrend *m_trend;
    QString m_fullDetail;
};

// A 26-pixel line: the label at the leading end, the value at the trailing end.
class UsageFactRow : public QWidget {
    Q_OBJECT

public:
    UsageFactRow(Theme &theme, const QString &label, const QString &value, QWidget *parent = nullptr);

    QString label() const;
    QString value() const;
    void setValue(const QString &value);

private:
    ThemedLabel *m_label;
    ThemedLabel *m_value;
};

// "Current session": the time since the program's usage session began, refreshed every second.
class UsageSessionCell : public UsageSummaryCell {
    Q_OBJECT

public:
    UsageSessionCell(Theme &theme, const QDateTime &startedAt, std::function<QDateTime()> now = {},
                     QWidget *parent = nullptr);

    void setStartedAt(const QDateTime &startedAt);
    void refresh();

private:
    QDateTime m_startedAt;
    std::function<QDateTime()> m_now;
    QTimer *m_timer;
};

} // namespace bramblet
