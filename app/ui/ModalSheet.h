#pragma once

#include "ui/ThemeFill.h"

#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace bramblet {

class ChromeIconButton;
class Theme;

// The frame every sheet shares: a header (title, optional subtitle, optional close button) on
// `paneHeader`, the content on `pane` with 20 pixels of padding and rows 18 apart, and a 48-pixel
// footer bar on `paneHeader` whose buttons stand at the trailing edge; 1-pixel `hairline` lines
// between them. The sheet is `width` wide.
//
// Return/Enter and Escape (without modifiers) are answered alike in every sheet: a sheet states its
// default action and its cancel action through the two hooks, and the sheet applies the common
// rules. Return in a multi-line text field inserts a line there; a disabled default action takes
// the key and does nothing; Escape first closes an open popup or completion list. Other keys go on to
// the dialog. Single-line fields pass Return on to the sheet, so they must not act on it as well.
class ModalSheet : public ThemeFill {
    Q_OBJECT

public:
    ModalSheet(Theme &theme, const QString &title, std::optional<QString> subtitle, int width,
               std::function<void()> onClose = nullptr, bool fillsWindow = false, QWidget *parent = nullptr);

    // Content rows, stacked 18 pixels apart, leading-aligned.
    void addContent(QWidget *widget);
    // Footer buttons, 8 pixels apart, at the trailing edge.
    void addFooter(QWidget *widget);
    // A footer item at the leading edge (a delete button, a toggle), before the flexible space.
    void addFooterLeading(QWidget *widget);

    QString title() const;
    // Titles that follow what is edited ("New ..." until it has a name).
    void setTitle(const QString &title);

    QWidget *header() const { return m_header; }
    QWidget *contentArea() const { return m_content; }
    QWidget *footer() const { return m_footer; }
    ChromeIconButton *closeButton() const { return m_close; }

    // Shows the sheet as a window-modal dialog over `parent`'s window; the dialog owns the sheet.
    QDialog *presentAsSheet(QWidget *parent);
    // The same for a view that holds a sheet of its own: the window-modal dialog over `parent`'s
    // window, in the theme's sheet background.
    static QDialog *presentInSheetDialog(QWidget *content, const Theme &theme, QWidget *parent);

    static constexpr int headerMinimumHeight = 48;
    static constexpr int footerHeight = 48;

protected:
    // What a key does: `run` (none: the sheet has no action for the key), and whether it may run now.
    struct KeyAction {
        std::function<void()> run;
        bool enabled = true;
    };
    // Return/Enter: the primary action (Save, Add, Done, Resume).
    virtual KeyAction defaultAction() { return {}; }
    // Escape: the way out (Cancel, Close).
    virtual KeyAction cancelAction() { return {}; }

    void keyPressEvent(QKeyEvent *event) override;

private:
    Theme &m_theme;
    QWidget *m_header;
    QWidget *m_content;
    QWidget *m_footer;
    QVBoxLayout *m_contentLayout;
    QHBoxLayout *m_footerLayout;
    int m_footerLeading = 0;
    QLabel *m_title;
    ChromeIconButton *m_close = nullptr;
    bool m_fillsWindow;
};

} // namespace bramblet
