#pragma once

// The application's one early look at every key press: it sees a key before the focused widget and
// the menus' shortcuts do, and carries out the shortcuts whose meaning depends on what is on screen
// (which window has the keyboard, which overlay is open, which view, tab or terminal is active).
// One fixed, ordered table of rules decides; the first rule that applies either consumes the key or
// passes it on, and a key no rule takes reaches the focused widget and the menus as usual.
//
// Most rules read the user's binding of an action afresh on each press, so a rebinding in the
// settings applies to the next key. While a terminal view has the focus the terminal has first claim:
// only the Ctrl+Shift form of a shortcut reaches the rules, matched as the shortcut without Shift.
//
// The small operations the rules call (select a view or workspace by number, the browser tab a
// browser key acts on, the voice context, the Process Manager window) are public for the palette and
// the tests. GUI thread only.

#include "model/KeyBinding.h"
#include "model/ShortcutAction.h"
#include "shell/ShortcutContext.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;

namespace bramblet {

class AppState;
class NavigationStore;

class KeyboardShortcutMonitor : public QObject {
    Q_OBJECT

public:
    enum class Result { pass, consume };

    // Stored key codes tested directly.
    static constexpr quint16 escapeKey = 53, returnKey = 36, keypadEnterKey = 76, spaceKey = 49, leftArrowKey = 123,
                             rightArrowKey = 124;

    // Key code of the digit row to its number.
    static std::optional<int> commandDigit(quint16 keyCode);
    static std::optional<int> optionDigit(quint16 keyCode);
    static std::optional<int> commandOptionDigit(quint16 keyCode);

    KeyboardShortcutMonitor(AppState &state, NavigationStore &navigation, ShortcutContext &context,
                            QObject *parent = nullptr);
    ~KeyboardShortcutMonitor() override;

    // Starts watching the application's key presses; once per object. stop() is harmless twice.
    void install();
    void stop();
    bool isInstalled() const { return m_installed; }

    // Called for a key the rules passed while a terminal has the focus, in the translated form
    // (Ctrl+key), so that menu commands are reachable there too; true when it acted.
    void setMenuFallback(std::function<bool(const KeyPress &)> fallback) { m_menuFallback = std::move(fallback); }

    // The rule table over one key press, in the stored vocabulary.
    Result handleKeyDown(const KeyPress &event);

    // Selection by number and the targets of the rules.
    bool selectView(int number);
    bool selectWorkspace(int number);
    void toggleTabRow(int number);
    std::optional<QUuid> browserTarget() const;
    VoiceContext voiceContext() const;
    std::optional<QUuid> soleAgentSessionInSelectedView() const;
    std::optional<QUuid> projectOfSession(const std::optional<QUuid> &sessionId) const;
    std::optional<QString> serviceName(const std::optional<QUuid> &projectId) const;
    static QWidget *visibleProcessManagerWindow(const QList<QWidget *> &windows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct ShortcutRules;

    Result evaluate(const KeyPress &event);

    KeyBinding binding(ShortcutAction action) const;
    bool matches(ShortcutAction action, const KeyPress &event) const { return binding(action).matches(event); }
    bool mainOrNoKeyWindow() const;

    AppState &m_state;
    NavigationStore &m_navigation;
    ShortcutContext &m_context;
    std::function<bool(const KeyPress &)> m_menuFallback;
    bool m_installed = false;
    // The verdict given at a key's shortcut-override step, reused when the same key is pressed.
    struct Pending {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        Result result = Result::pass;
    };
    std::optional<Pending> m_pending;
};

} // namespace bramblet
