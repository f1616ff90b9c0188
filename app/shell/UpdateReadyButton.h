#pragma once

// The title row's one-click restart into a downloaded update. Hidden while no update waits; shows a
// dot and "Restart to Update" when one does, with a highlight that sweeps three times around its
// border each time it comes on screen; a click says "Restarting…" and asks AppUpdate to install. If
// the install does not end the program, the text comes back once the application is active again.

#include "shell/AppUpdate.h"

#include <QAbstractButton>

class QVariantAnimation;

namespace bramblet {

class Theme;

class UpdateReadyButton : public QAbstractButton {
    Q_OBJECT

public:
    UpdateReadyButton(AppUpdate &update, Theme &theme, QWidget *parent = nullptr);

    bool isRestarting() const { return m_restarting; }
    bool isHovered() const { return m_hovered; }
    qreal spin() const { return m_spin; }
    qreal spinOpacity() const { return m_spinOpacity; }
    QString labelText() const;
    // "Bramblet <version> is downloaded. Click to restart Bramblet and install the update."
    static QString helpText(const QString &version);

    QSize sizeHint() const override;

    static constexpr int buttonHeight = 24;
    static constexpr int sweepMs = 3300;
    static constexpr int fadeDelayMs = 3000;
    static constexpr int fadeMs = 600;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void refresh();
    void startSweep();
    void install();

    AppUpdate &m_update;
    Theme &m_theme;
    bool m_hovered = false;
    bool m_restarting = false;
    qreal m_spin = 0;
    qreal m_spinOpacity = 0;
    QVariantAnimation *m_spinAnimation;
    QVariantAnimation *m_fadeAnimation;
};

} // namespace bramblet
