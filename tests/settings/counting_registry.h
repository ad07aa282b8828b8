/*
 * Forwards registry calls to another RegistryApi and records what passes through. Successful
 * opens, creates and connects go through Opened, which adds the handle to open_, and CloseKey
 * takes it out again, so OpenHandles is the number still open. The wrapped registry is held by
 * reference and must outlive this object.
 */
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/registry_api.h"

namespace tarvalis::test {

// Passes every call to a real registry and keeps the handles it hands out, so that a test can
// see that each operation closes what it opened, and which computers it connected to.
class CountingRegistry : public RegistryApi {
  public:
    explicit CountingRegistry(RegistryApi& inner) : inner_(inner) {}

    long OpenKey(RegKey base, std::u16string_view subKey, RegKey* result) override {
        return Opened(inner_.OpenKey(base, subKey, result), result);
    }
    long OpenKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                   std::uint32_t access, RegKey* result) override {
        return Opened(inner_.OpenKeyEx(base, subKey, options, access, result), result);
    }
    long CreateKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                     std::uint32_t access, RegKey* result) override {
        return Opened(inner_.CreateKeyEx(base, subKey, options, access, result), result);
    }
    long QueryValueEx(RegKey key, std::u16string_view valueName, std::uint32_t* type,
                      std::uint8_t* data, std::uint32_t* dataSize) override {
        return inner_.QueryValueEx(key, valueName, type, data, dataSize);
    }
    long SetValueEx(RegKey key, std::u16string_view valueName, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t dataSize) override {
        return inner_.SetValueEx(key, valueName, type, data, dataSize);
    }
    long CloseKey(RegKey key) override {
        // Removed whatever the inner call returns, so a close that fails still counts as closed.
        // Erasing a handle that was not recorded does nothing.
        open_.erase(key);
        return inner_.CloseKey(key);
    }
    long ConnectRegistry(std::u16string_view machineName, RegKey predefinedKey,
                         RegKey* result) override {
        // Recorded before the call, so refused connections are listed too, in call order.
        connects.emplace_back(machineName);
        return Opened(inner_.ConnectRegistry(machineName, predefinedKey, result), result);
    }

    std::size_t OpenHandles() const { return open_.size(); }
    std::vector<std::u16string> connects;

  private:
    long Opened(long status, const RegKey* result) {
        // The inner call has finished by now, so *result is filled in; after a failure it is not
        // read.
        if (status == kErrorSuccess && result != nullptr) open_.insert(*result);
        return status;
    }

    RegistryApi& inner_;
    std::set<RegKey> open_;
};

}  // namespace tarvalis::test
