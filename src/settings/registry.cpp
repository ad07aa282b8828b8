#include "settings/registry.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/text.h"

namespace tarvalis {

namespace {

constexpr std::uint32_t kFirstQueryBytes = 255;
constexpr std::uint32_t kBinaryBufferBytes = 1024;

// The base key an operation works from; a key reached through ConnectRegistry is closed when
// the operation ends, whatever the outcome.
class ResolvedKey {
  public:
    ResolvedKey(RegistryApi& api, std::u16string_view keyPath, std::u16string_view computerName)
        : api_(api), sub_(RegistrySubKeyPath(keyPath)) {
        if (!sub_.empty() && sub_.front() == u'\\') sub_.erase(0, 1);
        const RegKey root = RegistryRootKey(keyPath);
        if (root == kNoKey) return;
        if (computerName == u".") {
            base_ = root;
            return;
        }
        RegKey connected = kNoKey;
        if (api_.ConnectRegistry(computerName, root, &connected) == kErrorSuccess &&
            connected != kNoKey) {
            base_ = connected;
            connected_ = true;
        }
    }
    ~ResolvedKey() {
        if (connected_) api_.CloseKey(base_);
    }
    ResolvedKey(const ResolvedKey&) = delete;
    ResolvedKey& operator=(const ResolvedKey&) = delete;

    // No key when the root name is unknown or the computer could not be reached: every
    // operation on such a path fails without a call.
    RegKey base() const { return base_; }
    const std::u16string& sub() const { return sub_; }

