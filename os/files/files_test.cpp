// The file layer on a real file system, the same cases natively and under
// Wine: every path is a Windows path with backslashes below a scratch folder
// in the system's temporary folder, whose name has Greek letters in it.
#include "os/files/files.h"

#include "os/files/testing/files_test_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT(makers) \
    if ((makers).empty()) GTEST_SKIP() << "this system makes no such folder links"

// A path of the layer (UTF-8, backslashes) as the standard library's path.
fs::path fsPath(std::string text) {
    if (fs::path::preferred_separator == '/') std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

std::string readText(const std::string& path) {
    std::ifstream in(fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(fsPath(path), error));
}

std::span<const std::byte> bytesOf(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        const std::string base = utf8(fs::temp_directory_path());
        root_ = base + (base.back() == '\\' || base.back() == '/' ? "" : "\\") + "tirvalen-files-" +
                std::to_string(random()) + "-δοκιμή";
        ASSERT_TRUE(fs::create_directory(fsPath(root_))) << root_;
    }
    void TearDown() override {
        // The layer's own removal, which never enters a link; the standard
        // library's may follow one on Windows.
        os_test::removeLinksMade();
        EXPECT_TRUE(os::removeTree(root_).ok());
    }

    std::string at(std::string_view relative) const { return root_ + "\\" + std::string(relative); }

    // A folder with a file in it, outside the tree a test works on.
    std::string makeOutsideFolder() {
        const std::string outside = at("outside");
        EXPECT_TRUE(fs::create_directory(fsPath(outside)));
        writeText(outside + "\\keep.txt", "outside");
        return outside;
    }

    std::string root_;
};

// Missing parents are made; an existing folder is no failure.
TEST_F(FilesTest, CreateFoldersMakesEveryParentAndAcceptsExisting) {
    const std::string deep = at("α\\β\\γ");
    ASSERT_TRUE(os::createFolders(deep).ok());
    EXPECT_TRUE(fs::is_directory(fsPath(deep)));
    EXPECT_TRUE(os::createFolders(deep).ok());
    EXPECT_TRUE(os::createFolders(at("α")).ok());
}

// A file in the way stops creation, and the error names the path that failed.
TEST_F(FilesTest, CreateFoldersThroughAFileFails) {
    writeText(at("file"), "x");
    auto made = os::createFolders(at("file\\sub"));
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text.rfind("mkdir " + at("file") + ": ", 0), 0u) << made.error().text;
    EXPECT_NE(made.error().code, 0u);
}

// createFile makes a file or empties an existing one; the bytes written are read back.
TEST_F(FilesTest, CreateFileWritesAndTruncates) {
    const std::string path = at("αρχείο.txt");
    writeText(path, "old content that is longer");
    auto file = os::createFile(path);
    ASSERT_TRUE(file.ok()) << file.error().text;
    ASSERT_TRUE(file.value()->write(bytesOf("new")).ok());
    ASSERT_TRUE(file.value()->write(bytesOf(" bytes")).ok());
    ASSERT_TRUE(file.value()->close().ok());
    EXPECT_EQ(readText(path), "new bytes");
    const auto permissions = fs::status(fsPath(path)).permissions();
    EXPECT_NE(permissions & fs::perms::owner_write, fs::perms::none);
}

// A file that is never closed explicitly is still closed, with its bytes.
TEST_F(FilesTest, OutputFileClosesOnDestruction) {
    const std::string path = at("dropped.txt");
    {
        auto file = os::createFile(path);
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(file.value()->write(bytesOf("kept")).ok());
    }
    EXPECT_EQ(readText(path), "kept");
}

// Opening in a missing folder fails with "open PATH: " and the system's text.
TEST_F(FilesTest, CreateFileInMissingFolderFails) {
    const std::string path = at("missing\\file.txt");
    auto file = os::createFile(path);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().text, "open " + path + ": " + os::systemMessage(file.error().code));
}

