// The log-pattern sheets (the edit sheet, the list, the service's patterns sheet), the workspace
// edit sheet and the quick command sheet, on a real application state: patterns added through the
// sheets tint the matching lines of a running service's log, a workspace's name and colour are
// edited, and a real package.json offers its scripts. With BRAMBLET_SNAPSHOT_DIR set each sheet is
// drawn in a dark and a light theme.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "layout/ServicePaneView.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/LogPatternEditSheet.h"
#include "layout/sheets/LogPatternListView.h"
#include "layout/sheets/QuickCommandEditSheet.h"
#include "layout/sheets/QuickCommandsBar.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "layout/sheets/ServiceLogPatternsSheet.h"
#include "layout/sheets/WorkspaceEditSheet.h"
#include "processes/LogBuffer.h"
#include "state/WorkspaceStore.h"
#include "ui/IconPicker.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetFolderField.h"
#include "ui/SheetText.h"
#include "ui/ThemedLabel.h"
#include "ui/logs/UnifiedLogView.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Replaces the field's content through key events. The deletion is a step of its own because
// typing an empty string sends no keys: type(field, QString()) still leaves the field empty, which
// the quick command test relies on to clear the folder. The characters arrive one by one, so the
// sheet's checks also run on the half-typed text.
void type(SettingsTextField *field, const QString &text)
{
    field->lineEdit()->selectAll();
    field->lineEdit()->del();
    QTest::keyClicks(field->lineEdit(), text);
}

// An object given to deleteLater() lives on as a child until its DeferredDelete event is handled.
// Sending those events here, for whatever receiver, destroys such widgets at once, so that a
// following findChildren() counts the current ones alone.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The pattern gets a fresh id on each call and is enabled. A test that needs a disabled pattern,
// or two patterns with one id, has to build the LogPattern itself or reuse a made one.
LogPattern makePattern(const QString &name, const QString &text,
                       LogPattern::PatternType type = LogPattern::PatternType::text,
                       LogPattern::Severity severity = LogPattern::Severity::error)
{
    return LogPattern{QUuid::createUuid(), name, text, type, severity, true};
}

// A sheet of type T that is on screen now.
template<typename T>
T *shownSheet()
{
    // A sheet may be a window of its own or sit inside another window, so both the top-level
    // widget and its descendants are tried. Hidden windows are skipped first. The null result
    // matters as much as a hit: the quick commands bar test waits for it to know that the sheet
    // has closed.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (auto *sheet = qobject_cast<T *>(top))
            return sheet;
        if (auto *sheet = top->findChild<T *>())
            return sheet;
    }
    return nullptr;
}

// ---- log-pattern edit sheet ------------------------------------------------------------------------

struct EditSheetRun {
    // What the sheet's callbacks handed over. An empty optional means that the callback has not
    // run, so a test can tell "not saved" from "saved with blank values".
    std::optional<LogPattern> saved;
    std::optional<LogPattern> deleted;
    int dismissed = 0;
};

