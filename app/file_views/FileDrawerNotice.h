#pragma once

// The banner over a file's content when something needs the user (the file changed on disk, a
// save failed): an icon, a message of at most two lines and plain accent buttons, on the popover
// colour with a hairline below.

#include "ui/ThemeFill.h"

#include <QPushButton>

#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;

namespace bramblet {

class NoticeMessageText;
class SymbolView;
class Theme;

class FileDrawerNotice : public ThemeFill {
    Q_OBJECT

public:
    using Action = std::pair<QString, std::function<void()>>;
    // The tint of the icon; none is the shared amber.
    using Tint = std::function<QColor(bool light)>;

    explicit FileDrawerNotice(Theme &theme, QWidget *parent = nullptr);

    // Shows the notice; the buttons are made again only when the titles change, so a button
    // being pressed is not pulled away by a refresh.
    void set(const QString &symbol, const QString &message, Tint tint, const QList<Action> &actions);
    QString message() const;
    QString symbol() const;
    QColor iconColor() const;
    QList<QPushButton *> buttons() const;
    // The message as drawn: elided after its second line.
    QString shownMessage() const;

    static QColor amber(bool light);

private:
    Theme &m_theme;
    SymbolView *m_icon;
    NoticeMessageText *m_message;
    QWidget *m_buttonRow;
    QStringList m_titles;
    QList<std::function<void()>> m_actions;
    Tint m_tint;
};

} // namespace bramblet
