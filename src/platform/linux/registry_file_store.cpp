#include "platform/linux/registry_file_store.h"
#include "platform/linux/unique_fd.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>

#include "text/text.h"

namespace tarvalis {

namespace {

constexpr long kErrorDiskFull = 112;
constexpr long kErrorBadDatabase = 1009;  // ERROR_BADDB: the store file is damaged
constexpr long kErrorKeyDeleted = 1018;
constexpr long kErrorNotEnoughQuota = 1816;

// A store for a handful of settings; a file beyond this is taken as damaged rather than read
// into memory, and a change that would grow the file past it is refused.
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

constexpr char kLockName[] = "registry.lock";

struct Root {
    RegKey key;
    std::u16string_view name;
};

constexpr Root kRoots[] = {
    {kHkeyClassesRoot, u"HKEY_CLASSES_ROOT"},     {kHkeyCurrentUser, u"HKEY_CURRENT_USER"},
    {kHkeyLocalMachine, u"HKEY_LOCAL_MACHINE"},   {kHkeyUsers, u"HKEY_USERS"},
    {kHkeyCurrentConfig, u"HKEY_CURRENT_CONFIG"},
};

int RootIndex(RegKey key) {
    for (int i = 0; i < static_cast<int>(std::size(kRoots)); ++i)
        if (kRoots[i].key == key) return i;
    return -1;
}

std::string FileName(int root) {
    return Utf16ToUtf8(kRoots[root].name) + ".reg";
}

using Fd = UniqueFd;

long ErrorFromErrno(int error) {
    return error == ENOSPC || error == EDQUOT ? kErrorDiskFull : kErrorAccessDenied;
}

enum class FileState { kMissing, kGood, kDamaged, kUnreadable };

struct LoadedHive {
    FileState state = FileState::kMissing;
    regfile::Hive hive;
};

LoadedHive EmptyHive(int root, FileState state) {
    LoadedHive loaded;
    loaded.state = state;
    loaded.hive.rootName = std::u16string(kRoots[root].name);
    regfile::AddKey(loaded.hive, {});
    return loaded;
}

// Reads one root's file from the open folder. A link, a special file or a read error make it
// unreadable; bytes that are not a well-formed export make it damaged.
LoadedHive LoadHive(int folder, int root) {
    Fd file(::openat(folder, FileName(root).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return EmptyHive(root, errno == ENOENT ? FileState::kMissing : FileState::kUnreadable);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return EmptyHive(root, FileState::kUnreadable);
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes)
        return EmptyHive(root, FileState::kDamaged);
    std::vector<std::uint8_t> bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > kMaxFileBytes) return EmptyHive(root, FileState::kDamaged);
            bytes.resize(std::min(bytes.size() * 2, kMaxFileBytes + 1));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return EmptyHive(root, FileState::kUnreadable);
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    auto hive = regfile::ParseHive(bytes, kRoots[root].name);
    if (!hive) return EmptyHive(root, FileState::kDamaged);
    LoadedHive loaded;
    loaded.state = FileState::kGood;
    loaded.hive = std::move(*hive);
    return loaded;
}

bool LockFile(const Fd& lock, int operation) {
    while (::flock(lock.get(), operation) != 0)
        if (errno != EINTR) return false;
    return true;
}

// The folder, created with its missing parents (0700) when a write needs it.
bool MakeFolders(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const auto parent = path.parent_path();
    if (parent.empty() || parent == path || !MakeFolders(parent)) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

Fd OpenFolder(const std::filesystem::path& folder) {
    return Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Keeps the damaged file beside the new one under a name of its own, never replacing another.
bool KeepDamaged(int folder, const std::string& name) {
    const std::string base = name + ".damaged-" + Timestamp();
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        if (::linkat(folder, name.c_str(), folder, aside.c_str(), 0) == 0) return true;
        if (errno == EEXIST) continue;
        // Without hard links, move it; the lock keeps other writers of the store away.
        struct stat info {};
        if (::fstatat(folder, aside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
        return errno == ENOENT && ::renameat(folder, name.c_str(), folder, aside.c_str()) == 0;
    }
    return false;
}

// Replaces the file in one step: a crash leaves either the old file or the new one.
long ReplaceFile(int folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = name + ".new";
    ::unlinkat(folder, temporary.c_str(), 0);  // left by a writer that died; we hold the lock
    Fd file(::openat(folder, temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return ErrorFromErrno(errno);
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        return ErrorFromErrno(error);
    }
    file.Reset();
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        return ErrorFromErrno(error);
    }
    ::fsync(folder);
    return kErrorSuccess;
}

long ReadStore(const std::filesystem::path& folderPath, int root, LoadedHive& loaded) {
    Fd folder = OpenFolder(folderPath);
    if (!folder) {
        loaded = EmptyHive(root, errno == ENOENT ? FileState::kMissing : FileState::kUnreadable);
    } else {
        // Readers lock too, though a rename already makes each change appear whole.
        Fd lock(::openat(folder.get(), kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock && errno == ENOENT)
            lock = Fd(
                ::openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (lock) LockFile(lock, LOCK_SH);
        loaded = LoadHive(folder.get(), root);
    }
    switch (loaded.state) {
        case FileState::kDamaged:
            return kErrorBadDatabase;
        case FileState::kUnreadable:
            return kErrorAccessDenied;
        default:
            return kErrorSuccess;
    }
}

// Applies one change to a root's file under the exclusive lock: re-read, change, replace.
// change returns an error, or success with changed telling whether there is anything to write.
long ChangeStore(const std::filesystem::path& folderPath, int root,
                 const std::function<long(regfile::Hive&, bool& changed)>& change) {
    if (!MakeFolders(folderPath)) return ErrorFromErrno(errno);
    Fd folder = OpenFolder(folderPath);
    if (!folder) return kErrorAccessDenied;
    Fd lock(::openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock || !LockFile(lock, LOCK_EX)) return kErrorAccessDenied;
    LoadedHive loaded = LoadHive(folder.get(), root);
    if (loaded.state == FileState::kUnreadable) return kErrorAccessDenied;
    bool changed = false;
    if (const long status = change(loaded.hive, changed); status != kErrorSuccess) return status;
    if (!changed) return kErrorSuccess;
    const std::vector<std::uint8_t> bytes = regfile::SerializeHive(loaded.hive);
    if (bytes.size() > kMaxFileBytes) return kErrorNotEnoughQuota;
    const std::string name = FileName(root);
    if (loaded.state == FileState::kDamaged && !KeepDamaged(folder.get(), name))
        return kErrorAccessDenied;
    return ReplaceFile(folder.get(), name, bytes);
}

}  // namespace

RegistryFileStore::RegistryFileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path RegistryFileStore::DefaultFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "tarvalis";
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr ? home : "";
    if (homeFolder.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr)
            homeFolder = found->pw_dir;
    }
    if (homeFolder.empty()) return {};
    return std::filesystem::path(homeFolder) / ".config" / "tarvalis";
}

std::optional<RegistryFileStore::Target> RegistryFileStore::Lookup(RegKey key) {
    if (const int root = RootIndex(key); root >= 0) return Target{root, {}};
    std::lock_guard guard(mutex_);
    const auto it = handles_.find(key);
    if (it == handles_.end()) return std::nullopt;
    return it->second;
}

RegKey RegistryFileStore::AddHandle(Target target) {
    std::lock_guard guard(mutex_);
    while (nextHandle_ == kNoKey || RootIndex(nextHandle_) >= 0 || handles_.count(nextHandle_))
        nextHandle_ += 4;
    const RegKey handle = nextHandle_;
    nextHandle_ += 4;
    handles_.emplace(handle, std::move(target));
    return handle;
}

long RegistryFileStore::Open(RegKey base, std::u16string_view subKey, RegKey* result) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = kNoKey;
    auto target = Lookup(base);
    if (!target) return kErrorInvalidHandle;
    const auto components = regfile::SplitKeyPath(subKey);
    if (!components) return kErrorFileNotFound;
    target->components.insert(target->components.end(), components->begin(), components->end());
    if (!target->components.empty()) {
        LoadedHive loaded;
        if (const long status = ReadStore(folder_, target->root, loaded); status != kErrorSuccess)
            return status;
        if (!loaded.hive.keys.contains(regfile::MakeKeyId(target->components)))
            return kErrorFileNotFound;
    }
    *result = AddHandle(std::move(*target));
    return kErrorSuccess;
}

long RegistryFileStore::OpenKey(RegKey base, std::u16string_view subKey, RegKey* result) {
    return Open(base, subKey, result);
}

// Keys carry no access control here, so options and access do not change what is opened.
long RegistryFileStore::OpenKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t,
                                  std::uint32_t, RegKey* result) {
    return Open(base, subKey, result);
}

long RegistryFileStore::CreateKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t,
                                    std::uint32_t, RegKey* result) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = kNoKey;
    auto target = Lookup(base);
    if (!target) return kErrorInvalidHandle;
    const auto components = regfile::SplitKeyPath(subKey);
    if (!components) return kErrorInvalidParameter;
    target->components.insert(target->components.end(), components->begin(), components->end());
    if (!target->components.empty()) {
        const long status =
            ChangeStore(folder_, target->root, [&](regfile::Hive& hive, bool& changed) {
                const regfile::KeyId id = regfile::MakeKeyId(target->components);
                if (!hive.keys.contains(id)) {
                    regfile::AddKey(hive, target->components);
                    changed = true;
                }
                return kErrorSuccess;
            });
        if (status != kErrorSuccess) return status;
    }
    *result = AddHandle(std::move(*target));
    return kErrorSuccess;
}

