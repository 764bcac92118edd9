// Test helper: the extraction as the plainest writer does it, the yardstick
// of the parallel stage. One entry after the other in archive order, each
// file decoded with zlib alone through one 256 KiB buffer and written as it
// comes, the progress published after every chunk, the first failure ending
// the run. It shares with the stage only the archive reader, the file layer
// (so that both meet the same volume) and the decisions on names (the guard
// and the keep rule), which their own tests hold. Only the tests include it.
#pragma once

#include "common/name_key.h"
#include "common/path.h"
#include "install/extraction/extract.h"
#include "install/zip/zip_archive.h"
#include "os/files/files.h"
#include "wizard/published_status_for_testing.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace install::testing {

using wizard::status_test::Published;

struct WriterOutcome {
    bool extracted = false;
    std::vector<Published> statuses;
    std::size_t failedEntry = static_cast<std::size_t>(-1);
};

class OneAtATimeWriter {
public:
    // Unpacks `payload` into the folder `root` (cleaned), which exists.
    static WriterOutcome run(const std::string& root, std::span<const std::byte> payload) {
        OneAtATimeWriter writer(root);
        writer.outcome_.extracted = writer.extract(payload);
        return std::move(writer.outcome_);
    }

private:
    static constexpr std::size_t kBufferSize = 262144;

    explicit OneAtATimeWriter(std::string root) : root_(std::move(root)) {}

    void fail(std::string error) { outcome_.statuses.push_back({0, "", std::move(error), true}); }

    // The percent as the stage's rule has it: 3 + done x 90 / total, at most
    // 93; the generated archives keep both far from 64 bits.
    void count(const std::string& name, std::uint64_t bytes) {
        done_ += bytes;
        const std::int64_t percent = std::min<std::int64_t>(93, 3 + static_cast<std::int64_t>(done_ * 90 / total_));
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        outcome_.statuses.push_back({percent, "Αντιγραφή " + name, "", false});
    }

    bool extract(std::span<const std::byte> payload) {
        auto archive = ZipArchive::open(payload);
        if (!archive) {
            fail(std::string(kDamagedPayload));
            return false;
        }
        for (const ZipEntry& entry : archive.value().entries()) {
            if (isDirectory(entry)) continue;
            total_ = entry.uncompressedSize > UINT64_MAX - total_ ? UINT64_MAX : total_ + entry.uncompressedSize;
        }
        if (total_ == 0) {
            fail(std::string(kEmptyPayload));
            return false;
        }
        auto rootFolder = os::openFolder(root_, os::LinksOnTheWay::followed, os::FolderAccess::write);
        const auto& entries = archive.value().entries();
        for (std::size_t number = 0; number < entries.size(); ++number) {
            std::optional<std::string> failure = handle(archive.value(), entries[number], rootFolder);
            if (failure) {
                outcome_.failedEntry = number;
                fail(std::string(kCopyFailedPrefix) + nameOf(entries[number]) + "\n" + *failure);
                return false;
            }
        }
        return true;
    }

    static std::string nameOf(const ZipEntry& entry) {
        std::string name(entry.name);
        std::replace(name.begin(), name.end(), '\\', '/');
        return name;
    }

