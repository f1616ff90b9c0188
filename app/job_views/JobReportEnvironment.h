#pragma once

// What every report view is given instead of reaching for the application state: the theme, the
// job whose item it draws, and the few operations of the state it calls. The job pages fill it
// from AppState (openJobLink, jobWithId, updateJobKeepingApproval); tests fill it with their own.
// A missing function does nothing: a link is not opened, no job is found, nothing is saved.

#include "model/Job.h"

#include <QFont>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;

struct JobReportEnvironment {
    Theme *theme = nullptr;
    Job job;
    // Opens http, https and the program's own links; ignores anything else.
    std::function<void(const QString &)> openLink;
    std::function<std::optional<Job>(const QUuid &)> jobWithId;
    // Saves the job and keeps its confirmation when the stored definition was confirmed.
    std::function<void(const Job &)> updateJobKeepingApproval;

    // The job as the state holds it now, else the view's own copy.
    Job currentJob() const;
    // Whether the job lets a report open the link: an http or https address, and one of the job's
    // link hosts when it lists any.
    bool allowsLink(const QUrl &url) const;
    bool allowsLinkText(const QString &text) const;
};

// The colour of a good or bad change (blue and orange, not green and red, so that colour-blind
// users tell them apart) in a light or a dark theme.
QColor reportGoodColor(bool isLight);
QColor reportBadColor(bool isLight);

// The UI font at a size and weight, with digits of equal width. Qt 6.4 cannot ask a font for its
// tabular figures, so when the UI family's own digits differ in width the digits come from a
// family whose default digits are tabular (DejaVu Sans, then Noto Sans).
QFont reportDigitsFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// Whether every digit of the font has the same advance.
bool hasEqualDigits(const QFont &font);

} // namespace bramblet
