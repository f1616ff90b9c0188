#pragma once

// The cards a device pane shows on its dark stage: a message (a symbol, a headline, an optional
// detail line, up to two buttons and extra controls under them) and a progress line (a small
// spinner over a line of text). Their colours are fixed white tints, not the theme's, because the
// stage is dark under every theme.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;
class QTimer;

namespace bramblet {

// A small indeterminate spinner in white; it turns only while shown.
class DevicePaneSpinner : public QWidget {
    Q_OBJECT
public:
    explicit DevicePaneSpinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

class DevicePaneMessage : public QWidget {
    Q_OBJECT
public:
    using Action = std::pair<QString, std::function<void()>>;

    DevicePaneMessage(const QString &icon, const QString &text, const std::optional<QString> &detail,
                      std::optional<Action> action, std::optional<Action> secondaryAction, QWidget *actions,
                      QWidget *parent = nullptr);

    QString text() const;
    std::optional<QString> detail() const;
    // The buttons' titles, in order.
    QStringList buttonTitles() const;
    QPushButton *button(const QString &title) const;

    // The message button look: a small push button with the pointing hand over it.
    static QPushButton *makeButton(const QString &title, std::function<void()> action, QWidget *parent);

private:
    QLabel *m_text;
    QLabel *m_detail = nullptr;
    QList<QPushButton *> m_buttons;
    QWidget *m_actions = nullptr;
};

class DeviceProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit DeviceProgressLine(const QString &text, QWidget *parent = nullptr);
    QString text() const;

private:
    QLabel *m_text;
};

} // namespace bramblet
