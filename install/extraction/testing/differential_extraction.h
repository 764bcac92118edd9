// Test helper: the differential check of the extraction. A generator of small
// archives over names and data that make trouble (case, Greek sigmas, dotless
// and dotted i, short 8.3 names, duplicates, directory entries before and
// after their contents, a file and a folder of one name, placeholders and
// user files under app/data, damaged entries) and the comparison: each
// archive is unpacked by the parallel stage and by the one-at-a-time writer,
// each into its own folder behind a model of an NTFS volume's name lookup,
// and the two must end alike: the same final status, the same tree byte for
// byte. Used by the differential test and the fuzzer. Only the tests include it.
#pragma once

#include "common/name_key.h"
#include "common/ntfs_upcase.h"
#include "common/path.h"
#include "install/extraction/extract.h"
#include "install/extraction/meeting_names.h"
#include "install/extraction/testing/ntfs_volume_model.h"
#include "install/extraction/testing/one_at_a_time_writer.h"
#include "install/zip/zip_test_builder.h"
#include "os/files/name_lookup_seam.h"
#include "system/installed_folder.h"
#include "wizard/install_status.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace install::testing {

// Where the generator's choices come from: a seeded generator for the test,
// the fuzzer's bytes for the fuzz target.
class Choices {
public:
    virtual ~Choices() = default;
    // A number below `count` (count > 0).
    virtual std::uint32_t below(std::uint32_t count) = 0;
    bool oneIn(std::uint32_t count) { return below(count) == 0; }
};

// splitmix64: a fixed sequence per seed, the same on every machine.
class SeededChoices final : public Choices {
public:
    explicit SeededChoices(std::uint64_t seed) : state_(seed) {}
    std::uint32_t below(std::uint32_t count) override {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) % count);
    }

private:
    std::uint64_t state_;
};

// The fuzzer's bytes, one or two per choice; zeros once they run out.
class ByteChoices final : public Choices {
public:
    explicit ByteChoices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t below(std::uint32_t count) override {
        std::uint32_t value = next();
        if (count > 256) value = value << 8 | next();
        return value % count;
    }

private:
    std::uint32_t next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

struct Scenario {
    std::vector<TestEntry> entries;
    common::NtfsUpcaseTable table = common::NtfsUpcaseTable::windows7;
    bool shortNames = true;
    std::size_t workers = 2;
    std::vector<std::pair<std::string, std::string>> userFiles;  // in the target before the run
};

// Which damage the generator may do to entries.
struct Damage {
    // Bits flipped inside deflate streams, where a decoder other than zlib
    // may end otherwise than zlib does. Off until every decoder path is
    // held to zlib's verdict; stored entries are flipped either way.
    bool deflateBits = false;
};

// Names whose elements meet on some volume and not on another, or look like
// what the volume makes of another.
inline constexpr const char* kTroubleElements[] = {
    "d",        "D",         "e",           "Σ",           "σ",          "ς",          "ı",
    "I",        "İ",         "i",           "longfilename.txt", "LONGFI~1.TXT", "x~1.txt", "f.txt",
    "F.TXT",    "orders.db", "ORDERS.DB",   ".htaccess",   "notes.htacceſſ", ".GITKEEP", "data",
    "Data",     "app",       "ΟΔΗΓΟΣ.pdf",  "οδηγος.pdf",  "οδηγοσ.pdf",
};
inline constexpr const char* kPrefixes[] = {"", "", "app/data/", "App/DATA/", "runtime/", "d/", "D/"};

// Text that deflate shrinks, different per seed.
inline std::string troubleData(Choices& choices) {
    static constexpr std::size_t kSizes[] = {0, 1, 37, 700, 5000, 20000};
    std::size_t size = kSizes[choices.below(6)];
    // Now and then one larger than the copy buffer, so chunks and progress
    // steps part inside it.
    if (choices.oneIn(64)) size = 262144 + 1 + choices.below(300000);
    std::string text(size, '\0');
    std::uint32_t state = choices.below(1u << 16) * 2654435761u + 1;
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = "abcdefgh<>?php \n"[state & 15];
    }
    return text;
}

