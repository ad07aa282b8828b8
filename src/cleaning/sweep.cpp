#include "cleaning/sweep.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "cleaning/clean_drive.h"
#include "cleaning/progress_report.h"
#include "core/program.h"
#include "text/text.h"

namespace tarvalis {

namespace {

constexpr std::uint64_t kMarkOffset = 12480;
constexpr std::uint64_t kLargestClean = 12487;  // a smaller file cannot hold the whole mark
constexpr std::array<std::uint8_t, 7> kMark = {'d', 'u', 'n', 'g', 'c', 'o', 'i'};

bool IsCandidateName(std::u16string_view name) {
    return Extension(name) == u"exe";
}

bool CarriesMark(FileSystem& files, std::u16string_view path) {
    std::array<std::uint8_t, kMark.size()> bytes{};
    return files.ReadAt(path, kMarkOffset, bytes) == static_cast<long long>(bytes.size()) &&
           bytes == kMark;
}

}  // namespace

void SweepInfectedExecutables(Program& program, std::u16string_view folderPath,
                              std::u16string_view startTime) {
    FileSystem& files = program.platform.files;
    std::u16string prefix(folderPath);
    prefix += u'\\';
    // Sizes are read only for the names that pass the extension test.
    auto listing = files.OpenSizedListing(prefix, IsCandidateName);
    if (!listing) return;

    DirEntry entry;
    std::u16string path;
    while (listing->Next(entry)) {
        if (program.stopRequested.load()) return;
        path.assign(prefix).append(entry.name);
        if (entry.isFolder) {
            if (entry.name == u"." || entry.name == u".." || entry.isLink) continue;
            SweepInfectedExecutables(program, path, startTime);
            continue;
        }
        if (!IsCandidateName(entry.name) || entry.size <= kLargestClean) continue;
        if (!CarriesMark(files, path)) continue;
        const bool deleted = ForceDeleteFile(files, path) == 1;
        RecordCleanAction(program,
                          {path, CleanRule::InfectedExecutable, 0, CleanAction::Deleted, deleted});
        if (deleted) {
            ++program.counters.virusesRemoved;
            ShowProgressReport(program, startTime);
        }
    }
}

}  // namespace tarvalis
