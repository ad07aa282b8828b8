#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace tarvalis {

struct Program;

// The cleaning worker's thread body: cleans the drive of the selected DriveList entry.
void CleanDrive(Program& program);
// Deletes one file, forcing past its attributes: 1 when it was deleted, else 0.
int ForceDeleteFile(FileSystem& files, std::u16string_view path);
// The same for an entry of an open listing, reached from the folder it holds.
int ForceDeleteFile(DirListing& folder, std::u16string_view name);
// Removes a folder with all its content, forcing past attributes: 1 when the folder is gone.
int ForceDeleteFolder(FileSystem& files, std::u16string_view path);

}  // namespace tarvalis
