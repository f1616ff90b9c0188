/*
 * Feeds hand-written uiautomator dumps through AndroidUIDumpParser and compares the text that
 * DeviceUIElement::listText makes of the parsed elements. The helpers nest: node writes one XML
 * element, dump wraps it in a hierarchy, and listOf parses the result and drops the header.
 * Expected positions are centres in scaled units, because the parser gets a scale of 3 and a 1080
 * by 2400 pixel screen. Further tests cover queries, the line limit, quoting, dumps that can't be
 * parsed and the note for an incomplete read.
 */
#include "devices/DeviceUIElement.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// A dump as uiautomator prints it, with its own message after the hierarchy.
QString dump(const QString &nodes)
{
    // The message after the closing tag means the whole output isn't well-formed XML, so a parser
    // has to stop at the end of the hierarchy. The misspelling is uiautomator's own.
    return QStringLiteral("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">") +
        nodes + QStringLiteral("</hierarchy>UI hierchary dumped to: /dev/stdout\n");
}

// Attributes are pasted in raw, so callers bring their own quotes and XML escapes. The package is
// fixed here and must not be passed again, since XML forbids a repeated attribute; the identifier
// and package() expectations depend on it.
QString node(const QString &attributes, const QString &children = {})
{
    return QStringLiteral("<node index=\"0\" package=\"com.example.app\" ") + attributes + u'>' + children +
        QStringLiteral("</node>");
}

QString listOf(const QString &nodes, const std::optional<QString> &query = std::nullopt)
{
    AndroidUIDumpParser parser(3, QRectF(0, 0, 1080, 2400));
    const auto roots = parser.parse(dump(nodes));
    // A marker instead of a dereferenced empty optional, so a dump that fails to parse shows up as
    // an ordinary mismatch.
    if (!roots)
        return QStringLiteral("<no hierarchy>");
    const QString text = DeviceUIElement::listText(*roots, QStringLiteral("H"), query, false);
    return text.mid(3); // past the header and its blank line
}

struct ElementCase {
    const char *name;
    QString nodes;
    QString expected;
};

// The plain TEST cases below can reuse this name because GoogleTest registers the parameterised
// ones under the Cases/ prefix. They don't derive from this class and have no GetParam.
class AndroidElementListTest : public testing::TestWithParam<ElementCase> {};

TEST_P(AndroidElementListTest, ListsWhatAnAgentCanTap)
{
    EXPECT_EQ(listOf(GetParam().nodes), GetParam().expected);
}

// Bounds are clipped to the screen before the centre is taken: [900,0][1260,300] keeps x from 900
// to 1080, so 180×300 pixels become 60×100 and the centre (990, 150) becomes (330, 50). A 3 pixel
// box has its centre at 0.5, which rounds up to 1. An identifier alone gets a childless node
// listed, but not one with children. Unlisted parents add no indentation, listed ones add two
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndroidElementListTest,
    testing::Values(
        ElementCase{"buttonAtItsCentre",
                    node(R"(class="android.widget.Button" text="OK" clickable="true" bounds="[540,1170][900,1290]")"),
                    "- Button \"OK\" at (240, 410) 120×40, clickable"},
        ElementCase{"whollyOffScreen",
                    node(R"(class="android.widget.TextView" text="Gone" bounds="[2000,3000][2100,3100]")"),
                    "- TextView \"Gone\" off screen"},
        ElementCase{"halfOffScreenKeepsTheVisiblePart",
                    node(R"(class="android.widget.TextView" text="Edge" bounds="[900,0][1260,300]")"),
                    "- TextView \"Edge\" at (330, 50) 60×100"},
        ElementCase{"textAndDescription",
                    node(R"(class="android.widget.ImageView" text="Cat" content-desc="A cat" bounds="[0,0][30,30]")"),
                    "- ImageView \"Cat\" value \"A cat\" at (5, 5) 10×10"},
        ElementCase{"descriptionAloneIsTheLabel",
                    node(R"(class="android.widget.ImageView" text=" " content-desc="Menu" bounds="[0,0][30,30]")"),
                    "- ImageView \"Menu\" at (5, 5) 10×10"},
        ElementCase{
            "packageIdentifierShortened",
            node(R"(class="android.widget.TextView" resource-id="com.example.app:id/title" bounds="[0,0][3,3]")"),
            "- TextView id \"title\" at (1, 1) 1×1"},
        ElementCase{
            "frameworkIdentifierHidden",
            node(R"(class="android.widget.TextView" text="T" resource-id="android:id/title" bounds="[0,0][3,3]")"),
            "- TextView \"T\" at (1, 1) 1×1"},
        ElementCase{"containerNotListedNorIndenting",
                    node(R"(class="android.widget.FrameLayout" bounds="[0,0][1080,2400]")",
                         node(R"(class="android.widget.Button" bounds="[0,0][30,30]")")),
                    "- Button at (5, 5) 10×10"},
        ElementCase{"identifierWithChildrenNotListed",
                    node(R"(class="android.view.ViewGroup" resource-id="com.example.app:id/row" bounds="[0,0][30,30]")",
                         node(R"(class="android.widget.TextView" text="In" bounds="[0,0][30,30]")")),
                    "- TextView \"In\" at (5, 5) 10×10"},
        ElementCase{
            "childrenIndentUnderListedParents",
            node(
                R"(class="android.widget.ScrollView" scrollable="true" bounds="[0,0][30,30]")",
                node(
                    R"(class="android.widget.CheckBox" checkable="true" checked="true" enabled="false" bounds="[0,0][30,30]")")),
            "- ScrollView at (5, 5) 10×10, scrollable\n  - CheckBox at (5, 5) 10×10, checked, disabled"},
        ElementCase{"unreadableBounds", node(R"(class="android.widget.Switch" bounds="[0,0][30]")"),
                    "- Switch off screen"},
        ElementCase{"noClassIsAView", node(R"(text="x" bounds="[0,0][3,3]")"), "- View \"x\" at (1, 1) 1×1"},
        ElementCase{"nothingReadable", node(R"(class="android.widget.FrameLayout" bounds="[0,0][1080,2400]")"),
                    "The screen has no elements the app makes readable. Take a screenshot instead."}),
    test::caseName);

