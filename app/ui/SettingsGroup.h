#pragma once

#include <QWidget>

#include <optional>

namespace bramblet {

class SettingsCard;
class Theme;
class ThemedLabel;

// A titled card of rows with an optional footer below it, 8 pixels apart. The caller places a
// SettingsDivider between consecutive rows; the group adds none itself.
class SettingsGroup : public QWidget {
    Q_OBJECT

public:
    SettingsGroup(Theme &theme, std::optional<QString> title, std::optional<QString> footer, QWidget *parent = nullptr);

    void addRow(QWidget *row);
    SettingsCard *card() const { return m_card; }
    ThemedLabel *titleLabel() const { return m_title; }
    ThemedLabel *footerLabel() const { return m_footer; }

private:
    SettingsCard *m_card;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_footer = nullptr;
};

} // namespace bramblet