  private:
    RegistryApi& api_;
    std::u16string sub_;
    RegKey base_ = kNoKey;
    bool connected_ = false;
};

std::u16string HexPairs(const std::uint8_t* data, std::uint32_t size) {
    std::u16string text;
    text.reserve(std::size_t{size} * 2);
    for (std::uint32_t i = 0; i < size; ++i) text += FormatHex(data[i], 2, HexCase::Upper);
    return text;
}

// Characters up to the first null, all of them when there is none; an odd last byte is
// ignored.
std::u16string StringFromBytes(const std::uint8_t* data, std::uint32_t size) {
    std::u16string text;
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

std::vector<std::uint8_t> StringBytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> BinaryBytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(HexToInteger(text.substr(i, 2)) & 0xFF));
    return bytes;
}

std::vector<std::uint8_t> DwordBytes(std::u16string_view text) {
    const auto value = static_cast<std::uint32_t>(ParseDecimal(text));
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::u16string ReadOpenedValue(RegistryApi& api, RegKey key, std::u16string_view valueName) {
    std::array<std::uint8_t, kFirstQueryBytes> buffer{};
    std::uint32_t type = kRegNone;
    std::uint32_t size = kFirstQueryBytes;
    if (api.QueryValueEx(key, valueName, &type, buffer.data(), &size) != kErrorSuccess) return {};
    switch (type) {
        case kRegSz:
        case kRegExpandSz: {
            // The count learned by the first query, and never more than the buffer holds.
            if (size > kFirstQueryBytes) return {};
            if (api.QueryValueEx(key, valueName, &type, buffer.data(), &size) != kErrorSuccess)
                return {};
            return StringFromBytes(buffer.data(), std::min(size, kFirstQueryBytes));
        }
        case kRegDword: {
            std::array<std::uint8_t, 4> dword{};
            std::uint32_t dwordSize = 4;
            if (api.QueryValueEx(key, valueName, &type, dword.data(), &dwordSize) != kErrorSuccess)
                return u"0";
            const std::uint32_t value = dword[0] | (dword[1] << 8) | (dword[2] << 16) |
                                        (static_cast<std::uint32_t>(dword[3]) << 24);
            return FormatDecimal(static_cast<std::int32_t>(value));
        }
        case kRegBinary: {
            std::vector<std::uint8_t> binary(kBinaryBufferBytes);
            std::uint32_t binarySize = kBinaryBufferBytes;
            if (api.QueryValueEx(key, valueName, &type, binary.data(), &binarySize) !=
                kErrorSuccess)
                return {};
            return HexPairs(binary.data(), std::min(binarySize, kBinaryBufferBytes));
        }
        default:
            return {};
    }
}

}  // namespace

RegKey RegistryRootKey(std::u16string_view keyPath) {
    const std::u16string name = ToUpper(keyPath.substr(0, keyPath.find(u'\\')));
    if (name == u"HKEY_CLASSES_ROOT") return kHkeyClassesRoot;
    if (name == u"HKEY_CURRENT_USER") return kHkeyCurrentUser;
    if (name == u"HKEY_LOCAL_MACHINE") return kHkeyLocalMachine;
    if (name == u"HKEY_USERS") return kHkeyUsers;
    if (name == u"HKEY_CURRENT_CONFIG") return kHkeyCurrentConfig;
    return kNoKey;
}

std::u16string RegistrySubKeyPath(std::u16string_view keyPath) {
    const std::size_t slash = keyPath.find(u'\\');
    if (slash == std::u16string_view::npos) return {};
    return std::u16string(keyPath.substr(slash + 1));
}

std::int64_t HexToInteger(std::u16string_view text) {
    // Modular arithmetic: a long text wraps instead of overflowing, and the low bits, which are
    // all that callers keep, come out the same.
    std::uint64_t value = 0;
    for (char16_t c : text) {
        std::int64_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - 48;
        else if (c >= u'a' && c <= u'f')
            digit = c - 87;
        else
            digit = c - 55;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return static_cast<std::int64_t>(value);
}

std::u16string RegistryReadValue(RegistryApi& api, std::u16string_view keyPath,
                                 std::u16string_view valueName, std::u16string_view computerName) {
    const ResolvedKey resolved(api, keyPath, computerName);
    if (resolved.base() == kNoKey) return {};
    RegKey key = kNoKey;
    if (api.OpenKey(resolved.base(), resolved.sub(), &key) != kErrorSuccess) return {};
    std::u16string text = ReadOpenedValue(api, key, valueName);
    api.CloseKey(key);
    return text;
}

int RegistryCreateKey(RegistryApi& api, std::u16string_view keyPath,
                      std::u16string_view computerName) {
    const ResolvedKey resolved(api, keyPath, computerName);
    if (resolved.base() == kNoKey) return 0;
    RegKey key = kNoKey;
    if (api.CreateKeyEx(resolved.base(), resolved.sub(), kRegOptionNonVolatile, kKeyAllAccess,
                        &key) != kErrorSuccess)
        return 0;
    api.CloseKey(key);
    return 1;
}

int RegistrySetValue(RegistryApi& api, std::u16string_view keyPath, std::u16string_view valueName,
                     std::u16string_view text, int valueTypeCode,
                     std::u16string_view computerName) {
    const ResolvedKey resolved(api, keyPath, computerName);
    if (resolved.base() == kNoKey) return 0;
    RegKey key = kNoKey;
    if (api.OpenKeyEx(resolved.base(), resolved.sub(), 0, kKeyAllAccess, &key) != kErrorSuccess)
        return 0;
    std::vector<std::uint8_t> data;
    bool write = true;
    switch (valueTypeCode) {
        case kRegSz:
        case kRegExpandSz:
            data = StringBytes(text);
            break;
        case kRegBinary:
            data = BinaryBytes(text);
            break;
        case kRegDword:
            data = DwordBytes(text);
            break;
        default:
            write = false;
    }
    // A write that fails is reported as a failure, not hidden behind the open key.
    const bool written =
        !write ||
        api.SetValueEx(key, valueName, static_cast<std::uint32_t>(valueTypeCode), data.data(),
                       static_cast<std::uint32_t>(data.size())) == kErrorSuccess;
    api.CloseKey(key);
    return written ? 1 : 0;
}

int RegistryWriteValue(RegistryApi& api, std::u16string_view keyPath, std::u16string_view valueName,
                       std::u16string_view text, int valueTypeCode,
                       std::u16string_view computerName) {
    RegistryCreateKey(api, keyPath, computerName);
    return RegistrySetValue(api, keyPath, valueName, text, valueTypeCode, computerName);
}

}  // namespace tarvalis
