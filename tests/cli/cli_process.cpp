/*
 * Runs the program under test as a child process with a chosen command line, environment and
 * standard streams, and returns its text and exit code. RunCli passes the request to Spawn, then
 * gives any JSON it finds to a Python checker, so a document that breaks the schema fails the test
 * that asked for the run. The fixture's Cli does the same with a settings folder inside its
 * temporary directory. Snapshot turns a tree into a map of strings, so that two states can be
 * compared with ==.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/drive_layout.h"

extern char** environ;

namespace tarvalis::test {

namespace {

// Every document a run writes with --json is checked against the schema the program ships.
void CheckJson(const std::string& text, const std::string& what) {
    // mkstemp writes the final name into this array, so it cannot be a constant string.
    char name[] = "/tmp/tarvalis-json-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the checker opens the file.
    std::ofstream(name, std::ios::binary) << text;
    const std::string command = std::string(TARVALIS_PYTHON3) + " '" + TARVALIS_JSON_CHECKER +
                                "' '" + TARVALIS_JSON_SCHEMA + "' " + name + " 2>&1";
    std::string faults;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) faults.append(buffer, n);
        // pclose waits for the checker and gives its wait status, which is zero only for a normal
        // exit with code 0.
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << what << " against the schema:\n" << faults;
    } else {
        ADD_FAILURE() << "cannot run the JSON checker";
    }
    ::unlink(name);
}

CliResult Spawn(const CliRun& run, const std::filesystem::path& config);

}  // namespace

CliResult RunCli(const CliRun& run, const std::filesystem::path& config) {
    CliResult result = Spawn(run, config);
    // Documents are the lines that open an object; a --json that is off, or the help, has none.
    const bool json =
        std::any_of(run.args.begin(), run.args.end(),
                    [](const std::string& arg) { return arg.rfind("--json", 0) == 0; }) &&
        (result.out.rfind("{", 0) == 0 || !run.outputFile.empty());
    // With an output file Spawn collects no standard output, so at most one of the two checks
    // below applies.
    if (json && run.outputFile.empty()) CheckJson(result.out, "the output of --json");
    // A device such as /dev/full holds no documents to read back.
    if (json && std::filesystem::is_regular_file(run.outputFile))
        CheckJson(ReadAll(run.outputFile), run.outputFile);
    return result;
}

namespace {

CliResult Spawn(const CliRun& run, const std::filesystem::path& config) {
    std::vector<std::string> argv = run.prefix;
    argv.push_back(TARVALIS_CLI);
    if (run.asUid >= 0) {
        const std::string id = std::to_string(run.asUid);
        // setpriv goes ahead of run.prefix too, so the prefix program already runs as the other
        // user.
        argv.insert(argv.begin(),
                    {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must not grow or change until the spawn
    // is done.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    // In a map a later value replaces an earlier one: first the inherited variables, then the
    // fixed ones, and run.env last, so a test has the final word.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string item = *e;
        auto eq = item.find('=');
        if (eq != std::string::npos) vars[item.substr(0, eq)] = item.substr(eq + 1);
    }
    vars.erase("TARVALIS_EXTRA_DRIVES");
    vars["XDG_CONFIG_HOME"] = config.string();
    // Russian, as the window speaks, unless a test asks for another language.
    vars.erase("LC_ALL");
    // Both variables outrank LANG, so an inherited one would undo the language set below.
    vars.erase("LC_MESSAGES");
    vars["LANG"] = "ru_RU.UTF-8";
    for (auto& [k, v] : run.env) vars[k] = v;
    std::vector<std::string> envText;
    for (auto& [k, v] : vars) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec leaves the child only the copies made by dup2. If it also held the reading
    // end, closing ours would not break its pipe.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    if (run.errorOnTerminal) {
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) return {};
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const bool ownOutput = !run.outputFile.empty() || run.noOutput;
    if (!run.outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.outputFile.c_str(),
                                         O_WRONLY | O_APPEND | O_CREAT, 0644);
    else if (run.noOutput)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    // The p variant looks the program up in PATH, which lets setpriv be given by bare name.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The default exit code of -1 tells a failed start from any real exit, which lies between 0
    // and 255.
    if (spawned != 0) return {};
    if (run.closeOutput || ownOutput) {
        ::close(out[0]);
        out[0] = -1;
    }

    CliResult result;
    // Without a condition this starts as true, so the empty function is never called.
    bool interrupted = !run.interruptWhen;
    // Counts the streams still being read. The child is waited for only after they end, so it
    // cannot block on a full pipe.
    int open = out[0] >= 0 ? 2 : 1;
    while (open > 0) {
        // poll skips a negative descriptor. Its short timeout also sets how often interruptWhen is
        // asked: about every millisecond until the signal has gone.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        ::poll(fds, 2, interrupted ? 10 : 1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A pipe ends with 0, while a pseudo-terminal whose other side has closed gives an
            // error on Linux; both count as the end.
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
        if (!interrupted && run.interruptWhen()) {
            ::kill(pid, run.signal);
            interrupted = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A terminal reads back its line ends as CR LF.
    if (run.errorOnTerminal) {
        std::string text;
        // Only a CR right before an LF goes. A lone CR, which redraws a progress line, stays for
        // the tests to see.
        for (std::size_t i = 0; i < result.err.size(); ++i)
            if (!(result.err[i] == '\r' && i + 1 < result.err.size() && result.err[i + 1] == '\n'))
                text += result.err[i];
        result.err = text;
    }
    // Death by a signal is reported the way a shell does: signal 15 gives 143.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> state;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        // The link test comes first because is_directory follows links and would call a link to a
        // folder a folder.
        std::string what = e.is_symlink()     ? "link"
                           : e.is_directory() ? "dir"
                                              : "file:" + ReadAll(e.path());
        what += "/" + std::to_string(StoredAttributes(e.path()));
        what += "/m" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        what += "/c" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
        state[std::filesystem::relative(e.path(), root).string()] = what;
    }
    return state;
}

std::filesystem::path CliProcessTest::Stick(const std::string& name,
                                            const std::vector<Node>& nodes) {
    std::filesystem::path root = temp.path() / name;
    std::filesystem::create_directory(root);
    BuildLayout(root, nodes);
    std::ofstream(root / ".tarvalis-label") << "FLASH\n";
    return root;
}

// The args given here replace any already in run.
CliResult CliProcessTest::Cli(std::vector<std::string> args, CliRun run) {
    run.args = std::move(args);
    return RunCli(run, temp.path() / "config");
}

std::filesystem::path CliProcessTest::RunFolder(const std::filesystem::path& quarantine) {
    for (auto& e : std::filesystem::directory_iterator(quarantine)) return e.path();
    return {};
}

}  // namespace tarvalis::test
