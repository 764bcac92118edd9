// Test helper: an NTFS volume's name lookup over a real folder
// (os::NameLookupForTesting). A name finds the entry of its folder that the
// volume would take it for: the same name through the volume's upper-case
// table (common::ntfsComparedName), or, with short names on, the entry whose
// generated 8.3 name it is. A long name that does not fit 8.3 gets its short
// name when it is made, as NTFS gives it: the first six letters that DOS
// allows, "~" and the lowest number free in the folder, and up to three
// letters of its extension (LONGFI~1.TXT). Windows changes to a hashed form
// after the fourth collision; the model keeps counting, which gives the same
// meetings for the few names a test makes. Only the tests include it.
#pragma once

#include "common/ntfs_upcase.h"
#include "os/files/name_lookup_seam.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace install::testing {

class NtfsVolumeModel final : public os::NameLookupForTesting {
public:
    NtfsVolumeModel(common::NtfsUpcaseTable table, bool shortNames) : table_(table), shortNames_(shortNames) {}

    std::string landedName(int folderFd, std::string_view name, bool creating) override {
        const std::u16string wanted = common::ntfsComparedName(table_, name);
        const std::vector<std::string> entries = entriesOf(folderFd);
        for (const std::string& entry : entries) {
            if (common::ntfsComparedName(table_, entry) == wanted) return entry;
        }
        auto& shortNames = shortNames_ ? byFolder_[folderIdOf(folderFd)] : unused_;
        for (const std::string& entry : entries) {
            const auto found = shortNames.find(entry);
            if (found != shortNames.end() && common::ntfsComparedName(table_, found->second) == wanted) return entry;
        }
        if (creating && shortNames_ && !fitsShortName(name)) {
            shortNames[std::string(name)] = nextShortName(name, entries, shortNames);
        }
        return std::string(name);
    }

    std::mutex& mutex() override { return mutex_; }

    // True when the name is its own 8.3 name: no short name is made for it.
    static bool fitsShortName(std::string_view name) {
        const std::size_t dot = name.find('.');
        const std::string_view base = name.substr(0, dot);
        const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        if (base.empty() || base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos) {
            return false;
        }
        for (char c : name.substr(0, dot)) {
            if (!dosLetter(c) || (c >= 'a' && c <= 'z')) return false;
        }
        for (char c : extension) {
            if (!dosLetter(c) || (c >= 'a' && c <= 'z')) return false;
        }
        return true;
    }

private:
    using FolderId = std::pair<std::uint64_t, std::uint64_t>;

    static bool dosLetter(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
    }

    static FolderId folderIdOf(int fd) {
        struct stat status {};
        ::fstat(fd, &status);
        return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }

    static std::vector<std::string> entriesOf(int folderFd) {
        std::vector<std::string> names;
        const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return names;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return names;
        }
        while (const dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
        return names;
    }

    // The short name NTFS makes for a new long name in a folder holding
    // `entries` (and their short names).
    std::string nextShortName(std::string_view name, const std::vector<std::string>& entries,
                              const std::map<std::string, std::string>& shortNames) const {
        const std::size_t lastDot = name.rfind('.');
        std::string base;
        std::string extension;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            if (c == ' ' || c == '.') continue;
            std::string& part = (lastDot != std::string_view::npos && i > lastDot) ? extension : base;
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80) {
                // One "_" for a whole UTF-8 sequence, as for a letter DOS has not.
                if ((u & 0xC0) == 0x80) continue;
                part.push_back('_');
            } else {
                part.push_back(dosLetter(c) ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c) : '_');
            }
        }
        base = base.substr(0, 6);
        extension = extension.substr(0, 3);
        std::set<std::u16string> taken;
        for (const std::string& entry : entries) {
            taken.insert(common::ntfsComparedName(table_, entry));
            if (const auto found = shortNames.find(entry); found != shortNames.end()) {
                taken.insert(common::ntfsComparedName(table_, found->second));
            }
        }
        for (int number = 1;; ++number) {
            const std::string tail = "~" + std::to_string(number);
            std::string candidate = base.substr(0, 8 - std::min<std::size_t>(8, tail.size())) + tail;
            if (!extension.empty()) candidate += "." + extension;
            if (taken.count(common::ntfsComparedName(table_, candidate)) == 0) return candidate;
        }
    }

    common::NtfsUpcaseTable table_;
    bool shortNames_;
    std::mutex mutex_;
    std::map<FolderId, std::map<std::string, std::string>> byFolder_;  // long name to short name
    std::map<std::string, std::string> unused_;
};

}  // namespace install::testing
