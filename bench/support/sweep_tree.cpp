#include "support/sweep_tree.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace tarvalis::bench {

namespace {

// topFolders folders at the root with subFolders each; the files spread over all of them in
// turn, every 10th an .exe, of 13,000 bytes where large says so and of 200 otherwise.
void Generate(const fs::path& root, int topFolders, int subFolders, bool (*large)(int file)) {
    std::vector<fs::path> folders;
    for (int t = 0; t < topFolders; ++t) {
        auto top = root / ("Folder " + std::to_string(t));
        fs::create_directories(top);
        folders.push_back(top);
        for (int s = 0; s < subFolders; ++s) {
            folders.push_back(top / ("sub" + std::to_string(s)));
            fs::create_directory(folders.back());
        }
    }
    const std::string small(200, 's');
    const std::string big(13000, 'L');
    for (int i = 0; i < kFiles; ++i) {
        const auto& folder = folders[static_cast<std::size_t>(i) % folders.size()];
        bool exe = i % 10 == 0;
        std::ofstream out(folder / ("file" + std::to_string(i) + (exe ? ".exe" : ".dat")),
                          std::ios::binary);
        out << (large(i) ? big : small);
    }
}

}  // namespace

void GenerateSweepTree(const fs::path& root) {
    Generate(root, kTopFolders, kSubFolders, [](int i) { return i % 100 == 0; });
}

void GenerateCandidateTree(const fs::path& root) {
    Generate(root, kCandidateTopFolders, kCandidateSubFolders, [](int i) { return i % 10 == 0; });
}

std::string FindCandidatesCommand(const fs::path& root) {
    return "find '" + root.string() + "' -type f -name '*.exe' -size +12487c > /dev/null";
}

}  // namespace tarvalis::bench
