#pragma once

#include <QWidget>

class QVBoxLayout;

namespace bramblet {

class Theme;

// The card look of settings groups: `control` at 35% on a rounded rectangle of radius 8 with a
// 1-pixel `hairline` border. Rows go into contentLayout() without spacing.
class SettingsCard : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCard(Theme &theme, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }

    static constexpr int cornerRadius = 8;
    static constexpr qreal fillOpacity = 0.35;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QVBoxLayout *m_layout;
};

// Puts `content` on a card.
SettingsCard *settingsCard(Theme &theme, QWidget *content, QWidget *parent = nullptr);

} // namespace bramblet
