#include "cleaning/clean_drive.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cleaning/progress_report.h"
#include "cleaning/sweep.h"
#include "cleaning/worm_rules.h"
#include "core/controls.h"
#include "core/program.h"
#include "text/text.h"

namespace tarvalis {

namespace {

struct FixedRemoval {
    std::u16string_view literal;
    bool folder;
    std::int32_t CleanCounters::*counter;
};

constexpr std::array<FixedRemoval, 11> kFixedRemovals = {{
    {u"\\bootex.log", false, &CleanCounters::junkRemoved},
    {u"\\desktop.ini", false, &CleanCounters::junkRemoved},
    {u"\\pmp_usb.ini", false, &CleanCounters::junkRemoved},
    {u"\\autorun.inf", false, &CleanCounters::virusesRemoved},
    {u"\\recycle.exe", false, &CleanCounters::virusesRemoved},
    {u"\\$recycle.bin", true, &CleanCounters::junkRemoved},
    {u"\\napulj", true, &CleanCounters::virusesRemoved},
    {u"\\recycled", true, &CleanCounters::junkRemoved},
    {u"\\recycler", true, &CleanCounters::junkRemoved},
    {u"\\rednuht", true, &CleanCounters::virusesRemoved},
    {u"\\sedamnoci", true, &CleanCounters::virusesRemoved},
}};

constexpr std::array<std::u16string_view, 21> kProtectedNames = {
    u"boot",
    u"config.msi",
    u"documents and settings",
    u"drweb quarantine",
    u"msocache",
    u"programdata",
    u"recovery",
    u"system volume information",
    u"boot.ini",
    u"bootfont.bin",
    u"bootmgr",
    u"bootsect.bak",
    u"bootxez",
    u"io.sys",
    u"msdos.sys",
    u"ntdetect.com",
    u"ntldr",
    u"pagefile.sys",
    u"xeldz",
    u"xeldz.1st",
    u"zentimosettings.ini",
};

constexpr std::array<std::u16string_view, 4> kDecoyExtensions = {u"cmd", u"lnk", u"pif", u"dexe"};
constexpr char16_t kDecoyFirstCharacter = 0x045E;  // ў; its capital Ў is no decoy

constexpr std::u16string_view kNoMediaLine = u"В этом устройстве нет носителя информации!";
constexpr std::u16string_view kNoDriveLine = u"Не выбран носитель для лечения!";
constexpr std::u16string_view kCleanLine = u"Готово! Странно... но тут всё относительно чисто! :)";
constexpr std::u16string_view kRestoredLine = u"Готово! Ваши файлы возродились из пепла! :)";
// Only a Linux driver (exFAT's) keeps attributes out of reach; Windows never shows this.
constexpr std::u16string_view kNoAttributesLine =
    u"Файловая система этого носителя не даёт Linux менять атрибуты файлов: скрытые файлы "
    u"могут остаться скрытыми в Windows.";

bool IsDriveString(std::u16string_view drive) {
    if (drive.size() != 2 || drive[1] != u':') return false;
    char16_t letter = drive[0];
    return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

// The drive string of the selected DriveList entry; empty when there is none to be had.
std::u16string SelectedDrive(WindowSystem& windows) {
    int selection = windows.ListSelection(DriveList);
    if (selection < 0) return {};
    std::u16string item = windows.ListItem(DriveList, selection);
    if (item.size() < 2) return {};
    std::u16string drive = item.substr(item.size() - 2);
    return IsDriveString(drive) ? drive : std::u16string{};
}

void Count(Program& program, std::int32_t CleanCounters::*counter, std::u16string_view startTime) {
    ++(program.counters.*counter);
    ShowProgressReport(program, startTime);
}

void EndWithLine(Program& program, std::u16string_view line) {
    LogViewClear(program);
    LogViewAppendLine(program, line);
    SetUiState(program, ui::Scanned);
}

void CleanRootEntry(Program& program, const std::u16string& drive, DirListing& root,
                    const DirEntry& entry, WormSurvey& survey, std::u16string_view startTime) {
    FileSystem& files = program.platform.files;
    const std::u16string& name = entry.name;
    std::u16string lower = ToLower(name);
    std::u16string path = drive + u"\\" + name;
    if (IsProtectedName(lower)) return;
    // Deleted already, or a holder whose entries come out after the pass.
    if (survey.taken.count(lower)) return;
    if (IsDecoyName(name, lower)) {
        const bool deleted = ForceDeleteFile(root, name) == 1;
        RecordCleanAction(program, {path, CleanRule::Decoy, 0, CleanAction::Deleted, deleted});
        if (deleted) {
            survey.deletedDecoys.insert(lower);
            Count(program, &CleanCounters::virusesRemoved, startTime);
        }
        return;
    }
    if (program.settings.RemoveTemporaryOfficeFiles == 1 && !name.empty() && name[0] == u'~') {
        const bool deleted = ForceDeleteFile(root, name) == 1;
        RecordCleanAction(program,
                          {path, CleanRule::OfficeTemporary, 0, CleanAction::Deleted, deleted});
        if (deleted) Count(program, &CleanCounters::junkRemoved, startTime);
        return;
    }
    if (program.settings.RemoveFoundFolders == 1 && name.size() >= 6 &&
        EqualsIgnoreCase(std::u16string_view(name).substr(0, 6), u"FOUND.")) {
        const bool removed = ForceDeleteFolder(files, path) == 1;
        RecordCleanAction(program,
                          {path, CleanRule::FoundFolder, 0, CleanAction::FolderRemoved, removed});
        if (removed) Count(program, &CleanCounters::junkRemoved, startTime);
        return;
    }
    RestoreRootEntry(program, drive, name, entry.isFolder, &survey, startTime, &root);
}

}  // namespace

bool IsProtectedName(std::u16string_view lowerName) {
    for (auto name : kProtectedNames)
        if (lowerName == name) return true;
    return false;
}

bool IsDecoyName(std::u16string_view name, std::u16string_view lowerName) {
    auto extension = Extension(lowerName);
    for (auto decoy : kDecoyExtensions)
        if (extension == decoy) return true;
    return !name.empty() && name[0] == kDecoyFirstCharacter;
}

bool IsFixedRemovalName(std::u16string_view lowerName) {
    for (const FixedRemoval& row : kFixedRemovals)
        if (row.literal.substr(1) == lowerName) return true;
    return false;
}

void RestoreRootEntry(Program& program, const std::u16string& drive, std::u16string_view name,
                      bool isFolder, WormSurvey* survey, std::u16string_view startTime,
                      DirListing* root) {
    FileSystem& files = program.platform.files;
    const std::u16string path = drive + u"\\" + std::u16string(name);
    // Attributes that cannot be read (the entry vanished, or its name has no path) count as
    // not hidden: nothing is claimed restored that was not seen hidden. Nor is an entry whose
    // reset failed, which would stay hidden and be counted again by the next clean.
    auto attributes = root ? root->GetAttributes(name) : files.GetAttributes(path);
    const bool hidden = attributes && (*attributes & kAttrHidden);
    // What a shortcut below the root may run is judged by how it stood before this reset.
    if (survey && attributes && (*attributes & (kAttrHidden | kAttrSystem)))
        (isFolder ? survey->hiddenRootFolders : survey->hiddenRootFiles).insert(ToLower(name));
    if (hidden)
        RecordCleanAction(program, {path, CleanRule::Restore, 0, CleanAction::HiddenFound, true});
    const bool reset =
        root ? root->SetAttributes(name, kAttrNormal) : files.SetAttributes(path, kAttrNormal);
    RecordCleanAction(program, {path, CleanRule::Restore, 0, CleanAction::AttributesReset, reset});
    if (reset && hidden) {
        if (survey) survey->restoredRootEntries.insert(ToLower(name));
        Count(program, isFolder ? &CleanCounters::foldersRestored : &CleanCounters::filesRestored,
              startTime);
    }
}

int ForceDeleteFile(FileSystem& files, std::u16string_view path) {
    if (files.DeleteFile(path)) return 1;
    files.SetAttributes(path, kAttrNormal);
    return files.DeleteFile(path) ? 1 : 0;
}

int ForceDeleteFile(DirListing& folder, std::u16string_view name) {
    if (folder.DeleteFile(name)) return 1;
    folder.SetAttributes(name, kAttrNormal);
    return folder.DeleteFile(name) ? 1 : 0;
}

int ForceDeleteFolder(FileSystem& files, std::u16string_view path) {
    if (path.empty()) return 0;
    // The folders being emptied, outermost first, each with its open listing: kept here rather
    // than on the call stack, since a stick may nest folders as deep as a path allows.
    struct Level {
        std::unique_ptr<DirListing> listing;
        std::size_t pathLength;    // of the folder's own path, as given or as listed
        std::size_t prefixLength;  // with the backslash that its entries' paths add
    };
    std::vector<Level> levels;
    std::u16string current(path);
    // The folder given is reached by its path; a link to a folder is removed as the link and
    // what it points to never entered, a link to a file cannot be listed and is left as it is.
    if (auto own = files.GetAttributes(current); own && (*own & kAttrReparsePoint))
        return (*own & kAttrDirectory) && (files.RemoveFolder(current) || files.DeleteFile(current))
                   ? 1
                   : 0;
    const std::size_t pathLength = current.size();
    if (current.back() != u'\\') current += u'\\';
    auto top = files.OpenListing(current, false);
    if (!top) return 0;
    levels.push_back({std::move(top), pathLength, current.size()});

    // Everything inside is reached from the listing of the folder that holds it: each folder is
    // entered, emptied and removed through its parent's listing, never by its path again.
    constexpr auto noSizes = [](std::u16string_view) { return false; };
    int result = 0;
    DirEntry entry;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (!level.listing->Next(entry)) {
            const std::size_t folderLength = level.pathLength;
            levels.pop_back();  // the listing is closed before the folder goes
            if (levels.empty()) {
                current.resize(folderLength);
                files.SetAttributes(current, kAttrNormal);
                result = files.RemoveFolder(current) ? 1 : 0;
            } else {
                // What a folder inside yields is not looked at: only the given folder's counts.
                const std::u16string_view name = std::u16string_view(current).substr(
                    levels.back().prefixLength, folderLength - levels.back().prefixLength);
                DirListing& parent = *levels.back().listing;
                parent.SetAttributes(name, kAttrNormal);
                parent.RemoveFolder(name);
            }
            continue;
        }
        current.resize(level.prefixLength);
        current += entry.name;
        DirListing& folder = *level.listing;
        if (entry.isLink) {
            if (!folder.DeleteFile(entry.name)) folder.RemoveFolder(entry.name);
        } else if (entry.isFolder) {
            if (entry.name == u"." || entry.name == u"..") continue;
            if (auto inner = folder.OpenSizedListing(entry.name, noSizes)) {
                const std::size_t innerLength = current.size();
                current += u'\\';
                levels.push_back({std::move(inner), innerLength, current.size()});
            }
        } else {
            folder.SetAttributes(entry.name, kAttrNormal);
            folder.DeleteFile(entry.name);
        }
    }
    return result;
}

void CleanDrive(Program& program) {
    FileSystem& files = program.platform.files;
    const std::u16string drive = SelectedDrive(program.platform.windows);
    program.currentDrive = drive;
    // Without a drive string every path would name the root of the process's own drive.
    if (drive.empty()) return EndWithLine(program, kNoDriveLine);
    if (drive == GetPendingMediaDrive(program)) return EndWithLine(program, kNoMediaLine);
    // A drive whose folder is swapped or unmounted meanwhile must not send the rest of the
    // clean elsewhere.
    const auto hold = files.HoldDrive(drive);

    TimeOfDay now = program.platform.system.LocalTime();
    const std::u16string startTime = FormatTimeOfDay(now.hour, now.minute, now.second);
    const bool attributesChangeable = files.CanChangeAttributes(drive);
    ShowProgressReport(program, startTime);

    // What the decoys and autorun.inf run is read before the fixed removals and the root pass
    // delete them.
    WormSurvey survey;
    if (!SurveyLaunchers(program, drive, survey)) return;

    for (std::size_t i = 0; i < kFixedRemovals.size(); ++i) {
        if (program.stopRequested.load()) return;
        const FixedRemoval& row = kFixedRemovals[i];
        std::u16string path = drive + std::u16string(row.literal);
        int removed = row.folder ? ForceDeleteFolder(files, path) : ForceDeleteFile(files, path);
        RecordCleanAction(program, {path, CleanRule::FixedRemoval, static_cast<int>(i) + 1,
                                    row.folder ? CleanAction::FolderRemoved : CleanAction::Deleted,
                                    removed == 1});
        if (removed == 1) Count(program, row.counter, startTime);
    }

    if (!RemoveLaunchedFiles(program, drive, survey, startTime)) return;

    if (auto listing = files.OpenListing(drive + u"\\", false)) {
        DirEntry entry;
        while (listing->Next(entry)) {
            if (program.stopRequested.load()) return;
            CleanRootEntry(program, drive, *listing, entry, survey, startTime);
        }
    }

    if (!EmptyHolderFolders(program, drive, survey, startTime)) return;

    SweepInfectedExecutables(program, drive, startTime, &survey);

    if (program.stopRequested.load()) return;
    const CleanCounters& c = program.counters;
    std::int64_t restored = std::int64_t{c.foldersRestored} + c.filesRestored + c.virusesRemoved;
    if (!attributesChangeable) LogViewAppendLine(program, kNoAttributesLine);
    LogViewAppendLine(program, u"");
    LogViewAppendLine(program, restored <= 0 ? kCleanLine : kRestoredLine);
    SetUiState(program, ui::Scanned);
}

}  // namespace tarvalis
