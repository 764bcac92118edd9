// For the racing tests of the handle-based file operations (POSIX only): a
// thread that keeps swapping a folder for a symbolic link to another folder
// and back, as another user racing the elevated installer would.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace os_test {

class FolderSwapper {
public:
    // `folder` and `linkTarget` are native paths; the folder is moved aside
    // to `folder` + "-aside" while the link stands in its place.
    FolderSwapper(std::string folder, std::string linkTarget)
        : folder_(std::move(folder)), aside_(folder_ + "-aside"), target_(std::move(linkTarget)),
          thread_([this] { run(); }) {}
    ~FolderSwapper() {
        stop_ = true;
        thread_.join();
    }
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    // How often the link stood in the folder's place so far.
    std::uint64_t swaps() const { return swaps_; }

private:
    void run() {
        while (!stop_) {
            // Every step may fail while the operation under test removes or
            // makes these entries; the loop just goes on.
            if (::rename(folder_.c_str(), aside_.c_str()) == 0) {
                if (::symlink(target_.c_str(), folder_.c_str()) == 0) {
                    ++swaps_;
                    sched_yield();
                    ::unlink(folder_.c_str());
                }
                ::rename(aside_.c_str(), folder_.c_str());
            }
            sched_yield();
        }
    }

    std::string folder_, aside_, target_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> swaps_{0};
    std::thread thread_;
};

// Every file below `folder` with its content: what the racing tests compare
// before and after, to show the outside folder neither lost nor gained a file.
inline std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        files[item.path().lexically_relative(folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

}  // namespace os_test