// Walks one sheet from empty to saved using keys and clicks. The arguments after the theme are the
// pattern to edit, the text to start with, and the save, delete and dismiss callbacks; having no
// pattern is what makes this an "Add" sheet, and a null delete callback goes with having no Delete
// button.
TEST(LogPatternEditSheet, AddingStartsEmptyAndSavesANewPattern)
{
    Theme theme;
    EditSheetRun run;
    LogPatternEditSheet sheet(
        theme, std::nullopt, std::nullopt, [&](const LogPattern &p) { run.saved = p; }, nullptr,
        [&] { ++run.dismissed; });
    sheet.show();
    EXPECT_EQ(sheet.title(), QStringLiteral("Add Log Pattern"));
    EXPECT_EQ(sheet.deleteButton(), nullptr);
    EXPECT_EQ(sheet.patternType(), LogPattern::PatternType::text);
    EXPECT_EQ(sheet.severity(), LogPattern::Severity::info);
    EXPECT_TRUE(sheet.isEnabled());
    // Name and pattern are both still empty here, which keeps Save off and the test section
    // hidden.
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_FALSE(sheet.testSection()->isVisibleTo(&sheet));

    // Return does nothing while Save is off; a blank name counts as filled in.
    QTest::keyClick(sheet.nameField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(run.saved);
    type(sheet.nameField(), QStringLiteral(" "));
    type(sheet.patternField(), QStringLiteral("boom"));
    ASSERT_TRUE(sheet.saveButton()->isEnabled());
    // The options are addressed by position: index 2 is error, as the saved severity shows below,
    // and index 1 is warning in the service's sheet test. Reordering the options breaks both
    // tests. Option 0 is checked as well, to show that choosing one leaves the other unselected.
    QTest::mouseClick(sheet.severityOptions().at(2), Qt::LeftButton);
    EXPECT_TRUE(sheet.severityOptions().at(2)->isSelected());
    EXPECT_FALSE(sheet.severityOptions().at(0)->isSelected());
    QTest::keyClick(sheet.patternField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(run.saved);
    // A new pattern must get its id from the sheet, since no pattern was passed in that could
    // supply one.
    EXPECT_FALSE(run.saved->id.isNull());
    EXPECT_EQ(run.saved->name, QStringLiteral(" "));
    EXPECT_EQ(run.saved->pattern, QStringLiteral("boom"));
    EXPECT_EQ(run.saved->severity, LogPattern::Severity::error);

    // The count covers the save above and this Escape together: between them the dismiss callback
    // runs exactly once.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(run.dismissed, 1);
}

// The same text is judged by the chosen type. "error (" is a fine plain text but has an unclosed
// group as a regex, so switching the type back and forth turns the error, Save and the test
// section on and off without a key being typed in the pattern field.
TEST(LogPatternEditSheet, RegexIsCheckedWhileTypedAndTestedCaseInsensitively)
{
    Theme theme;
    // With no pattern to edit, the third argument fills the pattern field, so the sheet opens with
    // text in it and only the name is missing.
    LogPatternEditSheet sheet(theme, std::nullopt, QStringLiteral("error ("), nullptr, nullptr, [] {});
    sheet.show();
    EXPECT_EQ(sheet.pattern(), QStringLiteral("error ("));
    type(sheet.nameField(), QStringLiteral("Errors"));
    sheet.setPatternType(LogPattern::PatternType::regex);
    ASSERT_TRUE(sheet.regexError());
    EXPECT_TRUE(sheet.regexError()->startsWith(QStringLiteral("Invalid regex: ")));
    EXPECT_TRUE(sheet.errorMessage()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_FALSE(sheet.testSection()->isVisibleTo(&sheet));

    // Back to plain text: no check, Save on.
    sheet.setPatternType(LogPattern::PatternType::text);
    EXPECT_FALSE(sheet.regexError());
    EXPECT_FALSE(sheet.errorMessage()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());

    sheet.setPatternType(LogPattern::PatternType::regex);
    type(sheet.patternField(), QStringLiteral("error.*timeout"));
    EXPECT_FALSE(sheet.regexError());
    ASSERT_TRUE(sheet.testSection()->isVisibleTo(&sheet));
    // "error.*timeout" finds "ERROR", lets ".*" take ": read " and ends on "TIMEOUT", so the match
    // holds only if case is ignored. "all fine" below contains neither word and flips the result
    // without reopening the sheet.
    type(sheet.testField(), QStringLiteral("ERROR: read TIMEOUT"));
    EXPECT_TRUE(sheet.testMatches());
    EXPECT_EQ(sheet.testResult()->text(), QStringLiteral("Match found"));
    type(sheet.testField(), QStringLiteral("all fine"));
    EXPECT_FALSE(sheet.testMatches());
    EXPECT_EQ(sheet.testResult()->text(), QStringLiteral("No match"));
}

// Two sheets edit the same pattern, one without a delete callback and one with it. Editing alone
// is therefore not enough to get a Delete button; the callback decides. The id must survive a
// rename, because the list finds the pattern to replace by its id.
TEST(LogPatternEditSheet, EditingKeepsTheIdAndOffersDeleteOnlyWithACallback)
{
    Theme theme;
    const LogPattern pattern = makePattern(QStringLiteral("Crash"), QStringLiteral("panic"));
    EditSheetRun run;
    {
        LogPatternEditSheet plain(theme, pattern, std::nullopt, nullptr, nullptr, [] {});
        EXPECT_EQ(plain.title(), QStringLiteral("Edit Log Pattern"));
        EXPECT_EQ(plain.deleteButton(), nullptr);
    }
    // The starting text "ignored" must lose against the pattern's own "panic": it counts only when
    // there is no pattern to edit.
    LogPatternEditSheet sheet(
        theme, pattern, QStringLiteral("ignored"), [&](const LogPattern &p) { run.saved = p; },
        [&](const LogPattern &p) { run.deleted = p; }, [] {});
    sheet.show();
    EXPECT_EQ(sheet.pattern(), QStringLiteral("panic"));
    EXPECT_EQ(sheet.severity(), LogPattern::Severity::error);
    type(sheet.nameField(), QStringLiteral("Crash!"));
    sheet.save();
    ASSERT_TRUE(run.saved);
    EXPECT_EQ(run.saved->id, pattern.id);
    EXPECT_EQ(run.saved->name, QStringLiteral("Crash!"));
    ASSERT_NE(sheet.deleteButton(), nullptr);
    // The sheet is a local object and stays usable after save(), so the same one can go on to test
    // Delete. The callback is compared by id because the name has been changed in the meantime.
    QTest::mouseClick(sheet.deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(run.deleted);
    EXPECT_EQ(run.deleted->id, pattern.id);
}

// ---- log-pattern list ------------------------------------------------------------------------------

TEST(LogPatternList, AddsEditsAndDeletesThroughItsSheets)
{
    Theme theme;
    QList<LogPattern> written;
    int writes = 0;
    // The callback receives the whole list after a change, not the single pattern that changed.
    // The counter beside it is what proves that a cancelled sheet does not write at all; an
    // unchanged list alone could not show that.
    LogPatternListView list(theme, {}, QStringLiteral("Log Patterns"), QStringLiteral("These patterns."),
                            [&](const QList<LogPattern> &p) {
                                written = p;
                                ++writes;
                            });
    list.resize(480, 300);
    list.show();
    EXPECT_TRUE(list.emptyState()->isVisibleTo(&list));
    EXPECT_TRUE(list.rows().isEmpty());

    // Cancelling the add sheet adds nothing.
    QTest::mouseClick(list.addButton(), Qt::LeftButton);
    ASSERT_NE(list.addSheet(), nullptr);
    QTest::keyClick(list.addSheet(), Qt::Key_Escape);
    // The sheet's pointer need not be cleared in the same call that closes it, so the test runs
    // the event loop until addSheet() is null before it opens the next one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.addSheet() == nullptr; }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(writes, 0);

    for (const QString &name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
        QTest::mouseClick(list.addButton(), Qt::LeftButton);
        LogPatternEditSheet *sheet = list.addSheet();
        ASSERT_NE(sheet, nullptr);
        type(sheet->nameField(), name);
        // Lower-casing gives the patterns "one", "two" and "three". The rename further down checks
        // for "two" to show that editing the name leaves the pattern's text alone.
        type(sheet->patternField(), name.toLower());
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.addSheet() == nullptr; }, bramblet::test::kProgramDeadlineMs));
    }
    // Widgets of earlier states of the list may still await deletion. They have to go before the
    // children are counted, or old dividers would be added to the expected two, which stand
    // between three rows.
    flushDeletes();
    ASSERT_EQ(written.size(), 3);
    EXPECT_FALSE(list.emptyState()->isVisibleTo(&list));
    ASSERT_EQ(list.rows().size(), 3);
    EXPECT_EQ(list.findChildren<SettingsDivider *>().size(), 2);

    // An edit keeps the pattern's place.
    QTest::mouseClick(list.rows().at(1), Qt::LeftButton);
    ASSERT_NE(list.editSheet(), nullptr);
    type(list.editSheet()->nameField(), QStringLiteral("Second"));
    QTest::mouseClick(list.editSheet()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.editSheet() == nullptr; }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(written.at(1).name, QStringLiteral("Second"));
    EXPECT_EQ(written.at(1).pattern, QStringLiteral("two"));

    // Calls the list directly instead of going through the edit sheet's Delete button. "One" goes,
    // so "Second" moves up from index 1 to index 0.
    list.deletePattern(written.at(0));
    flushDeletes();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written.at(0).name, QStringLiteral("Second"));
    EXPECT_EQ(list.rows().size(), 2);
}

