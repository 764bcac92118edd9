// The copy progress of one extraction run: bytes done out of the total, and
// the percent published from 3 to 93 only when its whole number changes.
// It publishes through the status record and keeps nothing beyond one run.
#pragma once

#include <cstdint>
#include <string_view>

namespace install {

inline constexpr std::string_view kCopyMessagePrefix = "Αντιγραφή ";

class CopyProgress {
public:
    // `total`: the uncompressed bytes of all file entries, above 0.
    explicit CopyProgress(std::uint64_t total);

    // Adds a written chunk's bytes for the entry `archiveName`, then reports.
    void countCopiedBytes(std::string_view archiveName, std::uint64_t count);

    // percent = 3 + done * 90 / total, at most 93; published as
    // (percent, "Αντιγραφή " + archiveName, "", false) when it differs from
    // the last published one (the first report of a run always does).
    void reportCopyProgress(std::string_view archiveName);

    // The percent for `done` bytes of `total`, without overflow for any
    // 64-bit values.
    static std::int64_t percentOf(std::uint64_t done, std::uint64_t total);

private:
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::int64_t lastPercent_ = -1;
};

}  // namespace install
