#include "platform/linux/linux_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <thread>

extern char** environ;

namespace tarvalis {

OsVersion LinuxSystem::GetOsVersion() {
    return OsVersion{};
}

TimeOfDay LinuxSystem::LocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return {};
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

void LinuxSystem::OpenDrive(std::u16string_view drive) {
    if (drive.empty()) return;
    auto root = map_.RootOf(drive[0]);
    if (!root) return;
    std::string path = root->string();
    // A relative path could read as an option; the drive map only holds absolute ones.
    if (path.empty() || path[0] != '/') return;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, so that closing the terminal or Ctrl+C here leaves the browser be.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    char program[] = "xdg-open";
    char* argv[] = {program, path.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;

    // Reaped by a thread of its own, so that no zombie is left and no SIGCHLD handler of the
    // process is disturbed.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace tarvalis
