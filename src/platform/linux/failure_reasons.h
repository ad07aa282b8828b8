#pragma once

#include <string>

#include "platform/file_system.h"

namespace tarvalis {

// What an errno value says: a reason of the program's own, or the system's text.
FailureReason ErrnoReason(int error);

// The file system of the command-line program: the Linux one, which says why a change failed
// (the errno its last call left), so that each item left behind can be named with its reason.
class ReasonedFileSystem final : public ForwardingFileSystem {
  public:
    explicit ReasonedFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

    // Its listings' changes are noted as its own are, and still made from the folder held.
    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override;
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    FailureReason LastError() override;

  private:
    class Listing;
    template <class Change>
    bool Noted(std::u16string_view path, Change change);
    // Sets the reason for a look at an entry with these attributes.
    void Looked(std::u16string_view path, const std::optional<std::uint32_t>& attributes);
    std::unique_ptr<DirListing> Wrap(std::u16string_view folderPath,
                                     std::unique_ptr<DirListing> listing);
};

}  // namespace tarvalis
