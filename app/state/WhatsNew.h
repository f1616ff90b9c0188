#pragma once

// What's New: the release notes that ship with each build, shown as a file tab of the file drawer.
// The load opens them by itself once per release (the first "## " heading names the release);
// the Help menu opens them on demand. The notes are copied into the application's data folder so
// the drawer shows them like any file. Main thread only; nothing here reports an error to callers.

#include <QList>
#include <QSettings>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// The file drawer as What's New uses it; the drawer store implements it.
class WhatsNewDrawer {
public:
    struct OpenFile {
        QUuid id;
        QString path; // tilde expanded and standardised
    };
    virtual ~WhatsNewDrawer();
    virtual QList<OpenFile> openFiles() const = 0; // in tab order
    virtual void closeTab(const QUuid &id) = 0;
    // Opens a tab for the file, or activates its tab, and shows the drawer.
    virtual void openFile(const QString &path) = 0;
};

class WhatsNew {
public:
    static constexpr const char *kSeenKey = "whatsNewLastSeenRelease";
    static constexpr const char *kCopyName = "What's New.md";

    // `notes` is the notes file (the build's own resource unless a test gives another); `folder`
    // is where the copy goes (the application's data folder).
    WhatsNew(WhatsNewDrawer &drawer, QSettings &defaults, QString notes = bundledNotesPath(), QString folder = {});

    static QString bundledNotesPath();
    // The first non-empty line that begins with "## ", whole; none without one.
    static std::optional<QString> releaseHeading(const QString &notes);

    std::optional<QString> bundledWhatsNew() const;
    void show();
    void showIfNewRelease();
    void markSeen();

private:
    QString copyPath() const;

    WhatsNewDrawer &m_drawer;
    QSettings &m_defaults;
    QString m_notes;
    QString m_folder;
};

} // namespace bramblet
