// The meeting of entries on disk, kept as a tree of folder levels: each
// level is found from its parent by the coarse key of one element, so an
// entry costs the length of its name, however deep.
#include "install/extraction/meeting_names.h"

#include "common/name_key.h"

#include <algorithm>

namespace install {

MeetingNames::MeetingNames() : nodes_(1) {}

std::size_t MeetingNames::child(std::size_t parent, std::string_view element, bool& spelledAlike) {
    const std::size_t spelling = std::hash<std::string_view>{}(element);
    const auto [found, added] =
        children_.try_emplace(ChildName{parent, common::mayBeOneFileKey(element)}, nodes_.size());
    if (added) {
        nodes_.emplace_back();
        nodes_.back().spelling = spelling;
    }
    spelledAlike = nodes_[found->second].spelling == spelling;
    return found->second;
}

std::size_t MeetingNames::add(std::size_t number, std::span<const std::string> elements, bool directory) {
    // The target itself, or a name the volume may give another name than
    // its own: nothing here can tell what it meets.
    bool barrier = elements.empty() || std::any_of(elements.begin(), elements.end(), [](const std::string& element) {
                       return maybeShortName(element);
                   });
    std::size_t node = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            // `node` is a folder on the entry's way.
            barrier = barrier || nodes_[node].usedAsFile;
            nodes_[node].usedAsFolder = true;
        }
        bool spelledAlike = true;
        node = child(node, elements[i], spelledAlike);
        // A folder takes the spelling of whoever makes it first; a file's
        // own name stays as first written, which its chain keeps in order.
        const bool folder = directory || i + 1 < elements.size();
        barrier = barrier || (folder && !spelledAlike);
    }
    Node& landed = nodes_[node];
    barrier = barrier || (directory ? landed.usedAsFile : landed.usedAsFolder);
    (directory ? landed.usedAsFolder : landed.usedAsFile) = true;
    const std::size_t sameName = landed.lastNamed;
    landed.lastNamed = number;
    if (barrier) {
        lastBarrier_ = number;
        return kEveryEarlierEntry;
    }
    // The latest barrier waited for everything before it, and the same name's
    // latest entry for everything it meets: waiting for the later of the two
    // waits for all.
    if (sameName == kNoEntry) return lastBarrier_;
    if (lastBarrier_ == kNoEntry) return sameName;
    return std::max(sameName, lastBarrier_);
}

bool maybeShortName(std::string_view element) {
    for (std::size_t tilde = element.find('~'); tilde != std::string_view::npos; tilde = element.find('~', tilde + 1)) {
        if (tilde + 1 < element.size() && element[tilde + 1] >= '0' && element[tilde + 1] <= '9') return true;
    }
    return false;
}

}  // namespace install
