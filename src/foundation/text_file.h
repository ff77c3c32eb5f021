// Text files: detecting the encoding of a user's file, reading any of the detected encodings as UTF-8
// lines, the plain line reader and splitter every other text file goes through, and two writers.
//
// Lines are one element each, without "\n" and without one "\r" before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qrv {

enum class Charset : int {
    ANSI = 0,               // code page 1252
    Unicode = 1,            // UTF-16 little-endian
    Unicode_big_endian = 2, // UTF-16 big-endian
    UTF8_with_BOM = 3,
    UTF8_without_BOM = 4, // also pure ASCII and the empty file
    none_found = 5,       // the file could not be opened
};

// Only the first 4096 bytes are checked for UTF-8.
inline constexpr std::size_t kCharsetSampleBytes = 4096;

Charset gf_detectCharset(const std::filesystem::path& path);
// The same for bytes already read: the file's content, or at least its first kCharsetSampleBytes + 1.
Charset gf_detectCharsetOfBytes(std::string_view bytes);
// "ANSI", "Unicode", ...; throws std::out_of_range for a value outside 0..5.
std::string_view gf_charsetName(Charset charset);

// Replaces the lines with the file's lines in UTF-8. False when the file could not be opened, or when
// the reading failed (then "Read failed for '{}': {}" goes to the status line and the log).
bool gf_readLinesAsUtf8(Charset charset, const std::filesystem::path& path, std::vector<std::string>& lines);
// The same for a file's content already read (path only for the message), so a file is read once.
bool gf_linesAsUtf8(Charset charset, std::string_view content, const std::filesystem::path& path,
                    std::vector<std::string>& lines);
// The whole file; false when it cannot be opened.
bool gf_readFileBytes(const std::filesystem::path& path, std::string& content);
// At most the first `limit` bytes of a regular file, and the file's size; false when it cannot be opened
// or is no regular file.
bool gf_readFileFront(const std::filesystem::path& path, std::size_t limit, std::string& front,
                      std::uint64_t& size);
// The same with the reason of a failure: the open's when false; a read that failed part-way gives true
// with what was read and the read's error.
bool gf_readFileBytes(const std::filesystem::path& path, std::string& content, std::error_code& ec);
// Appends the lines of a UTF-16 stream converted to UTF-8. A byte-order mark decides the order;
// without one the order of `byteOrder` (Unicode or Unicode_big_endian) is used. Throws
// std::runtime_error for an odd size or text that is not UTF-16.
void gf_readUtf16Lines(std::istream& stream, std::vector<std::string>& lines, Charset byteOrder = Charset::Unicode);
// Appends the lines of the whole stream, bytes unchanged (a leading UTF-8 byte-order mark dropped).
void gf_readAllLines(std::istream& stream, std::vector<std::string>& lines);
void gf_splitLines(std::string_view text, std::vector<std::string>& lines);

struct TextFile {
    std::filesystem::path path;
    std::vector<std::string> lines;

    // Either the lines (valid until the next read) or an error text ("open_failed").
    struct ReadResult {
        std::span<const std::string> lines;
        std::string_view error;
        explicit operator bool() const { return error.empty(); }
    };
    ReadResult readLines(std::size_t reserve);
};

// Binary mode, truncating: the text then "\n"; false when the file cannot be opened.
bool gf_writeTextFile(const std::string& text, const std::filesystem::path& path);
// Each line followed by "\n".
bool gf_writeLines(const std::vector<std::string>& lines, const std::filesystem::path& path);

} // namespace qrv
