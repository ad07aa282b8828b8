#pragma once

// The rules for today's worms: what the root's decoy shortcuts and autorun.inf run, and the
// folder a worm moved the owner's entries into. They act only on what a decoy or autorun.inf
// names, or on a holder a worm made, so a stick no worm touched keeps everything.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clean_record.h"
#include "platform/file_system.h"

namespace tarvalis {

struct Program;

// How the root stood when the clean began, read before any fixed removal or decoy goes.
struct WormSurvey {
    struct Payload {
        std::u16string path;  // drive-relative, "a\b.vbs"
        CleanRule rule;
        bool folderHidden;  // its folder (not the root) was hidden or system at the start
    };
    std::vector<Payload> payloads;
    struct Holder {
        std::u16string name;
        std::u16string shortcut;  // lower-cased decoy that opens it; empty for a blank name
    };
    std::vector<Holder> holders;
    // Lower-cased root names that the root pass leaves to these rules.
    std::set<std::u16string> taken;
    // Filled by the root pass: the decoys it deleted and the root files it found hidden or
    // system before it reset them, all lower-cased.
    std::set<std::u16string> deletedDecoys;
    std::set<std::u16string> hiddenRootFiles;
    std::set<std::u16string> hiddenRootFolders;
    // The root entries it counted as restored, which a payload found later is not.
    std::set<std::u16string> restoredRootEntries;
};

// The root's names as the root pass and the fixed removals see them (lower-cased names).
bool IsProtectedName(std::u16string_view lowerName);
bool IsDecoyName(std::u16string_view name, std::u16string_view lowerName);
bool IsFixedRemovalName(std::u16string_view lowerName);

// Reads every root shortcut and autorun.inf, and the attributes of what they run; false when
// a stop came meanwhile.
bool SurveyLaunchers(Program& program, const std::u16string& drive, WormSurvey& survey);
// Deletes what the decoys and autorun.inf run and the decoys' copies (after the fixed
// removals, before the root pass); false when a stop came.
bool RemoveLaunchedFiles(Program& program, const std::u16string& drive, const WormSurvey& survey,
                         std::u16string_view startTime);
// Moves each holder's entries back to the root (after the root pass); false when a stop came.
bool EmptyHolderFolders(Program& program, const std::u16string& drive, const WormSurvey& survey,
                        std::u16string_view startTime);
// A shortcut below the root that runs a hidden or system file of the stick goes with what it
// runs; the item it stands for is made visible. path: the shortcut's full path.
void CureShortcutBelowRoot(Program& program, std::u16string_view drive, std::u16string_view path,
                           const WormSurvey* survey, std::u16string_view startTime);
// Restores one root entry as the root pass does (for a holder whose decoy stayed). root: the
// root's open listing that gave the entry, which it is then reached through; else by path.
void RestoreRootEntry(Program& program, const std::u16string& drive, std::u16string_view name,
                      bool isFolder, WormSurvey* survey, std::u16string_view startTime,
                      DirListing* root = nullptr);

}  // namespace tarvalis