// attributes and linkAttributes agree on plain entries and fail on a missing one.
TEST_F(FilesTest, AttributesOfFileFolderAndMissing) {
    writeText(at("five.bin"), "12345");
    fs::create_directory(fsPath(at("folder")));
    for (auto query : {os::attributes, os::linkAttributes}) {
        auto file = query(at("five.bin"));
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(file.value().kind, os::EntryKind::file);
        EXPECT_EQ(file.value().size, 5u);
        auto folder = query(at("folder"));
        ASSERT_TRUE(folder.ok());
        EXPECT_EQ(folder.value().kind, os::EntryKind::folder);
        EXPECT_EQ(folder.value().size, 0u);
        EXPECT_FALSE(query(at("nothing-here")).ok());
    }
    // Error code 2 is "not found" on both systems.
    auto missing = os::attributes(at("nothing-here"));
    EXPECT_EQ(missing.error().code, 2u);
    EXPECT_EQ(missing.error().text, "stat " + at("nothing-here") + ": " + os::systemMessage(2));
}

// A folder link is a link to linkAttributes and a folder to attributes.
TEST_F(FilesTest, AttributesFollowLinksAndLinkAttributesDoNot) {
    const std::string outside = makeOutsideFolder();
    const auto makers = os_test::folderLinkMakers();
    SKIP_WITHOUT(makers);
    int made = 0;
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.kind);
        const std::string link = at("link-" + std::to_string(++made));
        ASSERT_TRUE(maker.make(outside, link));
        EXPECT_EQ(os::linkAttributes(link).value().kind, os::EntryKind::link);
        auto followed = os::attributes(link);
        ASSERT_TRUE(followed.ok()) << followed.error().text;
        EXPECT_EQ(followed.value().kind, os::EntryKind::folder);
    }
}

// A file link likewise; once its file is gone, only the link itself can be looked at.
TEST_F(FilesTest, AttributesOfFileLinks) {
    writeText(at("file.txt"), "abc");
    if (!os_test::makeFileLink(at("file.txt"), at("file-link"))) GTEST_SKIP() << "no file links here";
    EXPECT_EQ(os::linkAttributes(at("file-link")).value().kind, os::EntryKind::link);
    EXPECT_EQ(os::attributes(at("file-link")).value().size, 3u);
    fs::remove(fsPath(at("file.txt")));
    EXPECT_FALSE(os::attributes(at("file-link")).ok());
    EXPECT_TRUE(os::linkAttributes(at("file-link")).ok());
}

