#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace bramblet {

class Theme;

// A settings page: its groups stacked 22 pixels apart inside 24/20 pixels of margin, top-left
// aligned, scrolling vertically only when taller than the window.
class SettingsPage : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsPage(Theme &theme, QWidget *parent = nullptr);

    void addGroup(QWidget *group);
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
    QVBoxLayout *m_layout;
};

} // namespace bramblet
