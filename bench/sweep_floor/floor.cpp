#include "sweep_floor/floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace tarvalis::bench {

namespace {

constexpr off_t kMarkOffset = 12480;
constexpr char kMark[] = "dungcoi";

struct Record {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool IsExe(const char* name) {
    std::size_t n = std::strlen(name);
    if (n < 4 || name[n - 4] != '.') return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(name[n - 3]) == 'e' && lower(name[n - 2]) == 'x' && lower(name[n - 1]) == 'e';
}

// Depth first, as the sweep visits: a subfolder is done before the next entry of its parent.
// One buffer per level, which a deeper level added later leaves where it is.
long Walk(int folder, std::deque<std::vector<std::uint64_t>>& buffers, std::size_t depth,
          bool checked) {
    if (buffers.size() == depth) buffers.emplace_back(4096);  // 32 KiB, as the sweep reads
    long marked = 0;
    for (;;) {
        auto& buffer = buffers[depth];
        long n = ::syscall(SYS_getdents64, folder, buffer.data(), buffer.size() * 8);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            auto* e =
                reinterpret_cast<const Record*>(reinterpret_cast<const char*>(buffer.data()) + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (e->d_type == DT_DIR) {
                int sub = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                marked += Walk(sub, buffers, depth + 1, checked);
                ::close(sub);
            } else if (e->d_type == DT_REG && IsExe(name)) {
                struct stat st;
                if (checked && (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                                st.st_size <= kMarkOffset + 7))
                    continue;
                int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) continue;
                struct statx sx;
                if (checked && (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC,
                                        STATX_TYPE | STATX_MNT_ID, &sx) != 0 ||
                                !S_ISREG(sx.stx_mode))) {
                    ::close(fd);
                    continue;
                }
                char bytes[7];
                if (::pread(fd, bytes, sizeof bytes, kMarkOffset) == 7 &&
                    std::memcmp(bytes, kMark, 7) == 0)
                    ++marked;
                ::close(fd);
            }
        }
    }
    return marked;
}

}  // namespace

long FloorSweep(const char* root, bool checked) {
    int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    std::deque<std::vector<std::uint64_t>> buffers;
    long marked = Walk(fd, buffers, 0, checked);
    ::close(fd);
    return marked;
}

}  // namespace tarvalis::bench
