#pragma once

// A title line that opens and closes the content under it; closed when made. The title is a flat
// button with a chevron, usable from the keyboard.

#include <QAbstractButton>
#include <QWidget>

namespace bramblet {

class Theme;

class JobDetailsDisclosure : public QWidget {
    Q_OBJECT

public:
    JobDetailsDisclosure(Theme &theme, const QString &title, QWidget *content, QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    QAbstractButton *titleButton() const { return m_button; }
    QWidget *content() const { return m_content; }

private:
    QAbstractButton *m_button;
    QWidget *m_content;
    bool m_open = false;
};

} // namespace bramblet