inline Scenario troubleScenario(Choices& choices, Damage damage = {}) {
    Scenario scenario;
    scenario.table = common::kNtfsUpcaseTables[choices.below(3)];
    scenario.shortNames = !choices.oneIn(4);
    scenario.workers = 1 + choices.below(4);
    // The shop's data folder, as an earlier installation left it.
    scenario.userFiles = {{"app/data/orders.db", "the shop's orders"}, {"app/data/.htaccess", "the shop's rules"}};
    if (choices.oneIn(2)) scenario.userFiles.push_back({"app/data/notes.htacceſſ", "the shop's notes"});
    if (choices.oneIn(3)) scenario.userFiles.push_back({"app/data/d/f.txt", "the shop's text"});
    if (choices.oneIn(4)) scenario.userFiles.push_back({"runtime/php.exe", "a downloaded runtime"});
    const std::size_t count = 1 + choices.below(8);
    for (std::size_t i = 0; i < count; ++i) {
        TestEntry entry;
        if (i > 0 && choices.oneIn(5)) {
            // The same name again, or in another case.
            entry.name = scenario.entries[choices.below(static_cast<std::uint32_t>(i))].name;
            if (choices.oneIn(2)) {
                for (char& c : entry.name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
            }
        } else {
            entry.name = kPrefixes[choices.below(std::size(kPrefixes))];
            const std::size_t depth = 1 + choices.below(2);
            for (std::size_t level = 0; level < depth; ++level) {
                if (level > 0) entry.name += "/";
                entry.name += kTroubleElements[choices.below(std::size(kTroubleElements))];
            }
        }
        if (choices.oneIn(30)) entry.name = "../outside.txt";
        if (choices.oneIn(40)) entry.name += ":stream";
        const bool directory = choices.oneIn(5);
        if (directory) {
            if (!entry.name.ends_with("/")) entry.name += "/";
            entry.method = 0;
        } else {
            if (entry.name.ends_with("/")) entry.name.pop_back();
            entry.data = troubleData(choices);
            entry.method = choices.oneIn(3) ? 0 : 8;
            entry.dataDescriptor = choices.oneIn(4);
            const std::string stored = entry.method == 8 ? deflateRaw(entry.data) : entry.data;
            switch (choices.below(10)) {
                case 0: entry.crc = crcOf(entry.data) ^ 1u; break;
                case 1: entry.crc = 0u; break;
                case 2:
                    if (!entry.data.empty()) entry.declaredSize = entry.data.size() - 1;
                    break;
                case 3: entry.declaredSize = entry.data.size() + 1; break;
                case 4:
                    if (!stored.empty()) entry.storedData = stored.substr(0, choices.below(static_cast<std::uint32_t>(stored.size())));
                    break;
                case 5:
                    if (!stored.empty() && (entry.method == 0 || damage.deflateBits)) {
                        std::string flipped = stored;
                        flipped[choices.below(static_cast<std::uint32_t>(flipped.size()))] ^= static_cast<char>(1u << choices.below(8));
                        entry.storedData = flipped;
                    }
                    break;
                default: break;
            }
        }
        scenario.entries.push_back(std::move(entry));
    }
    return scenario;
}

// Everything below `root`: relative path (with "/") to its bytes, folders as "<folder>".
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = item.path().lexically_relative(root).generic_string();
        if (item.is_directory()) {
            tree[relative] = "<folder>";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

// A path as the volume compares it, element by element.
inline std::vector<std::u16string> comparedElements(common::NtfsUpcaseTable table, std::string_view path) {
    std::vector<std::u16string> elements;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) elements.push_back(common::ntfsComparedName(table, path.substr(start, end - start)));
        start = end + 1;
    }
    return elements;
}

struct RunResult {
    bool extracted = false;
    std::vector<Published> statuses;
    std::map<std::string, std::string> tree;
};

inline void placeUserFiles(const Scenario& scenario, const std::filesystem::path& target) {
    for (const auto& [name, content] : scenario.userFiles) {
        std::filesystem::create_directories((target / name).parent_path());
        std::ofstream(target / name, std::ios::binary) << content;
    }
}