// Ids may occur twice in a list, and the two operations treat that differently. From A, B, A an
// update of the twin gives A2, B, A: the first hit is replaced and the last keeps its name. The
// deletion then leaves B alone. It removes A2 although it is handed the pattern still named A, so
// the id is compared and not the whole value.
TEST(LogPatternList, TwinIdsUpdateTheFirstAndDeleteBoth)
{
    Theme theme;
    LogPattern twin = makePattern(QStringLiteral("A"), QStringLiteral("a"));
    LogPattern other = makePattern(QStringLiteral("B"), QStringLiteral("b"));
    // A null write callback is allowed; the test reads the result from patterns() instead.
    LogPatternListView list(theme, {twin, other, twin}, QStringLiteral("T"), QStringLiteral("D"), nullptr);
    LogPattern edited = twin;
    edited.name = QStringLiteral("A2");
    list.updatePattern(edited);
    ASSERT_EQ(list.patterns().size(), 3);
    EXPECT_EQ(list.patterns().at(0).name, QStringLiteral("A2"));
    EXPECT_EQ(list.patterns().at(2).name, QStringLiteral("A"));
    list.deletePattern(twin);
    ASSERT_EQ(list.patterns().size(), 1);
    EXPECT_EQ(list.patterns().at(0).id, other.id);
}

// ---- a pattern added in the service's sheet tints its log --------------------------------------

std::optional<LogTextView::PatternMark> markOfLine(UnifiedLogView *view, const QString &text)
{
    // Lines are addressed by sequence number and not by index, and the first one held need not be
    // number 0, hence the offset from firstSeq(). The first line holding the text wins. An empty
    // result means either that the line has no mark or that there is no such line, so callers make
    // sure with showsLine() first that the line has arrived.
    LogTextView *lines = view->textView();
    for (std::size_t i = 0; i < lines->lineCount(); ++i) {
        const LogTextView::Line *line = lines->line(lines->firstSeq() + i);
        if (line && line->content.contains(text))
            return line->pattern;
    }
    return std::nullopt;
}

// Tells whether the line is there at all, marked or not, which markOfLine() cannot express.
bool showsLine(UnifiedLogView *view, const QString &text)
{
    LogTextView *lines = view->textView();
    for (std::size_t i = 0; i < lines->lineCount(); ++i) {
        const LogTextView::Line *line = lines->line(lines->firstSeq() + i);
        if (line && line->content.contains(text))
            return true;
    }
    return false;
}

