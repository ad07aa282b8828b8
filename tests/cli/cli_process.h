#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/drive_layout.h"
#include "support/temp_dir.h"

namespace tarvalis::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct CliRun {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // set on top of the test's own environment
    std::function<bool()> interruptWhen;     // sends `signal` once this holds
    int signal = 2;                          // SIGINT
    bool errorOnTerminal = false;            // standard error is a pseudo-terminal
    bool closeOutput = false;                // standard output is a pipe closed at once
    std::string outputFile;                  // standard output appends to this file instead
    bool noOutput = false;                   // started with standard output closed (>&-)
    int asUid = -1;                          // run as this uid and gid (root only), via setpriv
    std::vector<std::string> prefix;         // a program that runs tarvalis-cli (setpriv)
};

// Runs tarvalis-cli to its end, with its settings in `config`, under a Russian messages locale
// unless run.env names another; with --json, its documents are checked against the schema.
CliResult RunCli(const CliRun& run, const std::filesystem::path& config);

// Everything under a folder that a clean could change: kind, bytes, stored attributes, the
// modification and the change times (a change of attributes moves the latter).
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

// The fixture of the suites that run the program on sticks made in a temporary folder, with its
// settings kept there too.
class CliProcessTest : public ::testing::Test {
  protected:
    // A stick: the layout in a folder `name` of its own, labelled FLASH.
    std::filesystem::path Stick(const std::string& name, const std::vector<Node>& nodes);
    CliResult Cli(std::vector<std::string> args, CliRun run = {});
    // The folder of the one clean a quarantine folder holds; empty when it holds none.
    static std::filesystem::path RunFolder(const std::filesystem::path& quarantine);

    TempDir temp;
};

}  // namespace tarvalis::test
