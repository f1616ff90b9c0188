// Project links on a real application state: the link form in its two modes, the links bar in a
// service pane (adding through its popover, opening, the menu, reordering by dropping, the flash)
// and the project dialog presenter with its host over a window. With BRAMBLET_SNAPSHOT_DIR set the
// bar and the form are drawn in a dark and a light theme.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "layout/ServicePaneView.h"
#include "layout/sheets/EditProjectLinksSheet.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "layout/sheets/ProjectLinksBar.h"
#include "state/InterfaceFlagStore.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsTextField.h"

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Exercises link editing, display and opening through widgets and input events, then reads the
// outcome back from the application state. LinksFixture puts one service with the given links into
// a workspace, and a test builds a sheet, a bar or a presenter with its host on top of that state.
// Text and clicks go in through QTest, and stored() and labels() show what was saved. A save or a
// drop must reach the state at once, while the labels of a bar's chips are compared only after
// StateHarness::settle() when the links have changed under it.
void typeText(SettingsTextField *field, const QString &text)
{
    // Selecting and deleting first replaces a prefilled value: a field holding "B" ends as
    // "Backend", not "BBackend". Working on the line edit sends the same edits a user makes, one
    // key event per character, so the Save button follows along.
    field->lineEdit()->selectAll();
    field->lineEdit()->del();
    QTest::keyClicks(field->lineEdit(), text);
}

// Each call makes a new id, so two links with the same label and address still differ. A test that
// must find its link again keeps the returned value.
ProjectLink link(const QString &label, const QString &url)
{
    return ProjectLink{QUuid::createUuid(), label, url};
}

// One workspace holding `web`, whose links are the fixture's.
struct LinksFixture {
    // Sheets and bars are declared after the fixture in the tests, so they are destroyed while
    // this state still exists.
    PaneHarness f;
    Service web;
    explicit LinksFixture(QList<ProjectLink> links = {}, BuiltInTheme theme = BuiltInTheme::graphite)
        : f(theme)
    {
        // The service is complete before it goes into the workspace, because the workspace gets a
        // copy. Later changes to the state do not show in `web`, which keeps the links it was
        // built with; only its id stays good for lookups.
        web = makeService(QStringLiteral("web"));
        web.links = std::move(links);
        Workspace w = makeWorkspace(QStringLiteral("W"), {web});
        f.state->addWorkspace(w);
        StateHarness::settle();
    }
    // Looks the service up again on each call, so the result is a current copy. The lookup is
    // dereferenced unchecked: the service must still be in the state.
    Service stored() const { return *f.state->serviceWithId(web.id); }
    // Keeps the stored order, which is what the edit and reorder tests compare.
    QStringList labels() const
    {
        QStringList out;
        for (const ProjectLink &l : stored().links)
            out.append(l.label);
        return out;
    }
};

// Reads the labels from the chip widgets, where LinksFixture::labels() reads them from the state.
// Checking both tells a wrong save from a bar that did not follow it.
QStringList chipLabels(const ProjectLinksBar &bar)
{
    QStringList out;
    for (LinkChip *chip : bar.chips())
        out.append(chip->link().label);
    return out;
}

// Returns the first action whose text matches exactly, or null when there is none. The callers
// trigger the result directly, so the menu test compares the full list of entries before it uses
// this.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// ---- the link form --------------------------------------------------------------------------------

