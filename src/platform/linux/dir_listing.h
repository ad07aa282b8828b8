#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/linux/path_walk.h"

namespace tarvalis::linuxfs {

// One folder read straight from getdents64 into a buffer of its own, without the C library's
// DIR, whose opening costs a stat and a fcntl of every folder listed.
class LinuxDirListing : public DirListing {
  public:
    // Sizes: none, all (wantSize), or only for the names that sizeWanted passes.
    // folderPath: the folder's path from the drive's root by the names on disk.
    LinuxDirListing(std::shared_ptr<RootHandle> root, std::string folderPath, Fd fd, bool wantSize,
                    bool (*sizeWanted)(std::u16string_view))
        : root_(std::move(root)),
          folderPath_(std::move(folderPath)),
          fd_(std::move(fd)),
          wantSize_(wantSize),
          sizeWanted_(sizeWanted) {}
    LinuxDirListing(const LinuxDirListing&) = delete;
    LinuxDirListing& operator=(const LinuxDirListing&) = delete;

    bool Next(DirEntry& entry) override;

  private:
    struct Record {
        std::uint64_t d_ino;
        std::int64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[1];
    };

    const Record* NextRecord();

    std::shared_ptr<RootHandle> root_;
    std::string folderPath_;
    Fd fd_;
    bool wantSize_;
    bool (*sizeWanted_)(std::u16string_view);
    bool done_ = false;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::uint64_t buffer_[4096];  // 32 KiB, as glibc's DIR reads
};

}  // namespace tarvalis::linuxfs
