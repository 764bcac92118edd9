// The relay mode of the stand-in runtime: instead of playing a scenario, the
// stand-in hands what the host asks of its web view to a relay on the Linux
// side, which shows the page in a real browser engine, and hands back what
// the page does. One connection over loopback TCP to the port named by
// TIRVALEN_WEBVIEW_RELAY, one JSON object per line each way:
//
//   to the relay    {"type":"record","kind":K,"text":T}  every record line
//                   {"type":"script","source":S}         a document-created script
//                   {"type":"navigate","url":U}          the host's Navigate, as given
//                   {"type":"post","json":J}             PostWebMessageAsJson
//                   {"type":"executeScript","id":N,"script":S}
//                   {"type":"navigationDecision","id":N,"cancel":B}
//                   {"type":"newWindowDecision","id":N,"handled":B}
//                   {"type":"closed"}                    the host closed the web view
//   from the relay  {"type":"message","json":J,"source":U}   a page posted J
//                   {"type":"navigationStarting","id":N,"uri":U}
//                   {"type":"newWindowRequested","id":N,"uri":U}
//                   {"type":"scriptResult","id":N,"json":J} or {...,"error":E}
//                   {"type":"closeWindow"}   the user closes the host's window
//                   {"type":"pageClosed"}    the browser's page went away
//
// Addresses cross in the form the host sees them (Windows paths); the relay
// translates them. Everything from the relay reaches the host on its window
// thread, in order.
#pragma once

#include "webview/stand_ins/scenario_player.h"

#include <functional>
#include <string>

namespace stand_in {

// True when TIRVALEN_WEBVIEW_RELAY is set: the page is the relay's.
bool relayMode();

// Connects to the relay on the host's window thread; false (recorded) when
// there is no relay to reach. Connects once; later calls answer the first.
bool connectRelay();

// What the host asks of the web view, passed on in its order.
void relayScript(const std::string& script);
// From here on `channel` receives the page's messages and requests, until
// relayClosed.
void relayNavigate(PageChannel& channel, const std::string& url);
void relayAnswer(const std::string& json);
// `done` runs on the window thread with the script's result as JSON, or
// with false when the page could not run it.
void relayExecuteScript(const std::string& script, std::function<void(bool ran, const std::string& json)> done);

// The host closed the web view: nothing of the page reaches it any more.
void relayClosed();

}  // namespace stand_in
