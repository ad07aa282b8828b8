#include "cleaning/worm_rules.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cleaning/clean_drive.h"
#include "cleaning/progress_report.h"
#include "core/program.h"
#include "launchers/launchers.h"
#include "text/text.h"

namespace tarvalis {

namespace {

// A real shortcut or autorun.inf is a few hundred bytes; a stranger's file is read no further.
constexpr std::size_t kLargestLauncher = 64 * 1024;

constexpr std::array<std::u16string_view, 11> kProgramExtensions = {
    u"exe", u"com", u"scr", u"bat", u"vbs", u"vbe", u"js", u"jse", u"wsf", u"wsh", u"hta"};

constexpr std::uint32_t kHiddenOrSystem = kAttrHidden | kAttrSystem;

void Count(Program& program, std::int32_t CleanCounters::*counter, std::u16string_view startTime) {
    ++(program.counters.*counter);
    ShowProgressReport(program, startTime);
}

// A count the root pass made for an entry that turned out to be the worm's.
void Uncount(Program& program, std::int32_t CleanCounters::*counter,
             std::u16string_view startTime) {
    --(program.counters.*counter);
    ShowProgressReport(program, startTime);
}

std::u16string_view Stem(std::u16string_view name) {
    const std::size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? name : name.substr(0, dot);
}

std::u16string_view LastName(std::u16string_view relative) {
    const std::size_t cut = relative.rfind(u'\\');
    return cut == std::u16string_view::npos ? relative : relative.substr(cut + 1);
}

std::u16string_view FolderOf(std::u16string_view relative) {
    const std::size_t cut = relative.rfind(u'\\');
    return cut == std::u16string_view::npos ? std::u16string_view{} : relative.substr(0, cut);
}

// No character a reader would see: spaces of every width and the zero-width ones.
bool IsBlankName(std::u16string_view name) {
    if (name.empty()) return false;
    for (char16_t c : name) {
        const bool blank = c == 0x0020 || c == 0x00A0 || (c >= 0x2000 && c <= 0x200D) ||
                           c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
        if (!blank) return false;
    }
    return true;
}

// Whether a file of the shortcut's folder is the item the shortcut stands for: its own name
// without ".lnk", with or without an extension ("Report.lnk" and "Report.docx.lnk" both stand
// for "Report.docx").
bool StandsFor(std::u16string_view lowerShortcut, std::u16string_view lowerName) {
    const std::u16string_view own = Stem(lowerShortcut);
    return lowerName == own || Stem(lowerName) == own || lowerName == Stem(own);
}

std::vector<std::uint8_t> ReadSmall(FileSystem& files, std::u16string_view path) {
    std::vector<std::uint8_t> bytes(kLargestLauncher);
    const long long n = files.ReadAt(path, 0, bytes);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// What a shortcut file launches; nothing when it is no shortcut.
std::optional<LaunchedFiles> ReadShortcutLaunch(FileSystem& files, std::u16string_view path) {
    const auto bytes = ReadSmall(files, path);
    if (bytes.empty()) return std::nullopt;
    auto shortcut = ReadShortcut(bytes);
    if (!shortcut) return std::nullopt;
    const std::u16string& program = !shortcut->target.empty() ? shortcut->target
                                    : !shortcut->environmentTarget.empty()
                                        ? shortcut->environmentTarget
                                        : shortcut->relativePath;
    return ResolveLaunch(program, shortcut->arguments, shortcut->workingDirectory);
}

std::u16string Full(std::u16string_view drive, std::u16string_view relative) {
    std::u16string path(drive);
    path += u'\\';
    path += relative;
    return path;
}

// "." and ".." aside, nothing in it; false when it cannot be listed.
bool IsEmptyFolder(FileSystem& files, const std::u16string& path) {
    auto listing = files.OpenListing(path + u"\\", false);
    if (!listing) return false;
    DirEntry entry;
    while (listing->Next(entry))
        if (entry.name != u"." && entry.name != u"..") return false;
    return true;
}

// Whether a folder was hidden or system when the clean began: a root folder as the root pass
// found it before its reset, one below as it stands (only the root's are reset before the
// sweep).
bool WasHidden(FileSystem& files, std::u16string_view drive, std::u16string_view relative,
               const WormSurvey* survey) {
    if (relative.find(u'\\') == std::u16string_view::npos)
        return survey && survey->hiddenRootFolders.count(ToLower(relative));
    auto attributes = files.GetAttributes(Full(drive, relative));
    return attributes && !(*attributes & kAttrReparsePoint) && (*attributes & kHiddenOrSystem);
}

// A file (never a folder or a link) that was hidden or system: what a worm hides beside a
// decoy.
bool IsHiddenFile(std::optional<std::uint32_t> attributes) {
    return attributes && !(*attributes & (kAttrDirectory | kAttrReparsePoint)) &&
           (*attributes & kHiddenOrSystem);
}

// A root name that the fixed removals or the decoy rule already take, or that is never
// touched; a name below a fixed folder goes with that folder.
bool IsLeftToOtherRules(std::u16string_view lowerRelative) {
    const std::size_t cut = lowerRelative.find(u'\\');
    const std::u16string_view first = lowerRelative.substr(0, cut);
    if (IsProtectedName(first) || IsFixedRemovalName(first)) return true;
    return cut == std::u16string_view::npos && IsDecoyName(first, first);
}

}  // namespace

bool SurveyLaunchers(Program& program, const std::u16string& drive, WormSurvey& survey) {
    FileSystem& files = program.platform.files;
    std::vector<DirEntry> root;
    if (auto listing = files.OpenListing(drive + u"\\", false)) {
        DirEntry entry;
        while (listing->Next(entry)) {
            if (program.stopRequested.load()) return false;
            if (entry.name == u"." || entry.name == u"..") continue;
            root.push_back(entry);
        }
    }

    struct Launch {
        std::u16string relative;
        CleanRule rule;
    };
    std::vector<Launch> launched;
    std::set<std::u16string> kept;       // lower-cased: what a decoy stands for or opens
    std::vector<std::u16string> decoys;  // lower-cased names of the root's decoy files
    struct Opened {
        std::u16string lowerFolder;
        std::u16string lowerShortcut;
    };
    std::vector<Opened> opened;
    for (const DirEntry& entry : root) {
        const std::u16string lower = ToLower(entry.name);
        if (entry.isFolder || IsProtectedName(lower) || !IsDecoyName(entry.name, lower)) continue;
        decoys.push_back(lower);
        if (Extension(lower) != u"lnk" || entry.isLink) continue;
        if (program.stopRequested.load()) return false;
        auto launch = ReadShortcutLaunch(files, Full(drive, entry.name));
        if (!launch) continue;
        for (const auto& run : launch->run)
            launched.push_back({run, CleanRule::LaunchedByShortcut});
        for (const auto& item : launch->opened) {
            kept.insert(ToLower(item));
            if (item.find(u'\\') == std::u16string::npos) opened.push_back({ToLower(item), lower});
        }
    }
    // autorun.inf by its listed name: a link or a folder of that name is not read.
    for (const DirEntry& entry : root) {
        if (entry.isFolder || entry.isLink || !EqualsIgnoreCase(entry.name, u"autorun.inf"))
            continue;
        if (program.stopRequested.load()) return false;
        const auto bytes = ReadSmall(files, Full(drive, entry.name));
        for (const auto& command : ReadAutorunCommands(bytes))
            for (const auto& run : ResolveCommandLine(command).run)
                launched.push_back({run, CleanRule::LaunchedByAutorun});
        break;
    }

    auto standsForADecoy = [&](std::u16string_view lowerRelative) {
        if (kept.count(std::u16string(lowerRelative))) return true;
        if (lowerRelative.find(u'\\') != std::u16string_view::npos) return false;
        for (const auto& decoy : decoys)
            if (Extension(decoy) == u"lnk" && StandsFor(decoy, lowerRelative)) return true;
        return false;
    };
    std::set<std::u16string> chosen;
    for (const Launch& launch : launched) {
        if (program.stopRequested.load()) return false;
        const std::u16string lower = ToLower(launch.relative);
        if (lower.empty() || chosen.count(lower) || IsLeftToOtherRules(lower) ||
            standsForADecoy(lower))
            continue;
        if (!IsHiddenFile(files.GetAttributes(Full(drive, launch.relative)))) continue;
        const std::u16string_view folder = FolderOf(launch.relative);
        bool folderHidden = false;
        if (!folder.empty()) {
            auto attributes = files.GetAttributes(Full(drive, folder));
            folderHidden = attributes && (*attributes & kHiddenOrSystem);
        }
        chosen.insert(lower);
        survey.payloads.push_back({launch.relative, launch.rule, folderHidden});
        if (folder.empty()) survey.taken.insert(lower);
    }

    // A worm's copies of itself under a decoy's name, with a program's extension.
    for (const DirEntry& entry : root) {
        if (entry.isFolder || entry.isLink) continue;
        const std::u16string lower = ToLower(entry.name);
        if (chosen.count(lower) || IsLeftToOtherRules(lower) || standsForADecoy(lower)) continue;
        bool isProgram = false;
        for (auto extension : kProgramExtensions) isProgram |= Extension(lower) == extension;
        if (!isProgram) continue;
        bool copy = false;
        for (const auto& decoy : decoys) copy |= Stem(decoy) == Stem(lower);
        if (!copy) continue;
        if (program.stopRequested.load()) return false;
        if (!IsHiddenFile(files.GetAttributes(Full(drive, entry.name)))) continue;
        chosen.insert(lower);
        survey.payloads.push_back({entry.name, CleanRule::CopyOfDecoy, false});
        survey.taken.insert(lower);
    }

    // The holder: a hidden root folder with a blank name, or one that a decoy opens while the
    // worm hid or replaced everything else of the root.
    auto hidden = [&](const DirEntry& entry) {
        auto attributes = files.GetAttributes(Full(drive, entry.name));
        return attributes && (*attributes & kAttrHidden);
    };
    auto othersHiddenOrDecoys = [&](std::u16string_view lowerHolder) {
        for (const DirEntry& entry : root) {
            const std::u16string lower = ToLower(entry.name);
            if (lower == lowerHolder || IsDecoyName(entry.name, lower) || IsProtectedName(lower) ||
                IsFixedRemovalName(lower) || chosen.count(lower))
                continue;
            auto attributes = files.GetAttributes(Full(drive, entry.name));
            if (!attributes || !(*attributes & kHiddenOrSystem)) return false;
        }
        return true;
    };
    for (const DirEntry& entry : root) {
        if (!entry.isFolder || entry.isLink) continue;
        const std::u16string lower = ToLower(entry.name);
        if (IsProtectedName(lower) || IsFixedRemovalName(lower) || survey.taken.count(lower))
            continue;
        if (program.stopRequested.load()) return false;
        if (IsBlankName(entry.name)) {
            if (!hidden(entry)) continue;
            survey.holders.push_back({entry.name, {}});
            survey.taken.insert(lower);
            continue;
        }
        for (const Opened& o : opened) {
            if (o.lowerFolder != lower || Stem(o.lowerShortcut) == lower) continue;
            if (!hidden(entry)) break;
            if (!othersHiddenOrDecoys(lower)) break;
            survey.holders.push_back({entry.name, o.lowerShortcut});
            survey.taken.insert(lower);
            break;
        }
    }
    return !program.stopRequested.load();
}

bool RemoveLaunchedFiles(Program& program, const std::u16string& drive, const WormSurvey& survey,
                         std::u16string_view startTime) {
    FileSystem& files = program.platform.files;
    std::vector<std::pair<std::u16string, CleanRule>> emptied;
    for (const auto& payload : survey.payloads) {
        if (program.stopRequested.load()) return false;
        const std::u16string path = Full(drive, payload.path);
        const bool deleted = ForceDeleteFile(files, path) == 1;
        RecordCleanAction(program, {path, payload.rule, 0, CleanAction::Deleted, deleted});
        if (!deleted) continue;
        Count(program, &CleanCounters::virusesRemoved, startTime);
        if (payload.folderHidden)
            emptied.push_back({Full(drive, FolderOf(payload.path)), payload.rule});
    }
    // The hidden folder a payload came in, once nothing is left in it; only an empty folder is
    // removed, so nothing of the owner's can go with it. It is the worm's, not counted.
    for (const auto& [folder, rule] : emptied) {
        if (program.stopRequested.load()) return false;
        if (!IsEmptyFolder(files, folder)) continue;
        files.SetAttributes(folder, kAttrNormal);
        const bool removed = files.RemoveFolder(folder);
        RecordCleanAction(program, {folder, rule, 0, CleanAction::FolderRemoved, removed});
    }
    return true;
}

bool EmptyHolderFolders(Program& program, const std::u16string& drive, const WormSurvey& survey,
                        std::u16string_view startTime) {
    FileSystem& files = program.platform.files;
    for (const auto& holder : survey.holders) {
        if (program.stopRequested.load()) return false;
        // Without its decoy gone, the folder is only one more hidden folder of the owner's.
        if (!holder.shortcut.empty() && !survey.deletedDecoys.count(holder.shortcut)) {
            RestoreRootEntry(program, drive, holder.name, true, nullptr, startTime);
            continue;
        }
        const std::u16string holderPath = Full(drive, holder.name);
        std::vector<DirEntry> entries;
        if (auto listing = files.OpenListing(holderPath + u"\\", false)) {
            DirEntry entry;
            while (listing->Next(entry))
                if (entry.name != u"." && entry.name != u"..") entries.push_back(entry);
        }
        for (const DirEntry& entry : entries) {
            if (program.stopRequested.load()) return false;
            const std::u16string from = holderPath + u"\\" + entry.name;
            // The worm's folder look (a drive's icon) goes with the folder.
            if (!entry.isFolder && !entry.isLink && EqualsIgnoreCase(entry.name, u"desktop.ini")) {
                const bool deleted = ForceDeleteFile(files, from) == 1;
                RecordCleanAction(
                    program, {from, CleanRule::HolderFolder, 0, CleanAction::Deleted, deleted});
                if (deleted) Count(program, &CleanCounters::junkRemoved, startTime);
                continue;
            }
            // A link is never moved: it stays where the worm put it, as does the holder.
            if (entry.isLink) continue;
            const std::u16string to = Full(drive, entry.name);
            const bool moved = !files.GetAttributes(to) && files.MoveWithinDrive(from, to);
            RecordCleanAction(program,
                              {from, CleanRule::HolderFolder, 0, CleanAction::MovedToRoot, moved});
            // What stays in the holder is shown there, not counted: it is not back in its place.
            const std::u16string& now = moved ? to : from;
            const bool reset = files.SetAttributes(now, kAttrNormal);
            RecordCleanAction(
                program, {now, CleanRule::HolderFolder, 0, CleanAction::AttributesReset, reset});
            if (!moved) continue;
            Count(program,
                  entry.isFolder ? &CleanCounters::foldersRestored : &CleanCounters::filesRestored,
                  startTime);
        }
        bool empty = false;
        if (auto listing = files.OpenListing(holderPath + u"\\", false)) {
            DirEntry entry;
            empty = true;
            while (empty && listing->Next(entry)) empty = entry.name == u"." || entry.name == u"..";
        }
        if (empty) {
            files.SetAttributes(holderPath, kAttrNormal);
            const bool removed = files.RemoveFolder(holderPath);
            RecordCleanAction(program, {holderPath, CleanRule::HolderFolder, 0,
                                        CleanAction::FolderRemoved, removed});
            if (removed) continue;
        }
        // What stays in it (a name taken at the root) is the owner's: the folder is shown.
        const bool reset = files.SetAttributes(holderPath, kAttrNormal);
        RecordCleanAction(
            program, {holderPath, CleanRule::HolderFolder, 0, CleanAction::AttributesReset, reset});
    }
    return true;
}

void CureShortcutBelowRoot(Program& program, std::u16string_view drive, std::u16string_view path,
                           const WormSurvey* survey, std::u16string_view startTime) {
    FileSystem& files = program.platform.files;
    auto launch = ReadShortcutLaunch(files, path);
    if (!launch || launch->run.empty()) return;
    const std::u16string_view relative = path.substr(std::min(path.size(), drive.size() + 1));
    const std::u16string folder = ToLower(FolderOf(relative));
    const std::u16string shortcut = ToLower(LastName(relative));
    std::set<std::u16string> opened;
    for (const auto& item : launch->opened) opened.insert(ToLower(item));

    std::vector<std::u16string> payloads;
    for (const auto& run : launch->run) {
        const std::u16string lower = ToLower(run);
        if (lower.empty() || opened.count(lower) || IsLeftToOtherRules(lower)) continue;
        if (ToLower(FolderOf(lower)) == folder && StandsFor(shortcut, LastName(lower))) continue;
        auto attributes = files.GetAttributes(Full(drive, run));
        if (FolderOf(lower).empty()) {
            // The root pass has made the root visible: how it stood before counts.
            if (!attributes || (*attributes & (kAttrDirectory | kAttrReparsePoint)) || !survey ||
                !survey->hiddenRootFiles.count(lower))
                continue;
        } else if (!IsHiddenFile(attributes)) {
            continue;
        }
        payloads.push_back(run);
    }
    if (payloads.empty()) return;

    std::vector<std::u16string> emptied;
    for (const auto& payload : payloads) {
        const std::u16string payloadPath = Full(drive, payload);
        const bool deleted = ForceDeleteFile(files, payloadPath) == 1;
        RecordCleanAction(
            program, {payloadPath, CleanRule::ShortcutBelowRoot, 0, CleanAction::Deleted, deleted});
        if (!deleted) continue;
        Count(program, &CleanCounters::virusesRemoved, startTime);
        const std::u16string lower = ToLower(payload);
        if (FolderOf(lower).empty()) {
            // The root pass took it for the owner's and showed it: it was the worm's.
            if (survey && survey->restoredRootEntries.count(lower))
                Uncount(program, &CleanCounters::filesRestored, startTime);
        } else if (WasHidden(files, drive, FolderOf(payload), survey)) {
            // Not the sweep's own folder or one above it: the shortcut still stands in those.
            emptied.push_back(std::u16string(FolderOf(payload)));
        }
    }
    // The hidden folder a payload came in, once nothing is left in it, as for a decoy's
    // payload.
    for (const auto& relativeFolder : emptied) {
        const std::u16string folderPath = Full(drive, relativeFolder);
        if (!IsEmptyFolder(files, folderPath)) continue;
        files.SetAttributes(folderPath, kAttrNormal);
        const bool removed = files.RemoveFolder(folderPath);
        RecordCleanAction(program, {folderPath, CleanRule::ShortcutBelowRoot, 0,
                                    CleanAction::FolderRemoved, removed});
        const std::u16string lower = ToLower(relativeFolder);
        if (removed && survey && lower.find(u'\\') == std::u16string::npos &&
            survey->restoredRootEntries.count(lower))
            Uncount(program, &CleanCounters::foldersRestored, startTime);
    }
    const bool deleted = ForceDeleteFile(files, path) == 1;
    RecordCleanAction(program,
                      {path, CleanRule::ShortcutBelowRoot, 0, CleanAction::Deleted, deleted});
    if (deleted) Count(program, &CleanCounters::virusesRemoved, startTime);

    // The item it stood for, which the worm hid: beside it under its own name, or what it
    // opened.
    std::vector<std::u16string> items;
    const std::u16string own(Stem(LastName(relative)));
    items.push_back(folder.empty() ? own : std::u16string(FolderOf(relative)) + u"\\" + own);
    for (const auto& item : launch->opened) items.push_back(item);
    std::set<std::u16string> done;
    for (const auto& item : items) {
        if (!done.insert(ToLower(item)).second) continue;
        const std::u16string itemPath = Full(drive, item);
        auto attributes = files.GetAttributes(itemPath);
        if (!attributes || (*attributes & kAttrReparsePoint) || !(*attributes & kAttrHidden))
            continue;
        std::uint32_t kept = *attributes & (kAttrReadOnly | kAttrArchive);
        const bool reset = files.SetAttributes(itemPath, kept ? kept : kAttrNormal);
        RecordCleanAction(program, {itemPath, CleanRule::ShortcutBelowRoot, 0,
                                    CleanAction::AttributesReset, reset});
        if (reset) {
            Count(program,
                  (*attributes & kAttrDirectory) ? &CleanCounters::foldersRestored
                                                 : &CleanCounters::filesRestored,
                  startTime);
        }
    }
}

}  // namespace tarvalis
