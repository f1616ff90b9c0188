#pragma once

#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;

namespace bramblet {

class Theme;
class ThemedLabel;

// A row of a settings card: the title (and a wrapping detail under it) at the left, the control at
// the right, vertically centred; at least 44 pixels high. Drawn at 0.45 while it or an ancestor is
// disabled.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    SettingsRow(Theme &theme, const QString &title, std::optional<QString> detail, QWidget *control,
                QWidget *parent = nullptr);

    ThemedLabel *titleLabel() const { return m_title; }
    ThemedLabel *detailLabel() const { return m_detail; }
    QWidget *control() const { return m_control; }
    qreal drawnOpacity() const;

    static constexpr int minimumHeight = 44;

protected:
    void changeEvent(QEvent *event) override;

private:
    ThemedLabel *m_title;
    ThemedLabel *m_detail = nullptr;
    QWidget *m_control;
    QGraphicsOpacityEffect *m_dim;
};

// A row that holds a layout of its own, with the insets of SettingsRow.
class SettingsContentRow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsContentRow(QWidget *content, QWidget *parent = nullptr);
};

// The 1-pixel `hairline` between rows, starting 14 pixels in from the card's leading edge.
class SettingsDivider : public QWidget {
    Q_OBJECT

public:
    explicit SettingsDivider(Theme &theme, QWidget *parent = nullptr);

    static constexpr int leadingInset = 14;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

} // namespace bramblet
