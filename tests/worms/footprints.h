#pragma once

// What documented worm families leave on a stick, laid out entry by entry, and sticks that no
// worm touched. Portable: the Linux suite lays them out on a folder, the Windows suite on a
// drive Wine maps, and both check the same outcome.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvalis::test::worms {

struct Entry {
    enum Role { Owner, Worm };
    std::u16string path;  // relative to the root, "\" between names
    bool folder = false;
    std::uint32_t attributes = 0;  // Windows bits as the stick has them
    std::string content;           // a file's bytes
    Role role = Owner;
    std::u16string after;           // where an owner's entry stands after the cure, if moved
    std::uint32_t hiddenAfter = 0;  // its hidden and system bits after the cure
};

struct Footprint {
    std::string name;
    std::vector<Entry> stick;
    int folders = 0, files = 0, viruses = 0, junk = 0;  // the counters after the cure
};

std::vector<Footprint> WormFootprints();
// Documented footprints whose command the resolver does not follow yet.
std::vector<Footprint> PendingFootprints();
// Sticks no worm touched: every owner's entry stays where it is (root shortcuts and
// autorun.inf still go, as the rules have always done).
std::vector<Footprint> CleanSticks();

// What the stick holds after the cure: relative path -> the entry expected there.
struct Expected {
    bool folder = false;
    std::string content;
    std::uint32_t hidden = 0;  // hidden and system bits
    bool operator==(const Expected&) const = default;
};
std::map<std::u16string, Expected> ExpectedAfter(const Footprint& footprint);

}  // namespace tarvalis::test::worms
