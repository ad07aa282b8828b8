#include "support/drive_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace tarvalis::test {

std::string ExecutableBytes(std::size_t size, std::size_t offset, std::string_view mark) {
    std::string bytes(size, 'M');
    for (std::size_t i = 0; i < mark.size() && offset + i < size; ++i) bytes[offset + i] = mark[i];
    return bytes;
}

void BuildLayout(const std::filesystem::path& root, const std::vector<Node>& nodes) {
    // Read-only goes on last, deepest first, so that a normal user can still fill a read-only
    // folder and set the xattrs of what lies in it.
    std::vector<std::filesystem::path> readOnly;
    for (const auto& node : nodes) {
        auto path = root / node.path;
        SCOPED_TRACE(path.string());
        switch (node.kind) {
            case Node::Folder:
                ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
                break;
            case Node::File: {
                std::ofstream out(path, std::ios::binary);
                out << node.content;
                ASSERT_TRUE(out.good());
                break;
            }
            case Node::Link:
                ASSERT_EQ(::symlink(node.content.c_str(), path.c_str()), 0);
                continue;
        }
        std::uint32_t stored = node.attributes & ~1u;
        if (stored != 0) {
            char text[16];
            int n = std::snprintf(text, sizeof text, "0x%x", stored);
            ASSERT_EQ(
                ::setxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(n), 0),
                0);
        }
        if (node.attributes & 1u) readOnly.push_back(path);
    }
    for (auto it = readOnly.rbegin(); it != readOnly.rend(); ++it) {
        SCOPED_TRACE(it->string());
        struct stat st;
        ASSERT_EQ(::stat(it->c_str(), &st), 0);
        ASSERT_EQ(::chmod(it->c_str(), st.st_mode & 07555), 0);
    }
}

bool Exists(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::uint32_t StoredAttributes(const std::filesystem::path& path) {
    std::uint32_t bits = 0;
    char text[64] = {};
    auto n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    if (n > 0) bits = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16));
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0)
        bits |= 1u;
    return bits;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tarvalis::test