// Follows a pattern from the add sheet into the service sheet's list, from there into the stored
// service, and on to the mark on a line that was already on screen. The test never calls
// startService(); it appends the two lines itself, so the log's content is known exactly.
TEST(ServiceLogPatterns, APatternAddedInTheSheetTintsTheMatchingLine)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"),
                                    QStringLiteral("trap 'exit 0' INT TERM HUP; printf 'all good\\n'; "
                                                   "printf 'boom: disk failed\\n'; while :; do sleep 0.1; done"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    auto *pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    ASSERT_NE(pane, nullptr);
    // The service's captured output, as its process would have printed it.
    LogBuffer *buffer = f.state->logBuffer(web.id);
    ASSERT_NE(buffer, nullptr);
    for (const char *text : {"all good", "boom: disk failed"}) {
        LogEntry entry;
        entry.content = QString::fromLatin1(text);
        entry.projectId = web.id;
        buffer->append(entry);
    }
    buffer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsLine(pane->logView(), QStringLiteral("boom")); },
                                bramblet::test::kProgramDeadlineMs));
    // The state before: without this check a mark found later could have been there from the
    // start.
    EXPECT_FALSE(markOfLine(pane->logView(), QStringLiteral("boom")));

    pane->editLogPatterns();
    ServiceLogPatternsSheet *sheet = pane->logPatternsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Log Patterns"));
    QTest::mouseClick(sheet->list()->addButton(), Qt::LeftButton);
    LogPatternEditSheet *add = sheet->list()->addSheet();
    ASSERT_NE(add, nullptr);
    type(add->nameField(), QStringLiteral("Disk"));
    // Upper case on purpose: the line says "boom: disk failed", so the mark appears only if plain
    // text patterns ignore case too.
    type(add->patternField(), QStringLiteral("BOOM"));
    QTest::mouseClick(add->severityOptions().at(1), Qt::LeftButton);
    QTest::mouseClick(add->saveButton(), Qt::LeftButton);
    // Nothing is stored before the sheet's own Save.
    EXPECT_TRUE(f.state->viewModel(web.id)->project().logPatterns.isEmpty());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->logPatternsSheet() == nullptr; }, bramblet::test::kProgramDeadlineMs));

    // This copy is also the reference for the cancel check at the end, which compares the complete
    // list and so would notice a changed field as well as a missing pattern.
    const QList<LogPattern> stored = f.state->viewModel(web.id)->project().logPatterns;
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().name, QStringLiteral("Disk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return markOfLine(pane->logView(), QStringLiteral("boom")).has_value(); },
                                bramblet::test::kProgramDeadlineMs));
    // Option 1, clicked in the add sheet, arrives here as warning. The other line must stay
    // unmarked, or the pattern would be tinting everything.
    EXPECT_EQ(markOfLine(pane->logView(), QStringLiteral("boom"))->severity, LogPattern::Severity::warning);
    EXPECT_FALSE(markOfLine(pane->logView(), QStringLiteral("all good")));

    // A workspace pattern tints too; cancelling the service sheet changes nothing.
    Workspace w = workspaceIn(*f.state, f.workspace.id);
    // "good" occurs in "all good" and not in the boom line, so the new mark on that line can come
    // only from the workspace's pattern.
    w.logPatterns = {makePattern(QStringLiteral("Fine"), QStringLiteral("good"))};
    f.state->touchWorkspace(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return markOfLine(pane->logView(), QStringLiteral("all good")).has_value(); },
                                bramblet::test::kProgramDeadlineMs));
    pane->editLogPatterns();
    ASSERT_NE(pane->logPatternsSheet(), nullptr);
    // Removes the pattern from the sheet's own list before Cancel, so that there really is a
    // change to drop.
    pane->logPatternsSheet()->list()->deletePattern(stored.first());
    QTest::mouseClick(pane->logPatternsSheet()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->logPatternsSheet() == nullptr; }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(f.state->viewModel(web.id)->project().logPatterns, stored);
}

// The edit sheet keeps its own draft: addPattern() changes what logPatterns() returns, and save()
// carries the draft into the application state. No pane is involved, so the result is read from
// the service's view model.
TEST(ServiceLogPatterns, TheServiceEditSheetsPatternsTabAddsPatterns)
{
    PaneHarness f;
    Service web = makeService(QStringLiteral("web"));
    f.state->addWorkspace(makeWorkspace(QStringLiteral("W"), {web}));
    ServiceEditSheet edit(*f.state, f.theme, web.id);
    edit.show();
    edit.selectTab(ServiceEditSheet::Tab::logPatterns);
    ASSERT_NE(edit.patternList(), nullptr);
    edit.patternList()->addPattern(makePattern(QStringLiteral("Err"), QStringLiteral("err")));
    ASSERT_EQ(edit.logPatterns().size(), 1);
    edit.save();
    EXPECT_EQ(f.state->viewModel(web.id)->project().logPatterns.size(), 1);
}

