#pragma once

// The drawer's own small pieces. `FileDrawerNotice` is the banner over a file's content when
// something needs the user (the file changed on disk, a save failed): an icon, a message of at
// most two lines and plain accent buttons, on the popover colour with a hairline below.
// `FileDrawerKeyCap` draws a key binding as a small outlined cap inside a hint text.
// `FileDrawerResizeHandle` is the thin line at the drawer's leading edge: the window places it and
// owns the width; a drag proposes widths measured from the width the drag started at.

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;

namespace bramblet {

class NoticeMessageText;
class SymbolView;
class Theme;

class FileDrawerNotice : public QWidget {
    Q_OBJECT

public:
    using Action = std::pair<QString, std::function<void()>>;
    // The tint of the icon; none is the shared amber.
    using Tint = std::function<QColor(bool light)>;

    explicit FileDrawerNotice(Theme &theme, QWidget *parent = nullptr);

    // Shows the notice; the buttons are made again only when the titles change, so a button
    // being pressed is not pulled away by a refresh.
    void set(const QString &symbol, const QString &message, Tint tint, const QList<Action> &actions);
    QString message() const;
    QString symbol() const;
    QColor iconColor() const;
    QList<QPushButton *> buttons() const;
    // The message as drawn: elided after its second line.
    QString shownMessage() const;

    static QColor amber(bool light);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    SymbolView *m_icon;
    NoticeMessageText *m_message;
    QWidget *m_buttonRow;
    QStringList m_titles;
    QList<std::function<void()>> m_actions;
    Tint m_tint;
};

class FileDrawerKeyCap : public QWidget {
    Q_OBJECT

public:
    FileDrawerKeyCap(Theme &theme, QString key, QWidget *parent = nullptr);
    void setKey(const QString &key);
    QString key() const { return m_key; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QString m_key;
};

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
