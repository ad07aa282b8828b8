#pragma once

#include <string>

#include "platform/file_system.h"

namespace tarvalis {

// What an errno value says, for a line a user reads.
std::u16string ErrnoText(int error);

// The file system of the command-line program: the Linux one, which says why a change failed
// (the errno its last call left), so that each item left behind can be named with its reason.
class ReasonedFileSystem final : public FileSystem {
  public:
    explicit ReasonedFileSystem(FileSystem& inner) : inner_(inner) {}

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        return inner_.OpenSizedListing(folderPath, sizeWanted);
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override {
        return inner_.GetAttributes(path);
    }
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        return inner_.ReadAt(path, offset, buffer);
    }
    bool CanChangeAttributes(std::u16string_view drive) override {
        return inner_.CanChangeAttributes(drive);
    }
    std::u16string LastError() override;
    std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) override {
        return inner_.HoldDrive(drive);
    }

  private:
    template <class Change>
    bool Noted(Change change);

    FileSystem& inner_;
};

}  // namespace tarvalis
