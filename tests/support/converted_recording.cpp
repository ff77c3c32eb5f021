/*
 * Runs the repository's Python converter as a child process and hands its output file back as
 * lines, with helpers that cut a line into fields and join them again.
 */
#include "support/converted_recording.h"

#include <gtest/gtest.h>

#include <fstream>

#include "marelby_config.h"
#include "support/temp_dir.h"
#include "tools/child_process.h"

namespace qrv::test {

// Stores the text behind the last comma before it returns, so there is one field more than commas:
// "a,,b" gives "a", "" and "b", and an empty line gives one empty field.
std::vector<std::string> splitDatagram(std::string_view line)
{
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        out.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

std::string joinDatagram(const std::vector<std::string>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += fields[i];
    }
    return out;
}

std::vector<std::string> convertRecording(const std::vector<std::string>& args, const std::filesystem::path& out)
{
    std::vector<std::string> argv{"/usr/bin/python3", std::string(MARELBY_SOURCE_DIR) + "/tools/adsb2traffic/adsb2traffic.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-o", out.string()});
    const std::filesystem::path log = out.string() + ".log";
    {
        ChildProcess convert(argv, log);
        EXPECT_TRUE(convert.started());
        // EXPECT does not end the function, so after a failed run the lines found in the output
        // file are still returned, none if it cannot be opened.
        EXPECT_EQ(convert.wait(), 0) << readFileBytes(log);
    }
    std::vector<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
}

std::filesystem::path sharedRecording(const std::string& name)
{
    return std::filesystem::path(MARELBY_SHARED_DATA) / "adsb" / name;
}

} // namespace qrv::test
