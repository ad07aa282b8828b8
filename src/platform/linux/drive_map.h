#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tarvalis {

// Which folder stands behind each drive letter. Shared by the volumes, the file system and the
// opening of a drive; the UI thread changes it while a worker reads it, hence the lock.
class DriveMap {
  public:
    void Assign(char16_t letter, std::filesystem::path root);
    void Remove(char16_t letter);
    std::optional<std::filesystem::path> RootOf(char16_t letter) const;

  private:
    static std::optional<std::size_t> Index(char16_t letter);

    mutable std::mutex mutex_;
    std::array<std::optional<std::filesystem::path>, 26> roots_;
};

}  // namespace tarvalis
