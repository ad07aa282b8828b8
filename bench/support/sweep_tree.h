#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tarvalis::bench {

// The tree the sweep's benchmarks walk: 100,000 files in 5,000 folders. Every 10th file is an
// .exe; every 100th is one of 13,000 bytes without the mark, so the sweep opens and reads it,
// and find's size test selects it.
inline constexpr int kTopFolders = 50;
inline constexpr int kSubFolders = 99;  // 50 + 50 * 99 = 5,000 folders
inline constexpr int kFiles = 100000;

void GenerateSweepTree(const std::filesystem::path& root);

// The tree where reaching the candidates is what costs: 100,000 files in 5,100 folders, every
// 10th an .exe of 13,000 bytes without the mark, so the sweep opens and reads each of them.
inline constexpr int kCandidateTopFolders = 100;
inline constexpr int kCandidateSubFolders = 50;  // 100 + 100 * 50 = 5,100 folders

void GenerateCandidateTree(const std::filesystem::path& root);

// find(1) selecting the same candidates (extension, size) on the tree, its output dropped.
std::string FindCandidatesCommand(const std::filesystem::path& root);

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace tarvalis::bench
