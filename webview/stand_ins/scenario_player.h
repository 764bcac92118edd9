// Plays the page through the bridge from a scenario file, as the injected
// bridge script would: one step per line, each call waiting for its answer.
//
//   call NAME ARGS          a call message {"id":N,"method":NAME,"params":ARGS}
//                           (ARGS verbatim JSON); waits for answer N
//   send TEXT               TEXT verbatim as a message of the page; when TEXT
//                           is a JSON object with an integer "id", waits for
//                           the answer with that id as a call does; otherwise
//                           waits up to 2 s for any answer, else records
//                           "no-answer"
//   foreign URL TEXT        TEXT as a message of a document at URL; waits
//                           1.5 s, records "no-answer" when none came
//   poll NAME until done    calls NAME every 200 ms until its status text
//   poll NAME until percent P   has done set (or percent >= P)
//   navigate URL            a navigation the page starts; records whether
//                           the host let it go ahead
//   newwindow URL           a new window the page asks for
//   resize W H              the user resizes the window to W x H
//   move X Y                the user moves the window to X, Y
//   wait MS                 pause
//   close                   the user closes the window
// Lines starting with "#" and empty lines are skipped. After the last step
// "scenario-end" is recorded.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace stand_in {

// What the player needs of the stand-in web view.
class PageChannel {
public:
    virtual ~PageChannel() = default;
    // Hands the host a string message from the document at `source`.
    virtual void sendMessage(const std::string& message, const std::string& source) = 0;
    // Hands the host a message as a page posted it, in its JSON form: the
    // host can read it as a string only when it is a JSON string.
    virtual void sendWebMessage(const std::string& json, const std::string& source) = 0;
    // Asks the host about a navigation; true when it was not cancelled.
    virtual bool startNavigation(const std::string& uri) = 0;
    // Asks the host about a new window; true when it was handled (no window).
    virtual bool requestNewWindow(const std::string& uri) = 0;
    virtual HWND parentWindow() const = 0;
    // The document's address as the web view reports it.
    virtual std::string documentAddress() const = 0;
};

// Starts playing the scenario named by TIRVALEN_WEBVIEW_SCENARIO (none when
// unset) against `channel`, which must outlive the play.
void startScenario(PageChannel& channel);

// Every answer the host posts to the page.
void answerReceived(const std::string& json);

// The web view was closed: the play stops.
void stopScenario();

}  // namespace stand_in
