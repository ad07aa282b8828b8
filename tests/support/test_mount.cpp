#include "support/test_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvalis::test {

namespace {

std::string Refusal(const char* what) {
    if (::geteuid() != 0) return std::string(what) + " needs root";
    return std::string("cannot mount (") + what + "): " + std::strerror(errno);
}

}  // namespace

TestMount TestMount::Bind(const std::filesystem::path& from, const std::filesystem::path& onto) {
    if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return TestMount(onto, Refusal("a bind mount"));
    return TestMount(onto, {});
}

TestMount TestMount::BindWithoutDevices(const std::filesystem::path& from,
                                        const std::filesystem::path& onto) {
    if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return TestMount(onto, Refusal("a bind mount"));
    if (::mount(nullptr, onto.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NODEV, nullptr) != 0) {
        std::string why = Refusal("nodev");
        ::umount2(onto.c_str(), MNT_DETACH);
        return TestMount(onto, why);
    }
    return TestMount(onto, {});
}

TestMount TestMount::Ramfs(const std::filesystem::path& onto) {
    if (::mount("tarvalis-test", onto.c_str(), "ramfs", 0, "mode=0755") != 0)
        return TestMount(onto, Refusal("ramfs"));
    return TestMount(onto, {});
}

TestMount::TestMount(TestMount&& other) noexcept
    : point_(std::move(other.point_)), why_(std::move(other.why_)) {
    other.why_ = "moved";
}

TestMount::~TestMount() {
    if (mounted()) ::umount2(point_.c_str(), MNT_DETACH);
}

}  // namespace tarvalis::test
