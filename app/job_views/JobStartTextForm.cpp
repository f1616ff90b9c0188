/*
 * Collects a text before a run and decides whether that run may start. Sizes are measured in UTF-8
 * bytes, and update() derives both the counter and the run button from the editor's current text.
 * It runs at the end of construction, after setText() and on each change the editor signals, which
 * keeps the widgets in step. Clicks leave the form as cancelled() and run(), which carry no data.
 * The two factories at the end differ only in wording and limit.
 */
#include "job_views/JobStartTextForm.h"

#include "job_views/JobRunPageParts.h"
#include "ui/SettingsTextEditor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

QString jobMemoryByteCountText(qint64 bytes)
{
    if (bytes == 1) {
        return QStringLiteral("1 byte");
    }
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" bytes");
    }
    // Whole kilobytes, one decimal for megabytes, two for gigabytes; a trailing zero is left out.
    const struct {
        double unit;
        int decimals;
        const char *name;
    } steps[] = {{1024.0, 0, " KB"}, {1024.0 * 1024, 1, " MB"}, {1024.0 * 1024 * 1024, 2, " GB"}};
    const double value = double(bytes);
    // Tries the largest unit first and takes the first one the value reaches; the i == 0 case ends
    // the search at kilobytes. 1572864 bytes miss the gigabyte step and give "1.5 MB".
    for (int i = 2; i >= 0; --i) {
        if (value >= steps[i].unit || i == 0) {
            QString number = QString::number(value / steps[i].unit, 'f', steps[i].decimals);
            // Only a number with a decimal point loses zeros, so "10 KB" keeps its own, while
            // "2.00" drops the zeros first and then the bare point.
            if (number.contains(u'.')) {
                while (number.endsWith(u'0')) {
                    number.chop(1);
                }
                if (number.endsWith(u'.')) {
                    number.chop(1);
                }
            }
            return number + QLatin1String(steps[i].name);
        }
    }
    return {};
}

QString jobStartTextCounter(qint64 bytes, qint64 maxBytes)
{
    // The limit goes through integer division, so it is shown exactly only when it is a multiple
    // of 1024, as 8192 is for "8 KB".
    return jobMemoryByteCountText(bytes) + QStringLiteral(" of ") + QString::number(maxBytes / 1024) +
        QStringLiteral(" KB");
}

bool jobStartTextCanRun(const QString &text, qint64 maxBytes)
{
    // Trimming serves the blank test alone. The size counts the text as typed, outer spaces
    // included, and exactly maxBytes still passes.
    return !text.trimmed().isEmpty() && text.toUtf8().size() <= maxBytes;
}

JobStartTextForm::JobStartTextForm(Theme &theme, const QString &title, const QString &detail,
                                   const QString &buttonTitle, qint64 maxBytes, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_maxBytes(maxBytes)
{
    setFixedWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(jobPlainLabel(theme, title, systemFont(13, QFont::DemiBold), &Theme::textStrong, true, this));
    layout->addWidget(jobPlainLabel(theme, detail, systemFont(12), &Theme::textSecondary, true, this));
    m_editor = new SettingsTextEditor(theme, text, 120, this);
    layout->addWidget(m_editor);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_counter = jobPlainLabel(theme, QString(), systemFont(12), &Theme::textTertiary, false, this);
    row->addWidget(m_counter);
    row->addStretch(1);
    m_cancel = jobPageButton(theme, QStringLiteral("Cancel"), false, false, this);
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancel, &QAbstractButton::clicked, this, &JobStartTextForm::cancelled);
    m_run = jobPageButton(theme, buttonTitle, true, false, this);
    // In a dialog, an auto-default button can answer Enter, which would start the run from the
    // keyboard.
    m_run->setAutoDefault(false);
    m_run->setDefault(false);
    connect(m_run, &QAbstractButton::clicked, this, &JobStartTextForm::run);
    row->addWidget(m_cancel);
    row->addWidget(m_run);
    layout->addLayout(row);
    // This is the form's own update(), which hides QWidget::update() and recomputes the state
    // instead of asking for a repaint.
    connect(m_editor, &SettingsTextEditor::textChanged, this, [this] { update(); });
    // Reads the editor and writes to the counter and run button, so it has to come after all three
    // are created.
    update();
}

QString JobStartTextForm::text() const
{
    return m_editor->text();
}

void JobStartTextForm::setText(const QString &text)
{
    m_editor->setText(text);
    // Called directly, so the result doesn't depend on the editor signalling a text set by code.
    update();
}

void JobStartTextForm::update()
{
    const QString current = m_editor->text();
    const qint64 bytes = current.toUtf8().size();
    m_counter->setText(jobStartTextCounter(bytes, m_maxBytes));
    // Blank text disables the button but leaves the counter in its normal colour. With a limit of
    // 8192, the colour changes at 8193 bytes.
    if (bytes > m_maxBytes) {
        m_counter->setColorRole([](const Theme &) { return jobPageErrorRed(); });
    } else {
        m_counter->setColorRole([](const Theme &t) { return t.textTertiary(); });
    }
    m_run->setEnabled(jobStartTextCanRun(current, m_maxBytes));
}

JobStartTextForm *JobStartTextForm::forActionNote(Theme &theme, const QString &actionName, QWidget *parent)
{
    return new JobStartTextForm(theme, QStringLiteral("Run ") + actionName + QStringLiteral(" with a Note"),
                                QStringLiteral("The note goes into the run after the item, as instructions from you."),
                                QStringLiteral("Run"), 8192, {}, parent);
}

JobStartTextForm *JobStartTextForm::forJobInput(Theme &theme, const QString &jobName, QWidget *parent)
{
    return new JobStartTextForm(
        theme, QStringLiteral("Run ") + jobName + QStringLiteral(" with Input"),
        QStringLiteral("The input goes into the run after the job's prompt, between markers, as data to work on."),
        QStringLiteral("Run"), 32768, {}, parent);
}

} // namespace bramblet
