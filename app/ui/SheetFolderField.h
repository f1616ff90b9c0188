#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace bramblet {

class SettingsTextField;
class Theme;

// A folder path entry with a "Choose…" button that opens a folder chooser (folders only, one,
// new folders allowed). Choosing sets the path and then calls `onChoose`; cancelling changes
// nothing.
class SheetFolderField : public QWidget {
    Q_OBJECT

public:
    // Asks the user for a folder; an empty result means cancelled. Replaceable in tests.
    using Chooser = std::function<QString(QWidget *parent)>;

    SheetFolderField(Theme &theme, const QString &placeholder, const QString &path,
                     std::function<void()> onChoose = nullptr, QWidget *parent = nullptr);

    QString path() const;
    void setPath(const QString &path);
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    QPushButton *chooseButton() const { return m_button; }
    void choose();

signals:
    void pathChanged(const QString &path);

private:
    SettingsTextField *m_field;
    QPushButton *m_button;
    std::function<void()> m_onChoose;
    Chooser m_chooser;
};

// A sheet button whose title is in the fixed `removalRed`.
QPushButton *makeSheetDeleteButton(Theme &theme, const QString &title, std::function<void()> action,
                                   QWidget *parent = nullptr);

} // namespace bramblet
