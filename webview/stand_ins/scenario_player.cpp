/*
 * Plays a scripted list of steps against a page channel, one at a time, and records what happens.
 * startScenario loads the lines and posts runNextStep, which passes one line to runStep. The step
 * ends in stepDone, either directly, when answerReceived sees the awaited id, or when a timer runs
 * out, and stepDone posts runNextStep again. All of this shares one Player without locks, so
 * timers, answers and steps have to run on the same thread.
 */
#include "webview/stand_ins/scenario_player.h"

#include "common/text.h"
#include "webview/stand_ins/record.h"
#include "webview/stand_ins/scheduler.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace stand_in {

namespace {

constexpr unsigned callTimeoutMs = 30000;
constexpr unsigned sendWaitMs = 2000;
constexpr unsigned foreignWaitMs = 1500;
constexpr unsigned pollIntervalMs = 200;

struct Player {
    PageChannel* channel = nullptr;
    std::vector<std::string> steps;
    std::size_t next = 0;
    // Ids of scripted calls count up from 1, so the 0 that awaitedId holds between steps matches
    // none of them.
    long long nextId = 1;
    // What the current step waits for.
    long long awaitedId = 0;       // an answer with this id
    bool awaitingAny = false;      // any answer at all
    bool answered = false;
    unsigned generation = 0;       // invalidates the timeouts of finished steps
    bool stopped = false;
    // poll
    std::string pollName;
    std::string pollUntil;
    long long pollPercent = 0;
};

Player& player() {
    static Player state;
    return state;
}

void runNextStep();

// Each step must lead here exactly once, or the scenario stalls or skips ahead. Raising the
// generation turns the step's pending timeout into a no-op, since that timeout compares the number
// it captured with the current one.
void stepDone() {
    Player& p = player();
    ++p.generation;
    p.awaitedId = 0;
    p.awaitingAny = false;
    post(runNextStep);
}

// Only the name is escaped; args goes in as it stands and must already be JSON. Id 3, name status
// and args [] give {"id":3,"method":"status","params":[]}.
std::string callMessage(long long id, const std::string& name, const std::string& args) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":" + stand_in::quoted(name) + ",\"params\":" + args + "}";
}

// The step now waits for the answer with `id`; "timeout" is recorded when
// none has come after callTimeoutMs, a bound for a broken host only.
void awaitAnswer(long long id) {
    Player& p = player();
    p.awaitedId = id;
    const unsigned generation = p.generation;
    after(callTimeoutMs, [generation] {
        if (player().generation != generation || player().stopped) return;
        record("timeout", std::to_string(player().awaitedId));
        stepDone();
    });
}

void call(const std::string& name, const std::string& args) {
    Player& p = player();
    const long long id = p.nextId++;
    // The wait is set up before the message goes out, so an answer that arrives while sendMessage
    // is still running already finds its id in awaitedId.
    awaitAnswer(id);
    std::string message = callMessage(id, name, args);
    record("call", message);
    p.channel->sendMessage(message, p.channel->documentAddress());
}

// The step lasts the full time even when an answer comes early: answerReceived only sets the
// answered flag, and the timer alone ends the step.
void waitForAny(unsigned milliseconds) {
    Player& p = player();
    p.awaitingAny = true;
    p.answered = false;
    const unsigned generation = p.generation;
    after(milliseconds, [generation] {
        if (player().generation != generation || player().stopped) return;
        if (!player().answered) record("no-answer");
        stepDone();
    });
}

void pollOnce() {
    Player& p = player();
    call(p.pollName, "[]");
}

// The status text of a poll's answer: has the run reached what the step waits for?
bool pollReached(const nlohmann::json& answer) {
    const Player& p = player();
    if (!answer.contains("result") || !answer["result"].is_string()) return false;
    // The result is a string that itself holds JSON, hence the second parse. With pollPercent 50,
    // a percent of 60 is enough, and so is 40 with done true, so a run that finishes early doesn't
    // keep the poll going.
    nlohmann::json status = nlohmann::json::parse(answer["result"].get<std::string>(), nullptr, false);
    if (!status.is_object()) return false;
    if (p.pollUntil == "done") return status.value("done", false);
    return status.value("percent", 0LL) >= p.pollPercent || status.value("done", false);
}