// Listing gives names (Greek included), kinds and sizes, without "." and "..".
TEST_F(FilesTest, ListFolderGivesEveryEntry) {
    writeText(at("ένα.txt"), "1");
    writeText(at("two.txt"), "22");
    fs::create_directory(fsPath(at("φάκελος")));
    auto listed = os::listFolder(root_);
    ASSERT_TRUE(listed.ok()) << listed.error().text;
    std::set<std::tuple<std::string, os::EntryKind, std::uint64_t>> seen;
    for (const auto& entry : listed.value()) seen.insert({entry.name, entry.info.kind, entry.info.size});
    const std::set<std::tuple<std::string, os::EntryKind, std::uint64_t>> expected{
        {"ένα.txt", os::EntryKind::file, 1}, {"two.txt", os::EntryKind::file, 2}, {"φάκελος", os::EntryKind::folder, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(os::listFolder(at("φάκελος")).value().empty());
}

// Listing a missing folder fails with "open PATH: ".
TEST_F(FilesTest, ListMissingFolderFails) {
    auto listed = os::listFolder(at("missing"));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().text, "open " + at("missing") + ": " + os::systemMessage(listed.error().code));
}

// removeEntry takes a file or an empty folder; a full folder and a missing entry fail.
TEST_F(FilesTest, RemoveEntryCases) {
    writeText(at("file"), "x");
    fs::create_directories(fsPath(at("full\\inner")));
    fs::create_directory(fsPath(at("empty")));
    EXPECT_TRUE(os::removeEntry(at("file")).ok());
    EXPECT_TRUE(os::removeEntry(at("empty")).ok());
    EXPECT_FALSE(exists(at("file")));
    EXPECT_FALSE(exists(at("empty")));

    auto full = os::removeEntry(at("full"));
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().text.rfind("remove " + at("full") + ": ", 0), 0u) << full.error().text;
    EXPECT_TRUE(exists(at("full\\inner")));
    auto missing = os::removeEntry(at("file"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "remove " + at("file") + ": " + os::systemMessage(2));
}

// removeTree takes a whole tree, a single file, and takes a missing path as done.
TEST_F(FilesTest, RemoveTreeRemovesEverything) {
    fs::create_directories(fsPath(at("tree\\a\\b\\c")));
    writeText(at("tree\\top.txt"), "1");
    writeText(at("tree\\a\\b\\c\\deep.txt"), "2");
    writeText(at("single.txt"), "3");
    EXPECT_TRUE(os::removeTree(at("tree")).ok());
    EXPECT_FALSE(exists(at("tree")));
    EXPECT_TRUE(os::removeTree(at("single.txt")).ok());
    EXPECT_FALSE(exists(at("single.txt")));
    EXPECT_TRUE(os::removeTree(at("tree")).ok());
    EXPECT_TRUE(os::removeTree(at("never\\was")).ok());
}

// A folder link inside the tree, or the tree itself a link: the link goes,
// the folder it leads to keeps everything in it.
TEST_F(FilesTest, RemoveTreeRemovesLinksNotTheirTargets) {
    const std::string outside = makeOutsideFolder();
    const auto makers = os_test::removableFolderLinkMakers();
    SKIP_WITHOUT(makers);
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.kind);
        fs::create_directories(fsPath(at("tree\\inner")));
        writeText(at("tree\\inner\\own.txt"), "own");
        ASSERT_TRUE(maker.make(outside, at("tree\\inner\\link")));
        ASSERT_TRUE(maker.make(outside, at("top-link")));

        EXPECT_TRUE(os::removeTree(at("tree")).ok());
        EXPECT_TRUE(os::removeTree(at("top-link")).ok());
        EXPECT_FALSE(exists(at("tree")));
        EXPECT_FALSE(exists(at("top-link")));
        EXPECT_EQ(readText(outside + "\\keep.txt"), "outside");
    }
}

// Every kind of folder link this system makes, Wine's Unix links included
// (Wine makes no junctions; it shows a Unix symbolic link as a folder
// reparse point): removing a tree that holds one, or a folder reached by one,
// through handles never touches what the link leads to.
TEST_F(FilesTest, RemoveTreeThroughHandlesLeavesLinkTargets) {
    const std::string outside = makeOutsideFolder();
    writeText(outside + "\\second.txt", "outside");
    const auto makers = os_test::folderLinkMakers();
    SKIP_WITHOUT(makers);
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.kind);
        fs::create_directories(fsPath(at("tree\\inner")));
        writeText(at("tree\\inner\\own.txt"), "own");
        ASSERT_TRUE(maker.make(outside, at("tree\\inner\\link")));
        EXPECT_EQ(os::linkAttributes(at("tree\\inner\\link")).value().kind, os::EntryKind::link);
        {
            auto parent = os::openFolder(at("tree\\inner"), os::LinksOnTheWay::refused, os::FolderAccess::read);
            ASSERT_TRUE(parent.ok()) << parent.error().text;
            EXPECT_EQ(os::linkAttributesIn(parent.value(), "link").value().kind, os::EntryKind::link);
            auto entered = os::openFolderIn(parent.value(), "link", os::FolderAccess::read);
            ASSERT_FALSE(entered.ok());
            EXPECT_TRUE(os::isLinkError(entered.error())) << entered.error().text;
            auto through = os::openFolder(at("tree\\inner\\link"), os::LinksOnTheWay::refused, os::FolderAccess::read);
            ASSERT_FALSE(through.ok());
            EXPECT_TRUE(os::isLinkError(through.error())) << through.error().text;
        }  // closed before the removal: an open folder is not deleted until closed

        (void)os::removeTree(at("tree"));
        EXPECT_EQ(readText(outside + "\\keep.txt"), "outside");
        EXPECT_EQ(readText(outside + "\\second.txt"), "outside");
        os_test::removeLinksMade();
        const auto removed = os::removeTree(at("tree"));
        EXPECT_TRUE(removed.ok()) << removed.error().text;
        EXPECT_FALSE(exists(at("tree")));
    }
}

