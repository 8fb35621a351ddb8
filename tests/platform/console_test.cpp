#include "platform/console.h"

#include <gtest/gtest.h>

namespace tarnvel::platform {
namespace {

TEST(Console, CodePage437LettersBecomeUnicodeOnATerminal) {
  EXPECT_EQ(CodePage437ToUtf8("Gr\x81\xE1"
                              "e \x8E\x99\x9A"),
            "Grüße ÄÖÜ");
  EXPECT_EQ(CodePage437ToUtf8("\xC9\xCD\xBB \xB0\xFE\xFF"), "╔═╗ ░■\u00A0");
  EXPECT_EQ(CodePage437ToUtf8("\x1b[1;32mplain\r\n"), "\x1b[1;32mplain\r\n");
}

}  // namespace
}  // namespace tarnvel::platform
