// The run log's line about the payload, the same on both roads.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace startup {

// "payload: N bytes, SHA-256 DIGEST": the digest the build recorded beside
// the payload (payload::payloadSha256()), never worked out again here;
// "(not available)" when none was recorded.
inline std::string payloadLogLine(std::span<const std::byte> payload, std::string_view sha256) {
    return "payload: " + std::to_string(payload.size()) + " bytes, SHA-256 " +
           (sha256.empty() ? std::string("(not available)") : std::string(sha256));
}

}  // namespace startup