// Unpacks the scenario's archive into `scratch`/parallel and /one-at-a-time
// and returns what differs, if anything.
inline std::optional<std::string> differenceOf(const Scenario& scenario, const std::filesystem::path& scratch) {
    namespace fs = std::filesystem;
    const BuiltZip zip = ZipBuilder().build(scenario.entries);
    const auto runIn = [&](const std::string& folder, const std::function<RunResult(const std::string&)>& run) {
        const fs::path target = scratch / folder / "target";
        fs::remove_all(scratch / folder);
        fs::create_directories(target);
        placeUserFiles(scenario, target);
        NtfsVolumeModel volume(scenario.table, scenario.shortNames);
        os::setNameLookupForTesting(&volume);
        const std::string root = common::cleanPath(target.string());
        RunResult result = run(root);
        os::setNameLookupForTesting(nullptr);
        result.tree = treeOf(target);
        // Each run has its own folder: messages name it as "<target>".
        for (Published& status : result.statuses) {
            for (std::size_t at = status.error.find(root); at != std::string::npos; at = status.error.find(root, at)) {
                status.error.replace(at, root.size(), "<target>");
            }
        }
        return result;
    };
    const RunResult parallel = runIn("parallel", [&](const std::string& target) {
        RunResult result;
        wizard::resetStatus();
        wizard::setStatusObserverForTesting([&](const wizard::installStatus& s) {
            result.statuses.push_back({s.Percent, s.Message, s.Error, s.Done});
        });
        result.extracted = extractPayload(sys::InstalledFolder::resolve(target), zip.span(), scenario.workers);
        wizard::setStatusObserverForTesting(nullptr);
        return result;
    });
    std::size_t failedEntry = static_cast<std::size_t>(-1);
    const RunResult serial = runIn("one-at-a-time", [&](const std::string& target) {
        WriterOutcome outcome = OneAtATimeWriter::run(target, zip.span());
        failedEntry = outcome.failedEntry;
        return RunResult{outcome.extracted, std::move(outcome.statuses), {}};
    });

    std::ostringstream difference;
    if (parallel.extracted != serial.extracted) {
        difference << "extracted " << parallel.extracted << " / " << serial.extracted << "\n";
    }
    // The final statuses must be the same. On the way the stage counts the
    // bytes of every worker as they are written, so its percents and the
    // entries they name follow the workers' pace, not the archive's order:
    // they must only never fall.
    // A run that ends well ends on the last percent of the copy, whose
    // message names the entry that wrote last: the percent, the error and
    // the end are compared.
    const auto finalOf = [](const RunResult& run) {
        Published last = run.statuses.empty() ? Published{} : run.statuses.back();
        if (last.error.empty()) last.message.clear();
        return last;
    };
    bool falls = false;
    for (std::size_t i = 1; i < parallel.statuses.size(); ++i) {
        const Published& before = parallel.statuses[i - 1];
        const Published& now = parallel.statuses[i];
        falls = falls || (now.error.empty() && now.percent < before.percent);
    }
    if (finalOf(parallel) != finalOf(serial) || falls) {
        difference << (falls ? "the stage's percents fall\n" : "final statuses differ\n");
        for (const Published& p : parallel.statuses) difference << "  parallel " << p << "\n";
        for (const Published& p : serial.statuses) difference << "  one at a time " << p << "\n";
    }
    // After a failure the stage may have run later entries ahead (the stage's
    // promise): what they may touch is left out, and everything after the
    // failure when one of them may name a file by its short name.
    std::vector<std::vector<std::u16string>> ranAhead;
    bool anyShortName = false;
    const bool failed = failedEntry != static_cast<std::size_t>(-1);
    for (std::size_t i = failedEntry + 1; failed && i < scenario.entries.size(); ++i) {
        ranAhead.push_back(comparedElements(scenario.table, scenario.entries[i].name));
        anyShortName = anyShortName || maybeShortName(scenario.entries[i].name);
    }
    const auto touchedAhead = [&](const std::string& path) {
        if (anyShortName) return true;
        const auto elements = comparedElements(scenario.table, path);
        for (const auto& other : ranAhead) {
            const std::size_t shared = std::min(other.size(), elements.size());
            if (std::equal(other.begin(), other.begin() + static_cast<std::ptrdiff_t>(shared), elements.begin())) {
                return true;
            }
        }
        return false;
    };
    std::set<std::string> paths;
    for (const auto& [path, content] : parallel.tree) paths.insert(path);
    for (const auto& [path, content] : serial.tree) paths.insert(path);
    for (const std::string& path : paths) {
        const auto a = parallel.tree.find(path);
        const auto b = serial.tree.find(path);
        const bool same = a != parallel.tree.end() && b != serial.tree.end() && a->second == b->second;
        if (same || touchedAhead(path)) continue;
        difference << path << ": parallel "
                   << (a == parallel.tree.end() ? "missing" : std::to_string(a->second.size()) + " bytes")
                   << ", one at a time "
                   << (b == serial.tree.end() ? "missing" : std::to_string(b->second.size()) + " bytes") << "\n";
    }
    if (difference.str().empty()) return std::nullopt;
    std::ostringstream described;
    described << "table " << static_cast<int>(scenario.table) << ", short names " << scenario.shortNames << ", "
              << scenario.workers << " workers; entries:\n";
    for (const TestEntry& entry : scenario.entries) {
        described << "  " << entry.name << " (" << entry.data.size() << " bytes, method " << entry.method
                  << (entry.storedData ? ", damaged" : "") << (entry.crc ? ", crc set" : "")
                  << (entry.declaredSize ? ", size set" : "") << ")\n";
    }
    return described.str() + difference.str();
}

}  // namespace install::testing
