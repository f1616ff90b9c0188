#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

#include <QMenu>

namespace bramblet {

class SettingsControlChrome;
class Theme;
class ThemedLabel;

// A pop-up menu of options in the control chrome. The closed button shows the selection's title
// (or its short `buttonTitle`) and a chevron; the menu lists every option with a check mark at the
// selected one. Options are told apart by value. Choosing one emits selectionChanged. With
// keyboard focus (an accent ring) Space, Return or the arrow keys open the menu, whose items the
// arrows then walk.
class SettingsMenuPicker : public QWidget {
    Q_OBJECT

public:
    using Title = std::function<QString(const QVariant &)>;

    SettingsMenuPicker(Theme &theme, QList<QVariant> options, QVariant selection, Title title,
                       std::optional<Title> buttonTitle = std::nullopt, QWidget *parent = nullptr);

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);
    QString buttonText() const;

    // The menu as it would open now (built afresh each time).
    QMenu *buildMenu(QWidget *parent = nullptr) const;
    // The menu now open, if any.
    QMenu *openedMenu() const { return m_openMenu; }

signals:
    void selectionChanged(const QVariant &selection);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void choose(const QVariant &option);
    void openMenu();

    Theme &m_theme;
    QList<QVariant> m_options;
    QVariant m_selection;
    Title m_title;
    std::optional<Title> m_buttonTitle;
    SettingsControlChrome *m_chrome;
    ThemedLabel *m_label;
    QPointer<QMenu> m_openMenu;
};

} // namespace bramblet
