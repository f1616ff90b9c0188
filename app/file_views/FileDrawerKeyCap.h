#pragma once

// A key binding drawn as a small outlined cap inside a hint text (the empty drawer's "Press … and
// type a file name"): as wide as its text, always 16 px high.

#include <QWidget>

namespace bramblet {

class Theme;

class FileDrawerKeyCap : public QWidget {
    Q_OBJECT

public:
    FileDrawerKeyCap(Theme &theme, QString key, QWidget *parent = nullptr);
    void setKey(const QString &key);
    QString key() const { return m_key; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QString m_key;
};

} // namespace bramblet
