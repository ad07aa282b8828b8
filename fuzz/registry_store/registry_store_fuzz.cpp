// Feeds arbitrary bytes to the registry store as its HKEY_CURRENT_USER file and checks what the
// store makes of them: a file that parses reads back value for value through the store and
// survives a write-and-parse round trip unchanged; one that does not fails every read and is
// kept aside, byte for byte, when the store next writes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/registry_file_store.h"
#include "settings/registry.h"

namespace {

namespace fs = std::filesystem;
using tarvalis::RegKey;

constexpr long kErrorBadDatabase = 1009;  // what the store answers for a damaged file

void Require(bool condition) {
    if (!condition) std::abort();
}

// One folder for the whole run, in memory where the system offers it.
const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
        std::string pattern = base + "/tarvalis-fuzz-registry-XXXXXX";
        Require(::mkdtemp(pattern.data()) != nullptr);
        std::atexit([] {
            std::error_code error;
            fs::remove_all(Folder(), error);
        });
        return fs::path(pattern);
    }();
    return folder;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every value of the parsed hive, read through the store, has its type and bytes.
void CheckReadsMatch(tarvalis::RegistryFileStore& store, const tarvalis::regfile::Hive& hive) {
    for (const auto& [id, key] : hive.keys) {
        RegKey handle = tarvalis::kNoKey;
        Require(store.OpenKey(tarvalis::kHkeyCurrentUser, key.path, &handle) ==
                tarvalis::kErrorSuccess);
        for (const auto& value : key.values) {
            std::uint32_t type = 0;
            std::uint32_t size = 0;
            Require(store.QueryValueEx(handle, value.name, &type, nullptr, &size) ==
                    tarvalis::kErrorSuccess);
            Require(type == value.type && size == value.data.size());
            std::vector<std::uint8_t> data(size + 1, 0xBD);
            Require(store.QueryValueEx(handle, value.name, &type, data.data(), &size) ==
                    tarvalis::kErrorSuccess);
            Require(std::equal(value.data.begin(), value.data.end(), data.begin()));
            Require(data[size] == 0xBD);
        }
        Require(store.CloseKey(handle) == tarvalis::kErrorSuccess);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace regfile = tarvalis::regfile;
    const fs::path& folder = Folder();
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    const fs::path file = folder / "HKEY_CURRENT_USER.reg";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        Require(out.good());
    }
    const std::vector<std::uint8_t> input(data, data + size);
    const auto hive = regfile::ParseHive(input, u"HKEY_CURRENT_USER");
    tarvalis::RegistryFileStore store(folder);

    // The layer on top never fails loudly, whatever the file holds.
    (void)tarvalis::RegistryReadValue(store, u"HKEY_CURRENT_USER\\SOFTWARE\\Orvenic\\Vorlenta",
                                      u"ShowHDD", u"");

    if (hive) {
        CheckReadsMatch(store, *hive);
        const auto bytes = regfile::SerializeHive(*hive);
        const auto again = regfile::ParseHive(bytes, u"HKEY_CURRENT_USER");
        Require(again.has_value() && *again == *hive);
        Require(regfile::SerializeHive(*again) == bytes);
    } else {
        std::uint32_t stored = 0;
        Require(store.QueryValueEx(tarvalis::kHkeyCurrentUser, u"", nullptr, nullptr, &stored) ==
                kErrorBadDatabase);
    }

    // A write keeps what was there: the values of a good file, or the damaged file itself.
    RegKey key = tarvalis::kNoKey;
    Require(store.CreateKeyEx(tarvalis::kHkeyCurrentUser, u"Fuzz", 0, tarvalis::kKeyAllAccess,
                              &key) == tarvalis::kErrorSuccess);
    const std::uint8_t one[] = {0x31, 0, 0, 0};
    Require(store.SetValueEx(key, u"Written", tarvalis::kRegSz, one, sizeof one) ==
            tarvalis::kErrorSuccess);
    Require(store.CloseKey(key) == tarvalis::kErrorSuccess);
    const auto written = regfile::ParseHive(ReadAll(file), u"HKEY_CURRENT_USER");
    Require(written.has_value());
    regfile::Hive expected;
    if (hive) {
        expected = *hive;
    } else {
        expected.rootName = u"HKEY_CURRENT_USER";
        regfile::AddKey(expected, {});
    }
    regfile::PutValue(regfile::AddKey(expected, {u"Fuzz"}), u"Written", tarvalis::kRegSz, one);
    Require(*written == expected);
    std::vector<fs::path> damaged;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".damaged-") != std::string::npos)
            damaged.push_back(entry.path());
    if (hive)
        Require(damaged.empty());
    else
        Require(damaged.size() == 1 && ReadAll(damaged[0]) == input);
    CheckReadsMatch(store, *written);
    return 0;
}