TEST(AndroidElementListTest, QueryFindsDeepMatchesWithoutIndenting)
{
    const QString nodes = node(R"(class="android.widget.ScrollView" scrollable="true" bounds="[0,0][30,30]")",
                               node(R"(class="android.widget.Button" text="Sign in" bounds="[0,0][30,30]")"));
    // The match is found below a ScrollView that doesn't match itself, ignores case, and comes
    // without the dash and indentation of the full list. The next query shows that the class name
    // is searched too, and that a matching parent doesn't bring its children along.
    EXPECT_EQ(listOf(nodes, QStringLiteral("SIGN")), QStringLiteral("Button \"Sign in\" at (5, 5) 10×10"));
    EXPECT_EQ(listOf(nodes, QStringLiteral("scrollview")), QStringLiteral("ScrollView at (5, 5) 10×10, scrollable"));
    EXPECT_EQ(listOf(nodes, QStringLiteral("nothing")), QStringLiteral("No element matches \"nothing\"."));
}

TEST(AndroidElementListTest, LongListsStopAtFourHundredLines)
{
    QString buttons;
    for (int i = 0; i < 450; ++i)
        buttons += node(R"(class="android.widget.Button" bounds="[0,0][3,3]")");
    // The wrapping FrameLayout is not listed and so not counted: 450 buttons minus 400 lines
    // leaves exactly the 50 in the closing note.
    const QString text = listOf(node(R"(class="android.widget.FrameLayout")", buttons));
    EXPECT_EQ(text.count(QStringLiteral("- Button")), 400);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n… 50 more. Pass query to find a particular element.")));
}

TEST(AndroidElementListTest, QuotingEscapesBeforeCutting)
{
    // A CR LF pair turns into one \n escape, the same as a lone LF.
    EXPECT_EQ(DeviceUIElement::quoted(QStringLiteral("a\"b\\c\r\nd\ne")), QStringLiteral("\"a\\\"b\\\\c\\nd\\ne\""));
    const QString cut = DeviceUIElement::quoted(QString(200, u'x'));
    EXPECT_EQ(cut, u'"' + QString(160, u'x') + QStringLiteral("…\""));
    // 80 quotes escape to 160 characters: exactly at the limit, so nothing is cut.
    EXPECT_EQ(DeviceUIElement::quoted(QString(80, u'"')).size(), 162);
    // 81 quotes escape to 162 characters, two over the limit of 160, although the raw text is far
    // shorter. The limit therefore applies to the escaped text, without the enclosing quotes.
    EXPECT_TRUE(DeviceUIElement::quoted(QString(81, u'"')).endsWith(QStringLiteral("…\"")));
}

TEST(AndroidElementListTest, DumpsWithoutAWholeHierarchyOrWithBrokenXmlGiveNothing)
{
    AndroidUIDumpParser parser(3, QRectF(0, 0, 1080, 2400));
    // Three separate failures: no hierarchy at all, a hierarchy that is never closed, and a closed
    // one whose inner nodes don't balance.
    EXPECT_EQ(parser.parse(QStringLiteral("ERROR: could not get idle state.")), std::nullopt);
    EXPECT_EQ(parser.parse(QStringLiteral("<hierarchy rotation=\"0\"><node>")), std::nullopt);
    EXPECT_EQ(parser.parse(dump(QStringLiteral("<node text=\"a\"><node></node>"))), std::nullopt);
    AndroidUIDumpParser named(1, QRectF(0, 0, 10, 10));
    // package() is read only after a successful parse, as its value comes from the nodes of the
    // dump.
    ASSERT_TRUE(named.parse(dump(node(QStringLiteral("text=\"a\"")))));
    EXPECT_EQ(named.package(), QStringLiteral("com.example.app"));
}

TEST(AndroidElementListTest, IncompleteReadsSaySo)
{
    // An element without a frame is listed as off screen. The final true marks the read as
    // incomplete, which adds the warning below the list.
    EXPECT_EQ(DeviceUIElement::listText({DeviceUIElement{QStringLiteral("Button"), {}, {}, {}, {}, {}, {}}},
                                        QStringLiteral("H"), std::nullopt, true),
              QStringLiteral("H\n\n- Button off screen\nThe device stopped answering before the whole screen was "
                             "read; the list may be missing elements."));
}

} // namespace
} // namespace bramblet
