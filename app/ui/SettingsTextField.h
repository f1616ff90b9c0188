#pragma once

#include <QWidget>

class QLineEdit;

namespace bramblet {

class Theme;

// A single-line text entry (or a password entry that hides what is typed) on the control fill,
// 26 pixels high, whose border turns `accent` while it has keyboard focus. `text` changes with
// every keystroke. With `focusOnAppear` it takes the focus as soon as it is shown.
class SettingsTextField : public QWidget {
    Q_OBJECT

public:
    SettingsTextField(Theme &theme, const QString &placeholder, const QString &text = QString(),
                      bool monospaced = false, bool focusOnAppear = false, bool secure = false,
                      QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }

    // The caller's focus binding: reflects and moves keyboard focus.
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);

    static constexpr int controlHeight = 26;
    static constexpr int padding = 8;

signals:
    void textChanged(const QString &text);
    void focusChanged(bool focused);
    // Return pressed in the field.
    void submitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTheme();

    Theme &m_theme;
    QLineEdit *m_edit;
    bool m_focusOnAppear;
    bool m_focused = false;
};

} // namespace bramblet
