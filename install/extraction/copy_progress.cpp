#include "install/extraction/copy_progress.h"

#include "wizard/install_status.h"

#include <string>

namespace install {

namespace {

constexpr std::int64_t kFirstPercent = 3;
constexpr std::int64_t kPercentSpan = 90;
constexpr std::int64_t kLastPercent = 93;

}  // namespace

CopyProgress::CopyProgress(std::uint64_t total) : total_(total) {}

void CopyProgress::countCopiedBytes(std::string_view archiveName, std::uint64_t count) {
    // A hostile archive can declare sizes that add up past 64 bits; the
    // counter stops at its maximum instead of wrapping back to a low percent.
    done_ = count > UINT64_MAX - done_ ? UINT64_MAX : done_ + count;
    reportCopyProgress(archiveName);
}

void CopyProgress::reportCopyProgress(std::string_view archiveName) {
    const std::int64_t percent = percentOf(done_, total_);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    wizard::setStatus(percent, std::string(kCopyMessagePrefix) + std::string(archiveName), std::string(), false);
}

std::int64_t CopyProgress::percentOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || done >= total) return kLastPercent;
    // done < total, so done * 90 / total < 90; the product needs 71 bits.
    __extension__ using Wide = unsigned __int128;
    const auto share = static_cast<std::int64_t>(Wide{done} * kPercentSpan / total);
    return std::min(kFirstPercent + share, kLastPercent);
}

}  // namespace install
