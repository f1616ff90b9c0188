#pragma once

#include "ui/ThemedLabel.h"

#include <QWidget>

namespace bramblet {

class SymbolView;
class Theme;

// Body text of a sheet: 13 pixels, `textSecondary`, wrapping.
class SheetText : public ThemedLabel {
    Q_OBJECT

public:
    SheetText(Theme &theme, const QString &text, QWidget *parent = nullptr);
};

// An inline message: an info icon and text in the theme's secondary colours, or, for errors, a
// warning triangle and text in the fixed `removalRed`.
class SheetMessage : public QWidget {
    Q_OBJECT

public:
    SheetMessage(Theme &theme, const QString &text, bool isError, QWidget *parent = nullptr);

    SymbolView *icon() const { return m_icon; }
    ThemedLabel *label() const { return m_label; }

private:
    SymbolView *m_icon;
    ThemedLabel *m_label;
};

} // namespace bramblet