long RegistryFileStore::QueryValueEx(RegKey key, std::u16string_view valueName, std::uint32_t* type,
                                     std::uint8_t* data, std::uint32_t* dataSize) {
    const auto target = Lookup(key);
    if (!target) return kErrorInvalidHandle;
    if (data != nullptr && dataSize == nullptr) return kErrorInvalidParameter;
    LoadedHive loaded;
    if (const long status = ReadStore(folder_, target->root, loaded); status != kErrorSuccess)
        return status;
    const auto found = loaded.hive.keys.find(regfile::MakeKeyId(target->components));
    if (found == loaded.hive.keys.end()) return kErrorKeyDeleted;
    const regfile::Value* value = regfile::FindValue(found->second, valueName);
    if (value == nullptr) return kErrorFileNotFound;
    if (type != nullptr) *type = value->type;
    if (dataSize == nullptr) return kErrorSuccess;
    const auto size = static_cast<std::uint32_t>(value->data.size());
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        return kErrorMoreData;
    }
    if (data != nullptr) std::copy(value->data.begin(), value->data.end(), data);
    *dataSize = size;
    return kErrorSuccess;
}

long RegistryFileStore::SetValueEx(RegKey key, std::u16string_view valueName, std::uint32_t type,
                                   const std::uint8_t* data, std::uint32_t dataSize) {
    const auto target = Lookup(key);
    if (!target) return kErrorInvalidHandle;
    if ((data == nullptr && dataSize != 0) || !regfile::IsWritableValueName(valueName))
        return kErrorInvalidParameter;
    const std::span<const std::uint8_t> bytes(data, data == nullptr ? 0 : dataSize);
    return ChangeStore(folder_, target->root, [&](regfile::Hive& hive, bool& changed) {
        const auto found = hive.keys.find(regfile::MakeKeyId(target->components));
        if (found == hive.keys.end()) return kErrorKeyDeleted;
        const regfile::Value* old = regfile::FindValue(found->second, valueName);
        changed = old == nullptr || old->type != type ||
                  !std::equal(old->data.begin(), old->data.end(), bytes.begin(), bytes.end());
        if (changed) regfile::PutValue(found->second, valueName, type, bytes);
        return kErrorSuccess;
    });
}

long RegistryFileStore::CloseKey(RegKey key) {
    if (RootIndex(key) >= 0) return kErrorSuccess;
    std::lock_guard guard(mutex_);
    return handles_.erase(key) != 0 ? kErrorSuccess : kErrorInvalidHandle;
}

long RegistryFileStore::ConnectRegistry(std::u16string_view machineName, RegKey predefinedKey,
                                        RegKey* result) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = kNoKey;
    // Only this computer's store is within reach.
    if (!machineName.empty()) return kErrorBadNetPath;
    const int root = RootIndex(predefinedKey);
    if (root < 0) return kErrorInvalidHandle;
    *result = AddHandle(Target{root, {}});
    return kErrorSuccess;
}

}  // namespace tarvalis