// Every entry is visited once, each after its parent; links are visited, not entered.
TEST_F(FilesTest, WalkTreeVisitsParentsFirstAndDoesNotEnterLinks) {
    const std::string outside = makeOutsideFolder();
    const std::string tree = at("tree");
    fs::create_directories(fsPath(tree + "\\a\\b"));
    writeText(tree + "\\a\\b\\file.txt", "four");
    writeText(tree + "\\top.txt", "x");
    const auto makers = os_test::folderLinkMakers();
    SKIP_WITHOUT(makers);
    ASSERT_TRUE(makers.front().make(outside, tree + "\\a\\link"));

    std::vector<std::string> order;
    std::map<std::string, os::EntryInfo> seen;
    os::walkTree(tree, [&](const std::string& path, const common::Result<os::EntryInfo>& info) {
        ASSERT_TRUE(info.ok()) << path << ": " << info.error().text;
        order.push_back(path);
        seen[path] = info.value();
    });
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order.front(), tree);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::string parent = order[i].substr(0, order[i].rfind('\\'));
        EXPECT_LT(std::find(order.begin(), order.end(), parent) - order.begin(), static_cast<std::ptrdiff_t>(i));
    }
    EXPECT_EQ(seen.at(tree + "\\a\\link").kind, os::EntryKind::link);
    EXPECT_EQ(seen.at(tree + "\\a\\b\\file.txt").size, 4u);
    EXPECT_EQ(seen.at(tree + "\\a\\b").kind, os::EntryKind::folder);
    EXPECT_EQ(seen.count(tree + "\\a\\link\\keep.txt"), 0u);
}

// A missing root is visited once, with its error.
TEST_F(FilesTest, WalkTreeReportsMissingRoot) {
    int visits = 0;
    os::walkTree(at("missing"), [&](const std::string& path, const common::Result<os::EntryInfo>& info) {
        ++visits;
        EXPECT_EQ(path, at("missing"));
        EXPECT_FALSE(info.ok());
    });
    EXPECT_EQ(visits, 1);
}

// A file link planted where the file goes is replaced by a new file; what it led to is untouched.
TEST_F(FilesTest, CreateFileFreshReplacesAPlantedLink) {
    const std::string outside = makeOutsideFolder();
    const std::string page = at("page.html");
    if (!os_test::makeFileLink(outside + "\\keep.txt", page)) GTEST_SKIP() << "no file links here";
    auto file = os::createFileFresh(page);
    ASSERT_TRUE(file.ok()) << file.error().text;
    ASSERT_TRUE(file.value()->write(bytesOf("<html>")).ok());
    ASSERT_TRUE(file.value()->close().ok());
    EXPECT_EQ(os::linkAttributes(page).value().kind, os::EntryKind::file);
    EXPECT_EQ(readText(page), "<html>");
    EXPECT_EQ(readText(outside + "\\keep.txt"), "outside");
}

// createFileFresh over an existing file, or where nothing is, gives a new empty file.
TEST_F(FilesTest, CreateFileFreshOverFileOrNothing) {
    writeText(at("old.txt"), "old");
    for (const char* name : {"old.txt", "new.txt"}) {
        SCOPED_TRACE(name);
        auto file = os::createFileFresh(at(name));
        ASSERT_TRUE(file.ok()) << file.error().text;
        ASSERT_TRUE(file.value()->close().ok());
        EXPECT_EQ(readText(at(name)), "");
    }
}

// A folder link planted where the file goes is removed as the link; the folder keeps its contents.
TEST_F(FilesTest, CreateFileFreshReplacesAFolderLink) {
    const std::string outside = makeOutsideFolder();
    const auto makers = os_test::removableFolderLinkMakers();
    SKIP_WITHOUT(makers);
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.kind);
        ASSERT_TRUE(maker.make(outside, at("page.html")));
        auto file = os::createFileFresh(at("page.html"));
        ASSERT_TRUE(file.ok()) << file.error().text;
        ASSERT_TRUE(file.value()->close().ok());
        EXPECT_EQ(os::linkAttributes(at("page.html")).value().kind, os::EntryKind::file);
        EXPECT_EQ(readText(outside + "\\keep.txt"), "outside");
        ASSERT_TRUE(os::removeEntry(at("page.html")).ok());
    }
}

