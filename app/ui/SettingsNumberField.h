#pragma once

#include <QWidget>

#include <limits>

class QLineEdit;

namespace bramblet {

class Theme;

// An integer entry, 90 by 26 pixels, right-aligned in the locale's integer format. The value
// changes when the entry is committed (Return or focus leaving) and parses as an integer within
// [minimum, maximum] (the range of the bound integer type); otherwise it keeps its previous value
// and the entry shows that value again.
class SettingsNumberField : public QWidget {
    Q_OBJECT

public:
    SettingsNumberField(Theme &theme, qint64 value, qint64 minimum = std::numeric_limits<qint64>::min(),
                        qint64 maximum = std::numeric_limits<qint64>::max(), QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    void setValue(qint64 value);
    // Whether the value shows the locale's group separators ("9,847"); off for numbers that are
    // names rather than amounts, such as a port.
    void setGrouping(bool grouping);
    QLineEdit *lineEdit() const { return m_edit; }
    bool isFocused() const { return m_focused; }

    // Takes what is typed now as the value, when it parses.
    void commit();

    static constexpr int fieldWidth = 90;
    static constexpr int fieldHeight = 26;

signals:
    void valueChanged(qint64 value);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString shownText(qint64 value) const;

    Theme &m_theme;
    QLineEdit *m_edit;
    qint64 m_value;
    qint64 m_minimum;
    qint64 m_maximum;
    bool m_focused = false;
    bool m_grouping = true;
};

} // namespace bramblet
