// The parallel stage against the one-at-a-time writer on a model of an NTFS
// volume (install/extraction/testing/differential_extraction.h): what lands
// on disk and what is published must be what writing one entry after the
// other would give, whichever volume table, with or without short names,
// with any number of workers.
#include "install/extraction/testing/differential_extraction.h"
#include "install/extraction/testing/zlib_refused_streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace install {
namespace {

namespace fs = std::filesystem;
using testing::BuiltZip;
using testing::Damage;
using testing::Scenario;
using testing::TestEntry;

class ExtractDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        scratch_ = fs::temp_directory_path() / ("tirvalen-differential-" + std::to_string(seed()));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // Runs the seeds, reporting the first few that differ.
    void runSeeds(std::uint64_t first, std::uint64_t count, Damage damage) {
        int reported = 0;
        for (std::uint64_t seed = first; seed < first + count && reported < 3; ++seed) {
            testing::SeededChoices choices(seed);
            const Scenario scenario = testing::troubleScenario(choices, damage);
            if (const auto difference = testing::differenceOf(scenario, scratch_)) {
                ADD_FAILURE() << "seed " << seed << ": " << *difference;
                ++reported;
            }
        }
    }

    fs::path scratch_;
};

// The generated archives: every seed must end alike. The count is fixed, so
// a failure names its seed and reruns the same.
TEST_F(ExtractDifferential, GeneratedArchivesEndAsOneAtATime) { runSeeds(0, 2000, Damage{}); }

// The decoder's verdict rows: streams zlib refuses, alone and before an
// entry of the same name, and bits flipped inside deflate streams, where a
// decoder other than zlib may end otherwise.
TEST_F(ExtractDifferential, DamagedDeflateStreamsEndAsOneAtATime) {
    for (const testing::RefusedStream& refused : testing::zlibRefusedStreams()) {
        SCOPED_TRACE(refused.kind);
        Scenario scenario;
        scenario.entries = {{.name = "odd.bin",
                             .data = refused.lenientBytes,
                             .storedData = std::string(refused.stream.begin(), refused.stream.end())},
                            {.name = "after.txt", .data = "after"}};
        const auto difference = testing::differenceOf(scenario, scratch_);
        EXPECT_FALSE(difference) << *difference;
    }
    runSeeds(1'000'000, 2000, Damage{.deflateBits = true});
}

// The verdict rows are what they claim: zlib refuses each stream, so the
// one-at-a-time writer fails the entry and writes nothing after it.
TEST_F(ExtractDifferential, ZlibRefusesTheVerdictRows) {
    for (const testing::RefusedStream& refused : testing::zlibRefusedStreams()) {
        SCOPED_TRACE(refused.kind);
        const BuiltZip zip = testing::ZipBuilder().build(
            {{.name = "odd.bin", .data = refused.lenientBytes, .storedData = std::string(refused.stream.begin(), refused.stream.end())},
             {.name = "after.txt", .data = "after"}});
        fs::create_directories(scratch_ / "target");
        const testing::WriterOutcome outcome =
            testing::OneAtATimeWriter::run(common::cleanPath((scratch_ / "target").string()), zip.span());
        EXPECT_FALSE(outcome.extracted);
        EXPECT_EQ(outcome.failedEntry, 0u);
        ASSERT_FALSE(outcome.statuses.empty());
        EXPECT_TRUE(outcome.statuses.back().error.starts_with("Αποτυχία αντιγραφής: odd.bin\nflate: corrupt input"))
            << outcome.statuses.back().error;
        fs::remove_all(scratch_);
    }
}

// Archives whose entries meet on the volume but were run side by side when
// an entry waited only for the latest one it met: a large file, a small one
// beside it, an entry that meets both (a directory entry of their folder, a
// file named like the folder, a possible short name), then the large file's
// name again; and a long name, another file, then its short name. Each must
// end as written one at a time, with each volume table and any workers.
TEST_F(ExtractDifferential, EntriesThatMeetRunInArchiveOrder) {
    const std::string large(6u << 20, 'L');
    const std::vector<std::vector<TestEntry>> archives = {
        {{.name = "d/big.bin", .data = large}, {.name = "d/small.txt", .data = "small"}, {.name = "d/", .data = ""},
         {.name = "d/big.bin", .data = "NEWCONTENT"}},
        {{.name = "d/big.bin", .data = large}, {.name = "d/small.txt", .data = "small"}, {.name = "D", .data = "D"},
         {.name = "d/big.bin", .data = "NEWCONTENT"}},
        {{.name = "d/big.bin", .data = large}, {.name = "d/small.txt", .data = "small"},
         {.name = "x~1.txt", .data = "x"}, {.name = "d/big.bin", .data = "NEWCONTENT"}},
        {{.name = "longfilename.txt", .data = large}, {.name = "other.txt", .data = "other"},
         {.name = "LONGFI~1.TXT", .data = "SHORT"}},
        {{.name = "docs/ΟΔΗΓΟΣ.pdf", .data = large}, {.name = "docs/οδηγος.pdf", .data = "final sigma"}},
    };
    for (std::size_t row = 0; row < archives.size(); ++row) {
        for (common::NtfsUpcaseTable table : common::kNtfsUpcaseTables) {
            SCOPED_TRACE("archive " + std::to_string(row) + ", table " + std::to_string(static_cast<int>(table)));
            Scenario scenario;
            scenario.entries = archives[row];
            scenario.table = table;
            scenario.workers = 4;
            const auto difference = testing::differenceOf(scenario, scratch_);
            EXPECT_FALSE(difference) << *difference;
        }
    }
}

}  // namespace
}  // namespace install
