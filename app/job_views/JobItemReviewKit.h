#pragma once

// Small views the review of a job item is built from, so that help, disclosure lines, long texts,
// drafts and details look and behave the same on every job page: a help button with a popover, a
// disclosure line, monospaced text that collapses behind "Show more", a framed draft, Markdown
// detail that collapses to a few lines, and the reason box that rejects or dismisses an item.
//
// Text that agents wrote is never read as markup: plain labels are Qt::PlainText, and Markdown goes
// through the shared parser, whose links open only through the caller's link test.

#include "job_views/JobItemClosing.h"
#include "jobs/JobResult.h"
#include "ui/AttributedText.h"
#include "ui/MarkdownBlock.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;

namespace bramblet {

class Theme;
class MarkdownText;

// A question-mark button whose click shows an explanation in a popover.
class JobHelpButton : public QAbstractButton {
    Q_OBJECT

public:
    JobHelpButton(Theme &theme, const QString &text, const QString &subject,
                  std::optional<QString> tooltip = std::nullopt, QWidget *parent = nullptr);

    // "What Reject does" for the subject Reject, unless a tooltip is given.
    static QString defaultTooltip(const QString &subject);
    const QString &explanation() const { return m_text; }
    // The open popover, if any.
    QWidget *popover() const { return m_popover; }
    bool isShown() const { return m_popover != nullptr; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void togglePopover();

    Theme &m_theme;
    QString m_text;
    QPointer<QWidget> m_popover;
};

// A clickable line with a chevron and a title. It only reports clicks; the caller owns whether it
// is open.
class JobDisclosureLine : public QAbstractButton {
    Q_OBJECT

public:
    JobDisclosureLine(Theme &theme, const QString &title, bool isOpen, std::optional<QString> help = std::nullopt,
                      QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    // "Hide" while open and "Show" while closed, unless help was given.
    static QString tooltipFor(bool isOpen, const std::optional<QString> &help);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    bool m_open;
    std::optional<QString> m_help;
};

// Monospaced plain text that collapses to a line limit behind "Show more" / "Show less".
class JobLongText : public QWidget {
    Q_OBJECT

public:
    JobLongText(Theme &theme, const QString &text, int lines, std::optional<QColor> color = std::nullopt,
                QWidget *parent = nullptr);

    // Pieces between line feeds count max(1, ceil(characters / 100)) lines each.
    static bool isLong(const QString &text, int lines);

    bool showsAll() const { return m_showsAll; }
    void setShowsAll(bool showsAll);
    QLabel *label() const { return m_label; }
    // Null for a short text.
    QAbstractButton *toggle() const { return m_toggle; }

private:
    void apply();

    QString m_text;
    int m_lines;
    bool m_showsAll = false;
    QLabel *m_label;
    QAbstractButton *m_toggle = nullptr;
};

// A framed, selectable block of prose: the text of a draft.
class JobDraftText : public QWidget {
    Q_OBJECT

public:
    JobDraftText(Theme &theme, const QString &text, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QLabel *m_label;
};

// Markdown that collapses to a line limit: collapsed, one flattened run of styled text with its
// links; expanded (or short), the full Markdown view.
class JobItemDetailText : public QWidget {
    Q_OBJECT

public:
    JobItemDetailText(Theme &theme, const QString &markdown, int lines, MarkdownBlock::LinkTest opensLink,
                      std::function<void(const QUrl &)> onOpenLink, std::optional<QColor> color = std::nullopt,
                      QWidget *parent = nullptr);

    // The Markdown as one text: table rows as their non-empty cells joined by " · ", list items
    // after their marker and a space, other blocks as their text; lines joined by line feeds.
    // Links the test refuses are plain text.
    static AttributedText markdownRuns(const QString &markdown, const MarkdownBlock::LinkTest &opensLink);
    // A table is always long; otherwise pieces between line feeds count max(1, ceil(characters /
    // 80)) lines each.
    static bool isLong(const QString &markdown, int lines, const MarkdownBlock::LinkTest &opensLink);

    bool showsAll() const { return m_showsAll; }
    void setShowsAll(bool showsAll);
    // A theme role for the text instead of the fixed colour, followed when the theme changes.
    void setColorRole(std::function<QColor(const Theme &)> role);
    // The collapsed text, or null while the Markdown view is shown.
    QLabel *collapsedLabel() const { return m_collapsed; }
    MarkdownText *markdownView() const { return m_markdown; }
    QAbstractButton *toggle() const { return m_toggle; }
    // What a click on a link of the collapsed text does: true when handed to onOpenLink.
    bool activateLink(const QUrl &url);

private:
    void rebuild();

    Theme &m_theme;
    QString m_text;
    int m_lines;
    MarkdownBlock::LinkTest m_opensLink;
    std::function<void(const QUrl &)> m_onOpenLink;
    std::optional<QColor> m_color;
    std::function<QColor(const Theme &)> m_role;
    bool m_isLong;
    bool m_showsAll = false;
    QLabel *m_collapsed = nullptr;
    MarkdownText *m_markdown = nullptr;
    QAbstractButton *m_toggle = nullptr;
    QWidget *m_body = nullptr;
};

// "Reject" or "Dismiss".
QString jobItemClosingTitle(JobItemClosing closing);
// What the closing does to an item of the type, in full sentences.
QString jobItemClosingExplanation(JobItemType type, JobItemClosing closing);

// The one-line form that asks why before an item is rejected or dismissed: the reason field,
// "Delete branch too" when the caller offers it, "Cancel", the confirming button and its help.
// It closes nothing itself: it reports through onConfirm and onCancel, and the caller keeps the
// reason and the switch so that they survive the box being hidden.
class JobWhyBox : public QWidget {
    Q_OBJECT

public:
    struct Options {
        JobItemClosing closing = JobItemClosing::reject;
        JobItemType itemType = JobItemType::note;
        QString text;
        std::optional<bool> deletesBranch; // none: no switch
        std::function<void(const QString &text)> onTextChanged;
        std::function<void(bool)> onDeletesBranchChanged;
        std::function<void()> onConfirm;
        std::function<void()> onCancel;
    };

    JobWhyBox(Theme &theme, Options options, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QCheckBox *deleteBranch() const { return m_deleteBranch; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    JobHelpButton *helpButton() const { return m_help; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Theme &m_theme;
    Options m_options;
    QLineEdit *m_field;
    QCheckBox *m_deleteBranch = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    JobHelpButton *m_help;
};

} // namespace bramblet
