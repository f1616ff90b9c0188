/*
 * Turns the page model's tones into colours and builds the labels, warning rows and buttons of a
 * run page. Labels and symbols receive functions that read their colour from a theme, while the
 * accent button holds a finished colour and renews it on each theme change. Text blocks get their
 * content through one function, both when built and when updated later.
 */
#include "job_views/JobRunPageParts.h"

#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>

namespace bramblet {

// The result is a plain colour for the theme as it is now, so a caller that keeps it has to ask
// again after a theme change.
QColor jobRunToneColor(const Theme &theme, JobRunTone tone)
{
    switch (tone) {
    case JobRunTone::green:
        return fixedColor(FixedColor::successGreen, theme.isLight());
    case JobRunTone::orange:
        return fixedColor(FixedColor::cautionOrange, theme.isLight());
    case JobRunTone::red:
        return fixedColor(FixedColor::errorRed, theme.isLight());
    case JobRunTone::accent:
        return theme.accent();
    case JobRunTone::secondary:
        return theme.textSecondary();
    }
    // Reached only by a value outside the enum; with no default case above, a compiler can warn
    // when a new tone is left out.
    return theme.textSecondary();
}

QColor jobCommandToneColor(const Theme &theme, JobCommandTone tone)
{
    switch (tone) {
    case JobCommandTone::green:
        return fixedColor(FixedColor::successGreen, theme.isLight());
    case JobCommandTone::red:
        return fixedColor(FixedColor::errorRed, theme.isLight());
    case JobCommandTone::secondary:
        return theme.textSecondary();
    }
    return theme.textSecondary();
}

QColor jobPageErrorRed()
{
    // The constant false gives the same red in light and dark themes, which is why no theme is
    // passed in.
    return fixedColor(FixedColor::dangerRed, false);
}

QColor jobPageWarningAmber(const Theme &theme)
{
    return fixedColor(FixedColor::warningAmber, theme.isLight());
}

ThemedLabel *jobPlainLabel(Theme &theme, const QString &text, const QFont &font, QColor (Theme::*role)() const,
                           bool wraps, QWidget *parent)
{
    // The lambda keeps the member pointer, not a colour, so each call reads the role from the
    // theme it is given.
    auto *label = new ThemedLabel(
        theme, text, font, [role](const Theme &t) { return (t.*role)(); }, parent);
    // Qt's automatic text format would render text that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWrapping(wraps);
    return label;
}

ThemedLabel *jobTextBlock(Theme &theme, const QString &text, bool flagged, QWidget *parent)
{
    auto *block = new ThemedLabel(
        theme, QString(), systemFont(13, QFont::Normal, true), [](const Theme &t) { return t.textSecondary(); },
        parent);
    block->setTextFormat(Qt::PlainText);
    block->setTextInteractionFlags(Qt::TextSelectableByMouse);
    block->setWrapping(true);
    block->setMargin(10);
    block->setBackground([](const Theme &t) { return t.control(); }, 6);
    setJobTextBlock(block, text, flagged);
    return block;
}

void setJobTextBlock(ThemedLabel *block, const QString &text, bool flagged)
{
    if (flagged) {
        block->setColorRole([](const Theme &) { return jobPageErrorRed(); });
    } else {
        block->setColorRole([](const Theme &t) { return t.textSecondary(); });
    }
    // Unchanged text isn't set again, so a repeated call with the same text only renews the colour
    // role.
    if (block->text() != text) {
        block->setText(text);
    }
}

QWidget *jobWarningRow(Theme &theme, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *symbol = new SymbolView(
        theme, QStringLiteral("exclamationmark.triangle.fill"), 12,
        [](const Theme &t) { return jobPageWarningAmber(t); }, row);
    symbol->setFixedSize(16, 16);
    // Top alignment keeps the triangle beside the first line when the text wraps; the label's
    // stretch of 1 gives it the remaining width.
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(jobPlainLabel(theme, text, systemFont(13), &Theme::textSecondary, true, row), 1);
    return row;
}

QPushButton *jobPageButton(Theme &theme, const QString &title, bool prominent, bool borderless, QWidget *parent)
{
    QPushButton *button = SettingsButtonStyle::makeButton(theme, title, prominent, borderless);
    // makeButton takes no parent, so ownership is settled here; with a null parent the caller has
    // to delete the button.
    button->setParent(parent);
    setHoverCursor(button);
    return button;
}

QPushButton *jobAccentTextButton(Theme &theme, const QString &title, int pointSize, QWidget *parent)
{
    QPushButton *button = jobPageButton(theme, title, false, true, parent);
    button->setFont(systemFont(pointSize));
    SettingsButtonStyle *style = SettingsButtonStyle::of(button);
    style->setLabelColor(theme.accent());
    // The style is the connection's context, so the lambda is no longer called once the style is
    // gone.
    QObject::connect(&theme, &Theme::changed, style, [style, &theme] { style->setLabelColor(theme.accent()); });
    return button;
}

} // namespace bramblet
