#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace bramblet {

class Theme;

// A multi-line monospaced text entry on the control fill, at least `minHeight` high, whose border
// turns `accent` while it has keyboard focus. `text` changes with every keystroke.
class SettingsTextEditor : public QWidget {
    Q_OBJECT

public:
    SettingsTextEditor(Theme &theme, const QString &text, int minHeight, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QPlainTextEdit *editor() const { return m_editor; }
    bool isFocused() const { return m_focused; }

    static constexpr int padding = 6;

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Theme &m_theme;
    QPlainTextEdit *m_editor;
    bool m_focused = false;
};

} // namespace bramblet
