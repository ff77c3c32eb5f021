/*
 * Pins the text that what() returns: the code, a colon, a blank and the message, or the message
 * alone for code 99.
 */
#include "foundation/error.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(UserErrorException, TextCarriesTheCodeExceptFor99)
{
    struct Case { int code; const char* message; const char* text; };
    // The edges follow the same form: a negative code keeps its sign, and an empty message still
    // leaves "51: " with its blank.
    const Case cases[] = {
        {61, "x", "61: x"},
        {99, "x", "x"},
        {-5, "neg", "-5: neg"},
        {51, "", "51: "},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(UserErrorException(c.code, c.message).what(), c.text) << c.code;
}

TEST(UserErrorException, IsCaughtAsStdException)
{
    try {
        throw UserErrorException(41, "run me elsewhere");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "41: run me elsewhere");
        return;
    }
    FAIL() << "not caught";
}

} // namespace
} // namespace qrv