// A link on any folder from below the root down to the entry's parent is found;
// the root and the entry itself are not folders on the way.
TEST_F(FilesTest, LinkBetweenFindsLinksOnTheWay) {
    const std::string outside = makeOutsideFolder();
    const auto makers = os_test::folderLinkMakers();
    SKIP_WITHOUT(makers);
    int made = 0;
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.kind);
        const std::string target = at("target-" + std::to_string(++made));
        const std::string data = target + "\\app\\data";
        const std::string linkedTarget = target + "-link";
        fs::create_directories(fsPath(data + "\\real"));
        ASSERT_TRUE(maker.make(outside, data + "\\uploads"));
        ASSERT_TRUE(maker.make(target, linkedTarget));
        struct Case {
            std::string root, path;
            bool expected;
        } cases[] = {
            {target, data + "\\real\\photo.jpg", false},
            {target, data + "\\uploads\\photo.jpg", true},
            {target, data + "\\uploads\\deeper\\photo.jpg", true},
            {data, data + "\\uploads\\photo.jpg", true},
            {target, data + "\\uploads", false},  // the entry itself
            {target, data + "\\new\\deeper\\photo.jpg", false},
            {target, target + "\\top.txt", false},
            {linkedTarget, linkedTarget + "\\app\\data\\real\\photo.jpg", false},  // the root itself
        };
        for (const Case& c : cases) EXPECT_EQ(os::linkBetween(c.root, c.path), c.expected) << c.root << " | " << c.path;
    }
}

// A folder this process made is owned by it or by the system (Administrators
// for an elevated process on Windows; the Unix owner under Wine, which keeps
// no owner of its own; root natively), never by another user.
TEST_F(FilesTest, OwnerOfAFolderMadeHere) {
    fs::create_directory(fsPath(at("made-here")));
    auto folder = os::openFolder(at("made-here"), os::LinksOnTheWay::refused, os::FolderAccess::read);
    ASSERT_TRUE(folder.ok()) << folder.error().text;
    EXPECT_NE(os::ownerOf(folder.value()), os::FolderOwner::other);
}

// Opening with no link on the way reports the element that failed: a missing
// one as missing, a file as no folder.
TEST_F(FilesTest, OpenFolderNamesTheElementThatFailed) {
    writeText(at("file"), "x");
    auto missing = os::openFolder(at("missing\\deeper"), os::LinksOnTheWay::refused, os::FolderAccess::read);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(os::isMissingError(missing.error()));
    EXPECT_EQ(missing.error().text.rfind("open " + at("missing") + ": ", 0), 0u) << missing.error().text;
    auto file = os::openFolder(at("file"), os::LinksOnTheWay::refused, os::FolderAccess::read);
    ASSERT_FALSE(file.ok());
    EXPECT_FALSE(os::isLinkError(file.error()));
    EXPECT_EQ(file.error().text.rfind("open " + at("file") + ": ", 0), 0u) << file.error().text;
}

// The archive file is mapped as it is on disk; an empty file maps to no bytes.
TEST_F(FilesTest, MapFileGivesTheBytes) {
    writeText(at("archive.zip"), std::string("PK\x03\x04\0data", 9));
    auto mapped = os::mapFile(at("archive.zip"));
    ASSERT_TRUE(mapped.ok()) << mapped.error().text;
    const auto bytes = mapped.value()->bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), std::string("PK\x03\x04\0data", 9));

    writeText(at("empty.zip"), "");
    auto empty = os::mapFile(at("empty.zip"));
    ASSERT_TRUE(empty.ok()) << empty.error().text;
    EXPECT_TRUE(empty.value()->bytes().empty());

    auto missing = os::mapFile(at("missing.zip"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "open " + at("missing.zip") + ": " + os::systemMessage(2));
}

}  // namespace
