/*
 * Keeps a readable copy of the release notes in a folder and opens it in the file drawer. The
 * automatic path compares the notes' heading with the one stored in the settings and goes on to
 * show() only when they differ. Showing refreshes the copy if needed, opens it and then records
 * the heading, so a failed write leaves the release unseen.
 */
#include "state/WhatsNew.h"

#include "model/AddressText.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "state/StateResources.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdio>

namespace bramblet {

namespace {

// A file that cannot be opened and one with invalid UTF-8 both give nullopt, while an empty file
// gives an empty string.
std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString, so hasError() has to be asked
    // after this line.
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

WhatsNewDrawer::~WhatsNewDrawer() = default;

// The drawer and the settings are kept as references and must outlive this object.
WhatsNew::WhatsNew(WhatsNewDrawer &drawer, QSettings &defaults, QString notes, QString folder)
    : m_drawer(drawer)
    , m_defaults(defaults)
    , m_notes(std::move(notes))
    , m_folder(std::move(folder))
{
    initStateResources();
}

QString WhatsNew::bundledNotesPath()
{
    return QStringLiteral(":/bramblet/WhatsNew.md");
}

std::optional<QString> WhatsNew::releaseHeading(const QString &notes)
{
    // For "# Notes", "### Fixes", "## 2.1" the result is "## 2.1": the third character must be a
    // space.
    for (const QString &line : notes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("## "))) {
            return line;
        }
    }
    return std::nullopt;
}

std::optional<QString> WhatsNew::bundledWhatsNew() const
{
    return readUtf8(m_notes);
}

QString WhatsNew::copyPath() const
{
    const QString folder = m_folder.isEmpty() ? applicationSupportFolder() : m_folder;
    return paths::join(folder, QLatin1String(kCopyName));
}

void WhatsNew::show()
{
    const std::optional<QString> notes = bundledWhatsNew();
    if (!notes) {
        return;
    }
    const QString target = copyPath();
    // A missing or undecodable copy reads as nullopt and so differs from the notes; an identical
    // copy is left alone with its tab.
    if (readUtf8(target) != notes) {
        // A tab on the old copy is closed so that the new one opens fresh.
        const QString wanted = paths::normalize(target);
        for (const WhatsNewDrawer::OpenFile &file : m_drawer.openFiles()) {
            if (paths::normalize(file.path) == wanted) {
                m_drawer.closeTab(file.id);
                break;
            }
        }
        // QSaveFile replaces the target only on commit(), so a failed write leaves the previous
        // copy in place.
        QSaveFile copy(target);
        const bool written = copy.open(QIODevice::WriteOnly) && copy.write(notes->toUtf8()) >= 0 && copy.commit();
        if (!written) {
            log(u"WhatsNew", QStringLiteral("could not write %1: %2").arg(target, copy.errorString()));
            return;
        }
    }
    m_drawer.openFile(target);
    markSeen();
}

void WhatsNew::showIfNewRelease()
{
    const std::optional<QString> notes = bundledWhatsNew();
    if (!notes) {
        return;
    }
    const std::optional<QString> heading = releaseHeading(*notes);
    if (!heading) {
        return;
    }
    const QVariant seen = m_defaults.value(QLatin1String(kSeenKey));
    // Headings are compared for equality, not order: with "## 1.4" stored, "## 1.5" shows, and so
    // would "## 1.3".
    if (seen.isValid() && seen.toString() == *heading) {
        return;
    }
    show();
}

void WhatsNew::markSeen()
{
    const std::optional<QString> notes = bundledWhatsNew();
    if (!notes) {
        return;
    }
    if (const std::optional<QString> heading = releaseHeading(*notes)) {
        m_defaults.setValue(QLatin1String(kSeenKey), *heading);
    }
}

} // namespace bramblet
