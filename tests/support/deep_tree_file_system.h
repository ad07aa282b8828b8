#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tarvalis::test {

// A hostile stick that no real folder here can hold: under a base folder, a chain of folders
// named "d", one inside the other, as deep as a Windows path allows. Every folder of the chain
// lists ".", "..", the next "d" while it exists, and a file "z.exe" too small to be read; the
// deepest one holds "v.exe", which carries the infection mark. Folders and files can be
// removed, so that a forced delete of the whole chain can be watched.
//
// Paths longer than Windows' limit fail as they would there: 32,767 UTF-16 units with the
// "\\?\" prefix and the terminating null, a listing's "*.*" included. Paths are compared
// exactly; the calls are cheap, so that a walk of sixteen thousand levels stays quick.
class DeepTreeFileSystem : public FileSystem {
  public:
    static constexpr std::size_t kLongestPath = 32767 - 4 - 1;
    static constexpr std::uint64_t kInfectedSize = 20000;

    // base is a folder path without a trailing backslash ("E:" or "E:\recycler").
    DeepTreeFileSystem(std::u16string base, int depth);
    // The deepest chain below base in which "v.exe" can still be read and its folder listed.
    static int DeepestChain(std::u16string_view base);

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override;
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override;

    // Levels are counted from the base (0) to the deepest folder of the chain (depth).
    int depth() const { return depth_; }
    int foldersLeft() const { return foldersLeft_; }  // levels 1.. still there
    bool baseRemoved() const { return baseRemoved_; }
    bool fileLeft(int level) const { return files_[level]; }
    bool infectedLeft() const { return infected_; }
    int openListings() const { return openListings_; }
    int peakListings() const { return peakListings_; }
    long long operations() const { return operations_; }
    // The level at which each listing was opened, in order.
    const std::vector<int>& listingsOpened() const { return listingsOpened_; }
    // Levels whose listing has been read to its end, in order.
    const std::vector<int>& listingsEnded() const { return listingsEnded_; }
    // Called before every operation; a test uses it to press stop at a chosen moment.
    std::function<void(long long number)> beforeEach;

  private:
    class Listing;
    enum class Kind { None, Folder, SmallFile, InfectedFile };
    struct Target {
        Kind kind = Kind::None;
        int level = 0;  // of the folder, or of the folder that holds the file
    };
    // What a path names, or None when it names nothing in the chain (or is too long).
    Target Resolve(std::u16string_view path, std::size_t extra = 0) const;
    void Count();

    std::u16string base_;
    std::u16string chain_;  // base followed by "\d" for every level
    int depth_;
    int foldersLeft_;
    bool baseRemoved_ = false;
    std::vector<bool> files_;  // z.exe at each level
    bool infected_ = true;
    int openListings_ = 0;
    int peakListings_ = 0;
    long long operations_ = 0;
    std::vector<int> listingsOpened_;
    std::vector<int> listingsEnded_;
};

}  // namespace tarvalis::test
