#pragma once

#include <QAbstractButton>

#include <functional>

class QFrame;

namespace bramblet {

class IconPickerPopover;
class Theme;

// A symbol's name as people read it: "checkmark.circle.fill" shows as "Checkmark Circle Filled".
// The stored value stays the symbol's name.
QString readableSymbolName(const QString &name);

// The form control that shows the chosen icon and its name and opens the icon chooser below it.
class IconPicker : public QAbstractButton {
    Q_OBJECT

public:
    IconPicker(Theme &theme, const QString &selectedIcon, bool allowsNone, std::function<void()> onClearIcon = nullptr,
               QWidget *parent = nullptr);

    QString selectedIcon() const { return m_selected; }
    void setSelectedIcon(const QString &name);
    bool isPopoverOpen() const;
    IconPickerPopover *popover() const { return m_popover; }
    void openPopover();
    void closePopover();

signals:
    void selectedIconChanged(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateSize();

    Theme &m_theme;
    QString m_selected;
    bool m_allowsNone;
    std::function<void()> m_onClearIcon;
    bool m_hovered = false;
    QFrame *m_window = nullptr;
    IconPickerPopover *m_popover = nullptr;
};

} // namespace bramblet
