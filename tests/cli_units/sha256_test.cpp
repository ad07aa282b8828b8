#include "cli/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The examples of FIPS 180-2 and NIST's, and lengths at the padding's edges.
TEST(Sha256, KnownAnswers) {
    struct Case {
        const char* name;
        std::string message;
        const char* digest;
    };
    const Case kCases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Sha256 whole;
        whole.Update(Bytes(c.message));
        EXPECT_EQ(N(whole.HexDigest()), c.digest);
        // The same message in uneven pieces, across the 64-byte blocks.
        Sha256 pieces;
        std::string_view rest = c.message;
        for (std::size_t n = 1; !rest.empty(); n = n * 3 % 97 + 1) {
            const std::size_t take = std::min(n, rest.size());
            pieces.Update(Bytes(rest.substr(0, take)));
            rest.remove_prefix(take);
        }
        EXPECT_EQ(N(pieces.HexDigest()), c.digest);
    }
}

TEST(Sha256, PaddingEdges) {
    // 55 bytes take one block, 56 two: the length no longer fits beside the padding byte.
    struct Case {
        std::size_t length;
        const char* digest;
    };
    static constexpr Case kCases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        Sha256 h;
        const std::string message(c.length, 'a');
        h.Update(Bytes(message));
        EXPECT_EQ(N(h.HexDigest()), c.digest);
    }
}

}  // namespace
}  // namespace tarvalis
