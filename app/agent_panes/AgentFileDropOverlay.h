#pragma once

// The hint over an agent terminal that says where a dropped file's or a screenshot's path goes: a
// dashed frame in the harness tint around the terminal and a small card in the middle with the
// drop symbol and the message. It takes no mouse or drag events, so drops and clicks reach the
// layers under it.

#include <QColor>
#include <QString>
#include <QWidget>

namespace bramblet {

class Theme;

class AgentFileDropOverlay : public QWidget {
    Q_OBJECT

public:
    AgentFileDropOverlay(Theme &theme, const QColor &color, const QString &message, QWidget *parent = nullptr);

    QString message() const { return m_message; }
    QColor color() const { return m_color; }
    // Where the card is drawn, in the overlay's coordinates.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QColor m_color;
    QString m_message;
};

} // namespace bramblet