// ---- workspace edit sheet ---------------------------------------------------------------------------

struct NameCase {
    // Names the case in the test's name, through caseName.
    const char *name;
    QString typed;
    bool valid;
    // Compared only when the name is valid; for the invalid cases it stays empty.
    QString saved;
};

class WorkspaceNames : public ::testing::TestWithParam<NameCase> {};

// Trimming happens before the check: "  Big Garden  " is stored as "Big Garden" with its inner
// space kept, while "   " shrinks to nothing and counts as empty. Return is pressed in the invalid
// cases as well, to show that the key cannot get past a disabled Save button.
TEST_P(WorkspaceNames, AreTrimmedOfHorizontalSpaceOnly)
{
    Theme theme;
    Workspace w = makeWorkspace(QStringLiteral("Old"));
    std::optional<Workspace> saved;
    WorkspaceEditSheet sheet(
        theme, w, false, [&](const Workspace &e) { saved = e; }, [] {});
    type(sheet.nameField(), GetParam().typed);
    EXPECT_EQ(sheet.isNameValid(), GetParam().valid);
    EXPECT_EQ(sheet.saveButton()->isEnabled(), GetParam().valid);
    QTest::keyClick(sheet.nameField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(saved.has_value(), GetParam().valid);
    if (saved) {
        EXPECT_EQ(saved->name, GetParam().saved);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceNames,
                         ::testing::Values(NameCase{"plain", QStringLiteral("Garden"), true, QStringLiteral("Garden")},
                                           NameCase{"spacesAround", QStringLiteral("  Big Garden  "), true,
                                                    QStringLiteral("Big Garden")},
                                           NameCase{"tabsAround", QStringLiteral("\tX\t"), true, QStringLiteral("X")},
                                           NameCase{"onlySpaces", QStringLiteral("   "), false, QString()},
                                           NameCase{"empty", QString(), false, QString()}),
                         caseName);

TEST(WorkspaceEditSheet, EditsTheNameColourAndPatternsOfAStoredWorkspace)
{
    PaneHarness f;
    Service web = makeService(QStringLiteral("web"));
    Workspace w = makeWorkspace(QStringLiteral("Old"), {web});
    w.color = QStringLiteral("667EEA"); // the palette writes this one in lower case
    f.state->addWorkspace(w);

    WorkspaceEditSheet sheet(f.state->workspaceStore(), f.theme, w.id);
    sheet.show();
    EXPECT_EQ(sheet.title(), QStringLiteral("Edit Workspace"));
    EXPECT_EQ(sheet.saveButton()->text(), QStringLiteral("Save"));
    ASSERT_NE(sheet.patternList(), nullptr);
    ASSERT_EQ(sheet.swatches().size(), 16);
    // The colour differs from the palette's entry in case alone, and still no swatch is selected:
    // the comparison is exact. Normalising either side would select one and fail here.
    for (WorkspaceColorSwatch *swatch : sheet.swatches())
        EXPECT_FALSE(swatch->isSelected()) << swatch->hex().toStdString();
    // Cancelling keeps the workspace as it was.
    type(sheet.nameField(), QStringLiteral("Dropped"));
    // Typing changes the sheet alone. The stored workspace is still called "Old" because nothing
    // has been saved yet.
    EXPECT_EQ(workspaceIn(*f.state, w.id).name, QStringLiteral("Old"));

    type(sheet.nameField(), QStringLiteral("  Garden "));
    // Swatches are addressed by their place in the palette: index 3 is FB923C, as the stored
    // colour shows below, and index 1 is 34D399 in the next test.
    QTest::mouseClick(sheet.swatches().at(3), Qt::LeftButton);
    EXPECT_TRUE(sheet.swatches().at(3)->isSelected());
    sheet.patternList()->addPattern(makePattern(QStringLiteral("Err"), QStringLiteral("err")));
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);

    const Workspace stored = workspaceIn(*f.state, w.id);
    EXPECT_EQ(stored.name, QStringLiteral("Garden"));
    EXPECT_EQ(stored.color, QStringLiteral("FB923C"));
    EXPECT_EQ(stored.logPatterns.size(), 1);
    // Saving must not lose what the sheet does not edit: the workspace still holds its one
    // service, with the same id.
    ASSERT_EQ(stored.projects.size(), 1);
    EXPECT_EQ(stored.projects.first().id, web.id);
}

// The flag after the workspace marks it as new, which changes the title and the button's text and
// leaves out the pattern list. The id comes from the workspace passed in, so the caller can go on
// using the one it made.
TEST(WorkspaceEditSheet, ANewWorkspaceHasNoPatternListAndKeepsItsColour)
{
    Theme theme;
    Workspace fresh = makeWorkspace(QString());
    fresh.color = QStringLiteral("34D399");
    std::optional<Workspace> saved;
    WorkspaceEditSheet sheet(
        theme, fresh, true, [&](const Workspace &e) { saved = e; }, [] {});
    EXPECT_EQ(sheet.title(), QStringLiteral("Add Workspace"));
    EXPECT_EQ(sheet.saveButton()->text(), QStringLiteral("Create"));
    EXPECT_EQ(sheet.patternList(), nullptr);
    EXPECT_TRUE(sheet.swatches().at(1)->isSelected());
    type(sheet.nameField(), QStringLiteral("New"));
    sheet.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->color, QStringLiteral("34D399"));
    EXPECT_TRUE(saved->logPatterns.isEmpty());
    EXPECT_EQ(saved->id, fresh.id);
}

