// Which entries of one extraction meet on disk, as any NTFS volume may take
// their names: such entries must run in archive order, as if written one at
// a time. It never touches the disk: it decides on the names as they land.
//
// The common case, an entry landing on the same name as earlier ones, makes
// a chain: the entry waits for the latest of them, which waited for the one
// before. The rare cases wait for every earlier entry and hold back every
// later one (a barrier), where a chain could not tell what the volume will
// make of the names: a name used both as a file and as a folder, a folder
// spelled otherwise than before (its name on disk is that of whoever makes
// it first), an element that may be a generated short name, the target
// itself. Ordering costs only speed; a guess could cost a shop's files.
#pragma once

#include "install/extraction/entry_workers.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace install {

class MeetingNames {
public:
    MeetingNames();

    // Adds the next entry in archive order, `number`, by the elements of its
    // landed name below the target (empty: the target itself); `directory`
    // when it is a directory entry. Names are compared by the coarse key
    // (common::mayBeOneFileKey), so whatever one volume may take for one
    // name meets. Returns what the entry waits for: kNoEntry, the latest
    // earlier entry it meets, or kEveryEarlierEntry for a barrier.
    // Keeps one node per distinct folder level, so memory and time grow with
    // the length of the names, never with its square.
    std::size_t add(std::size_t number, std::span<const std::string> elements, bool directory);

private:
    struct Node {
        std::size_t lastNamed = kNoEntry;  // the latest entry landed on this name
        std::size_t spelling = 0;          // hash of the name as first spelled here
        bool usedAsFile = false;           // a file entry landed on it
        bool usedAsFolder = false;         // a directory entry landed on it, or one below it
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

    // The node of `element` below `parent`, made on first use; `spelledAlike`
    // is false when it was first spelled otherwise.
    std::size_t child(std::size_t parent, std::string_view element, bool& spelledAlike);

    std::vector<Node> nodes_;  // nodes_[0] is the target folder
    std::unordered_map<ChildName, std::size_t, ChildNameHash> children_;
    std::size_t lastBarrier_ = kNoEntry;
};

// True when `element` may be a generated 8.3 short name: it holds "~"
// followed by a digit.
bool maybeShortName(std::string_view element);

}  // namespace install
