// The corrections group over a plain list binding: adding, editing in place, removing, the Save
// rule and the stored form of a draft; drawn in a dark and a light theme.

#include "voice_views/DictationCorrectionsGroup.h"

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "VoiceViewsTestSupport.h"
#include "support/EventLoop.h"
#include "ui/SettingsTextField.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Each call makes a new id, so two corrections with the same term still count as different
// entries.
DictationCorrection correctionOf(const QString &term, QStringList heardAs)
{
    return {QUuid::createUuid(), term, std::move(heardAs)};
}

// The group reads and writes the list through two lambdas, so a test can inspect list directly to
// see what was stored. The member order matters: list and theme come before group, which uses
// them, and are destroyed after it.
struct CorrectionsFixture {
    DictationCorrections list;
    int writes = 0;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    DictationCorrectionsGroup group{theme,
                                    {[this] { return list; },
                                     [this](const DictationCorrections &next) {
                                         // The group hands over the complete next list, not a
                                         // change to it, so one user action counts as one write.
                                         list = next;
                                         ++writes;
                                     }}};
    QAbstractButton *rowButton(int row, const char *name)
    {
        QList<QAbstractButton *> found;
        for (QAbstractButton *b : group.findChildren<QAbstractButton *>(QString::fromLatin1(name))) {
            if (b->isVisibleTo(&group) || !b->isHidden())
                found.append(b);
        }
        return found.value(row);
    }
};

TEST(DictationCorrectionsGroup, ADraftIsStoredTrimmedWithEmptyVariantsDropped)
{
    // The variants text splits at commas into "foo bar", "", " fu " and blanks; trimming and
    // dropping the empty pieces leaves two.
    const DictationCorrectionsGroup::Draft draft{QUuid::createUuid(), QStringLiteral("  Foo \n"),
                                                 QStringLiteral("foo bar,, fu ,  ")};
    const DictationCorrection made = draft.correction();
    EXPECT_EQ(made.id, draft.id);
    EXPECT_EQ(made.term, QStringLiteral("Foo"));
    EXPECT_EQ(made.heardAs, (QStringList{QStringLiteral("foo bar"), QStringLiteral("fu")}));
    // An empty field must give no variants at all, rather than a list with one empty string in it.
    EXPECT_TRUE(
        (DictationCorrectionsGroup::Draft{QUuid(), QStringLiteral("x"), QString()}).correction().heardAs.isEmpty());
}

TEST(DictationCorrectionsGroup, AddingATermShowsTheEditorInsteadOfTheButton)
{
    CorrectionsFixture f;
    f.group.refresh();
    ASSERT_NE(f.group.addTermButton(), nullptr);
    EXPECT_TRUE(f.group.rowTitles().isEmpty());
    f.group.addTermButton()->click();
    // Events posted by the click are run before the group is examined again.
    ASSERT_TRUE(runPostedEvents());
    // The button is gone while the editor is open, so a null result is the expected state here; it
    // is back after saving.
    EXPECT_EQ(f.group.addTermButton(), nullptr);
    ASSERT_NE(f.group.saveButton(), nullptr);
    EXPECT_FALSE(f.group.saveButton()->isEnabled());
    // Spaces alone don't count as a term, in line with the trimming in Draft::correction(). The
    // variants are left blank throughout, as they aren't needed for saving.
    f.group.termField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(f.group.saveButton()->isEnabled());
    f.group.termField()->setText(QStringLiteral("Bramblet"));
    EXPECT_TRUE(f.group.saveButton()->isEnabled());
    f.group.saveButton()->click();
    ASSERT_TRUE(runPostedEvents());
    ASSERT_EQ(f.list.entries.size(), 1);
    EXPECT_TRUE(f.list.entries[0].heardAs.isEmpty());
    EXPECT_EQ(f.group.rowTitles(), QStringList{QStringLiteral("Bramblet")});
    // A term without variants still has its entry among the details, an empty one, so titles and
    // details stay aligned by row.
    EXPECT_EQ(f.group.rowDetails(), QStringList{QString()});
    EXPECT_NE(f.group.addTermButton(), nullptr);
}

