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

}  // namespace
}  // namespace os
