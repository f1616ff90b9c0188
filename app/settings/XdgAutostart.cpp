/*
 * Turns start at login on and off by writing or deleting one desktop entry, with no flag kept in
 * memory. Reading the status and switching both go through the same path lookup, so they act on
 * the same file as long as the environment stays the same. Switching on builds the text, with the
 * program path quoted for the Exec key, and failures to write or remove surface as exceptions.
 */
#include "settings/XdgAutostart.h"

#include "model/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace bramblet {

namespace {

class AutostartError : public Error {
public:
    using Error::Error;
    QString domain() const override { return QStringLiteral("Autostart"); }
};

} // namespace

XdgAutostart::XdgAutostart(QString programPath)
    : m_programPath(std::move(programPath))
{}

QString XdgAutostart::entryPath()
{
    // A relative XDG_CONFIG_HOME is ignored like an unset one; otherwise the entry would land
    // under the current directory.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart/dev.bramblet.app.desktop");
}

QString XdgAutostart::quotedExecArgument(const QString &argument)
{
    // Inside double quotes, ", `, $ and \ take a backslash; the string-value escape then doubles
    // every backslash, and a literal % is written %%.
    QString quoted;
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    // The order matters: this pass must follow the loop so that it doubles the backslashes added
    // there too. For example, a$b becomes a\$b in the loop and a\\$b here, and 100% ends as 100%%.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

QByteArray XdgAutostart::entryText(const QString &programPath)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Bramblet\n"
                                  "Comment=Start Bramblet when you log in\n");
    text += QStringLiteral("Exec=") + quotedExecArgument(programPath) + u'\n';
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool XdgAutostart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // An entry switched off by the desktop's own tools stays but says so.
    const QByteArray text = file.readAll();
    // The leading newline ties each key to the start of a line, so the same words inside a value
    // do not count.
    return !text.contains("\nHidden=true") && !text.contains("\nX-GNOME-Autostart-enabled=false");
}

void XdgAutostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        // A missing entry counts as already off, so switching off twice does not throw.
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            throw AutostartError(QStringLiteral("Could not remove %1").arg(path));
        }
        return;
    }
    const QString program = m_programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_programPath;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw AutostartError(QStringLiteral("Could not create %1").arg(QFileInfo(path).absolutePath()));
    }
    QSaveFile file(path);
    // The new text replaces the old entry at commit(), so a failed open or write leaves an
    // existing entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(program)) < 0 || !file.commit()) {
        throw AutostartError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
}

} // namespace bramblet
