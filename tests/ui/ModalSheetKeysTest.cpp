// Return/Enter and Escape in a sheet: the default and cancel hooks, and the rules every sheet
// shares (a line break in a multi-line field, a disabled default action, an open popup or
// completion list closed before the sheet). Keys go where a person's keys go: to the focused field,
// from which an unhandled key travels up to the sheet and on to whatever holds it.

#include "ui/ModalSheet.h"
#include "ui/Theme.h"

#include "UiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace bramblet::test {
namespace {

enum class SheetKeyHook { none, enabled, disabled };

// A sheet whose hooks count their runs; the default action may be switched off like a Save button.
class KeyProbeSheet : public ModalSheet {
public:
    KeyProbeSheet(Theme &theme, SheetKeyHook defaultHook, SheetKeyHook cancelHook)
        : ModalSheet(theme, QStringLiteral("Keys"), std::nullopt, 360)
        , m_defaultHook(defaultHook)
        , m_cancelHook(cancelHook)
    {
        field = new QLineEdit;
        field->setCompleter(new QCompleter(QStringList{QStringLiteral("alpha"), QStringLiteral("alpine")}, field));
        addContent(field);
        notes = new QPlainTextEdit;
        addContent(notes);
    }

    QLineEdit *field;
    QPlainTextEdit *notes;
    int defaults = 0;
    int cancels = 0;

protected:
    KeyAction defaultAction() override { return make(m_defaultHook, defaults); }
    KeyAction cancelAction() override { return make(m_cancelHook, cancels); }

private:
    static KeyAction make(SheetKeyHook hook, int &count)
    {
        if (hook == SheetKeyHook::none)
            return {};
        return {[&count] { ++count; }, hook == SheetKeyHook::enabled};
    }

    SheetKeyHook m_defaultHook;
    SheetKeyHook m_cancelHook;
};

// What holds the sheet (its dialog): counts the keys the sheet passed on.
class KeyProbeHolder : public QWidget {
public:
    int passedOn = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++passedOn;
        event->accept();
    }
};

enum class KeyFocus { field, notes };
enum class KeyPopup { none, menu, completion };

struct SheetKeyCase {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    KeyFocus focus;
    KeyPopup popup;
    SheetKeyHook defaultHook;
    SheetKeyHook cancelHook;
    int defaults;
    int cancels;
    bool passedOn;
};

const SheetKeyCase sheetKeyCases[] = {
    {"returnRunsTheDefaultAction", Qt::Key_Return, Qt::NoModifier, KeyFocus::field, KeyPopup::none,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 1, 0, false},
    {"keypadEnterRunsTheDefaultAction", Qt::Key_Enter, Qt::KeypadModifier, KeyFocus::field, KeyPopup::none,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 1, 0, false},
    {"disabledDefaultActionTakesTheKeyAndDoesNothing", Qt::Key_Return, Qt::NoModifier, KeyFocus::field, KeyPopup::none,
     SheetKeyHook::disabled, SheetKeyHook::enabled, 0, 0, false},
    {"returnInAMultiLineFieldInsertsALine", Qt::Key_Return, Qt::NoModifier, KeyFocus::notes, KeyPopup::none,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 0, 0, false},
    {"returnWithoutADefaultActionGoesOn", Qt::Key_Return, Qt::NoModifier, KeyFocus::field, KeyPopup::none,
     SheetKeyHook::none, SheetKeyHook::enabled, 0, 0, true},
    {"modifiedReturnGoesOn", Qt::Key_Return, Qt::ControlModifier, KeyFocus::field, KeyPopup::none,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 0, 0, true},
    {"escapeRunsTheCancelAction", Qt::Key_Escape, Qt::NoModifier, KeyFocus::field, KeyPopup::none,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 0, 1, false},
    {"escapeInAMultiLineFieldCancels", Qt::Key_Escape, Qt::NoModifier, KeyFocus::notes, KeyPopup::none,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 0, 1, false},
    {"escapeClosesAnOpenMenuFirst", Qt::Key_Escape, Qt::NoModifier, KeyFocus::field, KeyPopup::menu,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 0, 0, false},
    {"escapeClosesTheCompletionListFirst", Qt::Key_Escape, Qt::NoModifier, KeyFocus::field, KeyPopup::completion,
     SheetKeyHook::enabled, SheetKeyHook::enabled, 0, 0, false},
    {"escapeWithoutACancelActionGoesOn", Qt::Key_Escape, Qt::NoModifier, KeyFocus::field, KeyPopup::none,
     SheetKeyHook::enabled, SheetKeyHook::none, 0, 0, true},
    {"otherKeysGoOn", Qt::Key_F2, Qt::NoModifier, KeyFocus::field, KeyPopup::none, SheetKeyHook::enabled,
     SheetKeyHook::enabled, 0, 0, true},
};

class ModalSheetKeys : public ::testing::TestWithParam<SheetKeyCase> {};

TEST_P(ModalSheetKeys, AnswerReturnAndEscapeByTheCommonRules)
{
    const SheetKeyCase &c = GetParam();
    Theme theme;
    KeyProbeHolder holder;
    auto *sheet = new KeyProbeSheet(theme, c.defaultHook, c.cancelHook);
    auto *column = new QVBoxLayout(&holder);
    column->addWidget(sheet);
    holder.show();
    holder.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&holder));
    QWidget *focus = c.focus == KeyFocus::field ? static_cast<QWidget *>(sheet->field) : sheet->notes;
    focus->setFocus();
    ASSERT_TRUE(waitUntil([&] { return focus->hasFocus(); }));

    std::unique_ptr<QMenu> menu;
    QWidget *popup = nullptr;
    if (c.popup == KeyPopup::menu) {
        menu = std::make_unique<QMenu>(sheet);
        menu->addAction(QStringLiteral("One"));
        menu->popup(sheet->mapToGlobal(QPoint(20, 20)));
        popup = menu.get();
    } else if (c.popup == KeyPopup::completion) {
        sheet->field->setText(QStringLiteral("al"));
        sheet->field->completer()->complete();
        popup = sheet->field->completer()->popup();
    }
    if (popup) {
        ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
    }

    // The key reaches the focused field first, the way typing does, even with a popup open.
    QTest::keyClick(focus, c.key, c.modifiers);
    EXPECT_EQ(sheet->defaults, c.defaults);
    EXPECT_EQ(sheet->cancels, c.cancels);
    EXPECT_EQ(holder.passedOn > 0, c.passedOn);
    if (popup) {
        EXPECT_TRUE(waitUntil([&] { return !popup->isVisible(); })) << "the popup closes first";
        // With the popup gone, the next Escape reaches the sheet.
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(sheet->cancels, 1);
    }
    if (c.focus == KeyFocus::notes && c.key == Qt::Key_Return) {
        EXPECT_EQ(sheet->notes->toPlainText(), QStringLiteral("\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModalSheetKeys, ::testing::ValuesIn(sheetKeyCases), caseName);

// A key that reaches the sheet itself while a multi-line field holds the focus (a field that let
// Return through) is still no default action: the line break belongs to the field.
TEST(ModalSheetKeysDirect, ReturnSentToTheSheetWhileAMultiLineFieldHasFocusRunsNothing)
{
    Theme theme;
    KeyProbeSheet sheet(theme, SheetKeyHook::enabled, SheetKeyHook::enabled);
    sheet.show();
    sheet.notes->setFocus();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(sheet.defaults, 0);
    sheet.notes->setReadOnly(true);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(sheet.defaults, 1) << "a read-only text takes no line break";
}

} // namespace
} // namespace bramblet::test