// ---- quick command sheet ----------------------------------------------------------------------------

void writeFile(const QString &path, const QByteArray &text)
{
    // The destructor closes the file when the function returns, so the text is on disk before the
    // caller reads it. ASSERT_TRUE needs a function returning void, and on failure it leaves this
    // helper only; the calling test runs on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

struct ScriptCase {
    const char *name;
    // A null array means that no file is written at all, which is not the same as an empty file.
    QByteArray packageJson;
    QStringList suggestions;
};

class PackageScripts : public ::testing::TestWithParam<ScriptCase> {};

// The suggestions are the keys of a sorted map, so the order in package.json is lost. Upper case
// sorts before lower case: "Zip" comes ahead of "build" and "test".
TEST_P(PackageScripts, BecomeSuggestionsInNameOrder)
{
    QTemporaryDir folder;
    if (!GetParam().packageJson.isNull())
        writeFile(folder.filePath(QStringLiteral("package.json")), GetParam().packageJson);
    EXPECT_EQ(EditQuickCommandSheet::scriptSuggestions(folder.path()).keys(), GetParam().suggestions);
}

// A single value that is not a string voids the whole set: "test" is dropped along with "bad".
// Broken JSON, a missing "scripts" object and a missing file likewise give no suggestions instead
// of an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageScripts,
    ::testing::Values(ScriptCase{"sorted",
                                 R"({"scripts": {"test": "jest", "build": "tsc", "Zip": "zip"}})",
                                 {"Zip", "build", "test"}},
                      ScriptCase{"nonStringValue", R"({"scripts": {"test": "jest", "bad": 1}})", {}},
                      ScriptCase{"noScripts", R"({"name": "x"})", {}}, ScriptCase{"notJson", "{scripts", {}},
                      ScriptCase{"noFile", QByteArray(), {}}),
    caseName);

struct QuoteCase {
    const char *name;
    QString script;
    QString command;
};

class ScriptCommands : public ::testing::TestWithParam<QuoteCase> {};

