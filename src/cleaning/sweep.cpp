#include "cleaning/sweep.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cleaning/clean_drive.h"
#include "cleaning/progress_report.h"
#include "cleaning/worm_rules.h"
#include "core/program.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr std::uint64_t kMarkOffset = 12480;
constexpr std::uint64_t kLargestClean = 12487;  // left alone: just the mark, no byte after it
constexpr std::array<std::uint8_t, 7> kMark = {'d', 'u', 'n', 'g', 'c', 'o', 'i'};

// The extension is what follows the last dot: exactly "exe".
bool IsCandidateName(std::u16string_view name) {
    return name.ends_with(u".exe");
}

// The entry is reached from its folder's open listing, never by its path walked anew. The byte
// after the mark is there only in a file larger than kLargestClean: the size test, for a file
// whose size the listing left to the read.
bool CarriesMark(DirListing& folder, std::u16string_view name) {
    std::array<std::uint8_t, kMark.size() + 1> bytes{};
    static_assert(kMarkOffset + kMark.size() == kLargestClean);
    return folder.ReadAt(name, kMarkOffset, bytes) == static_cast<long long>(bytes.size()) &&
           std::equal(kMark.begin(), kMark.end(), bytes.begin());
}

}  // namespace

void SweepInfectedExecutables(Program& program, std::u16string_view folderPath,
                              std::u16string_view startTime, const WormSurvey* survey) {
    FileSystem& files = program.platform.files;
    // One open listing per level of the walk, kept here rather than on the call stack: a
    // stick may nest folders as deep as a path allows (about 16,000 levels under "\\?\"),
    // far more than a worker's stack holds frames.
    struct Level {
        std::unique_ptr<DirListing> listing;
        std::size_t prefixLength;  // of the folder's path with its trailing backslash
    };
    std::vector<Level> levels;
    // A stop releases the listings innermost first, as returning level by level would.
    auto releaseAll = [&levels] {
        while (!levels.empty()) levels.pop_back();
    };
    std::u16string path(folderPath);
    // Sizes are read only for the names that pass the extension test. A subfolder is opened
    // from its parent's listing.
    auto enter = [&](std::u16string_view name) {
        path += u'\\';
        auto listing = levels.empty()
                           ? files.OpenSizedListing(path, IsCandidateName)
                           : levels.back().listing->OpenSizedListing(name, IsCandidateName);
        if (!listing) return false;
        levels.push_back({std::move(listing), path.size()});
        return true;
    };
    if (!enter({})) return;

    DirEntry entry;
    while (!levels.empty()) {
        if (!levels.back().listing->Next(entry)) {
            levels.pop_back();
            continue;
        }
        if (program.stopRequested.load()) return releaseAll();
        // The entry's path, made only for the few entries that need one.
        auto pathOfEntry = [&]() -> const std::u16string& {
            path.resize(levels.back().prefixLength);
            path += entry.name;
            return path;
        };
        if (entry.isFolder) {
            // Depth first: the subfolder is swept completely before the next entry here.
            if (entry.name == u"." || entry.name == u".." || entry.isLink) continue;
            pathOfEntry();
            enter(entry.name);
            continue;
        }
        // Both kinds of file looked at here have a three-letter extension; most files of a
        // stick are passed over on this test alone.
        const std::size_t length = entry.name.size();
        if (length < 4 || entry.name[length - 4] != u'.') continue;
        // The root's own shortcuts are the root pass's; a drive string is two characters.
        if (survey && levels.size() > 1 && EqualsIgnoreCase(Extension(entry.name), u"lnk")) {
            CureShortcutBelowRoot(program, folderPath.substr(0, 2), pathOfEntry(), survey,
                                  startTime);
            continue;
        }
        if (!IsCandidateName(entry.name) || (!entry.sizeUnknown && entry.size <= kLargestClean))
            continue;
        DirListing& folder = *levels.back().listing;
        if (!CarriesMark(folder, entry.name)) continue;
        const bool deleted = ForceDeleteFile(folder, entry.name) == 1;
        RecordCleanAction(program, {pathOfEntry(), CleanRule::InfectedExecutable, 0,
                                    CleanAction::Deleted, deleted});
        if (deleted) {
            ++program.counters.virusesRemoved;
            ShowProgressReport(program, startTime);
        }
    }
}

}  // namespace tarvalis
