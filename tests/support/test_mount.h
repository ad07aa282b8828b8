#pragma once

#include <filesystem>
#include <string>

namespace tarvalis::test {

// A mount made for one test and taken away (lazily, so that nothing open keeps it) when the
// object goes: a bind mount of a folder or file onto another, or an empty ramfs, a file system
// that keeps no attributes at all. Mounting needs root; where it cannot be had, why() says why
// and the test skips.
class TestMount {
  public:
    static TestMount Bind(const std::filesystem::path& from, const std::filesystem::path& onto);
    // A bind mount that opens no device (nodev), as removable media are mounted.
    static TestMount BindWithoutDevices(const std::filesystem::path& from,
                                        const std::filesystem::path& onto);
    static TestMount Ramfs(const std::filesystem::path& onto);
    TestMount(TestMount&& other) noexcept;
    TestMount& operator=(TestMount&&) = delete;
    ~TestMount();

    bool mounted() const { return why_.empty(); }
    const std::string& why() const { return why_; }

  private:
    TestMount(std::filesystem::path point, std::string why)
        : point_(std::move(point)), why_(std::move(why)) {}
    std::filesystem::path point_;
    std::string why_;  // empty when mounted
};

}  // namespace tarvalis::test
