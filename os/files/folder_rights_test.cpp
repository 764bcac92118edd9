#include "os/files/folder_rights.h"

#include <gtest/gtest.h>

namespace os {
namespace {

constexpr const char* usersModify = "(A;OICI;0x1301bf;;;BU)";

// The descriptor each item gets, from the list it has: the grant adds the
// Users entry once (explicit first on the top, inherited last below; a file
// gets no inheritance flags); securing replaces the top whole and, below,
// only what was inherited; securing a folder where users write does both in
// one list, so the Users entry an item inherited is never dropped.
TEST(RightsAfter, TableOfCases) {
    const std::string installedInherited = "(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)";
    struct Case {
        const char* name;
        std::string current;
        RightsChange change;
        RightsItem item;
        std::string expected;
    } const cases[] = {
        {"grant on the top", "D:AI(A;OICIID;FA;;;SY)", RightsChange::grantUsers, RightsItem::top,
         std::string("D:AI") + usersModify + "(A;OICIID;FA;;;SY)"},
        {"grant on the top again", "D:AI(A;OICI;0x1301bf;;;BU)(A;OICIID;FA;;;SY)", RightsChange::grantUsers,
         RightsItem::top, "D:AI(A;OICI;0x1301bf;;;BU)(A;OICIID;FA;;;SY)"},
        {"grant on a folder below", "D:AI(A;;FA;;;S-1-5-21-1-2-3-1001)(A;OICIID;FA;;;SY)", RightsChange::grantUsers,
         RightsItem::folderBelow, "D:AI(A;;FA;;;S-1-5-21-1-2-3-1001)(A;OICIID;FA;;;SY)(A;OICIID;0x1301bf;;;BU)"},
        {"grant on a file below", "D:AI(A;ID;FA;;;SY)", RightsChange::grantUsers, RightsItem::fileBelow,
         "D:AI(A;ID;FA;;;SY)(A;ID;0x1301bf;;;BU)"},
        {"secure the top", "D:AI(A;OICIID;0x1301bf;;;AU)", RightsChange::secureInstalled, RightsItem::top,
         "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
        {"secure a folder below", "D:AI(A;;FA;;;S-1-5-21-1-2-3-1001)(A;OICIID;0x1301bf;;;AU)",
         RightsChange::secureInstalled, RightsItem::folderBelow,
         "D:AI(A;;FA;;;S-1-5-21-1-2-3-1001)" + installedInherited},
        {"secure a file below", "D:(A;ID;0x1301bf;;;AU)", RightsChange::secureInstalled, RightsItem::fileBelow,
         "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
        {"secure for users the data folder granted before",
         std::string("D:AI") + usersModify + "(A;OICIID;0x1301bf;;;AU)", RightsChange::secureForUsers,
         RightsItem::top, std::string("D:AI") + usersModify + installedInherited},
        {"secure for users a data folder never granted", "D:AI(A;OICIID;0x1301bf;;;AU)",
         RightsChange::secureForUsers, RightsItem::top, std::string("D:AI") + usersModify + installedInherited},
        {"secure for users a folder below", "D:AI(A;;FA;;;S-1-5-21-1-2-3-1001)(A;OICIID;0x1301bf;;;BU)",
         RightsChange::secureForUsers, RightsItem::folderBelow,
         "D:AI(A;;FA;;;S-1-5-21-1-2-3-1001)" + installedInherited + "(A;OICIID;0x1301bf;;;BU)"},
        {"secure for users a file below", "D:AI(A;ID;0x1301bf;;;BU)", RightsChange::secureForUsers,
         RightsItem::fileBelow, "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;ID;0x1301bf;;;BU)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rightsAfter(c.current, c.change, c.item), c.expected);
    }
}

// Whether a folder may hold programs that start elevated, from its owner and
// what its list allows: only Administrators or SYSTEM own it, and only they
// may change anything in it; a list that is missing, open to inheritance
// from above or holding entries this check cannot read refuses it.
TEST(InstalledSecurityProblem, TableOfCases) {
    const std::string user = "S-1-5-21-1-2-3-1001";
    const std::vector<AllowEntry> ours = {{"S-1-5-18", 0x1f01ff}, {"S-1-5-32-544", 0x1f01ff}, {"S-1-5-32-545", 0x1200a9}};
    auto with = [&ours](std::vector<AllowEntry> more) {
        std::vector<AllowEntry> all = ours;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        const char* name;
        SecurityFacts facts;
        std::string problem;
    } const cases[] = {
        {"the installed folder's own", {true, "S-1-5-32-544", true, true, ours}, ""},
        {"owned by SYSTEM", {true, "S-1-5-18", true, true, ours}, ""},
        {"owned by a standard user", {true, user, true, true, ours}, "its owner " + user + " is neither Administrators nor SYSTEM"},
        {"unreadable", {}, "its owner and access list cannot be read"},
        {"no owner", {true, "", true, true, ours}, "its owner (none) is neither Administrators nor SYSTEM"},
        {"no list", {true, "S-1-5-32-544", false, false, {}}, "it has no access list, so everyone may change it"},
        {"inherits from above", {true, "S-1-5-32-544", true, false, ours},
         "its access list takes entries from the folder it lies in"},
        {"Users full control", {true, "S-1-5-32-544", true, true, with({{"S-1-5-32-545", 0x1f01ff}})},
         "S-1-5-32-545 may change it (0x1f01ff)"},
        {"Users may add files", {true, "S-1-5-32-544", true, true, with({{"S-1-5-32-545", 0x2}})},
         "S-1-5-32-545 may change it (0x2)"},
        {"a user may rewrite the list", {true, "S-1-5-32-544", true, true, with({{user, 0x40000}})},
         user + " may change it (0x40000)"},
        {"Everyone GENERIC_WRITE", {true, "S-1-5-32-544", true, true, with({{"S-1-1-0", 0x40000000}})},
         "S-1-1-0 may change it (0x40000000)"},
        {"CREATOR OWNER may delete", {true, "S-1-5-32-544", true, true, with({{"S-1-3-0", 0x10000}})},
         "S-1-3-0 may change it (0x10000)"},
        {"Authenticated Users read and run", {true, "S-1-5-32-544", true, true, with({{"S-1-5-11", 0x1200a9}})}, ""},
        {"a conditional entry that writes", {true, "S-1-5-32-544", true, true, with({{"", 0x2, false}})},
         "an object or conditional entry lets others change it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installedSecurityProblem(c.facts), c.problem);
    }
}

}  // namespace
}  // namespace os
