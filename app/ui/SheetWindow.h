#pragma once

// The window a sheet is shown in over another window. Sheets are frameless, and on a desktop
// without a compositor no window has a shadow: a sheet in the content's own colour then runs into
// the text behind it. So a sheet marks its edge itself and dims what it covers: a 1-pixel border
// in the theme's popover border colour, laid over the sheet's background, and while the sheet is
// shown the window behind it is dimmed by a backdrop drawn inside that window (which works with
// any window manager, composited or not). The backdrop takes no clicks of its own; the sheet is
// window-modal, so the window behind takes none either.
//
// Every sheet goes through here: ModalSheet::presentInSheetDialog, the main window's sheets and
// the confirmation panel shown as a sheet.

#include <QColor>
#include <QDialog>
#include <QPointer>

namespace bramblet {

class Theme;

// Dims a window while a sheet is over it; follows the window's size.
class SheetBackdrop : public QWidget {
    Q_OBJECT

public:
    // How much the window behind a sheet is darkened.
    static constexpr qreal dimming = 0.3;

    explicit SheetBackdrop(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

class SheetWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int borderWidth = 1;

    // A window-modal sheet over `parent`'s window (none: a window of its own, with no backdrop),
    // drawn in `background` with the theme's border. The colours are taken now.
    SheetWindow(const Theme &theme, QColor background, QWidget *parent, Qt::WindowFlags flags = Qt::Sheet);
    ~SheetWindow() override;

    // The backdrop over the window behind while the sheet is shown; null otherwise.
    QWidget *backdrop() const { return m_backdrop; }
    QColor borderColor() const { return m_border; }

    // Starts or stops dimming the window behind; the sheet does this itself as it is shown and
    // hidden. A sheet shown as a window of its own (no parent) dims nothing.
    void setDimsWindowBehind(bool dims);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_background;
    QColor m_border;
    bool m_dims = true;
    QPointer<SheetBackdrop> m_backdrop;
};

} // namespace bramblet
