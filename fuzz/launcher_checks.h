#pragma once

// What every name the resolver yields must be, whatever it was fed: a path inside the stick,
// drive-relative and backslash-separated, that climbs nowhere.

#include <string>
#include <string_view>

#include "launchers/launchers.h"

namespace tarvalis::fuzz {

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

inline void CheckInsideTheStick(const std::u16string& path) {
    Check(!path.empty());
    Check(path.front() != u'\\' && path.back() != u'\\');
    Check(path.find(u'/') == std::u16string::npos);
    Check(path.find(u':') == std::u16string::npos);
    Check(path.find(u'"') == std::u16string::npos);
    std::u16string_view rest(path);
    while (true) {
        std::size_t slash = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, slash);
        Check(!part.empty() && part != u"." && part != u"..");
        if (slash == std::u16string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
}

inline void CheckLaunched(const LaunchedFiles& files) {
    for (const std::u16string& p : files.run) CheckInsideTheStick(p);
    for (const std::u16string& p : files.opened) CheckInsideTheStick(p);
}

}  // namespace tarvalis::fuzz