    // The elements of the destination below the root, or none when it lies
    // outside the root.
    std::optional<std::vector<std::string>> landed(const std::string& name) const {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '/', '\\');
        const std::string destination = common::joinPath({root_, relative});
        if (!insideTarget(destination, root_)) return std::nullopt;
        std::vector<std::string> elements;
        std::string_view rest = std::string_view(destination).substr(std::min(destination.size(), root_.size()));
        while (!rest.empty()) {
            while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
            const std::size_t end = std::min(rest.find('\\'), rest.size());
            std::string element = os::diskElement(rest.substr(0, end));
            if (!element.empty()) elements.push_back(std::move(element));
            rest.remove_prefix(end);
        }
        return elements;
    }

    // The folder of `elements` below the root, each opened (or made) in the one before.
    static common::Result<os::Folder> reach(const os::Folder& root, std::span<const std::string> elements,
                                            bool create) {
        std::optional<os::Folder> current;
        for (const std::string& element : elements) {
            const os::Folder& parent = current ? *current : root;
            auto next = create ? os::createFolderIn(parent, element)
                               : os::openFolderIn(parent, element, os::FolderAccess::write);
            if (!next) return next.error();
            current = std::move(next.value());
        }
        if (current) return std::move(*current);
        return os::openFolder(root.path(), os::LinksOnTheWay::followed, os::FolderAccess::write);
    }

    std::optional<std::string> handle(const ZipArchive& archive, const ZipEntry& entry,
                                      const common::Result<os::Folder>& root) {
        const std::string name = nameOf(entry);
        const auto elements = landed(name);
        if (!elements) return std::nullopt;
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == ':'; })) {
            return std::string(kZipNotValid);
        }
        if (!root) return root.error().text;
        const bool directory = isDirectory(entry);
        if (shopItemInTheWay(root.value(), *elements, directory)) {
            if (!directory) count(name, entry.uncompressedSize);
            return std::nullopt;
        }
        if (isProtectedName(*elements) && exists(root.value(), *elements)) {
            if (!directory) count(name, entry.uncompressedSize);
            return std::nullopt;
        }
        if (directory) {
            (void)reach(root.value(), *elements, true);
            return std::nullopt;
        }
        if (elements->empty()) return "the target itself";  // never generated by the tests that use this
        auto folder = reach(root.value(), std::span(*elements).first(elements->size() - 1), true);
        if (!folder) return folder.error().text;
        auto data = archive.entryData(entry);
        if (!data) return data.error().text;
        if (entry.method != 0 && entry.method != 8) return std::string(kZipUnsupportedMethod);
        std::string shown = root_;
        for (const std::string& element : *elements) {
            if (!shown.empty() && shown.back() != '\\') shown.push_back('\\');
            shown += element;
        }
        auto file = os::createFileIn(folder.value(), elements->back(), shown);
        if (!file) return file.error().text;
        std::optional<std::string> copied = copy(entry, data.value(), *file.value(), name);
        const common::Status closed = file.value()->close();
        if (copied) return copied;
        if (!closed) return closed.error().text;
        return std::nullopt;
    }

    // In app\data the shop's item wins whatever its kind: an entry that would
    // put a file where the shop has a folder, or need a folder where the shop
    // has a file, on its way or at its end, is passed over. A link is left to
    // the writing, as for any other entry.
    static bool shopItemInTheWay(const os::Folder& root, const std::vector<std::string>& elements, bool directory) {
        if (elements.size() < 2 || common::mayBeOneFileKey(elements[0]) != common::mayBeOneFileKey("app") ||
            common::mayBeOneFileKey(elements[1]) != common::mayBeOneFileKey("data")) {
            return false;
        }
        for (std::size_t at = 1; at < elements.size(); ++at) {
            auto folder = reach(root, std::span(elements).first(at), false);
            if (!folder) return false;
            auto info = os::linkAttributesIn(folder.value(), elements[at]);
            if (!info || info.value().kind == os::EntryKind::link) return false;
            const bool isFolder = info.value().kind == os::EntryKind::folder;
            const bool wantsFolder = at + 1 < elements.size() || directory;
            if (isFolder != wantsFolder) return true;
        }
        return false;
    }

    static bool exists(const os::Folder& root, const std::vector<std::string>& elements) {
        if (elements.empty()) return true;
        auto folder = reach(root, std::span(elements).first(elements.size() - 1), false);
        return folder && os::linkAttributesIn(folder.value(), elements.back()).ok();
    }

    // Decodes and writes the entry chunk by chunk; the bytes of a chunk that
    // fails are written first. Returns the failure's text.
    std::optional<std::string> copy(const ZipEntry& entry, std::span<const std::byte> data, os::OutputFile& file,
                                    const std::string& name) {
        z_stream stream{};
        if (entry.method == 8 && inflateInit2(&stream, -15) != Z_OK) return std::string("flate: out of memory");
        stream.next_in = reinterpret_cast<const Bytef*>(data.data());
        stream.avail_in = static_cast<uInt>(data.size());
        std::vector<std::byte> buffer(kBufferSize);
        std::size_t storedAt = 0;
        std::uint64_t seen = 0;
        uLong crc = 0;
        std::optional<std::string> failure;
        for (bool ended = false; !ended && !failure;) {
            std::size_t produced = 0;
            if (entry.method == 0) {
                produced = std::min(buffer.size(), data.size() - storedAt);
                std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(storedAt), produced, buffer.begin());
                storedAt += produced;
                ended = storedAt == data.size();
            } else {
                stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
                stream.avail_out = static_cast<uInt>(buffer.size());
                const int status = inflate(&stream, Z_NO_FLUSH);
                produced = buffer.size() - stream.avail_out;
                if (status == Z_STREAM_END) {
                    ended = true;
                } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
                    failure = "flate: corrupt input before offset " + std::to_string(stream.total_in);
                } else if (status == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out > 0)) {
                    failure = "unexpected EOF";
                }
            }
            // The declared size bounds what is written; more is no valid entry.
            if (produced > entry.uncompressedSize - seen) {
                produced = static_cast<std::size_t>(entry.uncompressedSize - seen);
                failure = std::string(kZipNotValid);
                ended = false;
            }
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), produced);
            seen += produced;
            if (produced > 0) {
                if (common::Status written = file.write(std::span(buffer).first(produced)); !written) {
                    failure = written.error().text;
                    break;
                }
                count(name, produced);
            }
            if (ended && seen != entry.uncompressedSize) failure = "unexpected EOF";
            if (ended && !failure && (entry.hasDataDescriptor() || entry.crc32 != 0) && crc != entry.crc32) {
                failure = "zip: checksum error";
            }
        }
        if (entry.method == 8) inflateEnd(&stream);
        return failure;
    }

    std::string root_;
    WriterOutcome outcome_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::int64_t lastPercent_ = -1;
};

}  // namespace install::testing
