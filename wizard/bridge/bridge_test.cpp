/*
 * Feeds literal call messages to a Bridge and compares whole answer texts, then checks the script
 * and address functions the same way, exact string against exact string. For the calls, a fixture
 * binds small functions through a wrapper that notes each run in a shared list, so a case can tell
 * a call refused before its function from one that failed inside it. The larger tests walk tables
 * of cases under a scoped trace, so a failure names its row.
 */
#include "wizard/bridge/bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace wizard {
namespace {

// A bridge whose functions log the arguments they are run with.
class BridgeTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the table starts with exactly these
    // names. The functions index and std::get their arguments unchecked, because the bridge has
    // already matched the count and decoded each value into its declared type.
    void SetUp() override {
        bindLogged("echo", {ParamType::text}, [](const std::vector<Argument>& a) -> NativeResult {
            return std::optional<std::string>(std::get<std::string>(a[0]));
        });
        bindLogged("flag", {ParamType::boolean}, [](const std::vector<Argument>& a) -> NativeResult {
            return std::optional<std::string>(std::get<bool>(a[0]) ? "yes" : "no");
        });
        bindLogged("pair", {ParamType::text, ParamType::boolean}, [](const std::vector<Argument>& a) -> NativeResult {
            // Shows both values and their order in one text: "x" with false gives "x-".
            return std::optional<std::string>(std::get<std::string>(a[0]) + (std::get<bool>(a[1]) ? "+" : "-"));
        });
        // An empty optional is a success without a value, answered as null, not as an error.
        bindLogged("none", {}, [](const std::vector<Argument>&) -> NativeResult { return std::optional<std::string>(); });
        bindLogged("fails", {}, [](const std::vector<Argument>&) -> NativeResult {
            return common::Error{"Δεν έγινε"};
        });
        bindLogged("throws", {}, [](const std::vector<Argument>&) -> NativeResult {
            throw std::runtime_error("thrown inside");
        });
    }

    // The wrapper notes the name before it calls the function, so one that throws still counts as
    // run.
    void bindLogged(std::string name, std::vector<ParamType> params,
                    std::function<NativeResult(const std::vector<Argument>&)> run) {
        // The lambda needs its own copy: by the time it is built, the braced list has already
        // moved the name away.
        std::string label = name;
        ASSERT_TRUE(bridge.bind({std::move(name), std::move(params), [this, label, run](const std::vector<Argument>& a) {
                                    calls.push_back(label);
                                    return run(a);
                                }}).ok());
    }

    Bridge bridge;
    // Names of the functions run, in order, since the list was last cleared.
    std::vector<std::string> calls;
};

struct CallCase {
    const char* name;
    std::string message;
    std::optional<std::string> answer;  // none: no answer at all
    // Also true for functions that report an error or throw, since they were reached.
    bool runs;                          // the native function was run
};

