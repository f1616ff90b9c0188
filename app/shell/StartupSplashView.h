#pragma once

// What the main window shows while the profile loads: a small spinner and one status line, centred,
// on the window colour of the theme used last (the settings are not read yet, so the colours come
// from the user defaults). It has no actions; the window replaces it when the load completes.

#include "ui/ThemeFill.h"

#include <QWidget>

class QTimer;

namespace bramblet {

class Theme;
class ThemedLabel;

// An indeterminate spinner in the theme's accent.
class SplashSpinner : public QWidget {
    Q_OBJECT

public:
    explicit SplashSpinner(Theme &theme, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    int angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Theme &m_theme;
    QTimer *m_timer;
    int m_angle = 0;
};

class StartupSplashView : public ThemeFill {
    Q_OBJECT

public:
    StartupSplashView(Theme &theme, const QString &status, QWidget *parent = nullptr);

    void setStatus(const QString &status);
    QString status() const;
    ThemedLabel *statusLabel() const { return m_label; }
    SplashSpinner *spinner() const { return m_spinner; }

    static QString startingText() { return QStringLiteral("Starting Bramblet..."); }
    static QString restoringText() { return QStringLiteral("Restoring your workspace..."); }

private:
    Theme &m_theme;
    SplashSpinner *m_spinner;
    ThemedLabel *m_label;
};

} // namespace bramblet
