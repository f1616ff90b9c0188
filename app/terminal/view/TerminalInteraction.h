#pragma once

// Everything a person does to a terminal view besides looking at it, attached to one TerminalView
// through its input hooks: keys (with the Ctrl+Shift rule for shortcuts), input methods, the
// clipboard and primary selection, the pointer and wheel, selection, find, links and click to move.
// The view keeps drawing; this object answers its hooks and paints the search and link highlights.
//
//     auto *interaction = new TerminalInteraction(view); // owned by the view
//     interaction->search().setQuery("error");

#include <QClipboard>
#include <QColor>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "terminal/view/CursorMover.h"
#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"
#include "terminal/view/TerminalKeyEncoder.h"
#include "terminal/view/TerminalLinks.h"
#include "terminal/view/TerminalMouse.h"
#include "terminal/view/TerminalTextInput.h"

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

namespace Gossamvex {

class TerminalView;

class TerminalInteraction : public QObject {
    Q_OBJECT

public:
    explicit TerminalInteraction(TerminalView &view);
    ~TerminalInteraction() override;

    SelectionService &selection() { return m_selection; }
    SearchService &search() { return m_search; }
    TerminalLinks &links() { return m_links; }
    TerminalMouse &mouse() { return *m_mouse; }
    CursorMover &cursorMover() { return m_mover; }
    TerminalTextInput &textInput() { return m_textInput; }

    // The Edit commands.
    void copy();
    void paste(QClipboard::Mode mode = QClipboard::Clipboard);
    void selectAll();
    // Moves the view to the current search match.
    void revealCurrentMatch();

    QColor searchMatchColor{255, 214, 10, 90};
    QColor currentMatchColor{255, 149, 0, 150};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool key(QKeyEvent *event);
    bool inputMethod(QInputMethodEvent *event);
    bool pointer(QMouseEvent *event);
    bool wheel(QWheelEvent *event);
    void openLink(const QString &link, const std::map<QString, QString> &params);
    void paintHighlights(QPainter &painter, int firstRow, int lastRow);
    void syncSettings();
    MouseEvent mouseEvent(const QMouseEvent &event, int clickCount) const;
    void scrollLines(int lines);
    void sendBytes(const QByteArray &bytes);

    TerminalView &m_view;
    SelectionService m_selection;
    SearchService m_search;
    TerminalLinks m_links;
    CursorMover m_mover;
    TerminalTextInput m_textInput;
    std::unique_ptr<TerminalMouse> m_mouse;
    QTimer m_autoScroll;
    // Click counting across presses (Qt reports double clicks only).
    int m_clickCount = 0;
    ulong m_lastPressTime = 0;
    std::optional<Position> m_lastPressCell;
    Qt::MouseButton m_lastPressButton = Qt::NoButton;
    // The link being opened and the text the user clicked on, until the guarded opening takes it.
    std::optional<std::pair<std::string, std::string>> m_clickedLink;
};

} // namespace Gossamvex
