#pragma once

// The small find bar that floats at the top trailing corner of what it searches (a service's log, a
// terminal): a magnifying glass, the text field, the match counter, previous and next, and close.
// The bar only takes the text and the clicks; its owner searches and reports back with
// setResult(). Return finds the next match, Shift+Return the previous one, Escape closes.

#include <QWidget>

class QLineEdit;

namespace bramblet {

class ChromeIconButton;
class Theme;
class ThemedLabel;

class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(Theme &theme, const QString &placeholder, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QString text() const;
    // Shows the bar (where its owner placed it), gives the field the keyboard and selects its text.
    void activate();
    // The owner's answer: the current match (from 0; -1 for none) of `total`.
    void setResult(int current, int total);
    int total() const { return m_total; }
    QString counterText() const;
    // "3 of 12" ("0 of 12" while none is current), "No matches" for a text without any, nothing
    // for an empty text.
    static QString counterText(const QString &text, int current, int total);
    ChromeIconButton *previousButton() const { return m_previous; }
    ChromeIconButton *nextButton() const { return m_next; }
    ChromeIconButton *closeButton() const { return m_close; }

    // Where the bar goes in a host of that size: 8 pixels from its trailing edge, 6 from its top,
    // as wide as it wants but never wider than the host allows.
    QRect placement(QSize host) const;

    static constexpr int fieldWidth = 170;

signals:
    void textChanged(const QString &text);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();

    Theme &m_theme;
    QLineEdit *m_field;
    ThemedLabel *m_counter;
    ChromeIconButton *m_previous;
    ChromeIconButton *m_next;
    ChromeIconButton *m_close;
    int m_current = -1;
    int m_total = 0;
};

// A view that can search what it shows. Ctrl+F and the Find menu go to the host around the widget
// that has the keyboard.
class FindHost {
public:
    virtual ~FindHost() = default;
    virtual void showFind() = 0;
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;

    // The widget itself or the nearest of its ancestors that is a find host; null for none.
    static FindHost *around(QWidget *widget);
};

} // namespace bramblet