// Splits the line into a verb and the rest, which keeps its inner spaces: "call greet [1, 2]"
// gives the name greet and the args [1, 2].
void runStep(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words >> std::ws, rest);
    Player& p = player();
    if (verb == "call") {
        std::istringstream parts(rest);
        std::string name;
        parts >> name;
        std::string args;
        std::getline(parts >> std::ws, args);
        call(name, args.empty() ? "[]" : args);
    } else if (verb == "send") {
        record("send", rest);
        // A message with an id is answered by the host: wait for that answer
        // as for a call, however busy the machine is. One without (not JSON)
        // gets none; the wait only gives a wrong answer the time to show.
        const nlohmann::json sent = nlohmann::json::parse(rest, nullptr, false);
        if (sent.is_object() && sent.contains("id") && sent["id"].is_number_integer()) {
            awaitAnswer(sent["id"].get<long long>());
            p.channel->sendMessage(rest, p.channel->documentAddress());
        } else {
            p.channel->sendMessage(rest, p.channel->documentAddress());
            waitForAny(sendWaitMs);
        }
    } else if (verb == "foreign") {
        std::istringstream parts(rest);
        std::string source;
        parts >> source;
        std::string message;
        std::getline(parts >> std::ws, message);
        record("foreign", source + " " + message);
        p.channel->sendMessage(message, source);
        waitForAny(foreignWaitMs);
    } else if (verb == "poll") {
        std::istringstream parts(rest);
        std::string until;
        // "poll status until percent 50" polls status, drops the word until, and waits for 50.
        // "poll status until done" has no number, which leaves pollPercent unchanged; pollReached
        // doesn't read it in that case.
        parts >> p.pollName >> until >> p.pollUntil >> p.pollPercent;
        pollOnce();
    } else if (verb == "navigate") {
        record("navigation", rest + (p.channel->startNavigation(rest) ? " allowed" : " cancelled"));
        stepDone();
    } else if (verb == "newwindow") {
        // The two results read in opposite ways: true from startNavigation means allowed, true
        // from requestNewWindow means refused.
        record("newwindow", rest + (p.channel->requestNewWindow(rest) ? " refused" : " opened"));
        stepDone();
    } else if (verb == "resize") {
        std::istringstream parts(rest);
        int width = 0;
        int height = 0;
        parts >> width >> height;
        record("resize", rest);
        SetWindowPos(p.channel->parentWindow(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        stepDone();
    } else if (verb == "move") {
        std::istringstream parts(rest);
        int left = 0;
        int top = 0;
        parts >> left >> top;
        record("move", rest);
        SetWindowPos(p.channel->parentWindow(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        stepDone();
    } else if (verb == "wait") {
        after(static_cast<unsigned>(std::stoul(rest)), stepDone);
    } else if (verb == "close") {
        record("close-window");
        // Posted rather than sent, so this step finishes without waiting for the window to handle
        // the close.
        PostMessageW(p.channel->parentWindow(), WM_CLOSE, 0, 0);
        stepDone();
    } else {
        record("bad-step", line);
        stepDone();
    }
}

void runNextStep() {
    Player& p = player();
    if (p.stopped) return;
    while (p.next < p.steps.size()) {
        // The index moves on before the step runs, so the next runNextStep takes the following
        // line.
        const std::string& line = p.steps[p.next++];
        if (line.empty() || line[0] == '#') continue;
        runStep(line);
        return;
    }
    record("scenario-end");
    p.stopped = true;
}

}  // namespace

void startScenario(PageChannel& channel) {
    Player& p = player();
    std::string path = environmentText(L"TIRVALEN_WEBVIEW_SCENARIO");
    // A non-null channel marks a scenario as started, so a second call changes nothing. Only the
    // channel's address is kept, so it must outlive the steps.
    if (path.empty() || p.channel != nullptr) return;
    std::ifstream file(std::filesystem::path(common::toUtf16(path)));
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p.steps.push_back(line);
    }
    p.channel = &channel;
    // The count includes blank and comment lines. A file that can't be opened yields 0 steps, and
    // the scenario then ends at once.
    record("scenario-start", std::to_string(p.steps.size()));
    post(runNextStep);
}

void answerReceived(const std::string& json) {
    Player& p = player();
    if (p.stopped || p.channel == nullptr) return;
    if (p.awaitingAny) {
        p.answered = true;
        return;
    }
    nlohmann::json answer = nlohmann::json::parse(json, nullptr, false);
    if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_number_integer() ||
        answer["id"].get<long long>() != p.awaitedId) {
        return;  // not the answer the step waits for; recorded all the same
    }
    if (!p.pollName.empty()) {
        if (pollReached(answer)) {
            // Cleared before the next step starts, so that a later call's answer isn't tested as a
            // poll result.
            p.pollName.clear();
            stepDone();
        } else {
            ++p.generation;  // the timeout of this poll's call no longer applies
            after(pollIntervalMs, [] {
                if (!player().stopped) pollOnce();
            });
        }
        return;
    }
    stepDone();
}

// Nothing is cancelled; pending timers and posted steps still fire, but they see the flag and
// start no further step.
void stopScenario() { player().stopped = true; }

}  // namespace stand_in
