/*
 * Checks how raw sidebar data becomes display text and colours: folder paths, hex colour strings,
 * account addresses and label records. The table tests walk pairs of input and expected result and
 * stream the input into the failure message, so a broken row names itself. Nothing is shared
 * between the tests, so they can run in any order.
 */
#include "app/ui/sidebar/ViewKit.h"

#include "app/ui/kit/FolderPaths.h"
#include "app/ui/kit/LabelNames.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(FolderPathsTest, FriendlyPaths) {
    const std::optional<std::string> home = "/home/anna";
    // The home directory is matched by whole components and by case: "/home/annabel" and
    // "/home/Anna/Mail" keep their "home" in front. Doubled and trailing slashes add no empty
    // component. Under "Mobile Documents" the container is named by its last "~" piece, so
    // "iCloud~com~example~notes/Documents/Vault" becomes "Notes (iCloud)" and loses "Documents",
    // while the bare "Mobile Documents" folder gives an empty text.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/", ""},
        {"", ""},
        {"/home/anna", "Home"},
        {"/home/anna/", "Home"},
        {"/home/anna/Library", "Home \u203A Library"},
        {"/home/anna//Documents/Mail/", "Home \u203A Documents \u203A Mail"},
        {"/home/annabel", "home \u203A annabel"},
        {"/home/Anna/Mail", "home \u203A Anna \u203A Mail"},
        {"/Volumes/Archive/Mail", "Volumes \u203A Archive \u203A Mail"},
        {"/home/anna/Library/Mobile Documents", ""},
        {"/home/anna/Library/Mobile Documents/com~apple~CloudDocs", "iCloud Drive"},
        {"/home/anna/Library/Mobile Documents/com~apple~CloudDocs/Notes", "iCloud Drive \u203A Notes"},
        {"/home/anna/Library/Mobile Documents/iCloud~com~example~notes/Documents/Vault",
         "Notes (iCloud) \u203A Vault"},
        {"/home/anna/Library/Mobile Documents/com~apple~Pages/Drafts", "Pages (iCloud) \u203A Drafts"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(friendlyFolderPath(path, home), expected) << path;
    }
    // With no home directory known, nothing is folded into "Home".
    EXPECT_EQ(friendlyFolderPath("/home/anna/Mail", std::nullopt), "home \u203A anna \u203A Mail");
    EXPECT_EQ(abbreviatingHomeDirectory("/home/anna/Mail", home), "~/Mail");
}

TEST(ViewKitTest, HexColours) {
    const QColor expected = QColor::fromRgb(0x1a, 0x2b, 0x3c);
    // Number signs at either end are stripped, however many, and letter case does not matter.
    for (const char* same : {"#1A2B3C", "1a2b3c", "##1a2b3c#"}) {
        EXPECT_EQ(colorFromHex(same), expected) << same;
    }
    // What is left must be exactly six hex digits. The rows with a sign or a space matter because
    // general number parsers such as strtol accept a leading sign and stop quietly at a space.
    for (const char* bad :
         {"#1a2b3", "#1a2b3c4", "#gggggg", "", "#", "+1a2b3", "-1a2b3", "1a 2b3", "#1a#2b3"}) {
        EXPECT_EQ(colorFromHex(bad), std::nullopt) << bad;
    }
}

TEST(ViewKitTest, AccountColourHashesScalarValues) {
    // FNV-1a of "a" over the scalar 0x61; of "é" over the whole scalar 0xE9, not its UTF-8 bytes.
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, "a"), 0xe40c292cu);
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, "\u00e9"), (fnv1aOffsetBasis ^ 0xE9u) * 16777619u);
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, ""), fnv1aOffsetBasis);

    const QColor color = accountColor("anna@example.org");
    EXPECT_EQ(color, accountColor("anna@example.org"));
    // The hue is the hash modulo 360, as a fraction of the full circle. QColor stores its
    // components as rounded integers, hence the tolerance, which is about one degree of hue.
    EXPECT_NEAR(color.hsvHueF(), (fnv1aHash(fnv1aOffsetBasis, "anna@example.org") % 360) / 360.0, 0.003);
    EXPECT_NEAR(color.hsvSaturationF(), 0.62, 0.003);
    EXPECT_NEAR(color.valueF(), 0.72, 0.003);
}

TEST(ViewKitTest, Initials) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"john.smith@example.org", "JS"},
        {"alice@example.org", "A"},
        {"mary-jane.o'neil@example.org", "MJ"},
        {"42team@example.org", "4"},
        {"@example.org", "EO"},
        {"..@example.org", "."},
        {"", "?"},
        {"no-at-sign", "NA"},
        {"\u00dfigrid.\u00f6berg@example.de", "SS\u00d6"},
        {"\u0437\u043e\u044f.\u0438\u0432\u0430\u043d\u043e\u0432\u0430@example.ru", "\u0417\u0418"},
    };
    for (const auto& [email, expected] : cases) {
        EXPECT_EQ(accountInitials(email), expected) << email;
    }
}

TEST(LabelNamesTest, DisplayNames) {
    struct Case {
        const char* type;
        const char* id;
        const char* name;
        const char* expected;
    };
    // Only the exact type "system" leads to a translated name, and the id picks it, not the name:
    // "TRASH" called "whatever" is still "Bin". Ids are case-sensitive too, so "trash" misses that
    // entry and is merely capitalised.
    const std::vector<Case> cases{
        {"system", "TRASH", "whatever", "Bin"},
        {"user", "Label_1", "TRASH", "TRASH"},
        {"system", "CATEGORY_PERSONAL", "CATEGORY_PERSONAL", "Primary"},
        {"system", "CATEGORY_PURCHASES", "CATEGORY_PURCHASES", "Purchases"},
        {"system", "YELLOW_STAR", "YELLOW_STAR", "Yellow Star"},
        {"system", "CATEGORY_", "CATEGORY_", ""},
        {"System", "TRASH", "Rubbish", "Rubbish"},
        {"system", "trash", "trash", "Trash"},
    };
    for (const Case& each : cases) {
        const LabelRecord label{
            .accountId = "a", .labelId = each.id, .name = each.name, .type = each.type, .color = {}};
        EXPECT_EQ(labelDisplayName(label), each.expected) << each.type << " " << each.id;
    }
}

} // namespace
} // namespace corvane
