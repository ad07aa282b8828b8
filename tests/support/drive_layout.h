#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvalis::test {

// One entry of a drive laid out on a real folder. Paths are relative, "/"-separated raw bytes,
// so that names no drive-letter path can hold (a backslash, bytes that are not UTF-8) can be
// made too.
struct Node {
    enum Kind { File, Folder, Link };
    std::string path;
    Kind kind = File;
    std::uint32_t attributes = 0;  // Windows bits: read-only in the mode, the rest as Wine keeps
    std::string content;           // a file's bytes, or a link's target
};

inline Node FileNode(std::string path, std::uint32_t attributes = 0, std::string content = "x") {
    return {std::move(path), Node::File, attributes, std::move(content)};
}
inline Node FolderNode(std::string path, std::uint32_t attributes = 0) {
    return {std::move(path), Node::Folder, attributes, {}};
}
inline Node LinkNode(std::string path, std::string target) {
    return {std::move(path), Node::Link, 0, std::move(target)};
}

// Bytes of the given size with `mark` at `offset` (the rest filler).
std::string ExecutableBytes(std::size_t size, std::size_t offset = 12480,
                            std::string_view mark = "dungcoi");

// Makes every node under root, in order (parents first); fails the test on an error.
void BuildLayout(const std::filesystem::path& root, const std::vector<Node>& nodes);

// What a test looks at afterwards, without following links.
bool Exists(const std::filesystem::path& path);
// The Windows bits as the layout stores them: user.DOSATTRIB plus read-only from the mode.
std::uint32_t StoredAttributes(const std::filesystem::path& path);
std::string ReadAll(const std::filesystem::path& path);

}  // namespace tarvalis::test
