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
    LaunchedByShortcut,  // a hidden file that a root shortcut runs
    LaunchedByAutorun,   // a hidden file that autorun.inf runs
    CopyOfDecoy,         // a hidden program under a root decoy's name
    ShortcutBelowRoot,   // a shortcut in a folder that runs a hidden file, and what it runs
    HolderFolder,        // the hidden folder a worm moved the owner's entries into
};

enum class CleanAction { Deleted, FolderRemoved, AttributesReset, HiddenFound, MovedToRoot };

// One thing the cleaner did, as it did it. The path is the one the cleaner formed ("E:\a\b").
struct CleanRecord {
    std::u16string_view path;
    CleanRule rule = CleanRule::Restore;
    int fixedIndex = 0;  // 1-based, FixedRemoval only
    CleanAction action = CleanAction::Deleted;
    bool succeeded = false;
};

}  // namespace tarvalis