TEST(DictationCorrectionsGroup, EditingReplacesInPlaceAndAnotherEditDropsTheDraft)
{
    CorrectionsFixture f;
    f.list.entries = {correctionOf(QStringLiteral("Alpha"), {QStringLiteral("a"), QStringLiteral("b")}),
                      correctionOf(QStringLiteral("Beta"), {QStringLiteral("x, y")}),
                      correctionOf(QStringLiteral("Gamma"), {})};
    f.group.refresh();
    // A copy, taken before any edit, to compare both the content and the ids against later.
    const DictationCorrections before = f.list;
    f.group.edit(f.list.entries[0]);
    EXPECT_EQ(f.group.editedRow(), 0);
    EXPECT_EQ(f.group.heardAsField()->text(), QStringLiteral("a, b"));
    // The other rows keep their buttons while one is edited.
    EXPECT_EQ(f.group.rowTitles(), (QStringList{QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    // Opening an entry and saving it unchanged must give back an equal list: "a, b" splits into
    // the same two variants, and the order and ids stay.
    f.group.save();
    EXPECT_EQ(f.list, before);

    // A variant holding a comma (a hand-edited file) becomes two once edited and saved.
    f.group.edit(f.list.entries[1]);
    f.group.termField()->setText(QStringLiteral("Beta changed"));
    // Opening another entry while a changed draft is unsaved discards the draft without asking, so
    // Beta keeps its old term in the list.
    f.group.edit(f.list.entries[2]);
    EXPECT_EQ(f.group.editedRow(), 2);
    EXPECT_EQ(f.list.entries[1].term, QStringLiteral("Beta"));
    f.group.cancel();
    f.group.edit(f.list.entries[1]);
    f.group.save();
    // The single variant "x, y" is shown in the field exactly like two variants joined by a comma,
    // so saving splits it even though nothing was typed.
    EXPECT_EQ(f.list.entries[1].heardAs, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(f.list.entries[1].id, before.entries[1].id);
}

TEST(DictationCorrectionsGroup, RemovingTheEditedEntryClosesTheEditorAndAnotherKeepsIt)
{
    CorrectionsFixture f;
    f.list.entries = {correctionOf(QStringLiteral("One"), {}), correctionOf(QStringLiteral("Two"), {}),
                      correctionOf(QStringLiteral("Three"), {})};
    f.group.refresh();
    f.group.edit(f.list.entries[1]);
    // The edited entry "Two" moves from row 1 to row 0 when "One" goes. The editor has to follow
    // the entry and not its old position.
    f.group.remove(f.list.entries[0]);
    EXPECT_EQ(f.group.editedRow(), 0);
    EXPECT_TRUE(f.group.draft().has_value());
    // Row 0 is now "Two", the entry being edited, so its draft must go with it.
    f.group.remove(f.list.entries[0]);
    EXPECT_FALSE(f.group.draft().has_value());
    EXPECT_EQ(f.group.rowTitles(), QStringList{QStringLiteral("Three")});
    // One write for each removal; opening and closing the editor stores nothing.
    EXPECT_EQ(f.writes, 2);
}

TEST(DictationCorrectionsGroup, Snapshots)
{
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme theme(builtInThemeColors(which));
        DictationCorrections list;
        list.entries = {
            correctionOf(QStringLiteral("Bramblet"), {QStringLiteral("bram blet"), QStringLiteral("brambled")}),
            correctionOf(QStringLiteral("Kubernetes"), {})};
        // The lambdas hold references to list, which is declared before the group and so outlives
        // it in each round of the loop.
        DictationCorrectionsGroup group(theme,
                                        {[&] { return list; }, [&](const DictationCorrections &n) { list = n; }});
        group.setPalette(theme.palette());
        // The height is the larger of the size hint and what the layout needs at a width of 560,
        // so text that wraps at this width isn't cut off in the picture.
        group.resize(560, std::max(group.sizeHint().height(), group.layout()->totalHeightForWidth(560)));
        saveSnapshot(render(&group), QStringLiteral("DictationCorrectionsGroup-") + themeSuffix(which));
        group.edit(list.entries[0]);
        // Measured again, because the open editor needs a different height from the row it
        // replaces.
        group.resize(560, std::max(group.sizeHint().height(), group.layout()->totalHeightForWidth(560)));
        saveSnapshot(render(&group), QStringLiteral("DictationCorrectionsGroup-editing-") + themeSuffix(which));
    }
}

} // namespace
