#pragma once

// Small pieces the run page and its rows are built from. Every text that can come from an agent or
// a job file is shown as plain text: no label here interprets markup.

#include "job_views/JobRunPageModel.h"

#include <QFont>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>

class QAbstractButton;
class QPushButton;
class QWidget;

namespace bramblet {

class Theme;
class ThemedLabel;

QColor jobRunToneColor(const Theme &theme, JobRunTone tone);
QColor jobCommandToneColor(const Theme &theme, JobCommandTone tone);
// The fixed red of error texts and the amber of warning symbols.
QColor jobPageErrorRed();
QColor jobPageWarningAmber(const Theme &theme);

// A plain-text label in a theme colour; wrapping labels follow their width.
ThemedLabel *jobPlainLabel(Theme &theme, const QString &text, const QFont &font, QColor (Theme::*role)() const,
                           bool wraps, QWidget *parent);
// Boxed, selectable monospaced text on the `control` colour; red when flagged.
ThemedLabel *jobTextBlock(Theme &theme, const QString &text, bool flagged, QWidget *parent);
void setJobTextBlock(ThemedLabel *block, const QString &text, bool flagged);
// A warning line: the amber triangle and the selectable text.
QWidget *jobWarningRow(Theme &theme, const QString &text, QWidget *parent);
// A text button of the settings look with the pointing-hand cursor.
QPushButton *jobPageButton(Theme &theme, const QString &title, bool prominent, bool borderless, QWidget *parent);
// A plain text button in the theme's accent at the given size, without a frame; the colour follows
// a change of theme.
QPushButton *jobAccentTextButton(Theme &theme, const QString &title, int pointSize, QWidget *parent);

// Runs `work` on the thread pool and hands its result to `done` on the GUI thread, only while
// `context` still exists: file reads of the pages never wait on the GUI thread.
template<typename Work, typename Done>
void runJobPageWork(QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace bramblet
