#pragma once

// An X display of the test's own: an Xvfb server on the first free display number (it picks the
// number and tells it), with openbox managing its windows, so that a real program gets a window
// manager's frame around its windows as on a desktop. The X tools (xprop, xwininfo, xdotool) ask
// the server what a user would see.

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace bramblet::test {

class PrivateDisplay {
public:
    explicit PrivateDisplay(QSize size = QSize(1280, 800))
    {
        for (const char *tool : {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                m_missing = QString::fromLatin1(tool);
                return;
            }
        }
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(kProgramDeadlineMs)) {
            return;
        }
        // Xvfb writes the number once it accepts clients.
        QByteArray number;
        waitUntil(
            [&] {
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            kProgramDeadlineMs);
        if (!number.contains('\n')) {
            return;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        // openbox reads its configuration from a home of its own, so the machine's never applies.
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        m_manager.setProcessEnvironment(env);
        m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_manager.waitForStarted(kProgramDeadlineMs)) {
            m_name.clear();
            return;
        }
        // The manager is in charge once it names its check window on the root.
        if (!waitUntil(
                [&] {
                    return run(QStringLiteral("xprop"),
                               {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                        .contains("window id");
                },
                kProgramDeadlineMs)) {
            m_name.clear();
        }
    }
    ~PrivateDisplay()
    {
        for (QProcess *process : {&m_manager, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(kProgramDeadlineMs)) {
                    process->kill();
                    process->waitForFinished(kProgramDeadlineMs);
                }
            }
        }
    }
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    bool isUp() const { return !m_name.isEmpty(); }
    // Why the display is not up: a missing tool, or a server or manager that did not start.
    QString whyNot() const
    {
        return !m_missing.isEmpty() ? m_missing + QStringLiteral(" is not installed")
                                    : QStringLiteral("Xvfb or openbox did not start");
    }
    QString name() const { return m_name; }

    // The system environment with this display, for the X tools and for the program under test.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const
    {
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // What an X tool prints on this display.
    QByteArray run(const QString &tool, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(tool, arguments);
        if (!process.waitForFinished(kProgramDeadlineMs)) {
            process.kill();
            process.waitForFinished(kProgramDeadlineMs);
            return {};
        }
        return process.readAllStandardOutput();
    }

    // The cardinals of a property ("NAME(CARDINAL) = 1, 2, 3"), of the root without a window.
    QList<int> cardinals(const QString &property, const QString &window = {}) const
    {
        const QStringList where =
            window.isEmpty() ? QStringList{QStringLiteral("-root")} : QStringList{QStringLiteral("-id"), window};
        const QString text = QString::fromLatin1(run(QStringLiteral("xprop"), where + QStringList{property}));
        QList<int> values;
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0) {
            return values;
        }
        for (const QString &part : text.mid(equals + 1).split(u',')) {
            bool ok = false;
            const int value = part.trimmed().toInt(&ok);
            if (ok) {
                values.append(value);
            }
        }
        return values;
    }

    // The visible top-level windows of a process with this exact title.
    QStringList windowsOf(qint64 pid, const QString &title) const
    {
        const QString out = QString::fromLatin1(run(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
             QStringLiteral("--name"), QStringLiteral("^%1$").arg(QRegularExpression::escape(title))}));
        return out.split(u'\n', Qt::SkipEmptyParts);
    }

    // A window's client area on the screen (its position on the root, its size).
    std::optional<QRect> clientArea(const QString &window) const
    {
        const QString info = QString::fromLatin1(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
        const auto field = [&](const char *label) -> std::optional<int> {
            const QRegularExpressionMatch match =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
            return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
        };
        const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
        const auto w = field("Width"), h = field("Height");
        if (!x || !y || !w || !h) {
            return std::nullopt;
        }
        return QRect(*x, *y, *w, *h);
    }

    // The window with the manager's frame around it (left, right, top, bottom extents), once the
    // manager has framed it.
    std::optional<QRect> frameArea(const QString &window) const
    {
        const QList<int> extents = cardinals(QStringLiteral("_NET_FRAME_EXTENTS"), window);
        const std::optional<QRect> client = clientArea(window);
        if (extents.size() != 4 || !client) {
            return std::nullopt;
        }
        return client->marginsAdded(QMargins(extents[0], extents[2], extents[1], extents[3]));
    }

    // The part of the screen windows may take (the screen less panels), as the manager publishes it.
    std::optional<QRect> workArea() const
    {
        const QList<int> area = cardinals(QStringLiteral("_NET_WORKAREA"));
        if (area.size() < 4) {
            return std::nullopt;
        }
        return QRect(area[0], area[1], area[2], area[3]);
    }

private:
    QProcess m_server;
    QProcess m_manager;
    TempDir m_home;
    QString m_name;
    QString m_missing;
};

} // namespace bramblet::test
