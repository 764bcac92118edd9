// The hand-written WebView2 declarations against the runtime's published
// interface reference: each method the window calls sits in the virtual-table
// slot the reference gives it (IUnknown's three first), and each interface id
// is the published one. A slot off by one would call another method of the
// real runtime, which the stand-in runtime, built from the same header,
// cannot notice.
#include "webview/webview2_com.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace webview {
namespace {

// GCC's C++ ABI (also under mingw-w64) stores a pointer to a virtual member
// function as one plus the method's byte offset in the virtual table.
template <class Method>
std::ptrdiff_t slotOf(Method method) {
    // Under this ABI the pointer is a pair: the function word, then an adjustment to the object
    // address. A compiler that lays it out in another size stops here at build time, before its
    // bytes could be misread as a slot.
    static_assert(sizeof(Method) == 2 * sizeof(void*));
    std::ptrdiff_t raw = 0;
    // A pointer to member cannot be cast to an integer, so its bytes are copied. raw is one
    // pointer wide, which takes the function word and leaves out the adjustment.
    std::memcpy(&raw, &method, sizeof raw);
    // Table entries are one pointer wide, so a byte offset plus one leaves remainder 1. The
    // expectation does not end the function: after a failure the slot returned below means
    // nothing.
    EXPECT_EQ(raw % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual function";
    // With 8-byte pointers, slot 3 lies at byte 24 and is stored as 25, and (25 - 1) / 8 gives 3.
    // With 4-byte pointers the same slot is stored as 13, and 12 / 4 gives 3 again, so the
    // expected slots hold for both widths.
    return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

std::string text(const GUID& id) {
    // The written form takes 38 characters and a terminator, so 64 is ample. The zeros make a call
    // that wrote nothing yield an empty string, which matches no id.
    wchar_t buffer[64] = {};
    StringFromGUID2(id, buffer, 64);
    std::string out;
    // Braces, hyphens and hex digits are all ASCII, so narrowing each character loses nothing.
    for (const wchar_t* c = buffer; *c != 0; ++c) out += static_cast<char>(*c);
    return out;
}

// Slots from the published reference, counted from 0 with IUnknown's
// QueryInterface, AddRef and Release in 0 to 2.
TEST(WebView2Declarations, MethodsSitInTheirPublishedSlots) {
    struct Case {
        const char* name;
        std::ptrdiff_t slot;
        // A number written by hand, never worked out from the header, so that a mistake in the
        // header cannot move both sides together.
        std::ptrdiff_t expected;
    };
    // Slots count from the start of the whole table, inherited methods included: Settings2 and
    // Settings3 go on at 22 and 24 after 20 in Settings. A declaration dropped from an interface
    // moves every later one up: without one of those before MoveFocus, it would give 11 instead of
    // 12, and Close 23 instead of 24.
    const Case cases[] = {
        {"ICoreWebView2Environment::CreateCoreWebView2Controller",
         slotOf(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
        {"ICoreWebView2Controller::put_IsVisible", slotOf(&ICoreWebView2Controller::put_IsVisible), 4},
        {"ICoreWebView2Controller::put_Bounds", slotOf(&ICoreWebView2Controller::put_Bounds), 6},
        {"ICoreWebView2Controller::MoveFocus", slotOf(&ICoreWebView2Controller::MoveFocus), 12},
        {"ICoreWebView2Controller::NotifyParentWindowPositionChanged",
         slotOf(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
        {"ICoreWebView2Controller::Close", slotOf(&ICoreWebView2Controller::Close), 24},
        {"ICoreWebView2Controller::get_CoreWebView2", slotOf(&ICoreWebView2Controller::get_CoreWebView2), 25},
        {"ICoreWebView2Settings::put_AreDevToolsEnabled", slotOf(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
        {"ICoreWebView2Settings::put_AreDefaultContextMenusEnabled",
         slotOf(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14},
        {"ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled",
         slotOf(&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20},
        {"ICoreWebView2Settings2::put_UserAgent", slotOf(&ICoreWebView2Settings2::put_UserAgent), 22},
        {"ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled",
         slotOf(&ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled), 24},
        {"ICoreWebView2::get_Settings", slotOf(&ICoreWebView2::get_Settings), 3},
        {"ICoreWebView2::Navigate", slotOf(&ICoreWebView2::Navigate), 5},
        {"ICoreWebView2::add_NavigationStarting", slotOf(&ICoreWebView2::add_NavigationStarting), 7},
        {"ICoreWebView2::add_ProcessFailed", slotOf(&ICoreWebView2::add_ProcessFailed), 25},
        {"ICoreWebView2::remove_ProcessFailed", slotOf(&ICoreWebView2::remove_ProcessFailed), 26},
        {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
         slotOf(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
        {"ICoreWebView2::PostWebMessageAsJson", slotOf(&ICoreWebView2::PostWebMessageAsJson), 32},
        {"ICoreWebView2::add_WebMessageReceived", slotOf(&ICoreWebView2::add_WebMessageReceived), 34},
        {"ICoreWebView2::add_NewWindowRequested", slotOf(&ICoreWebView2::add_NewWindowRequested), 44},
        {"ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString",
         slotOf(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
        {"ICoreWebView2NavigationStartingEventArgs::put_Cancel",
         slotOf(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8},
        {"ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind",
         slotOf(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3},
        {"ICoreWebView2ProcessFailedEventArgs2::get_Reason", slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_Reason), 4},
        {"ICoreWebView2ProcessFailedEventArgs2::get_ExitCode",
         slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_ExitCode), 5},
        {"ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription",
         slotOf(&ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription), 6},
        {"ICoreWebView2NewWindowRequestedEventArgs::put_Handled",
         slotOf(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
    };
    for (const Case& c : cases) {
        // A mismatch is reported under the method's name and the loop goes on, so one run shows
        // every row that moved.
        EXPECT_EQ(c.slot, c.expected) << c.name;
    }
}

TEST(WebView2Declarations, InterfaceIdsAreThePublishedOnes) {
    // The comparison is case-sensitive and StringFromGUID2 writes capital hex digits within
    // braces, so an id added here must be written that way too.
    EXPECT_EQ(text(iidSettings2), "{EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}");
    EXPECT_EQ(text(iidSettings3), "{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}");
    // Handlers are objects that the host implements and the runtime calls back, so these are ids
    // the host's own QueryInterface has to answer to.
    EXPECT_EQ(text(iidEnvironmentCompletedHandler), "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}");
    EXPECT_EQ(text(iidControllerCompletedHandler), "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}");
    EXPECT_EQ(text(iidWebMessageReceivedEventHandler), "{57213F19-00E6-49FA-8E07-898EA01ECBD2}");
    EXPECT_EQ(text(iidNavigationStartingEventHandler), "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}");
    EXPECT_EQ(text(iidNewWindowRequestedEventHandler), "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}");
    EXPECT_EQ(text(iidAddScriptCompletedHandler), "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}");
    EXPECT_EQ(text(iidProcessFailedEventHandler), "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}");
    EXPECT_EQ(text(iidProcessFailedEventArgs), "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}");
    // The second arguments interface has an id of its own, as a COM object is asked for each
    // interface separately.
    EXPECT_EQ(text(iidProcessFailedEventArgs2), "{4DAB9422-46FA-4C3E-A5D2-41D2071D3680}");
}

}  // namespace
}  // namespace webview
