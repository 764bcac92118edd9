// libFuzzer target: the differential check of the extraction
// (install/extraction/testing/differential_extraction.h), its archives
// chosen by the fuzzer's bytes instead of a seed. Any difference between the
// parallel stage and the one-at-a-time writer on the NTFS model traps.
// Built and run by fuzz/run.sh --target extract_differential (and fuzz/ci.sh).
#include "install/extraction/testing/differential_extraction.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("tirvalen-differential-fuzz-" + std::to_string(getpid()));
    install::testing::ByteChoices choices(std::span(data, size));
    // The first byte's low bit lets the fuzzer flip bits inside deflate
    // streams too, once every decoder path ends as zlib does
    // (TIRVALEN_FUZZ_DEFLATE_BITS=1 in the environment).
    static const bool deflateBits = std::getenv("TIRVALEN_FUZZ_DEFLATE_BITS") != nullptr;
    const install::testing::Scenario scenario =
        install::testing::troubleScenario(choices, install::testing::Damage{.deflateBits = deflateBits});
    if (const auto difference = install::testing::differenceOf(scenario, scratch)) {
        std::fprintf(stderr, "%s", difference->c_str());
        __builtin_trap();
    }
    return 0;
}
