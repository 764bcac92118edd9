// Test support: one status as the install task published it, comparable and
// printable, so tests can check a run's whole status sequence at once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace wizard::status_test {

struct Published {
    std::int64_t percent;
    std::string message;
    std::string error;
    bool done;

    bool operator==(const Published&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Published& p) {
    return out << "(" << p.percent << ", \"" << p.message << "\", \"" << p.error << "\", "
               << (p.done ? "done" : "running") << ")";
}

}  // namespace wizard::status_test
