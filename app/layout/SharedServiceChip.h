#pragma once

// The small capsule in a service pane's header that says in how many views the service's pane
// is; its tooltip warns that the service is one process, so stopping or restarting it reaches
// every one of those views.

#include <QWidget>

namespace bramblet {

class Theme;

class SharedServiceChip : public QWidget {
    Q_OBJECT

public:
    SharedServiceChip(Theme &theme, qint64 viewCount, QWidget *parent = nullptr);

    void setViewCount(qint64 count);
    qint64 viewCount() const { return m_count; }
    QString text() const;
    static QString helpText(qint64 count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    qint64 m_count;
};

} // namespace bramblet