// A name of plain characters, the colon among them, goes into the command as it is. Other names
// are put in single quotes, so the shell passes them to npm as one argument. A quote inside closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
TEST_P(ScriptCommands, QuoteNamesThatAreNotPlainlySafe)
{
    EXPECT_EQ(EditQuickCommandSheet::scriptCommand(GetParam().script), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptCommands,
    ::testing::Values(QuoteCase{"plain", QStringLiteral("dev"), QStringLiteral("npm run dev")},
                      QuoteCase{"colon", QStringLiteral("build:prod"), QStringLiteral("npm run build:prod")},
                      QuoteCase{"blank", QStringLiteral("my task"), QStringLiteral("npm run 'my task'")},
                      QuoteCase{"injection", QStringLiteral("x; rm -rf ~"), QStringLiteral("npm run 'x; rm -rf ~'")},
                      QuoteCase{"quote", QStringLiteral("it's"), QStringLiteral("npm run 'it'\\''s'")}),
    caseName);

// Takes one command through its whole life with three sheets: added from a suggestion, edited,
// then deleted. Each sheet works on the state the one before it stored, so the order of the blocks
// matters.
TEST(EditQuickCommandSheet, SuggestionsFromARealPackageJsonFillAndSaveACommand)
{
    PaneHarness f;
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("package.json")),
              R"({"scripts": {"test": "jest", "build": "tsc", "lint fix": "eslint --fix ."}})");
    Service web = makeService(QStringLiteral("web"));
    web.workingDirectory = folder.path();
    f.state->addWorkspace(makeWorkspace(QStringLiteral("W"), {web}));

    int dismissed = 0;
    EditQuickCommandSheet sheet(f.state->workspaceStore(), f.theme, QuickCommandOwner{web}, std::nullopt,
                                [&] { ++dismissed; });
    sheet.show();
    EXPECT_EQ(sheet.title(), QStringLiteral("Add Quick Command"));
    EXPECT_EQ(sheet.deleteButton(), nullptr);
    EXPECT_EQ(sheet.workingDirectory(), folder.path());
    ASSERT_NE(sheet.suggestionRow(), nullptr);
    QStringList shown;
    for (QPushButton *b : sheet.suggestionButtons())
        shown << b->text();
    // Sorted by name, not in the order of the file. The clicks below count on it: index 2 is
    // "test" and index 1 is "lint fix".
    EXPECT_EQ(shown, (QStringList{"build", "lint fix", "test"}));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());

    QTest::mouseClick(sheet.suggestionButtons().at(2), Qt::LeftButton);
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("test"));
    EXPECT_EQ(sheet.commandField()->text(), QStringLiteral("npm run test"));
    EXPECT_EQ(sheet.iconPicker()->selectedIcon(), QStringLiteral("play.circle"));
    EXPECT_EQ(sheet.folderField()->path(), folder.path());
    // A second suggestion replaces what the first one filled in. "lint fix" contains a blank, so
    // its command has to arrive quoted.
    QTest::mouseClick(sheet.suggestionButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(sheet.commandField()->text(), QStringLiteral("npm run 'lint fix'"));
    QTest::keyClick(sheet.commandField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);

    const QList<QuickCommand> commands = f.state->viewModel(web.id)->project().quickCommands;
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first().name, QStringLiteral("lint fix"));
    EXPECT_EQ(commands.first().command, QStringLiteral("npm run 'lint fix'"));
    EXPECT_EQ(commands.first().icon, QStringLiteral("play.circle"));

    // Editing: no suggestions, the id kept, Delete removes it without asking.
    Service stored = f.state->viewModel(web.id)->project();
    EditQuickCommandSheet edit(f.state->workspaceStore(), f.theme, QuickCommandOwner{stored}, commands.first(),
                               [&] { ++dismissed; });
    EXPECT_EQ(edit.title(), QStringLiteral("Edit Quick Command"));
    EXPECT_EQ(edit.suggestionRow(), nullptr);
    type(edit.nameField(), QStringLiteral(" "));
    // Clears the folder that the suggestion filled in. An empty folder must be stored as empty and
    // not be replaced by the service's own.
    type(edit.folderField()->findChild<SettingsTextField *>(), QString());
    edit.save();
    // value(0) returns a default command if the list is empty, so a lost command fails the id
    // check below instead of reading past the end.
    const QuickCommand edited = f.state->viewModel(web.id)->project().quickCommands.value(0);
    EXPECT_EQ(edited.id, commands.first().id);
    EXPECT_EQ(edited.name, QStringLiteral(" "));
    EXPECT_EQ(edited.workingDirectory, QString());
    // Read again after the edit, so that the owner handed to the third sheet holds the command in
    // its present form.
    stored = f.state->viewModel(web.id)->project();
    EditQuickCommandSheet remove(f.state->workspaceStore(), f.theme, QuickCommandOwner{stored}, edited,
                                 [&] { ++dismissed; });
    ASSERT_NE(remove.deleteButton(), nullptr);
    QTest::mouseClick(remove.deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(f.state->viewModel(web.id)->project().quickCommands.isEmpty());
    // One dismissal for each sheet: the add, the edit and the delete.
    EXPECT_EQ(dismissed, 3);
}

// Starts from the bar in a shown pane instead of from a sheet the test made. The bar does not hand
// its sheet back here, so the test looks for it among the open windows.
TEST(EditQuickCommandSheet, TheQuickCommandsBarsEditOpensIt)
{
    PaneHarness f;
    Service web = makeService(QStringLiteral("web"));
    web.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("Test"), QStringLiteral("npm test"),
                                      QString(), QStringLiteral("terminal")}};
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    auto *bar = f.view->findChild<QuickCommandsBar *>();
    ASSERT_NE(bar, nullptr);
    bar->editCommand(ProjectAction{web.quickCommands.first(), QuickCommandOwner{web}});
    EditQuickCommandSheet *sheet = nullptr;
    // The lambda stores what it finds in sheet while it waits, so the pointer is set as soon as
    // the wait succeeds. After the Save click below the sheet may be destroyed, and the pointer
    // must not be used again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = shownSheet<EditQuickCommandSheet>()) != nullptr; },
                                bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(sheet->title(), QStringLiteral("Edit Quick Command"));
    type(sheet->commandField(), QStringLiteral("npm run test:unit"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(f.state->viewModel(web.id)->project().quickCommands.value(0).command,
              QStringLiteral("npm run test:unit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSheet<EditQuickCommandSheet>() == nullptr; },
                                bramblet::test::kProgramDeadlineMs));
}

// ---- snapshots ------------------------------------------------------------------------------------

class LogSheetSnapshots : public ::testing::TestWithParam<NamedTheme> {
protected:
    // The theme's name ends the snapshot's name, so the runs for different themes do not overwrite
    // each other's images.
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }
};

