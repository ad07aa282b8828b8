#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tarvalis::test {

bool OnPath(const std::string& tool);
// Runs a shell command with its output dropped; its exit status.
int Shell(const std::string& command);
std::string Quoted(const std::filesystem::path& path);

// An image file formatted and mounted on a folder of the test's own; unmounted at the end.
class MountedVolume {
  public:
    // An empty text when mounted, else why not (for the test's skip message).
    std::string Mount(const std::string& format, const std::string& mount);
    // A fresh NTFS volume through ntfs-3g (FUSE), or why not.
    std::string MountNtfs();
    ~MountedVolume();
    const std::filesystem::path& root() const { return point_; }
    const std::filesystem::path& image() const { return image_; }

  private:
    TempDir temp_;
    std::filesystem::path image_, point_;
    bool mounted_ = false;
};

// ntfs-3g's attribute word of a path itself (never through a link); 0xFFFFFFFF when unread.
std::uint32_t NtfsAttrib(const std::filesystem::path& path);
// Sets it, failing the test when the volume refuses.
void SetNtfsAttrib(const std::filesystem::path& path, std::uint32_t value);

}  // namespace tarvalis::test