// Each call message, its exact answer, and whether the function ran.
TEST_F(BridgeTest, AnswersCallsByTheContract) {
    // The JSON library's own wording, passed on unchanged by the bridge; a library release that
    // rewords it breaks these cases. Each case appends the type actually found.
    const std::string notString = "[json.exception.type_error.302] type must be string, but is ";
    const std::string notBoolean = "[json.exception.type_error.302] type must be boolean, but is ";
    const CallCase cases[] = {
        {"text argument", R"({"id":1,"method":"echo","params":["abc"]})", R"({"id":1,"result":"abc"})", true},
        {"Greek text both ways", R"({"id":2,"method":"echo","params":["C:\\Φάκελοι\\Τίρβαλεν Λαμπ"]})",
         R"({"id":2,"result":"C:\\Φάκελοι\\Τίρβαλεν Λαμπ"})", true},
        {"escaped unicode in the call", R"({"id":3,"method":"echo","params":["\u0391\u03b2"]})",
         R"({"id":3,"result":"Αβ"})", true},
        {"result text escaped for the page", R"({"id":4,"method":"echo","params":["a\"b\\c\n</script>&\u2028"]})",
         R"({"id":4,"result":"a\"b\\c\n\u003c/script\u003e\u0026\u2028"})", true},
        {"null text is empty", R"({"id":5,"method":"echo","params":[null]})", R"({"id":5,"result":""})", true},
        {"null boolean is false", R"({"id":6,"method":"flag","params":[null]})", R"({"id":6,"result":"no"})", true},
        {"boolean", R"({"id":7,"method":"flag","params":[true]})", R"({"id":7,"result":"yes"})", true},
        {"two parameters", R"({"id":8,"method":"pair","params":["x",false]})", R"({"id":8,"result":"x-"})", true},
        {"no result is null", R"({"id":9,"method":"none","params":[]})", R"({"id":9,"result":null})", true},
        {"too few", R"({"id":10,"method":"echo","params":[]})",
         R"({"id":10,"error":"function arguments mismatch"})", false},
        {"too many", R"({"id":11,"method":"echo","params":["a","b"]})",
         R"({"id":11,"error":"function arguments mismatch"})", false},
        {"null is still an argument", R"({"id":12,"method":"none","params":[null]})",
         R"({"id":12,"error":"function arguments mismatch"})", false},
        {"params missing", R"({"id":13,"method":"none"})", R"({"id":13,"error":"function arguments mismatch"})", false},
        {"params not a list", R"({"id":14,"method":"echo","params":"abc"})",
         R"({"id":14,"error":"function arguments mismatch"})", false},
        {"number for text", R"({"id":15,"method":"echo","params":[5]})",
         R"({"id":15,"error":")" + notString + R"(number"})", false},
        {"boolean for text", R"({"id":16,"method":"echo","params":[true]})",
         R"({"id":16,"error":")" + notString + R"(boolean"})", false},
        {"object for text", R"({"id":17,"method":"echo","params":[{}]})",
         R"({"id":17,"error":")" + notString + R"(object"})", false},
        {"text for boolean", R"({"id":18,"method":"flag","params":["true"]})",
         R"({"id":18,"error":")" + notBoolean + R"(string"})", false},
        {"number for boolean", R"({"id":19,"method":"flag","params":[1]})",
         R"({"id":19,"error":")" + notBoolean + R"(number"})", false},
        {"second argument of the wrong type", R"({"id":20,"method":"pair","params":["x","y"]})",
         R"({"id":20,"error":")" + notBoolean + R"(string"})", false},
        {"unknown name", R"({"id":21,"method":"nope","params":[]})", R"({"id":21,"error":"unknown function nope"})",
         false},
        {"failure text", R"({"id":22,"method":"fails","params":[]})", R"({"id":22,"error":"Δεν έγινε"})", true},
        {"exception text", R"({"id":23,"method":"throws","params":[]})", R"({"id":23,"error":"thrown inside"})", true},
        {"large and negative ids", R"({"id":-9007199254740991,"method":"none","params":[]})",
         R"({"id":-9007199254740991,"result":null})", true},
        {"id as text", R"({"id":"1","method":"none","params":[]})", std::nullopt, false},
        {"fractional id", R"({"id":1.5,"method":"none","params":[]})", std::nullopt, false},
        {"no id", R"({"method":"none","params":[]})", std::nullopt, false},
        {"not JSON", "hello", std::nullopt, false},
        {"JSON but not an object", "[1,2]", std::nullopt, false},
        {"unparsable after a call's start (lone surrogate)", R"({"id":24,"method":"echo","params":["\ud800"]})",
         R"({"id":24,"error":"[json.exception.parse_error.101] parse error at line 1, column 43: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"})",
         false},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through the whole table, so runs of the previous case must not be
        // counted here.
        calls.clear();
        // Both sides are optionals: a missing answer equals only std::nullopt, never an empty
        // text.
        EXPECT_EQ(bridge.answer(c.message), c.answer);
        EXPECT_EQ(calls.size(), c.runs ? 1U : 0U);
    }
}

// A name can be bound once; an empty name not at all.
TEST_F(BridgeTest, RefusesEmptyAndRepeatedNames) {
    auto run = [](const std::vector<Argument>&) -> NativeResult { return std::optional<std::string>(); };
    // SetUp has already bound "echo"; the name alone decides, though the parameter list here
    // differs.
    EXPECT_FALSE(bridge.bind({"echo", {}, run}).ok());
    EXPECT_FALSE(bridge.bind({"", {}, run}).ok());
    // An earlier refusal does not keep a new name from being bound.
    EXPECT_TRUE(bridge.bind({"other", {}, run}).ok());
}

