#pragma once

#include <filesystem>

namespace tarvalis::test {

// Removes a tree, first giving back the write permission of its folders (a read-only folder
// holds its entries against a normal user), without following links; no error on failure.
void RemoveTree(const std::filesystem::path& root);

// A fresh folder for one test, removed with everything in it when the test ends.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace tarvalis::test
