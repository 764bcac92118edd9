// The meeting of entries on disk, kept as a tree of folder levels: each
// level is found from its parent by the key of one element, so an entry costs
// the length of its name, however deep.
#include "install/extraction/meeting_names.h"

#include "common/name_key.h"

#include <algorithm>

namespace install {

namespace {

void takeLater(std::size_t& current, std::size_t candidate) {
    if (candidate != kNoEntry && (current == kNoEntry || candidate > current)) current = candidate;
}

}  // namespace

MeetingNames::MeetingNames() : nodes_(1) {}

std::size_t MeetingNames::child(std::size_t parent, std::string key) {
    const auto [found, added] = children_.try_emplace(ChildName{parent, std::move(key)}, nodes_.size());
    if (added) nodes_.emplace_back();
    return found->second;
}

std::size_t MeetingNames::add(std::size_t number, std::span<const std::string> elements) {
    // Where NTFS may give the element another name than its own, the entry
    // lands on its folder instead: ordering costs only speed.
    const auto shortName = std::find_if(elements.begin(), elements.end(),
                                        [](const std::string& element) { return maybeShortName(element); });
    const std::span<const std::string> landed = elements.first(static_cast<std::size_t>(shortName - elements.begin()));
    std::size_t after = kNoEntry;
    std::size_t node = 0;
    for (const std::string& element : landed) {
        // `node` is a folder on the entry's way.
        takeLater(after, nodes_[node].lastNamed);
        nodes_[node].lastThrough = number;
        node = child(node, common::nameKey(element));
    }
    takeLater(after, nodes_[node].lastNamed);
    takeLater(after, nodes_[node].lastThrough);
    nodes_[node].lastNamed = number;
    return after;
}

bool maybeShortName(std::string_view element) {
    for (std::size_t tilde = element.find('~'); tilde != std::string_view::npos; tilde = element.find('~', tilde + 1)) {
        if (tilde + 1 < element.size() && element[tilde + 1] >= '0' && element[tilde + 1] <= '9') return true;
    }
    return false;
}

}  // namespace install
