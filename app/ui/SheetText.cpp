/*
 * Provides wrapping body text and an inline message row with an icon beside wrapping text. Both
 * classes do their setup in the constructor, where the message's error flag picks the symbol and
 * both colour functions.
 */
#include "ui/SheetText.h"

#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>

namespace bramblet {

SheetText::SheetText(Theme &theme, const QString &text, QWidget *parent)
    : ThemedLabel(
          theme, text, systemFont(13), [](const Theme &t) { return t.textSecondary(); }, parent)
{
    setWrapping(true);
}

// Each lambda has a type of its own, so both branches are wrapped in ColorRole to give the
// conditional a common type.
SheetMessage::SheetMessage(Theme &theme, const QString &text, bool isError, QWidget *parent)
    : QWidget(parent)
    , m_icon(new SymbolView(
          theme, isError ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("info.circle"), 11,
          isError ? SymbolView::ColorRole([](const Theme &t) { return t.fixed(FixedColor::removalRed); })
                  : SymbolView::ColorRole([](const Theme &t) { return t.textTertiary(); })))
    , m_label(new ThemedLabel(
          theme, text, systemFont(12),
          isError ? ThemedLabel::ColorRole([](const Theme &t) { return t.fixed(FixedColor::removalRed); })
                  : ThemedLabel::ColorRole([](const Theme &t) { return t.textSecondary(); })))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The stretch under the icon keeps it at the top when the text wraps to several lines.
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(m_icon);
    iconColumn->addStretch(1);
    row->addLayout(iconColumn);
    m_label->setWrapping(true);
    row->addWidget(m_label, 1);
}

} // namespace bramblet
