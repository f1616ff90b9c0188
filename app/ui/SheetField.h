#pragma once

#include <QWidget>

#include <optional>

class QAbstractButton;

namespace bramblet {

class Theme;
class ThemedLabel;

// A labelled form row of a sheet: the label (with a help button when there is help), the control,
// and an optional wrapping detail under it.
class SheetField : public QWidget {
    Q_OBJECT

public:
    SheetField(Theme &theme, const QString &label, std::optional<QString> detail, std::optional<QString> help,
               QWidget *control, QWidget *parent = nullptr);

    ThemedLabel *label() const { return m_label; }
    QAbstractButton *helpButton() const { return m_help; }

private:
    ThemedLabel *m_label;
    QAbstractButton *m_help = nullptr;
};

} // namespace bramblet
