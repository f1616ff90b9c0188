/*
 * Builds two modal forms, one for a name alone and one for a view's name, colour and icon, and
 * passes the result to the closures given at construction. Both get their buttons from one footer
 * helper, and both route the Save button and the field's submitted signal into their own save().
 * In the edit form a click on a swatch goes through selectColor(), which holds the choice and sets
 * the swatches from it; save() then merges name, colour and icon into a copy of the original view.
 */
#include "shell/chrome/NameSheet.h"

#include "shell/chrome/WorkspaceTabBar.h"
#include "ui/HoverCursor.h"
#include "ui/IconPicker.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <tuple>

namespace bramblet {

namespace {

// Cancel (Escape) then Save, as every sheet's footer; Save is enabled while the name is not empty.
std::pair<QPushButton *, QPushButton *> addSheetFooter(ModalSheet &sheet, Theme &theme, SettingsTextField *field)
{
    QPushButton *cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    QPushButton *save = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true);
    sheet.addFooter(cancel);
    sheet.addFooter(save);
    // textChanged reports only later edits, so follow() also runs once by hand to give Save its
    // state for the initial text. With save as the context object the connection ends when that
    // button is destroyed.
    const auto follow = [save, field] { save->setEnabled(!field->text().isEmpty()); };
    QObject::connect(field, &SettingsTextField::textChanged, save, follow);
    follow();
    return {cancel, save};
}

} // namespace

NameSheet::NameSheet(Theme &theme, const QString &title, const QString &name,
                     std::function<void(const QString &)> onSave, std::function<void()> onCancel, QWidget *parent)
    : ModalSheet(theme, title, std::nullopt, 320, onCancel, true, parent)
    , m_field(new SettingsTextField(theme, QStringLiteral("Name"), name))
    , m_onSave(std::move(onSave))
{
    addContent(new SheetField(theme, QStringLiteral("Name"), std::nullopt, std::nullopt, m_field));
    std::tie(m_cancel, m_save) = addSheetFooter(*this, theme, m_field);
    connect(m_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    connect(m_save, &QPushButton::clicked, this, &NameSheet::save);
    connect(m_field, &SettingsTextField::submitted, this, &NameSheet::save);
}

// The field's submitted signal does not pass through the Save button, whose disabled state
// therefore cannot stop an empty name; the check here does.
void NameSheet::save()
{
    const QString name = m_field->text();
    if (name.isEmpty())
        return;
    if (m_onSave)
        m_onSave(name);
}

ColorSwatch::ColorSwatch(Theme &theme, const QString &hex, bool isWorkspaceSwatch, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_hex(hex)
    , m_isWorkspaceSwatch(isWorkspaceSwatch)
{
    setCheckable(true);
    setFixedSize(side, side);
    setHoverCursor(this);
    setToolTip(isWorkspaceSwatch ? QStringLiteral("Workspace color") : QString());
    setAccessibleName(isWorkspaceSwatch ? QStringLiteral("Workspace color") : hex);
    theme.repaintOnChange(this);
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With a side of 24 the disc runs from 3 to 21. The ring of a checked swatch is a 1.5 wide
    // stroke centred 0.75 from the edge, so it covers 0 to 1.5 and leaves a gap of 1.5 around the
    // disc.
    const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::colorFromHex(m_hex));
    p.drawEllipse(circle);
    if (m_isWorkspaceSwatch) {
        const QRectF glyph(circle.center() - QPointF(4.5, 4.5), QSizeF(9, 9));
        SymbolIcon::paint(p, glyph, QStringLiteral("folder.fill"), QColor(255, 255, 255, int(0.85 * 255)));
    }
    if (isChecked()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_theme.textStrong(), 1.5));
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

LayoutEditSheet::LayoutEditSheet(Theme &theme, const Layout &layout, const QString &workspaceColor,
                                 std::function<void(const Layout &)> onSave, std::function<void()> onCancel,
                                 QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Edit View"), std::nullopt, 400, onCancel, true, parent)
    , m_layout(layout)
    , m_name(new SettingsTextField(theme, QStringLiteral("View name"), layout.name))
    , m_icon(new IconPicker(theme, layout.icon, false))
    , m_selectedColor(layout.color)
    , m_onSave(std::move(onSave))
{
    addContent(new SheetField(theme, QStringLiteral("Name"), std::nullopt, std::nullopt, m_name));

    auto *grid = new QWidget;
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(6);
    cells->setVerticalSpacing(6);
    cells->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The workspace entry must stay first: selectColor() treats index 0 as the choice of no own
    // colour.
    QList<std::pair<QString, bool>> entries{{workspaceColor, true}};
    for (const QString &hex : WorkspaceTabBar::colorPalette())
        entries.append({hex, false});
    for (int i = 0; i < entries.size(); ++i) {
        auto *swatch = new ColorSwatch(theme, entries.at(i).first, entries.at(i).second, grid);
        // The workspace swatch stands for no stored colour, not for its hex. If the palette holds
        // the same hex, that swatch is a separate choice which stores the text.
        const std::optional<QString> choice = entries.at(i).second ? std::nullopt : std::optional(entries.at(i).first);
        connect(swatch, &QAbstractButton::clicked, this, [this, choice] { selectColor(choice); });
        cells->addWidget(swatch, i / 9, i % 9);
        m_swatches.append(swatch);
    }
    addContent(new SheetField(theme, QStringLiteral("Color"), QStringLiteral("The first color is the workspace's."),
                              std::nullopt, grid));
    addContent(new SheetField(theme, QStringLiteral("Icon"), std::nullopt, std::nullopt, m_icon));
    // Must come after the loop, as it can only mark swatches that are already in the list.
    selectColor(m_selectedColor);

    std::tie(m_cancel, m_save) = addSheetFooter(*this, theme, m_name);
    connect(m_cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    connect(m_save, &QPushButton::clicked, this, &LayoutEditSheet::save);
    connect(m_name, &SettingsTextField::submitted, this, &LayoutEditSheet::save);
}

// Sets all swatches from the one stored choice, since no button group makes them exclusive. A
// click toggles a checkable button before clicked is emitted, so clicking the selected swatch
// would leave it unchecked without this pass. A stored colour that matches no palette entry checks
// nothing, yet stays selected and is saved unless another is clicked.
void LayoutEditSheet::selectColor(std::optional<QString> color)
{
    m_selectedColor = std::move(color);
    for (int i = 0; i < m_swatches.size(); ++i) {
        // Exact text: the same colour in other letter case is another choice.
        const bool on = i == 0 ? !m_selectedColor : m_selectedColor == m_swatches.at(i)->hex();
        m_swatches.at(i)->setChecked(on);
    }
}

void LayoutEditSheet::save()
{
    if (m_name->text().isEmpty())
        return;
    // Starting from a copy keeps the fields this sheet does not edit and leaves m_layout as it was
    // for another save. updatedAt moves on each accepted save, even when nothing else was changed.
    Layout edited = m_layout;
    edited.name = m_name->text();
    edited.color = m_selectedColor;
    edited.icon = m_icon->selectedIcon();
    edited.updatedAt = QDateTime::currentDateTimeUtc();
    if (m_onSave)
        m_onSave(edited);
}

} // namespace bramblet
