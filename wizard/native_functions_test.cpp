#include "wizard/native_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wizard {
namespace {

// The nine functions over recording services, reached through the bridge
// as the page reaches them.
class NativeFunctionsTest : public testing::Test {
protected:
    void SetUp() override {
        NativeServices services;
        services.defaultDir = [] { return std::string(R"(C:\Program Files\Tirvalen Lab)"); };
        services.findInstalledDir = [] { return std::string(R"(D:\Παλιά\Tirvalen Lab)"); };
        services.browseDir = [this](std::string_view start) {
            log.push_back("browseDir " + std::string(start));
            return std::string(R"(E:\Επιλογή)");
        };
        services.startInstall = [this](const std::string& folder) {
            log.push_back("startInstall " + folder);
            return startAccepted;
        };
        services.installStatus = [] { return std::string(R"({"percent":3,"message":"Αντιγραφή","done":false,"error":""})"); };
        services.installedDir = [this] { return installed; };
        services.startProgram = [this](const std::string& program, const std::string& folder) -> common::Status {
            log.push_back("start " + program + " in " + folder);
            if (startFails) return common::Error{"start " + program + ": The system cannot find the file specified."};
            return {};
        };
        services.endWizard = [this] { log.push_back("endWizard"); };
        services.version = "1.5.11";
        services.termsText = "Όροι χρήσης\n1. ...\n";
        for (NativeFunction& function : nativeFunctions(std::move(services))) {
            names.push_back(function.name);
            ASSERT_TRUE(bridge.bind(std::move(function)).ok());
        }
    }

    std::optional<std::string> call(const std::string& method, const std::string& params) {
        return bridge.answer(R"({"id":1,"method":")" + method + R"(","params":)" + params + "}");
    }

    Bridge bridge;
    std::vector<std::string> names;
    std::vector<std::string> log;
    std::string installed;
    bool startAccepted = true;
    bool startFails = false;
};

// Bound in the order of the page's table.
TEST_F(NativeFunctionsTest, NineFunctionsInOrder) {
    EXPECT_EQ(names, (std::vector<std::string>{"defaultDir", "appVersion", "existingInstall", "licenseText", "browseDir",
                                               "startInstall", "getInstallStatus", "finish", "quit"}));
}

// The functions without side effects answer with their texts; the status
// record's JSON reaches the page as a string, not as an object.
TEST_F(NativeFunctionsTest, TextFunctionsAnswerTheirTexts) {
    const struct {
        const char* method;
        std::string answer;
    } cases[] = {
        {"defaultDir", R"({"id":1,"result":"C:\\Program Files\\Tirvalen Lab"})"},
        {"appVersion", R"({"id":1,"result":"1.5.11"})"},
        {"existingInstall", R"({"id":1,"result":"D:\\Παλιά\\Tirvalen Lab"})"},
        {"licenseText", R"({"id":1,"result":"Όροι χρήσης\n1. ...\n"})"},
        {"getInstallStatus",
         R"({"id":1,"result":"{\"percent\":3,\"message\":\"Αντιγραφή\",\"done\":false,\"error\":\"\"}"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(call(c.method, "[]"), c.answer);
    }
    EXPECT_TRUE(log.empty());
}

// browseDir hands the field's text over unchanged; without it no dialog opens.
TEST_F(NativeFunctionsTest, BrowseDirNeedsTheFolderText) {
    EXPECT_EQ(call("browseDir", "[]"), R"({"id":1,"error":"function arguments mismatch"})");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(call("browseDir", R"([" C:\\Τα έγγραφά μου "])"), R"({"id":1,"result":"E:\\Επιλογή"})");
    EXPECT_EQ(log, (std::vector<std::string>{R"(browseDir  C:\Τα έγγραφά μου )"}));
}

// startInstall passes the folder text as it came and answers null at once,
// also when the start is refused; a number starts nothing.
TEST_F(NativeFunctionsTest, StartInstallPassesTheTextAndAnswersNull) {
    EXPECT_EQ(call("startInstall", "[42]"),
              R"({"id":1,"error":"[json.exception.type_error.302] type must be string, but is number"})");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(call("startInstall", R"(["  D:\\Νέος φάκελος\\ "])"), R"({"id":1,"result":null})");
    startAccepted = false;
    EXPECT_EQ(call("startInstall", R"(["D:\\x"])"), R"({"id":1,"result":null})");
    EXPECT_EQ(log, (std::vector<std::string>{R"(startInstall   D:\Νέος φάκελος\ )", R"(startInstall D:\x)"}));
}

// finish starts the installed program only when asked and a run has
// registered a folder; a failed start is ignored; the wizard ends each time.
TEST_F(NativeFunctionsTest, FinishStartsTheApplicationWhenAskedThenEnds) {
    const struct {
        const char* name;
        std::string params, installedDir;
        bool startFails;
        std::vector<std::string> log;
    } cases[] = {
        {"run, installed", "[true]", R"(C:\Program Files\Tirvalen Lab)", false,
         {R"(start C:\Program Files\Tirvalen Lab\TirvalenLab.exe in C:\Program Files\Tirvalen Lab)", "endWizard"}},
        {"run, start fails", "[true]", R"(D:\Τ Λ\)", true, {R"(start D:\Τ Λ\TirvalenLab.exe in D:\Τ Λ\)", "endWizard"}},
        {"run, nothing installed", "[true]", "", false, {"endWizard"}},
        {"do not run", "[false]", R"(C:\Tirvalen Lab)", false, {"endWizard"}},
        {"null is false", "[null]", R"(C:\Tirvalen Lab)", false, {"endWizard"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        installed = c.installedDir;
        startFails = c.startFails;
        EXPECT_EQ(call("finish", c.params), R"({"id":1,"result":null})");
        EXPECT_EQ(log, c.log);
    }
    log.clear();
    EXPECT_EQ(call("finish", R"(["yes"])"),
              R"({"id":1,"error":"[json.exception.type_error.302] type must be boolean, but is string"})");
    EXPECT_TRUE(log.empty());
}

// quit ends the wizard and starts nothing.
TEST_F(NativeFunctionsTest, QuitEndsTheWizard) {
    installed = R"(C:\Tirvalen Lab)";
    EXPECT_EQ(call("quit", "[]"), R"({"id":1,"result":null})");
    EXPECT_EQ(log, (std::vector<std::string>{"endWizard"}));
}

}  // namespace
}  // namespace wizard