TEST(EditProjectLinksSheet, AddModeSavesExactlyWhatWasTypedAtTheEnd)
{
    // One link is there already, so the new one has to turn up at index 1 and not merely somewhere
    // in the list.
    LinksFixture s({link(QStringLiteral("Docs"), QStringLiteral("https://docs.example"))});
    int dismissed = 0;
    // A null link selects add mode, a given link edit mode. The sheet reports that it is done
    // through the callback and does not destroy itself, so a count of its calls shows how often it
    // asked to close.
    EditProjectLinksSheet sheet(
        s.f.state->workspaceStore(), s.f.theme, s.web, std::nullopt, [&] { ++dismissed; }, false);
    EXPECT_EQ(sheet.title(), QStringLiteral("Add Link"));
    EXPECT_EQ(sheet.deleteButton(), nullptr);
    EXPECT_TRUE(sheet.labelField()->text().isEmpty());
    // The placeholder is only a hint and does not count as input: the label reads as empty and
    // Save stays disabled.
    EXPECT_EQ(sheet.labelField()->lineEdit()->placeholderText(), QStringLiteral("Localhost"));
    EXPECT_EQ(sheet.urlField()->lineEdit()->placeholderText(), QStringLiteral("http://localhost:3000"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());

    // Return with the label empty does nothing.
    typeText(sheet.urlField(), QStringLiteral("localhost:8080"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    QTest::keyClick(sheet.urlField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(s.stored().links.size(), 1);

    // A single space is a label; the address gets no scheme.
    typeText(sheet.labelField(), QStringLiteral(" "));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    // Return in the address field saves just as the button does, now that both fields hold text.
    QTest::keyClick(sheet.urlField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
    const QList<ProjectLink> links = s.stored().links;
    // Asserted rather than expected, because the next lines index links[1].
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[1].label, QStringLiteral(" "));
    EXPECT_EQ(links[1].url, QStringLiteral("localhost:8080"));
    EXPECT_FALSE(links[1].id.isNull());
    // Saving a link also completes the addLink task of the guide, which is kept in the settings
    // and not on the service.
    EXPECT_TRUE(s.f.state->settings().guide.completedTasks.contains(GuideTask::addLink));
}

TEST(EditProjectLinksSheet, EditModeKeepsTheIdAndPlaceAndDeleteRemovesAtOnce)
{
    const ProjectLink a = link(QStringLiteral("A"), QStringLiteral("http://a"));
    const ProjectLink b = link(QStringLiteral("B"), QStringLiteral("http://b"));
    const ProjectLink c = link(QStringLiteral("C"), QStringLiteral("http://c"));
    // The middle one of three links is edited, so a link that moved to either end would show.
    LinksFixture s({a, b, c});
    // The counter is shared by the two sheets below, each in its own block so that the first is
    // gone before the second opens. It therefore reads 1 after the save and 2 after the delete.
    int dismissed = 0;
    {
        EditProjectLinksSheet sheet(
            s.f.state->workspaceStore(), s.f.theme, s.web, b, [&] { ++dismissed; }, false);
        EXPECT_EQ(sheet.title(), QStringLiteral("Edit Link"));
        ASSERT_NE(sheet.deleteButton(), nullptr);
        EXPECT_EQ(sheet.labelField()->text(), QStringLiteral("B"));
        EXPECT_EQ(sheet.urlField()->text(), QStringLiteral("http://b"));
        typeText(sheet.labelField(), QStringLiteral("Backend"));
        typeText(sheet.urlField(), QStringLiteral("http://localhost:4000"));
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    }
    EXPECT_EQ(dismissed, 1);
    // Comparing the whole list covers the kept id, the kept place and the untouched neighbours in
    // one step.
    EXPECT_EQ(s.stored().links,
              (QList<ProjectLink>{
                  a, ProjectLink{b.id, QStringLiteral("Backend"), QStringLiteral("http://localhost:4000")}, c}));
    {
        // `s.web` still carries the links from the start, with "B" in the middle. That "Backend"
        // survives the delete below shows that the sheet removes its link from the stored list and
        // does not write back the one it was given.
        EditProjectLinksSheet sheet(
            s.f.state->workspaceStore(), s.f.theme, s.web, a, [&] { ++dismissed; }, false);
        // One click is enough: no question comes in between, and the sheet asks to close as well.
        QTest::mouseClick(sheet.deleteButton(), Qt::LeftButton);
    }
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(s.labels(), (QStringList{QStringLiteral("Backend"), QStringLiteral("C")}));
}

TEST(EditProjectLinksSheet, EscapeAndCancelCloseWithoutChanges)
{
    const ProjectLink a = link(QStringLiteral("A"), QStringLiteral("http://a"));
    LinksFixture s({a});
    int dismissed = 0;
    EditProjectLinksSheet sheet(
        s.f.state->workspaceStore(), s.f.theme, s.web, a, [&] { ++dismissed; }, false);
    // Gives the sheet an unsaved change, so that closing has something to discard.
    typeText(sheet.labelField(), QStringLiteral("Changed"));
    // Escape goes to the sheet itself, not to a field. The same sheet is then cancelled too, and
    // each way of closing calls back once, which makes two.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(s.stored().links, QList<ProjectLink>{a});
}

TEST(EditProjectLinksSheet, ChangesMadeElsewhereWhileOpenSurvive)
{
    const ProjectLink a = link(QStringLiteral("A"), QStringLiteral("http://a"));
    LinksFixture s({a});
    // The sheet is built from a copy of the service that is still named "web".
    EditProjectLinksSheet sheet(
        s.f.state->workspaceStore(), s.f.theme, s.web, std::nullopt, [] {}, false);
    Service renamed = s.stored();
    renamed.name = QStringLiteral("frontend");
    // This update goes past the open sheet, so the copy it was given is now out of date.
    s.f.state->updateService(renamed);
    typeText(sheet.labelField(), QStringLiteral("B"));
    typeText(sheet.urlField(), QStringLiteral("http://b"));
    sheet.save();
    // Writing the captured service back would turn the name into "web" again. Both the new name
    // and the added link must be there, so the save has to start from the stored service.
    EXPECT_EQ(s.stored().name, QStringLiteral("frontend"));
    EXPECT_EQ(s.labels(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

// ---- the bar --------------------------------------------------------------------------------------

TEST(ProjectLinksBar, AddsThroughThePopoverAndShowsTheChip)
{
    LinksFixture s;
    // The fourth argument asks for the add button. The presenter may be null here because nothing
    // asks it to edit a link.
    ProjectLinksBar bar(*s.f.state, s.f.theme, s.web.id, true, nullptr);
    bar.show();
    EXPECT_TRUE(bar.chips().isEmpty());
    ASSERT_NE(bar.addButton(), nullptr);
    EXPECT_TRUE(bar.isAddButtonGuideTarget());
    QTest::mouseClick(bar.addButton(), Qt::LeftButton);
    // Asserted because the form is used right after and exists for the popover.
    ASSERT_TRUE(bar.isAddingLink());
    EditProjectLinksSheet *form = bar.addForm();
    EXPECT_EQ(form->title(), QStringLiteral("Add Link"));
    typeText(form->labelField(), QStringLiteral("App"));
    typeText(form->urlField(), QStringLiteral("http://localhost:5173"));
    QTest::keyClick(form->urlField()->lineEdit(), Qt::Key_Return);
    // The popover closes within the key press, without settling. The form pointer is not used
    // beyond this point.
    EXPECT_FALSE(bar.isAddingLink());
    EXPECT_EQ(s.labels(), QStringList{QStringLiteral("App")});
    StateHarness::settle();
    EXPECT_EQ(chipLabels(bar), QStringList{QStringLiteral("App")});
    ASSERT_EQ(bar.chips().size(), 1);
    // The tooltip shows the address, which the chip's label "App" does not reveal.
    EXPECT_EQ(bar.chips().first()->toolTip(),
              QStringLiteral("http://localhost:5173 (Ctrl+Click opens in default browser)"));
}

TEST(ProjectLinksBar, WithoutLinksOrAddButtonItHides)
{
    LinksFixture s;
    ProjectLinksBar bar(*s.f.state, s.f.theme, s.web.id, false, nullptr);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.addButton(), nullptr);
}

// One click on a chip and where its address should open. With `inPane` and `outside` both false
// the click must open nothing.
struct OpenCase {
    const char *name;
    const char *url;
    Qt::KeyboardModifiers modifiers;
    // The answer the harness's desktop gives if it is asked before opening an address.
    bool confirm;
    // The stored preference is set against the expected result in these rows, to show that the
    // click decides: a plain click goes to a pane although `browser` is stored, and a Ctrl+click
    // goes outside although `panel` is stored.
    LinkOpenPreference stored;
    bool inPane;
    bool outside;
};

// Ctrl+click on http opens even with `confirm` false, so no question may decide it. The file
// address with `confirm` false stays shut, and the custom scheme with `confirm` true opens. The
// last address has `confirm` true and still opens nothing, so agreeing is not enough for an
// address that cannot be used.
const OpenCase openCases[] = {
    {"plainClickTakesAPaneEvenWhenBrowserIsStored", "http://localhost:3000", Qt::NoModifier, false,
     LinkOpenPreference::browser, true, false},
    {"plainClickTakesAPaneWhenAskIsStored", "myapp://x", Qt::NoModifier, false, LinkOpenPreference::ask, true, false},
    {"ctrlClickOnHttpOpensUnasked", "http://localhost:3000", Qt::ControlModifier, false, LinkOpenPreference::panel,
     false, true},
    {"ctrlClickOnAFileRefusedStaysShut", "file:///etc/passwd", Qt::ControlModifier, false, LinkOpenPreference::panel,
     false, false},
    {"ctrlClickOnACustomSchemeConfirmedOpens", "myapp://open", Qt::ControlModifier, true, LinkOpenPreference::panel,
     false, true},
    {"ctrlClickOnAnAddressWithoutSchemeDoesNothing", "localhost:3000x y", Qt::ControlModifier, true,
     LinkOpenPreference::panel, false, false},
};

class ProjectLinksBarOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ProjectLinksBarOpen, ClickOpensWhereTheModifierSays)
{
    const OpenCase &c = GetParam();
    LinksFixture s({link(QStringLiteral("L"), QString::fromUtf8(c.url))});
    // Preference and answer are both in place before the click, which reads them.
    s.f.state->interfaceFlagStore().setLinkOpenPreference(c.stored);
    s.f.h.desktop->confirm = c.confirm;
    ProjectLinksBar bar(*s.f.state, s.f.theme, s.web.id, false, nullptr);
    bar.show();
    ASSERT_EQ(bar.chips().size(), 1);
    QTest::mouseClick(bar.chips().first(), Qt::LeftButton, c.modifiers);
    // The tab must carry the address exactly as stored in the link. For the outside case only the
    // number of openings is compared.
    EXPECT_EQ(openedTabUrls(s.f.h), c.inPane ? QStringList{QString::fromUtf8(c.url)} : QStringList{});
    EXPECT_EQ(s.f.h.desktop->opened.size(), c.outside ? 1 : 0);
}

// googletest builds test names from the row names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProjectLinksBarOpen, ::testing::ValuesIn(openCases), caseName);

// `dragged` and `target` count from 0, while `order` lists the labels, which count from 1: index 2
// is the link labelled "3".
struct MoveCase {
    const char *name;
    int dragged; // index among the five links; -1: a link of another service
    int target;
    bool accepted;
    const char *order;
};

// The dragged link ends at the index its target had. Dragging index 0 onto index 2 takes out "1",
// leaving 2 3 4 5, and puts it back at index 2: 2 3 1 4 5. Dragging index 4 onto index 1 gives 1 5
// 2 3 4. So a link lands before its target when moved towards the front and after it when moved
// towards the back.
const MoveCase moveCases[] = {
    {"thirdOntoFirstLandsBefore", 2, 0, true, "3 1 2 4 5"},
    {"firstOntoThirdLandsAfter", 0, 2, true, "2 3 1 4 5"},
    {"lastOntoSecond", 4, 1, true, "1 5 2 3 4"},
    {"ontoItselfIsAcceptedAndChangesNothing", 3, 3, true, "1 2 3 4 5"},
    {"anotherServicesLinkIsRefused", -1, 1, false, "1 2 3 4 5"},
};

class ProjectLinksBarMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ProjectLinksBarMove, DroppingAChipOnAnotherReorders)
{
    const MoveCase &c = GetParam();
    QList<ProjectLink> links;
    for (int i = 1; i <= 5; ++i)
        links.append(link(QString::number(i), QStringLiteral("http://h/%1").arg(i)));
    LinksFixture s(links);
    ProjectLinksBar bar(*s.f.state, s.f.theme, s.web.id, false, nullptr);
    bar.show();
    // The link for -1 has an id that the service does not hold, as if it came from another
    // service's bar.
    const ProjectLink dragged =
        c.dragged < 0 ? link(QStringLiteral("x"), QStringLiteral("http://x")) : links[c.dragged];
    // The drop as the chip receives it, with the payload the drag carries.
    std::unique_ptr<QMimeData> mime(ProjectLinksBar::mimeData(dragged));
    // Chips stand in the order of the links, so the same index picks the link and its chip.
    LinkChip *target = bar.chips()[c.target];
    // The drag enters first: that makes the chip the drop's target.
    QDragEnterEvent enter(QPoint(3, 3), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so no real drag with its own event loop is
    // needed.
    QApplication::sendEvent(target, &enter);
    // Holds for the foreign link as well: entering marks the chip in every row, and the refusal
    // comes only with the drop.
    EXPECT_EQ(bar.dropTargetId(), links[c.target].id);
    QDropEvent drop(QPointF(3, 3), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Dropping a link on itself counts as accepted although nothing moves; only the foreign link
    // is refused.
    EXPECT_EQ(drop.isAccepted(), c.accepted);
    EXPECT_EQ(s.labels().join(u' '), QString::fromUtf8(c.order));
    // Both marks must be clear after a refused drop too, or the bar would go on naming a chip as
    // the target.
    EXPECT_FALSE(bar.draggedLinkId());
    EXPECT_FALSE(bar.dropTargetId());
    StateHarness::settle();
    EXPECT_EQ(chipLabels(bar).join(u' '), QString::fromUtf8(c.order));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectLinksBarMove, ::testing::ValuesIn(moveCases), caseName);

TEST(ProjectLinksBar, TheMenuOpensDeletesAndAsksThePresenterToEdit)
{
    const ProjectLink a = link(QStringLiteral("A"), QStringLiteral("http://a"));
    const ProjectLink b = link(QStringLiteral("B"), QStringLiteral("https://b"));
    LinksFixture s({a, b});
    // Declared before the bar, which is given a pointer to it, so that it is destroyed after the
    // bar.
    ProjectDialogPresenter presenter;
    ProjectLinksBar bar(*s.f.state, s.f.theme, s.web.id, false, &presenter);
    bar.show();
    // The menu is built without being shown, so its actions can be triggered directly. It has both
    // an owner here and the bar as parent; being declared last it is deleted first, and a deleted
    // QObject leaves its parent's list, so it is not deleted twice.
    std::unique_ptr<QMenu> menu(bar.buildMenu(b, &bar));
    QStringList texts;
    // Separators become "-" so that the grouping is compared along with the texts.
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Open in Panel"), QStringLiteral("Open in Browser"), QStringLiteral("-"),
                           QStringLiteral("Edit"), QStringLiteral("-"), QStringLiteral("Delete")}));
    menuAction(menu.get(), QStringLiteral("Open in Browser"))->trigger();
    EXPECT_EQ(s.f.h.desktop->opened, QList<QUrl>{QUrl(QStringLiteral("https://b"))});
    menuAction(menu.get(), QStringLiteral("Open in Panel"))->trigger();
    EXPECT_EQ(openedTabUrls(s.f.h), QStringList{QStringLiteral("https://b")});

    // Edit opens no form of its own. It leaves a request on the presenter, and with no host
    // attached here the request stays there to be read.
    menuAction(menu.get(), QStringLiteral("Edit"))->trigger();
    ASSERT_TRUE(presenter.editLinkRequest());
    // The request takes the link's own id, which is how a second request for the same link can be
    // recognised as the same dialog.
    EXPECT_EQ(presenter.editLinkRequest()->id, b.id);
    EXPECT_EQ(presenter.editLinkRequest()->link, b);
    EXPECT_EQ(presenter.editLinkRequest()->project.id, s.web.id);

    // Delete comes last because the entries before it need the link. It removes the link without
    // asking.
    menuAction(menu.get(), QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(s.labels(), QStringList{QStringLiteral("A")});
}

TEST(ProjectLinksBar, AFlashMarksOnlyItsChipAndEnds)
{
    const ProjectLink a = link(QStringLiteral("A"), QStringLiteral("http://a"));
    LinksFixture s({a});
    ProjectLinksBar bar(*s.f.state, s.f.theme, s.web.id, false, nullptr);
    bar.resize(bar.sizeHint());
    bar.show();
    // Size and layout are final before the reference picture is taken, so that a later difference
    // can come only from the flash.
    StateHarness::settle();
    const QImage before = render(&bar);
    // A null id must not start a flash.
    bar.flashLink(QUuid());
    EXPECT_FALSE(bar.flashingLinkId());
    bar.flashLink(a.id);
    EXPECT_EQ(bar.flashingLinkId(), a.id);
    EXPECT_NE(render(&bar), before);
    // The flash ends by itself. qWaitFor keeps the event loop running while it polls, and gives up
    // at the deadline.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar.flashingLinkId(); }, bramblet::test::kProgramDeadlineMs));
    // The picture must match the first one exactly, so the flash may leave nothing behind.
    EXPECT_EQ(render(&bar), before);
}

TEST(ProjectLinksBar, TheServicePaneShowsItsLinksInTheHeader)
{
    // Uses the harness directly, because this test needs a shown view with a panel, which
    // LinksFixture does not set up.
    PaneHarness f;
    Service web = makeService(QStringLiteral("web"));
    web.links = {link(QStringLiteral("App"), QStringLiteral("http://localhost:5173"))};
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    // The cast gives null when the panel holds something other than a service pane, which the
    // assert below catches.
    auto *pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->linksBar(), nullptr);
    EXPECT_EQ(chipLabels(*pane->linksBar()), QStringList{QStringLiteral("App")});
    QTest::mouseClick(pane->linksBar()->chips().first(), Qt::LeftButton);
    EXPECT_EQ(openedTabUrls(f.h), QStringList{QStringLiteral("http://localhost:5173")});
}

// ---- the dialog presenter and its host --------------------------------------------------------------

struct HostFixture {
    // Members are destroyed in reverse order, so the host goes first, while the window, the
    // presenter and the state it was given still exist.
    LinksFixture s;
    ProjectDialogPresenter presenter;
    QWidget window;
    std::unique_ptr<ProjectDialogHost> host;
    explicit HostFixture(QList<ProjectLink> links = {})
        : s(std::move(links))
    {
        // The window has its size and is visible before the host is created over it.
        window.resize(800, 600);
        window.show();
        host =
            std::make_unique<ProjectDialogHost>(presenter, AddProjectSheet::Stores::of(*s.f.state), s.f.theme, &window);
    }
};

TEST(ProjectDialogPresenter, AnEditRequestShowsOneFilledSheetUntilItCloses)
{
    const ProjectLink a = link(QStringLiteral("A"), QStringLiteral("http://a"));
    HostFixture h({a});
    using Kind = ProjectDialogPresenter::Kind;
    // The host answers the request within this call: the sheet can be fetched on the next line
    // without settling.
    h.presenter.editLink(h.s.stored(), a);
    auto *sheet = qobject_cast<EditProjectLinksSheet *>(h.host->sheet(Kind::editLink));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isEditing());
    EXPECT_EQ(sheet->labelField()->text(), QStringLiteral("A"));
    EXPECT_TRUE(h.presenter.hasPaneModal());
    // The same link again is the same dialog.
    h.presenter.editLink(h.s.stored(), a);
    EXPECT_EQ(h.host->sheet(Kind::editLink), sheet);

    h.presenter.addQuickCommand(QuickCommandOwner{h.s.stored()});
    // A new quick command has no id to reuse, so each request gets a fresh one. The id is copied
    // here because the second request replaces the first.
    const QUuid first = *h.presenter.pendingId(Kind::addQuickCommand);
    h.presenter.addQuickCommand(QuickCommandOwner{h.s.stored()});
    EXPECT_NE(*h.presenter.pendingId(Kind::addQuickCommand), first);
    // Requests of different kinds stand side by side: the link sheet is still open at this point.
    ASSERT_NE(h.host->sheet(Kind::addQuickCommand), nullptr);

    // Cancelling the link sheet clears its own request only.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(h.presenter.editLinkRequest());
    // The request is cleared at once, but the sheet goes away later through the event loop, so its
    // absence is waited for. `sheet` must not be used after that.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return h.host->sheet(Kind::editLink) == nullptr; }, bramblet::test::kProgramDeadlineMs));
    EXPECT_TRUE(h.presenter.addQuickCommandRequest());
    EXPECT_EQ(h.s.stored().links, QList<ProjectLink>{a});
}

TEST(ProjectDialogPresenter, AnAddedQuickCommandReachesItsOwnerOnSave)
{
    HostFixture h;
    using Kind = ProjectDialogPresenter::Kind;
    h.presenter.addQuickCommand(QuickCommandOwner{h.s.stored()});
    auto *sheet = qobject_cast<EditQuickCommandSheet *>(h.host->sheet(Kind::addQuickCommand));
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isEditing());
    EXPECT_EQ(sheet->deleteButton(), nullptr);
    typeText(sheet->nameField(), QStringLiteral("Test"));
    typeText(sheet->commandField(), QStringLiteral("npm test"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // Saving closes the dialog as cancelling does, by clearing its request.
    EXPECT_FALSE(h.presenter.addQuickCommandRequest());
    ASSERT_EQ(h.s.stored().quickCommands.size(), 1);
    EXPECT_EQ(h.s.stored().quickCommands.first().command, QStringLiteral("npm test"));
}

TEST(ProjectDialogPresenter, APatternSaveStoresExactlyTheListOnTheCapturedServiceAndCloses)
{
    HostFixture h;
    // Filled in when the host asks for a patterns sheet. They let the test save and cancel as the
    // sheet's own buttons would.
    std::function<void(const QList<LogPattern> &)> save;
    std::function<void()> cancel;
    // Replaces the way the host makes this sheet, so it has to be set before the first
    // managePatterns(). The sheet returned is an empty frame; the callbacks are all the test needs
    // from it.
    h.host->patternsSheet = [&](const Service &, std::function<void(const QList<LogPattern> &)> onSave,
                                std::function<void()> onDismiss) -> ModalSheet * {
        save = std::move(onSave);
        cancel = std::move(onDismiss);
        return new ModalSheet(h.s.f.theme, QStringLiteral("Patterns"), std::nullopt, 400);
    };
    const Service captured = h.s.stored();
    h.presenter.managePatterns(captured);
    // A second open dialog, there to show that cancelling the first leaves it alone. Its link need
    // not belong to the service.
    h.presenter.editLink(captured, link(QStringLiteral("x"), QStringLiteral("http://x")));
    // Shows that the host called the function above. Calling an empty std::function would throw.
    ASSERT_TRUE(cancel);
    // Cancelling leaves the service as it was.
    cancel();
    EXPECT_FALSE(h.presenter.managePatternsRequest());
    EXPECT_TRUE(h.presenter.editLinkRequest());
    EXPECT_EQ(h.s.stored().logPatterns, captured.logPatterns);

    // Cancelling cleared the first request, so saving needs a new one.
    h.presenter.managePatterns(captured);
    LogPattern pattern;
    pattern.id = QUuid::createUuid();
    pattern.pattern = QStringLiteral("ERROR");
    save({pattern});
    EXPECT_FALSE(h.presenter.managePatternsRequest());
    EXPECT_EQ(h.s.stored().logPatterns, QList<LogPattern>{pattern});
    // Only the patterns may change on the stored service.
    EXPECT_EQ(h.s.stored().name, captured.name);
}

// ---- snapshots ------------------------------------------------------------------------------------

class ProjectLinksSnapshots : public ::testing::TestWithParam<NamedTheme> {
protected:
    // Appends the theme's name, so that the pictures of the two themes do not overwrite each
    // other.
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }
};

TEST_P(ProjectLinksSnapshots, TheBarAndTheFormInTheirTheme)
{
    const ProjectLink app = link(QStringLiteral("App"), QStringLiteral("http://localhost:5173"));
    LinksFixture s({app, link(QStringLiteral("Storybook"), QStringLiteral("http://localhost:6006")),
                    link(QStringLiteral("Docs"), QStringLiteral("https://docs.example"))},
                   GetParam().theme);
    // A plain window in the theme's colours stands behind the bar, so the picture shows the chips
    // against the background they are drawn for.
    QWidget frame;
    frame.setAutoFillBackground(true);
    frame.setPalette(s.f.theme.palette());
    // The frame is the parent and deletes the bar.
    auto *bar = new ProjectLinksBar(*s.f.state, s.f.theme, s.web.id, true, nullptr, &frame);
    bar->move(8, 6);
    // The extra size is twice the offset above, which leaves 8 pixels at the left and right and 6
    // at the top and bottom. A bar of 200 by 30 gives a frame of 216 by 42.
    frame.resize(bar->sizeHint() + QSize(16, 12));
    frame.show();
    StateHarness::settle();
    const QImage plain = render(&frame);
    // The first chip is drawn in the control colour, not the window's.
    const QPoint inside = bar->chips().first()->geometry().topLeft() + bar->pos() + QPoint(4, 4);
    EXPECT_TRUE(pixelIs(plain, inside, s.f.theme.control(), 8));
    saveSnapshot(plain, snap(QStringLiteral("ProjectLinksBar")));
    bar->flashLink(app.id);
    // Drawn at once, without settling, because the flash runs out by itself.
    saveSnapshot(render(&frame), snap(QStringLiteral("ProjectLinksBar-Flash")));

    EditProjectLinksSheet add(
        s.f.state->workspaceStore(), s.f.theme, s.web, std::nullopt, [] {}, false);
    // The width is fixed by the sheet, and the height follows from its content in each mode.
    add.resize(EditProjectLinksSheet::width, add.sizeHint().height());
    add.show();
    StateHarness::settle();
    saveSnapshot(render(&add), snap(QStringLiteral("EditProjectLinksSheet-Add")));
    EditProjectLinksSheet edit(
        s.f.state->workspaceStore(), s.f.theme, s.web, app, [] {}, false);
    edit.resize(EditProjectLinksSheet::width, edit.sizeHint().height());
    edit.show();
    StateHarness::settle();
    saveSnapshot(render(&edit), snap(QStringLiteral("EditProjectLinksSheet-Edit")));
    // The last argument is true only here: it selects the form as the popover shows it.
    EditProjectLinksSheet popover(
        s.f.state->workspaceStore(), s.f.theme, s.web, std::nullopt, [] {}, true);
    popover.resize(EditProjectLinksSheet::width, popover.sizeHint().height());
    popover.show();
    StateHarness::settle();
    saveSnapshot(render(&popover), snap(QStringLiteral("EditProjectLinksSheet-Popover")));
}

INSTANTIATE_TEST_SUITE_P(Themes, ProjectLinksSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