// A name reaches the binding script only as an escaped JSON string.
TEST(BridgeScripts, BindingScriptQuotesTheName) {
    EXPECT_EQ(bindingScript("defaultDir"), "window.__tirvalenHost.bind(\"defaultDir\");\n");
    // Quote and angle brackets are escaped while the slash stays, so no closing script tag appears
    // in the output.
    EXPECT_EQ(bindingScript("a\"</script>"), "window.__tirvalenHost.bind(\"a\\\"\\u003c/script\\u003e\");\n");
}

// Paths of the temporary folder as page addresses: backslashes become
// slashes, blanks and Greek letters stay, "%" and "#" are escaped.
TEST(PageUrl, WritesThePathAsAFileAddress) {
    // In the last path "100%" becomes "100%25" and "#1" becomes "%231", which is "%23" followed by
    // the digit.
    const struct {
        std::string path, url;
    } cases[] = {
        {R"(C:\Users\me\AppData\Local\Temp\tirvalen-lab-setup.html)",
         "file:///C:/Users/me/AppData/Local/Temp/tirvalen-lab-setup.html"},
        {R"(C:\Users\Άννα Παππά\Temp\tirvalen-lab-setup.html)",
         "file:///C:/Users/Άννα Παππά/Temp/tirvalen-lab-setup.html"},
        {R"(C:\Temp\100%\#1\tirvalen-lab-setup.html)", "file:///C:/Temp/100%25/%231/tirvalen-lab-setup.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageUrl(c.path), c.url);
    }
}

// Addresses as the web view reports them, against the page's address.
TEST(PageUrl, RecognisesThePageAsTheWebViewWritesIt) {
    const std::string page = pageUrl(R"(C:\Users\Άννα Π\Temp 100%\tirvalen-lab-setup.html)");
    // Escapes are decoded byte by byte, so %CE%86 yields the two UTF-8 bytes of the first Greek
    // letter; this needs the plain literals to be UTF-8 too. "%25" stays escaped on both sides,
    // and "%2F" is kept as "%2f", which differs from a real slash. A query is not cut off, so
    // "?x=1" remains and the addresses differ.
    const struct {
        const char* name;
        std::string url;
        bool same;
    } cases[] = {
        {"as written", page, true},
        {"escaped blanks and Greek, upper-case hex",
         "file:///C:/Users/%CE%86%CE%BD%CE%BD%CE%B1%20%CE%A0/Temp%20100%25/tirvalen-lab-setup.html", true},
        {"lower-case hex and drive", "file:///c:/users/%ce%86%ce%bd%ce%bd%ce%b1%20%ce%a0/temp%20100%25/tirvalen-lab-setup.html",
         true},
        {"with a fragment", page + "#step3", true},
        {"with a query", page + "?x=1", false},
        {"another file", "file:///C:/Users/%CE%86%CE%BD%CE%BD%CE%B1%20%CE%A0/Temp%20100%25/other.html", false},
        {"a web address", "https://example.com/tirvalen-lab-setup.html", false},
        {"empty", "", false},
        {"escaped slash is no separator", "file:///C:/Users/Άννα Π%2FTemp 100%25/tirvalen-lab-setup.html", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPageAddress(c.url, page), c.same);
    }
    // A literal "#" starts a fragment, so a folder named with one is only
    // matched by its escaped form.
    const std::string hashPage = pageUrl(R"(C:\a#b\tirvalen-lab-setup.html)");
    // pageUrl wrote the folder as "a%23b", and the comparison leaves that escape undecoded on both
    // sides.
    EXPECT_TRUE(isPageAddress("file:///C:/a%23b/tirvalen-lab-setup.html", hashPage));
    EXPECT_FALSE(isPageAddress("file:///C:/a#b/tirvalen-lab-setup.html", hashPage));
}

}  // namespace
}  // namespace wizard
