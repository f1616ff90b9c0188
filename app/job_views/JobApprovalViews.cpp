/*
 * Puts an approval status into words and draws it as an amber shield with text, either as one line
 * for a single job or as a wrapping banner with a headline and a detail. Everything is decided in
 * the constructors, so a changed status needs a new widget. The texts are set as plain text, so
 * markup in them would be shown literally.
 */
#include "job_views/JobApprovalViews.h"

#include "ui/FixedColor.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bramblet {
namespace {

// Passed uncalled to the symbols and labels as their colour role, so they take the amber from the
// theme they are given.
QColor approvalAmber(const Theme &theme)
{
    return theme.fixed(FixedColor::warningAmber);
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a new kind is added. Approved leaves the switch and gets the empty string.
QString JobApprovalLabel::text(const JobApprovalStatus &status)
{
    switch (status.kind()) {
    case JobApprovalStatus::Kind::changed:
        return QStringLiteral("Waiting for you to confirm a change");
    case JobApprovalStatus::Kind::notApproved:
        return QStringLiteral("Waiting for you to confirm this job");
    case JobApprovalStatus::Kind::unverified:
        return QStringLiteral("Waiting for you to confirm this job again");
    case JobApprovalStatus::Kind::approved:
        break;
    }
    return {};
}

JobApprovalLabel::JobApprovalLabel(Theme &theme, const JobApprovalStatus &status, const QString &jobName,
                                   QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Leaves before any child is made: the widget is fixed at 0 by 0, and label() stays null, so
    // callers must check it before use.
    if (status.isApproved()) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(0, 0);
        return;
    }
    row->addWidget(new SymbolView(theme, QStringLiteral("exclamationmark.shield"), 12, approvalAmber, this));
    auto *label = new ThemedLabel(theme, text(status), systemFont(12), approvalAmber, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    m_label = label;
    row->addWidget(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The tooltip comes from a different function than the label's words. When that has no text to
    // give, the empty string means no tooltip.
    setToolTip(jobScheduleBlockedText(status, jobName).value_or(QString()));
}

QString JobsConfirmAgainBanner::headline()
{
    return QStringLiteral("Jobs are waiting for you to confirm them again");
}

JobsConfirmAgainBanner::JobsConfirmAgainBanner(Theme &theme, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(3);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new SymbolView(theme, QStringLiteral("exclamationmark.shield"), 13, approvalAmber, this));
    // Takes the row's stretch, so the headline gets the width left beside the symbol and wraps
    // within it.
    auto *title = new ThemedLabel(theme, headline(), systemFont(13, QFont::Medium), approvalAmber, this);
    title->setTextFormat(Qt::PlainText);
    title->setWrapping(true);
    head->addWidget(title, 1);
    column->addLayout(head);
    auto *text = new ThemedLabel(
        theme, detail, systemFont(12), [](const Theme &t) { return t.textSecondary(); }, this);
    text->setTextFormat(Qt::PlainText);
    text->setWrapping(true);
    m_detail = text;
    column->addWidget(text);
}

} // namespace bramblet
