// Which entries of one extraction meet on disk: the same file, or one naming
// a folder on the other's way, as Windows names files (common::nameKey).
// Such entries must run in archive order, as if written one at a time. It
// never touches the disk: it decides on the names as they land.
#pragma once

#include "install/extraction/entry_workers.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace install {

class MeetingNames {
public:
    MeetingNames();

    // Adds the next entry in archive order, `number`, by the elements of its
    // landed name below the target (empty: the target itself, which meets
    // every entry). Returns the latest entry added before it that meets it:
    // one landed on the same name, on a folder on its way, or below the
    // folder it lands on; kNoEntry when none does. An element that may be a
    // short name ("~" and a digit, as in LONGFI~1.TXT) may be any name of its
    // folder, so the entry counts as landing on that folder: ordered with
    // everything in it rather than guessed apart.
    // Keeps one node per distinct folder level, each holding its own element
    // once, so memory and time grow with the length of the names, never with
    // its square.
    std::size_t add(std::size_t number, std::span<const std::string> elements);

private:
    struct Node {
        std::size_t lastNamed = kNoEntry;    // the latest entry landed on this name
        std::size_t lastThrough = kNoEntry;  // the latest entry landed below it
    };
    struct ChildName {
        std::size_t parent;
        std::string key;
        bool operator==(const ChildName&) const = default;
    };
    struct ChildNameHash {
        std::size_t operator()(const ChildName& name) const {
            return std::hash<std::string>{}(name.key) ^ (name.parent * 0x9E3779B97F4A7C15ull);
        }
    };

    std::size_t child(std::size_t parent, std::string key);

    std::vector<Node> nodes_;  // nodes_[0] is the target folder
    std::unordered_map<ChildName, std::size_t, ChildNameHash> children_;
};

// True when `element` may be a generated 8.3 short name: it holds "~"
// followed by a digit.
bool maybeShortName(std::string_view element);

}  // namespace install
