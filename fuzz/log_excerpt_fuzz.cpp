// The excerpt that every complaint about outside input quotes (a datagram, a field, a reply, a file's
// value): whatever the bytes, it is valid UTF-8, holds no control character, and is no longer than its
// limit and the length note after it.
#include "fuzz_support.h"

#include "foundation/log.h"
#include "foundation/text_encoding.h"

#include <string>

using namespace qrv;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::gf_programFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::gf_bytes(data, size);
    const std::size_t limit = size == 0 ? 0 : data[0] % 200;
    const std::string excerpt = gf_logExcerpt(input, limit);
    if (!gf_isValidUtf8(excerpt))
        fuzz::gf_fail("an excerpt is not valid UTF-8");
    for (const char c : excerpt)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            fuzz::gf_fail("an excerpt holds a control character");
    const std::string note = "... [" + std::to_string(input.size()) + " bytes]";
    if (excerpt.size() > limit + note.size())
        fuzz::gf_fail("an excerpt is longer than its limit");
    if (excerpt.size() > limit && excerpt.substr(excerpt.size() - note.size()) != note)
        fuzz::gf_fail("a cut excerpt does not say how long the text was");
    return 0;
}
