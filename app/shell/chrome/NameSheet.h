#pragma once

// The two small sheets of the view tab bar. NameSheet asks for one name (the bar renames a view
// with it); LayoutEditSheet edits a view's name, colour and icon and hands back the edited copy.
// Neither closes itself or stores anything: they call the closures they were given. "Save" (and
// Return in the name field) is refused while the name is empty; a name of spaces is kept as typed.

#include "model/Layout.h"
#include "ui/ModalSheet.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QPushButton;

namespace bramblet {

class IconPicker;
class SettingsTextField;

class NameSheet : public ModalSheet {
    Q_OBJECT

public:
    NameSheet(Theme &theme, const QString &title, const QString &name, std::function<void(const QString &)> onSave,
              std::function<void()> onCancel, QWidget *parent = nullptr);

    SettingsTextField *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void save();

    SettingsTextField *m_field;
    QPushButton *m_save;
    QPushButton *m_cancel;
    std::function<void(const QString &)> m_onSave;
};

// One round colour choice of the edit sheet's grid.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT

public:
    ColorSwatch(Theme &theme, const QString &hex, bool isWorkspaceSwatch, QWidget *parent = nullptr);
    QString hex() const { return m_hex; }
    QSize sizeHint() const override { return {side, side}; }
    static constexpr int side = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QString m_hex;
    bool m_isWorkspaceSwatch;
};

class LayoutEditSheet : public ModalSheet {
    Q_OBJECT

public:
    LayoutEditSheet(Theme &theme, const Layout &layout, const QString &workspaceColor,
                    std::function<void(const Layout &)> onSave, std::function<void()> onCancel,
                    QWidget *parent = nullptr);

    SettingsTextField *nameField() const { return m_name; }
    IconPicker *iconPicker() const { return m_icon; }
    // The workspace swatch first, then the palette in its order.
    const QList<ColorSwatch *> &swatches() const { return m_swatches; }
    std::optional<QString> selectedColor() const { return m_selectedColor; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void selectColor(std::optional<QString> color);
    void save();

    Layout m_layout;
    SettingsTextField *m_name;
    IconPicker *m_icon;
    QList<ColorSwatch *> m_swatches;
    std::optional<QString> m_selectedColor;
    QPushButton *m_save;
    QPushButton *m_cancel;
    std::function<void(const Layout &)> m_onSave;
};

} // namespace bramblet
