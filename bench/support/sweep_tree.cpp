#include "support/sweep_tree.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace tarvalis::bench {

void GenerateSweepTree(const fs::path& root) {
    std::vector<fs::path> folders;
    for (int t = 0; t < kTopFolders; ++t) {
        auto top = root / ("Folder " + std::to_string(t));
        fs::create_directories(top);
        folders.push_back(top);
        for (int s = 0; s < kSubFolders; ++s) {
            folders.push_back(top / ("sub" + std::to_string(s)));
            fs::create_directory(folders.back());
        }
    }
    const std::string small(200, 's');
    const std::string large(13000, 'L');
    for (int i = 0; i < kFiles; ++i) {
        const auto& folder = folders[static_cast<std::size_t>(i) % folders.size()];
        bool exe = i % 10 == 0;
        std::ofstream out(folder / ("file" + std::to_string(i) + (exe ? ".exe" : ".dat")),
                          std::ios::binary);
        out << (i % 100 == 0 ? large : small);
    }
}

void GenerateCandidateTree(const fs::path& root) {
    std::vector<fs::path> folders;
    for (int t = 0; t < kCandidateTopFolders; ++t) {
        auto top = root / ("Folder " + std::to_string(t));
        fs::create_directories(top);
        folders.push_back(top);
        for (int s = 0; s < kCandidateSubFolders; ++s) {
            folders.push_back(top / ("sub" + std::to_string(s)));
            fs::create_directory(folders.back());
        }
    }
    const std::string small(200, 's');
    const std::string large(13000, 'L');
    for (int i = 0; i < kFiles; ++i) {
        const auto& folder = folders[static_cast<std::size_t>(i) % folders.size()];
        bool exe = i % 10 == 0;
        std::ofstream out(folder / ("file" + std::to_string(i) + (exe ? ".exe" : ".dat")),
                          std::ios::binary);
        out << (exe ? large : small);
    }
}

std::string FindCandidatesCommand(const fs::path& root) {
    return "find '" + root.string() + "' -type f -name '*.exe' -size +12487c > /dev/null";
}

}  // namespace tarvalis::bench
