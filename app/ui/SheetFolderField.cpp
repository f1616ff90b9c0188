/*
 * Pairs a path text field with a button that fills it from a folder chooser, and adds a helper
 * that makes a red-titled button. A click runs the chooser, writes its result to the field and
 * then calls the optional callback. The field holds the path: path() and setPath() go straight to
 * it, and no second copy is kept here.
 */
#include "ui/SheetFolderField.h"

#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace bramblet {

SheetFolderField::SheetFolderField(Theme &theme, const QString &placeholder, const QString &path,
                                   std::function<void()> onChoose, QWidget *parent)
    : QWidget(parent)
    , m_field(new SettingsTextField(theme, placeholder, path))
    , m_button(SettingsButtonStyle::makeButton(theme, QStringLiteral("Choose…")))
    , m_onChoose(std::move(onChoose))
    , m_chooser([](QWidget *parent) {
        return QFileDialog::getExistingDirectory(parent, QString(), QString(), QFileDialog::ShowDirsOnly);
    })
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_field, 1);
    row->addWidget(m_button);
    connect(m_field, &SettingsTextField::textChanged, this, &SheetFolderField::pathChanged);
    connect(m_button, &QPushButton::clicked, this, &SheetFolderField::choose);
}

QString SheetFolderField::path() const
{
    return m_field->text();
}

void SheetFolderField::setPath(const QString &path)
{
    m_field->setText(path);
}

void SheetFolderField::choose()
{
    const QString chosen = m_chooser(window());
    if (chosen.isEmpty())
        return;
    // The path is set before the callback runs, so a callback that calls path() reads the folder
    // just chosen.
    setPath(chosen);
    if (m_onChoose)
        m_onChoose();
}

QPushButton *makeSheetDeleteButton(Theme &theme, const QString &title, std::function<void()> action, QWidget *parent)
{
    QPushButton *button = SettingsButtonStyle::makeButton(theme, title, false, false, parent);
    SettingsButtonStyle *style = SettingsButtonStyle::of(button);
    theme.follow(button, [style, &theme] { style->setLabelColor(theme.fixed(FixedColor::removalRed)); });
    // The button is also the connection's context, so the handler goes away with it. An empty
    // action is allowed, and the click then does nothing.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

} // namespace bramblet
