// The payload's bytes as a span over the symbols that the generated embed
// file (payload_embed.cpp.in) defines around the archive.
#include "payload/payload.h"

#include <cstdint>

extern "C" {
extern const std::byte tirvalen_payload_begin[];
extern const std::uint64_t tirvalen_payload_size;
}

namespace payload {

std::span<const std::byte> payloadBytes() {
    return {tirvalen_payload_begin, static_cast<std::size_t>(tirvalen_payload_size)};
}

}  // namespace payload
