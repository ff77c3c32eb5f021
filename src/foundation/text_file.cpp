#include "foundation/text_file.h"

#include "foundation/text_encoding.h"
#include "foundation/window_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrv {

namespace {

constexpr std::array<std::string_view, 6> kCharsetNames = {
    "ANSI", "Unicode", "Unicode_big_endian", "UTF8_with_BOM", "UTF8_without_BOM", "none_found",
};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Well-formed UTF-8 as the detector checks it (surrogates are not tested). A sequence cut by the end
// of the sample is accepted only when the file goes on beyond the sample.
bool lf_isUtf8Sample(std::string_view s, bool cutBySampleLimit)
{
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Sequence sequence = gf_utf8SequenceAt(s, i, true);
        if (sequence.length == 0)
            return sequence.cut && cutBySampleLimit;
        i += sequence.length;
    }
    return true;
}

} // namespace

Charset gf_detectCharset(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Charset::none_found;
    std::string sample(kCharsetSampleBytes + 1, '\0');
    in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
    sample.resize(static_cast<std::size_t>(in.gcount()));
    return gf_detectCharsetOfBytes(sample);
}

Charset gf_detectCharsetOfBytes(std::string_view bytes)
{
    const bool longer = bytes.size() > kCharsetSampleBytes;
    const std::string_view sample = bytes.substr(0, kCharsetSampleBytes);

    const std::size_t n = std::min<std::size_t>(sample.size(), 4);
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(sample[i]); };
    if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return Charset::UTF8_with_BOM;
    if (n >= 2) {
        if (b(0) == 0xFF && b(1) == 0xFE)
            return Charset::Unicode;
        if (b(0) == 0xFE && b(1) == 0xFF)
            return Charset::Unicode_big_endian;
        if (b(1) == 0x00 && (n < 4 || b(3) == 0x00))
            return Charset::Unicode;
        if (b(0) == 0x00 && (n < 4 || b(2) == 0x00))
            return Charset::Unicode_big_endian;
    }
    if (sample.empty())
        return Charset::UTF8_without_BOM;
    return lf_isUtf8Sample(sample, longer) ? Charset::UTF8_without_BOM : Charset::ANSI;
}

std::string_view gf_charsetName(Charset charset)
{
    const auto i = static_cast<int>(charset);
    if (i < 0 || i >= static_cast<int>(kCharsetNames.size()))
        throw std::out_of_range(fmt::format("charset value {} out of range", i));
    return kCharsetNames[static_cast<std::size_t>(i)];
}

namespace {

// Each line of the text, without "\n" and without one "\r" before it; a leading mark is dropped.
template <typename Take>
void lf_forEachLine(std::string_view text, Take&& take)
{
    if (text.size() >= 3 && text.substr(0, 3) == kUtf8Bom)
        text.remove_prefix(3);
    if (text.empty())
        return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        take(line);
        if (nl == std::string_view::npos || nl + 1 == text.size())
            return;
        start = nl + 1;
    }
}

// The lines replace those in `lines`, written into the strings already there (a reader that keeps its
// vector from file to file then allocates only for lines longer than any before).
void lf_replaceWithLines(std::string_view text, std::vector<std::string>& lines)
{
    std::size_t used = 0;
    lf_forEachLine(text, [&](std::string_view line) {
        if (used < lines.size())
            lines[used].assign(line);
        else
            lines.emplace_back(line);
        ++used;
    });
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(used), lines.end());
}

// Eight bytes at a time: no byte has its high bit set.
bool lf_isAscii(std::string_view text)
{
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i)
        high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

} // namespace

void gf_splitLines(std::string_view text, std::vector<std::string>& lines)
{
    lf_forEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
}

