#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace tarvalis {

// One quarantined item, one line of the manifest.
struct QuarantineItem {
    enum Kind { File, Folder, Link } kind = File;
    std::u16string path;  // relative to the drive's root, its real names, "\" between them
    std::uint64_t size = 0;
    std::u16string sha256;
    std::uint32_t attributes = 0;
    std::u16string time;  // ISO 8601
    // Permissions, times and a link's target; a manifest of an older version has none.
    std::optional<EntryStatus> status;
};

// What became of an item after its copy: a later line, so that the copy's own line is on the
// disk before the deletion is tried.
struct QuarantineOutcome {
    std::u16string path;
    bool deleted = false;
};

inline constexpr std::u16string_view kManifestName = u"manifest.tsv";
inline constexpr std::u16string_view kDataFolder = u"data";
// The manifest's first line; a file that does not start with it is no manifest.
inline constexpr std::u16string_view kManifestHeader = u"# tarvalis-cli quarantine 1";

std::u16string ManifestLine(const QuarantineItem& item);
std::optional<QuarantineItem> ParseManifestLine(std::u16string_view line);
std::u16string OutcomeLine(const QuarantineOutcome& outcome);
std::optional<QuarantineOutcome> ParseOutcomeLine(std::u16string_view line);
// The line after the header: which drive the run cleaned.
std::u16string DriveLine(std::u16string_view drive, std::u16string_view serial,
                         std::u16string_view label);

// Where the copy of an item stands in the quarantine folder.
std::u16string DataPath(std::u16string_view relative);

// The manifest of a quarantine folder line by line; nothing when it cannot be read.
std::optional<std::vector<std::u16string>> ReadManifestLines(HostFolder& folder);

// The drive's serial as the manifest records it, or empty.
std::u16string ManifestSerial(HostFiles& host, std::u16string_view folder);

}  // namespace tarvalis