TEST_P(LogSheetSnapshots, EachSheetInItsTheme)
{
    PaneHarness f(GetParam().theme);
    // One pattern of each severity, among them a regex and a disabled one, so that a single list
    // shows these variants together.
    const QList<LogPattern> patterns = {
        makePattern(QStringLiteral("Errors"), QStringLiteral("error"), LogPattern::PatternType::text),
        makePattern(QStringLiteral("Timeouts"), QStringLiteral("(request|socket) timed out after \\d+ ?ms.*$"),
                    LogPattern::PatternType::regex, LogPattern::Severity::warning),
        LogPattern{QUuid::createUuid(), QStringLiteral("Ready"), QStringLiteral("ready in"),
                   LogPattern::PatternType::text, LogPattern::Severity::info, false}};
    Service web = makeService(QStringLiteral("web"));
    web.logPatterns = patterns;
    Workspace w = makeWorkspace(QStringLiteral("Garden"), {web});
    w.color = QStringLiteral("F472B6");
    w.logPatterns = patterns.mid(0, 1);
    f.state->addWorkspace(w);

    // Each sheet is drawn at its width on the theme's pane colour (a good part of it shows between
    // the fields), with its content over it.
    const QColor pane = f.theme.pane();
    // Draws one sheet and checks roughly that it is neither blank nor unpainted. The width is
    // fixed and the height follows from the size hint; the sheet is shown and settled before it is
    // rendered. The conversion to RGB32 makes the pixels opaque, so they can be compared with the
    // pane colour directly.
    const auto shoot = [pane](ModalSheet *sheet, int width, const QString &name) {
        sheet->resize(width, sheet->sizeHint().height());
        sheet->show();
        StateHarness::settle();
        const QImage image = render(sheet).convertToFormat(QImage::Format_RGB32);
        saveSnapshot(image, name);
        // The image is in device pixels: a sheet 400 wide at a ratio of 1.5 must give 600.
        EXPECT_EQ(image.width(), qRound(width * image.devicePixelRatio())) << name.toStdString();
        qsizetype inPane = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The comparison counts as 1 or 0, so this adds up the pixels that have exactly
                // the pane's colour.
                inPane += image.pixel(x, y) == pane.rgb();
            }
        }
        const qsizetype all = qsizetype(image.width()) * image.height();
        // For an image of 400 by 300, which is 120000 pixels, more than 30000 must show the pane
        // colour and at least one must differ from it.
        EXPECT_GT(inPane, all / 4) << name.toStdString() << ": the sheet's background";
        EXPECT_LT(inPane, all) << name.toStdString() << ": nothing drawn on the sheet";
    };

    LogPatternEditSheet add(f.theme, std::nullopt, std::nullopt, nullptr, nullptr, [] {});
    shoot(&add, LogPatternEditSheet::width, snap(QStringLiteral("LogPatternEditSheet-Add")));
    // The empty delete callback is there to get the Delete button into the picture.
    LogPatternEditSheet edit(
        f.theme, patterns[1], std::nullopt, nullptr, [](const LogPattern &) {}, [] {});
    // Matches the regex "Timeouts": "Request" without regard to case, then 500 for the digits and
    // no blank before "ms". The sheet is therefore drawn with a found match.
    type(edit.testField(), QStringLiteral("GET /api: Request timed out after 500ms"));
    shoot(&edit, LogPatternEditSheet::width, snap(QStringLiteral("LogPatternEditSheet-Edit")));
    // The same sheet is used again. The unclosed group turns it into the invalid state, which
    // gives the picture with the error message.
    type(edit.patternField(), QStringLiteral("error ("));
    shoot(&edit, LogPatternEditSheet::width, snap(QStringLiteral("LogPatternEditSheet-Invalid")));

    ServiceLogPatternsSheet service(f.theme, web, web.logPatterns, nullptr, [] {});
    shoot(&service, ServiceLogPatternsSheet::width, snap(QStringLiteral("ServiceLogPatternsSheet")));
    ServiceLogPatternsSheet empty(f.theme, web, {}, nullptr, [] {});
    shoot(&empty, ServiceLogPatternsSheet::width, snap(QStringLiteral("ServiceLogPatternsSheet-Empty")));

    // Opened by id from the store, so it depends on the addWorkspace() call above. The sheet after
    // it gets its workspace directly and needs no store.
    WorkspaceEditSheet workspace(f.state->workspaceStore(), f.theme, w.id);
    shoot(&workspace, WorkspaceEditSheet::width, snap(QStringLiteral("WorkspaceEditSheet-Edit")));
    WorkspaceEditSheet fresh(f.theme, makeWorkspace(QString()), true, nullptr, [] {});
    fresh.selectColor(QStringLiteral("34D399"));
    shoot(&fresh, WorkspaceEditSheet::width, snap(QStringLiteral("WorkspaceEditSheet-New")));

    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("package.json")),
              R"({"scripts": {"dev": "vite", "build": "vite build", "test": "vitest", "lint": "eslint .",
                  "preview": "vite preview"}})");
    // Changes the local copy alone; the service in the state keeps its old folder. The sheet is
    // given this copy as the command's owner.
    web.workingDirectory = folder.path();
    EditQuickCommandSheet command(f.state->workspaceStore(), f.theme, QuickCommandOwner{web}, std::nullopt, [] {});
    // Picks the script by its name instead of clicking a button, so the picture does not depend on
    // the order of the suggestions.
    command.applySuggestion(QStringLiteral("dev"));
    shoot(&command, EditQuickCommandSheet::width, snap(QStringLiteral("EditQuickCommandSheet")));
}

INSTANTIATE_TEST_SUITE_P(Themes, LogSheetSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
