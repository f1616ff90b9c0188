#pragma once

// The About window's content: the program's mark, name and version, three buttons that open its
// web site, its community chat and its privacy policy, and the notice on the trademarks of the
// agent programs it hosts. It holds no state; nothing on it changes while it is shown. Drawn in
// the kit's look from the theme it is given.

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace bramblet {

class Theme;

class AboutView : public QWidget {
    Q_OBJECT

public:
    struct Link {
        QString title;
        // The name the opening is recorded under ("website", "discord", "privacy policy").
        QString name;
        QUrl url;
    };
    // Opens a link's address with the desktop's default application, recording its name.
    using OpenLink = std::function<void(const QUrl &url, const QString &name)>;

    AboutView(Theme &theme, const QString &version, OpenLink openLink, QWidget *parent = nullptr);

    // The version as shown: unchanged when it already starts with "v", else with "v" in front.
    static QString versionText(const QString &version);
    static QList<Link> links();
    static QString noticeText();

    QList<QPushButton *> linkButtons() const { return m_buttons; }

    // The About window over `anchor`'s window, in `theme`'s colours; the window owns the view
    // and deletes itself when closed.
    static QWidget *showWindow(Theme &theme, const QString &version, OpenLink openLink, QWidget *anchor);

private:
    QList<QPushButton *> m_buttons;
};

} // namespace bramblet
