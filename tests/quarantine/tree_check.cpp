#include "tree_check.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "support/drive_layout.h"

namespace tarvalis::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeState(const fs::path& root, bool folderTimes) {
    std::map<std::string, std::string> state;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string what;
        if (S_ISLNK(st.st_mode))
            what = "link>" + fs::read_symlink(e.path()).string();
        else if (S_ISDIR(st.st_mode))
            what = "dir/" + std::to_string(StoredAttributes(e.path()));
        else
            what = "file:" + ReadAll(e.path()) + "/" + std::to_string(StoredAttributes(e.path()));
        if (!S_ISLNK(st.st_mode)) what += "/p" + std::to_string(st.st_mode & 07777);
        if (folderTimes || !S_ISDIR(st.st_mode))
            what +=
                "/m" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        state[e.path().lexically_relative(root).string()] = what;
    }
    return state;
}

std::string Comparable(std::string json) {
    static const std::regex noise(
        R"re(,"(started|serial|dryRun|carriedOut|reason)":("[^"]*"|true|false))re");
    return std::regex_replace(json, noise, "");
}

std::string CleanAndRestore(const fs::path& stick, const fs::path& quarantine,
                            const fs::path& config, const std::vector<std::string>& options,
                            const std::vector<std::string>& prefix) {
    const auto before = TreeState(stick);
    CliRun clean;
    clean.prefix = prefix;
    clean.args = {"clean", stick.string(), "--json", "--quarantine", quarantine.string()};
    clean.args.insert(clean.args.end(), options.begin(), options.end());
    const CliResult cleaned = RunCli(clean, config);
    // 3: the clean ended, leaving what it could not remove (a link to a folder under a file's
    // rule, say); a dry run of the same tree must say the same.
    EXPECT_TRUE(cleaned.exitCode == 0 || cleaned.exitCode == 3) << cleaned.err;
    const auto after = TreeState(stick);
    const auto afterBare = TreeState(stick, false);

    CliRun restore;
    restore.prefix = prefix;
    restore.args = {"restore", quarantine.string(), stick.string()};
    const CliResult restored = RunCli(restore, config);
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    const auto back = TreeState(stick);
    const auto backBare = TreeState(stick, false);
    for (const auto& [path, what] : before) {
        if (after.count(path)) continue;
        auto it = back.find(path);
        EXPECT_TRUE(it != back.end()) << "not restored: " << path;
        if (it != back.end()) {
            EXPECT_EQ(it->second, what) << path;
        }
    }
    // A folder that stayed has new entries, and so a new time; nothing else of it changes.
    for (const auto& [path, what] : afterBare) {
        auto it = backBare.find(path);
        EXPECT_TRUE(it != backBare.end() && it->second == what)
            << path << ": " << what << " / " << (it == backBare.end() ? "gone" : it->second);
    }
    EXPECT_EQ(back.size(), before.size());
    return cleaned.out;
}

std::vector<std::string> AsNobody() {
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

}  // namespace tarvalis::test