namespace {
// The whole stream from its start; false (state cleared, back at the start) when it is empty. The
// size from seeking is only a hint (a folder opened as a file reports an absurd one).
bool lf_readWhole(std::istream& stream, std::string& content)
{
    constexpr std::streamoff kReserveLimit = std::streamoff(1) << 30;
    constexpr std::size_t kChunk = std::size_t(1) << 16;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size <= 0) {
        stream.clear();
        stream.seekg(0, std::ios::beg);
        return false;
    }
    stream.seekg(0, std::ios::beg);
    // One read for a plausible size (one byte more to see the end), chunks otherwise.
    std::size_t chunk = size < kReserveLimit ? std::max(static_cast<std::size_t>(size) + 1, kChunk) : kChunk;
    std::size_t used = 0;
    while (stream) {
        content.resize(used + chunk);
        stream.read(content.data() + used, static_cast<std::streamsize>(chunk));
        chunk = kChunk;
        used += static_cast<std::size_t>(stream.gcount());
    }
    content.resize(used);
    return true;
}
} // namespace

void gf_readAllLines(std::istream& stream, std::vector<std::string>& lines)
{
    if (!stream)
        return;
    std::string content;
    if (lf_readWhole(stream, content))
        gf_splitLines(content, lines);
}

namespace {
void lf_utf16Lines(std::string_view content, std::vector<std::string>& lines, Charset byteOrder)
{
    if (content.empty())
        return;
    if (content.size() % 2 != 0)
        throw std::runtime_error(fmt::format("UTF-16 text of odd size {}", content.size()));
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(content[i]); };
    bool bigEndian = byteOrder == Charset::Unicode_big_endian;
    std::size_t start = 0;
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        bigEndian = false;
        start = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
        bigEndian = true;
        start = 2;
    }
    std::u16string units;
    units.reserve((content.size() - start) / 2);
    for (std::size_t i = start; i + 1 < content.size(); i += 2) {
        const unsigned hi = bigEndian ? byte(i) : byte(i + 1);
        const unsigned lo = bigEndian ? byte(i + 1) : byte(i);
        units.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    gf_splitLines(gf_utf16ToUtf8(units), lines);
}
} // namespace

void gf_readUtf16Lines(std::istream& stream, std::vector<std::string>& lines, Charset byteOrder)
{
    if (!stream)
        return;
    std::string content;
    if (!lf_readWhole(stream, content))
        return;
    lf_utf16Lines(content, lines, byteOrder);
}

bool gf_readFileBytes(const std::filesystem::path& path, std::string& content)
{
    std::error_code ec;
    return gf_readFileBytes(path, content, ec);
}

bool gf_readFileFront(const std::filesystem::path& path, std::size_t limit, std::string& front, std::uint64_t& size)
{
    front.clear();
    size = 0;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        size = static_cast<std::uint64_t>(status.st_size);
        front.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size)));
        std::size_t used = 0;
        while (used < front.size()) {
            const ssize_t n = ::read(fd, front.data() + used, front.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            used += static_cast<std::size_t>(n);
        }
        front.resize(used);
    }
    ::close(fd);
    return regular;
}

bool gf_readFileBytes(const std::filesystem::path& path, std::string& content, std::error_code& ec)
{
    // One descriptor and as few calls as the file needs, read as the stream readers above read: the size
    // only as a hint for the first read, then on to the end of the file; a size of 0 (an empty file, or
    // one that cannot tell its size) gives nothing, and a folder opened as a file gives nothing.
    content.clear();
    ec.clear();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    struct stat status {};
    off_t size = 0;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        size = status.st_size;
    } else {
        size = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
    }
    if (size > 0) {
        constexpr off_t kReserveLimit = off_t(1) << 30;
        constexpr std::size_t kChunk = std::size_t(1) << 16;
        std::size_t room = size < kReserveLimit ? static_cast<std::size_t>(size) + 1 : kChunk;
        std::size_t used = 0;
        for (;;) {
            if (used == content.size()) {
                content.resize(used + room);
                room = kChunk;
            }
            const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ec.assign(errno, std::generic_category());
            if (n <= 0)
                break;
            used += static_cast<std::size_t>(n);
        }
        content.resize(used);
    }
    ::close(fd);
    return true;
}

