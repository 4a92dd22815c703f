#include <gtest/gtest.h>

#include "apple/cf/CFString.h"

namespace {

TEST(CFStringConstant, ReadsInPlaceAndIgnoresCounting) {
    CFStringRef s = CFSTR("h\xC3\xA9llo");
    EXPECT_EQ(CFStringGetLength(s), 5);
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 0xE9);
    EXPECT_EQ(CFRetain(s), s);
    CFRelease(s);
    EXPECT_EQ(port::cf::utf8(s), "h\xC3\xA9llo");
}

}  // namespace
