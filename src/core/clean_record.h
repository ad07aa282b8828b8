#pragma once

#include <string_view>

namespace tarvalis {

// Why the cleaner acted on an entry.
enum class CleanRule {
    FixedRemoval,  // one of the fixed names at the root; fixedIndex says which
    Decoy,
    OfficeTemporary,
    FoundFolder,
    Restore,
    InfectedExecutable,
};

enum class CleanAction { Deleted, FolderRemoved, AttributesReset, HiddenFound };

// One thing the cleaner did, as it did it. The path is the one the cleaner formed ("E:\a\b").
struct CleanRecord {
    std::u16string_view path;
    CleanRule rule = CleanRule::Restore;
    int fixedIndex = 0;  // 1-based, FixedRemoval only
    CleanAction action = CleanAction::Deleted;
    bool succeeded = false;
};

}  // namespace tarvalis