namespace {
// A file taken for UTF-8 by its first bytes may still hold lines of an old code page further on (the
// detector sees only a sample): such a line is read as code page 1252, so every line is valid UTF-8.
// The lines of a text that is all ASCII are.
void lf_readLinesOfOtherCodePage(std::vector<std::string>& lines, std::string_view text)
{
    if (lf_isAscii(text))
        return;
    for (auto& line : lines)
        if (!gf_isValidUtf8(line))
            line = gf_ansiToUtf8(line);
}
} // namespace

bool gf_linesAsUtf8(Charset charset, std::string_view content, const std::filesystem::path& path,
                    std::vector<std::string>& lines)
{
    try {
        switch (charset) {
        case Charset::Unicode:
        case Charset::Unicode_big_endian:
            lines.clear();
            lf_utf16Lines(content, lines, charset);
            return true;
        case Charset::UTF8_with_BOM:
            // The split drops the mark; a second one is dropped too.
            lf_replaceWithLines(content, lines);
            if (!lines.empty() && lines.front().size() >= 3 && lines.front().compare(0, 3, kUtf8Bom) == 0)
                lines.front().erase(0, 3);
            lf_readLinesOfOtherCodePage(lines, content.starts_with(kUtf8Bom) ? content.substr(3) : content);
            return true;
        case Charset::UTF8_without_BOM:
            lf_replaceWithLines(content, lines);
            lf_readLinesOfOtherCodePage(lines, content);
            return true;
        case Charset::ANSI: {
            // Byte by byte, so the whole text converts as its lines would one by one; a mark at the
            // start goes first, as the split of the bytes would drop it.
            std::string_view raw = content;
            if (raw.substr(0, 3) == kUtf8Bom)
                raw.remove_prefix(3);
            lf_replaceWithLines(gf_ansiToUtf8(std::string(raw)), lines);
            return true;
        }
        default:
            lines.clear();
            throw std::runtime_error(
                fmt::format("file {} has unknown charset: {}", path_to_utf8(path), gf_charsetName(charset)));
        }
    } catch (const std::exception& e) {
        lines.clear();
        gf_setStatus(fmt::format("Read failed for '{}': {}", path_to_utf8(path), e.what()), true);
        return false;
    }
}

bool gf_readLinesAsUtf8(Charset charset, const std::filesystem::path& path, std::vector<std::string>& lines)
{
    std::string content;
    if (charset == Charset::none_found || static_cast<int>(charset) < 0 || static_cast<int>(charset) > 5) {
        // Not a charset a file is read in: the error of the decoding, without opening the file.
        return gf_linesAsUtf8(charset, content, path, lines);
    }
    try {
        if (!gf_readFileBytes(path, content)) {
            lines.clear();
            return false;
        }
    } catch (const std::exception& e) {
        lines.clear();
        gf_setStatus(fmt::format("Read failed for '{}': {}", path_to_utf8(path), e.what()), true);
        return false;
    }
    return gf_linesAsUtf8(charset, content, path, lines);
}

TextFile::ReadResult TextFile::readLines(std::size_t reserve)
{
    lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ReadResult{{}, "open_failed"};
    if (reserve > lines.capacity())
        lines.reserve(reserve);
    gf_readAllLines(in, lines);
    return ReadResult{std::span<const std::string>(lines), {}};
}

namespace {
// The program's text files are UTF-8: bytes of another code page that reached a text are written readable.
void lf_writeValidUtf8(std::ostream& out, const std::string& text)
{
    if (gf_isValidUtf8(text))
        out << text;
    else
        out << gf_toValidUtf8(text);
}
} // namespace

bool gf_writeTextFile(const std::string& text, const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    lf_writeValidUtf8(out, text);
    out << '\n';
    return true;
}

bool gf_writeLines(const std::vector<std::string>& lines, const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    for (const auto& line : lines) {
        lf_writeValidUtf8(out, line);
        out << '\n';
    }
    return true;
}

} // namespace qrv
