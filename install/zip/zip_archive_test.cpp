/*
 * Builds small archives in memory with buildZip, patches chosen header fields through the offsets
 * BuiltZip records, and checks what ZipArchive::open and the entry reader make of them. Most tests
 * take the same path: build, damage where the case asks for it, open, then compare the listed
 * entries, the error text or the bytes that readEntry collects. Damage to the end record or the
 * central directory has to show when the archive is opened; damage to a local header or to entry
 * data has to show only when that entry is read. Random input comes from fixed seeds, so a failure
 * repeats.
 */
#include "install/zip/zip_archive.h"

#include "install/zip/zip_entry_reader.h"
#include "install/zip/zip_test_builder.h"

#include <gtest/gtest.h>

#include <random>

namespace install {
namespace {

using testing::buildZip;
using testing::BuiltZip;
using testing::TestEntry;

// Joins the outcome of many read calls: all bytes handed out, including those that came with a
// failure, and the state that ended the reading.
struct ReadOutcome {
    std::string data;
    ReadEnd end = ReadEnd::more;
    std::string error;
};

// Reads the entry to its end or first failure through a buffer of the given size.
ReadOutcome readEntry(const ZipArchive& archive, const ZipEntry& entry, std::size_t bufferSize = 7) {
    // The loop stops only when a read reports something other than more, so the buffer size must
    // not be 0: an empty buffer makes no progress on a deflate entry and would loop forever. The
    // small default of 7 bytes forces even short entries through several calls.
    ReadOutcome outcome;
    auto reader = ZipEntryReader::open(archive, entry);
    if (!reader) {
        // A reader that cannot be opened is reported like a failed read with no bytes, so a test
        // need not care at which of the two steps the error arose.
        outcome.end = ReadEnd::failed;
        outcome.error = reader.error().text;
        return outcome;
    }
    std::vector<std::byte> buffer(bufferSize);
    for (;;) {
        ReadResult r = reader.value().read(buffer);
        // The bytes are appended before the end state is looked at, because the last data and a
        // failure can arrive in the same result.
        outcome.data.append(reinterpret_cast<const char*>(buffer.data()), r.count);
        if (r.end == ReadEnd::more) continue;
        outcome.end = r.end;
        outcome.error = r.error.text;
        return outcome;
    }
}

// Repeatable text that compresses well but is not one single repeated line. The generator starts
// from the same seed on each call, so a shorter sample is a prefix of a longer one.
std::string sampleText(std::size_t size) {
    std::string text;
    std::mt19937 random(7);
    while (text.size() < size) text += "<?php echo $order[" + std::to_string(random() % 1000) + "]; ?>\n";
    // The loop adds whole lines and may overshoot; this cuts the last one so that the size is
    // exact.
    text.resize(size);
    return text;
}

// Every way of storing an entry that the reader supports gives back the exact bytes.
TEST(ZipArchive, ReadsEveryStorageForm) {
    const std::string big = sampleText(70000);  // more than one 32 KiB window
    struct Case {
        const char* label;
        TestEntry entry;
        bool zip64End;
    };
    const Case cases[] = {
        {"stored", {.name = "a.txt", .data = "hello", .method = 0}, false},
        {"deflate", {.name = "php/php.ini", .data = big}, false},
        {"empty stored", {.name = "app/data/.gitkeep", .data = "", .method = 0}, false},
        {"empty deflate", {.name = "e", .data = ""}, false},
        {"data descriptor", {.name = "dd.bin", .data = big, .dataDescriptor = true}, false},
        {"zip64 fields", {.name = "z.bin", .data = big, .zip64 = true}, false},
        {"zip64 end record", {.name = "ze.bin", .data = "payload", .method = 0}, true},
        {"zip64 everything", {.name = "zz", .data = big, .dataDescriptor = true, .zip64 = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The entry under test comes second, so its local header does not sit at offset 0 and the
        // directory walk has to step over another entry first.
        const BuiltZip zip = buildZip({{.name = "first", .data = "1"}, c.entry}, c.zip64End);
        auto archive = ZipArchive::open(zip.span());
        ASSERT_TRUE(archive.ok()) << archive.error().text;
        // A fatal assertion, since the next line indexes entry 1 and would read past the vector if
        // fewer were found.
        ASSERT_EQ(archive.value().entries().size(), 2u);
        const ZipEntry& entry = archive.value().entries()[1];
        EXPECT_EQ(entry.name, c.entry.name);
        EXPECT_EQ(entry.uncompressedSize, c.entry.data.size());
        EXPECT_EQ(entry.method, c.entry.method);
        EXPECT_EQ(entry.crc32, testing::crcOf(c.entry.data));
        EXPECT_EQ(entry.localHeaderOffset, zip.localHeaders[1]);
        EXPECT_EQ(entry.hasDataDescriptor(), c.entry.dataDescriptor);
        // 3 bytes splits 70000 bytes over 23334 reads, the last of which brings a single byte;
        // 262144 is larger than any entry here, so everything fits into one read. Both must end
        // the same way.
        for (std::size_t bufferSize : {std::size_t{3}, std::size_t{4096}, std::size_t{262144}}) {
            const ReadOutcome read = readEntry(archive.value(), entry, bufferSize);
            EXPECT_EQ(read.end, ReadEnd::endOfData) << read.error;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of 70000
            // bytes.
            EXPECT_TRUE(read.data == c.entry.data) << "buffer " << bufferSize;
        }
    }
}

// Creator system, attributes and the trailing slash decide what is a directory.
TEST(ZipArchive, DirectoryRule) {
    struct Case {
        const char* name;
        std::uint8_t creator;
        std::uint32_t attributes;
        bool directory;
    };
    // Unix modes are written in octal and moved to the upper half: 0040755 is 0x41ED, which
    // becomes 0x41ED0000. The low byte stays 0 there, so bit 0x10 is clear and the two forms can
    // be tested apart. The case for creator 10 sets both at once to show that the creator alone
    // rules them out.
    const Case cases[] = {
        {"dir/", 3, 0100644u << 16, true},     // the slash alone decides
        {"dir", 3, 0040755u << 16, true},      // Unix S_IFDIR
        {"dir", 19, 0040755u << 16, true},     // macOS, same form
        {"file", 3, 0100644u << 16, false},
        {"file", 3, 0x10, false},              // MS-DOS bit means nothing for Unix
        {"link", 3, 0120777u << 16, false},    // S_IFLNK shares bits with S_IFDIR but is not it
        {"dir", 0, 0x10, true},                // MS-DOS
        {"dir", 11, 0x30, true},               // NTFS, archive + directory
        {"dir", 14, 0x10, true},               // VFAT
        {"file", 0, 0x20, false},
        {"dir", 0, 0040755u << 16, false},     // Unix form means nothing for MS-DOS
        {"dir", 10, 0x10 | (0040755u << 16), false},  // other creators mark nothing
        {"dir\\", 0, 0, false},                // only a stored forward slash counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " creator " + std::to_string(c.creator));
        const BuiltZip zip = buildZip({{.name = c.name, .data = "", .creator = c.creator,
                                        .externalAttributes = c.attributes}});
        auto archive = ZipArchive::open(zip.span());
        ASSERT_TRUE(archive.ok());
        const ZipEntry& entry = archive.value().entries().at(0);
        EXPECT_EQ(entry.creatorSystem, c.creator);
        EXPECT_EQ(entry.externalAttributes, c.attributes);
        EXPECT_EQ(isDirectory(entry), c.directory);
    }
}

// A comment after the end record, and a zip stored inside the comment, still
// find the outer archive's end record.
TEST(ZipArchive, FindsEndRecordBeforeComment) {
    BuiltZip inner = buildZip({{.name = "inner.txt", .data = "inner"}});
    BuiltZip zip = buildZip({{.name = "outer.txt", .data = "outer"}});
    // The comment is the whole inner archive plus the 3 filler bytes added below, and the length
    // must count both to reach exactly to the end of the file.
    const std::size_t commentLength = inner.bytes.size() + 3;
    // The comment length is the last field of the 22-byte end record, at offset 20. Appending the
    // comment afterwards moves nothing, so the recorded offset stays right.
    zip.put16(zip.endRecord + 20, static_cast<std::uint16_t>(commentLength));
    zip.bytes.insert(zip.bytes.end(), inner.bytes.begin(), inner.bytes.end());
    // The inner end record declares an empty comment but is now followed by 3 bytes, so its
    // comment does not reach the end of the file. That is what tells it from the outer record,
    // although it lies nearer the end.
    zip.bytes.insert(zip.bytes.end(), 3, std::byte{'x'});
    auto archive = ZipArchive::open(zip.span());
    ASSERT_TRUE(archive.ok());
    ASSERT_EQ(archive.value().entries().size(), 1u);
    EXPECT_EQ(archive.value().entries()[0].name, "outer.txt");
}

// ZIP64 extra field values wider than 32 bits are taken as they are.
TEST(ZipArchive, Zip64SizesBeyond32Bits) {
    BuiltZip zip = buildZip({{.name = "huge.bin", .data = "abc", .method = 0, .zip64 = true}});
    // A central header has 46 fixed bytes, then the name, here the 8 characters of "huge.bin",
    // then the extra field.
    const std::size_t extra = zip.centralHeaders[0] + 46 + 8;  // after the name
    // The first 4 bytes of the extra field are its tag and length. The new value is 4294967299,
    // whose low 32 bits are 3, the true length of the data: a reader that dropped the upper half
    // would see nothing wrong.
    zip.put64(extra + 4, 0x100000003ull);                       // uncompressed size
    auto archive = ZipArchive::open(zip.span());
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(archive.value().entries()[0].uncompressedSize, 0x100000003ull);
    const ReadOutcome read = readEntry(archive.value(), archive.value().entries()[0]);
    // The 3 stored bytes run out long before the declared size, so the failure comes from the size
    // check at the end of the data.
    EXPECT_EQ(read.error, kZipUnexpectedEof);
}

// Damaged end records and central directories: the archive does not open.
TEST(ZipArchive, RefusesDamagedDirectory) {
    struct Case {
        const char* label;
        // A plain function pointer is enough because the lambdas capture nothing; each finds its
        // target through the offsets in the archive it is given.
        void (*damage)(BuiltZip&);
    };
    // Offsets from the end record are 10 for the total entry count, 16 for the directory offset
    // and 20 for the comment length; offset 28 of a central header is the name length. Each case
    // changes one thing in an archive that is otherwise whole.
    const Case cases[] = {
        {"not a zip", [](BuiltZip& z) { z.bytes = testing::bytesOf("MZ this is a program, not an archive"); }},
        {"empty", [](BuiltZip& z) { z.bytes.clear(); }},
        {"truncated end record", [](BuiltZip& z) { z.bytes.resize(z.bytes.size() - 1); }},
        {"wrong end signature", [](BuiltZip& z) { z.put32(z.endRecord, 0x06054b51); }},
        {"comment longer than the rest", [](BuiltZip& z) { z.put16(z.endRecord + 20, 1); }},
        {"directory offset past the end", [](BuiltZip& z) { z.put32(z.endRecord + 16, 0x7FFFFFF0); }},
        {"directory offset at the end record", [](BuiltZip& z) { z.put32(z.endRecord + 16, static_cast<std::uint32_t>(z.endRecord)); }},
        {"wrong central signature", [](BuiltZip& z) { z.put32(z.centralHeaders[1], 0x02014b51); }},
        {"more entries than present", [](BuiltZip& z) { z.put16(z.endRecord + 10, 3); }},
        {"name past the end", [](BuiltZip& z) { z.put16(z.centralHeaders[1] + 28, 0xFFFF); }},
        {"zip64 extra too short", [](BuiltZip& z) {
             // The archive prepared by the loop has no ZIP64 field, so this case replaces it with
             // one that does.
             z = buildZip({{.name = "a.txt", .data = "alpha", .zip64 = true}});
             // 46 fixed bytes and the 5 of "a.txt" lead to the extra field, and 2 more skip its
             // tag. A length of 4 cannot hold even one 8-byte size.
             z.put16(z.centralHeaders[0] + 46 + 5 + 2, 4);  // the ZIP64 block's own length
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BuiltZip zip = buildZip({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}});
        c.damage(zip);
        auto archive = ZipArchive::open(zip.span());
        ASSERT_FALSE(archive.ok());
        // Only the start of the text is compared, because a more detailed reason may follow it.
        EXPECT_EQ(archive.error().text.rfind(kZipNotValid, 0), 0u) << archive.error().text;
    }
}

// A ZIP64 locator whose record is missing or damaged makes the archive unreadable.
TEST(ZipArchive, RefusesDamagedZip64EndRecord) {
    // The ZIP64 locator is 20 bytes long and stands directly before the end record; the 56-byte
    // ZIP64 end record stands directly before the locator.
    const std::size_t locatorBack = 20;
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        BuiltZip zip = buildZip({{.name = "a", .data = "alpha"}}, true);
        const std::size_t locator = zip.endRecord - locatorBack;
        // The offset is 2^64 - 256, so a bounds check that adds 256 or more to it without care
        // would wrap round to a small number.
        if (variant == 0) zip.put64(locator + 8, 0xFFFFFFFFFFFFFF00ull);  // record offset past the end
        else zip.put32(locator - 56, 0x06064b51);                         // record signature
        EXPECT_FALSE(ZipArchive::open(zip.span()).ok());
    }
}

// End records of a split or spanned set, or whose directory runs into them,
// are refused with the reason (for the run's log) behind the one text; a
// whole archive of either form opens.
TEST(ZipArchive, RefusesEndRecordsOfAnotherDiskWithTheReason) {
    struct Case {
        const char* label;
        bool zip64;
        // Damages the archive and gives the reason expected.
        std::string (*damage)(BuiltZip&);
    };
    // These have to be constexpr: the lambdas below use them without capturing them, which a
    // conversion to a function pointer requires.
    constexpr std::size_t locatorBack = 20;
    // 76 bytes back from the end record: 20 for the locator and 56 for the ZIP64 record.
    constexpr std::size_t zip64RecordBack = locatorBack + 56;
    const Case cases[] = {
        {"end record on disk 1", false,
         [](BuiltZip& z) {
             z.put16(z.endRecord + 4, 1);
             return std::string("the end record names disk 1, the central directory disk 0 (a split archive)");
         }},
        {"directory on disk 2", false,
         [](BuiltZip& z) {
             z.put16(z.endRecord + 6, 2);
             return std::string("the end record names disk 0, the central directory disk 2 (a split archive)");
         }},
        {"fewer entries on this disk", false,
         [](BuiltZip& z) {
             // Offset 8 counts the entries on this disk and offset 10 those in all. Only the first
             // is changed, so 1 stands against 2.
             z.put16(z.endRecord + 8, 1);
             return std::string("the end record counts 1 entries on this disk and 2 in all");
         }},
        {"directory running into the end record", false,
         [](BuiltZip& z) {
             const std::size_t start = z.centralHeaders[0];
             // The size is one byte more than the space available. With a directory at 100 and the
             // end record at 200 it would be 101, ending at 201.
             z.put32(z.endRecord + 12, static_cast<std::uint32_t>(z.endRecord - start + 1));
             return "the central directory (offset " + std::to_string(start) + ", size " +
                    std::to_string(z.endRecord - start + 1) + ") does not end before its end record at " +
                    std::to_string(z.endRecord);
         }},
        {"ZIP64 locator naming disk 1", true,
         [](BuiltZip& z) {
             // Offset 4 of the locator is the disk that holds the ZIP64 end record.
             z.put32(z.endRecord - locatorBack + 4, 1);
             return std::string("the ZIP64 locator names disk 1");
         }},
        {"ZIP64 end record on disk 1", true,
         [](BuiltZip& z) {
             // Offset 16 of the ZIP64 record is its own disk number, the counterpart of offset 4
             // in the plain end record, and gives the same reason text.
             z.put32(z.endRecord - zip64RecordBack + 16, 1);
             return std::string("the end record names disk 1, the central directory disk 0 (a split archive)");
         }},
        {"ZIP64 counts differ", true,
         [](BuiltZip& z) {
             // Offset 24 is the 64-bit count of entries on this disk; the total in the next field
             // stays 2.
             z.put64(z.endRecord - zip64RecordBack + 24, 3);
             return std::string("the end record counts 3 entries on this disk and 2 in all");
         }},
        {"ZIP64 directory running into its record", true,
         [](BuiltZip& z) {
             const std::size_t start = z.centralHeaders[0];
             // In this form the directory has to end before the ZIP64 record, not before the plain
             // end record, so both the size and the expected text are worked out from here.
             const std::size_t record = z.endRecord - zip64RecordBack;
             z.put64(record + 40, record - start + 1);
             return "the central directory (offset " + std::to_string(start) + ", size " +
                    std::to_string(record - start + 1) + ") does not end before its end record at " +
                    std::to_string(record);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BuiltZip zip = buildZip({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}}, c.zip64);
        // Opening the archive before the damage shows that the refusal below comes from the
        // damaged field and not from the way the archive was built.
        ASSERT_TRUE(ZipArchive::open(zip.span()).ok());
        const std::string reason = c.damage(zip);
        auto archive = ZipArchive::open(zip.span());
        ASSERT_FALSE(archive.ok());
        EXPECT_EQ(archive.error().text, std::string(kZipNotValid) + ": " + reason);
    }
}

// Each kind of damaged entry data gives its own error text; bytes that were
// decoded before the failure are still handed out.
TEST(ZipEntryReader, ErrorTexts) {
    // 5000 bytes are read below through a buffer of 1000, so a failure at the end of the data
    // comes after several good reads.
    const std::string text = sampleText(5000);
    const std::string deflated = testing::deflateRaw(text);
    struct Case {
        const char* label;
        TestEntry entry;
        void (*damage)(BuiltZip&);
        std::string error;
        // How many bytes must be handed out before the failure; npos leaves the number open, as
        // for a deflate stream cut in half, where it depends on how the data was compressed.
        std::size_t bytesSeen;
    };
    auto none = [](BuiltZip&) {};
    // The sizes follow from EntryCheck: with 5000 bytes, a declared 5001 gives all 5000 and then
    // an early end, while a declared 4990 cuts the surplus and gives 4990. The hand-written
    // streams are made with an explicit length because one of them holds zero bytes, at which a C
    // string would stop. The offsets 1 and 11 in their error texts are the full lengths of those
    // streams.
    const Case cases[] = {
        {"unsupported method", {.name = "x", .data = text, .method = 12, .storedData = deflated}, none,
         std::string(kZipUnsupportedMethod), 0},
        {"local signature", {.name = "x", .data = text}, [](BuiltZip& z) { z.put32(z.localHeaders[0], 0x04034b51); },
         std::string(kZipNotValid), 0},
        {"local offset past the end", {.name = "x", .data = text},
         [](BuiltZip& z) { z.put32(z.centralHeaders[0] + 42, 0x7FFFFFFF); }, std::string(kZipNotValid), 0},
        {"local name length past the end", {.name = "x", .data = text},
         [](BuiltZip& z) { z.put16(z.localHeaders[0] + 26, 0xFFFF); z.put16(z.localHeaders[0] + 28, 0xFFFF); },
         std::string(kZipNotValid), 0},
        {"bad crc", {.name = "x", .data = text, .crc = testing::crcOf(text) ^ 1}, none, std::string(kZipChecksum),
         text.size()},
        {"bad crc stored", {.name = "x", .data = text, .method = 0, .crc = 0x12345678}, none,
         std::string(kZipChecksum), text.size()},
        {"crc 0 with data descriptor", {.name = "x", .data = text, .dataDescriptor = true, .crc = 0}, none,
         std::string(kZipChecksum), text.size()},
        {"declared size larger", {.name = "x", .data = text, .declaredSize = text.size() + 1}, none,
         std::string(kZipUnexpectedEof), text.size()},
        {"declared size smaller", {.name = "x", .data = text, .declaredSize = text.size() - 10}, none,
         std::string(kZipNotValid), text.size() - 10},
        {"stored data longer than declared", {.name = "x", .data = "abc", .method = 0, .declaredSize = 2}, none,
         std::string(kZipNotValid), 2},
        {"deflate stream cut short", {.name = "x", .data = text, .storedData = deflated.substr(0, deflated.size() / 2)},
         none, std::string(kZipUnexpectedEof), std::string::npos},
        {"empty deflate data", {.name = "x", .data = "", .storedData = ""}, none, std::string(kZipUnexpectedEof), 0},
        {"invalid block type", {.name = "x", .data = text, .storedData = std::string("\x07", 1)}, none,
         std::string(kFlateCorruptPrefix) + "1", 0},
        {"invalid block after a stored block",
         {.name = "x", .data = "hello", .storedData = std::string("\x00\x05\x00\xfa\xffhello\xff", 11)}, none,
         std::string(kFlateCorruptPrefix) + "11", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BuiltZip zip = buildZip({c.entry});
        c.damage(zip);
        auto archive = ZipArchive::open(zip.span());
        // Each archive still opens, even with a local offset past its end: local headers are
        // examined only when the entry is read.
        ASSERT_TRUE(archive.ok());
        const ReadOutcome read = readEntry(archive.value(), archive.value().entries()[0], 1000);
        EXPECT_EQ(read.end, ReadEnd::failed);
        EXPECT_EQ(read.error, c.error);
        if (c.bytesSeen != std::string::npos) {
            EXPECT_EQ(read.data.size(), c.bytesSeen);
        }
        // Runs for every case, also where the count is left open: whatever was handed out must be
        // a prefix of the original data.
        EXPECT_TRUE(c.entry.data.compare(0, read.data.size(), read.data) == 0) << "bytes handed out differ";
    }
}

// A recorded CRC-32 of 0 without a data descriptor means "not recorded".
TEST(ZipEntryReader, ZeroCrcWithoutDescriptorIsNotChecked) {
    // The counterpart with a data descriptor is in ErrorTexts, where the same recorded 0 is
    // compared and fails.
    const BuiltZip zip = buildZip({{.name = "x", .data = "content", .crc = 0}});
    auto archive = ZipArchive::open(zip.span());
    ASSERT_TRUE(archive.ok());
    const ReadOutcome read = readEntry(archive.value(), archive.value().entries()[0]);
    EXPECT_EQ(read.end, ReadEnd::endOfData) << read.error;
    EXPECT_EQ(read.data, "content");
}

// Every prefix of an archive lacks its end record: none opens.
TEST(ZipArchive, EveryTruncationFails) {
    const BuiltZip zip = buildZip({{.name = "a", .data = sampleText(2000)}, {.name = "b/", .data = ""}});
    // The bound leaves out the full length, the one size that should open; length 0 covers the
    // empty input.
    for (std::size_t length = 0; length < zip.bytes.size(); ++length) {
        EXPECT_FALSE(ZipArchive::open(zip.span().first(length)).ok()) << length;
    }
}

// Randomly damaged archives: opening and reading every entry ends, and every
// failure is one of the reader's own errors.
TEST(ZipArchive, CorruptionLoop) {
    const BuiltZip clean = buildZip({{.name = "a.txt", .data = sampleText(20000)},
                                     {.name = "dir/", .data = ""},
                                     {.name = "s.bin", .data = sampleText(3000), .method = 0},
                                     {.name = "d.bin", .data = sampleText(9000), .dataDescriptor = true},
                                     {.name = "z.bin", .data = sampleText(4000), .zip64 = true}},
                                    true);
    // The fixed seed gives the same 500 damaged archives on each run.
    std::mt19937 random(2024);
    int opened = 0;
    for (int round = 0; round < 500; ++round) {
        // Each round damages a fresh copy, so damage does not pile up from round to round.
        std::vector<std::byte> bytes = clean.bytes;
        // About one byte in a hundred, and at least one: 10000 bytes would get 101 writes. A write
        // may hit the same place twice or put back the value already there.
        const std::size_t flips = 1 + bytes.size() / 100;
        for (std::size_t i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<std::byte>(random());
        // Damage the directory more often: that is where the offsets live.
        const std::size_t tail = std::min<std::size_t>(bytes.size(), 400);
        // Picks one of the last 400 bytes, or of all of them if the archive is shorter; the
        // remainder is below tail, so the index cannot go under 0.
        bytes[bytes.size() - 1 - random() % tail] = static_cast<std::byte>(random());
        auto archive = ZipArchive::open(bytes);
        if (!archive) {
            EXPECT_EQ(archive.error().text.rfind(kZipNotValid, 0), 0u) << archive.error().text;
            continue;
        }
        ++opened;
        for (const ZipEntry& entry : archive.value().entries()) {
            const ReadOutcome read = readEntry(archive.value(), entry, 4096);
            // Damage can land in bytes that do not affect this entry, so a complete read is a
            // valid outcome too.
            if (read.end == ReadEnd::endOfData) continue;
            const std::string& e = read.error;
            // The flate text is matched by its prefix because the offset after it varies; the
            // others must match in full.
            const bool known = e == kZipNotValid || e == kZipUnsupportedMethod || e == kZipUnexpectedEof ||
                               e == kZipChecksum || e.rfind(kFlateCorruptPrefix, 0) == 0;
            EXPECT_TRUE(known) << e;
        }
    }
    EXPECT_GT(opened, 0);  // the loop reached the entry reader at all
}

}  // namespace
}  // namespace install
