/*
 * Reads a session file's text, splits it into lines and builds the channel list from the
 * "[header]" section. readGLDText pulls the bytes in 1 MiB blocks and passes them to
 * textFromBytes. That function rejects empty or non-ASCII text and ends the text at its first NUL.
 * splitGLDLines returns views into that text, so the text must outlive the lines that the header
 * fetch and the Quarto check search.
 */
#include "session/MVGLDReader.h"

#include "session/MVGLDFileBlocks.h"
#include "session/MVHelperKeys.h"
#include "session/MVStepTimer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

// ---- header -----------------------------------------------------------------------------------

struct VelocityName {
    std::string_view name;
    // True for "velocity quality" names, which never set the speed scale.
    bool quality;
    // Factor from this unit to km/h: for example 10 mph times 1.609344 gives 16.09344 km/h.
    double scale;
};

constexpr std::array<VelocityName, 8> kVelocityNames{{
    {"velocity kmh", false, 1.0},
    {"velocity mph", false, 1.609344},
    {"velocity knots", false, 1.852},
    {"velocity m/s", false, 3.6},
    {"velocity quality kmh", true, 1.0},
    {"velocity quality mph", true, 1.609344},
    {"velocity quality knots", true, 1.852},
    {"velocity quality m/s", true, 3.6},
}};

// Channels the logger derives itself; their fields stay in the file but nobody reads them.
constexpr std::array<std::string_view, 20> kDroppedNames{{
    "yaw rate deg/s",
    "yaw rate 2",
    "lateral accel (yaw sensor)",
    "latacc 2",
    "latacc_2",
    "radius of turn",
    "distance m",
    "distance feet",
    "gps distance from start point in metres",
    "gps distance from start point in feet",
    "incremental time in seconds",
    "long acc calc",
    "lat acc calc",
    "x position in metres",
    "y position in metres",
    "x position in feet",
    "y position in feet",
    "relative height",
    "ycentre line deviation",
    "absolute heading",
}};

// Only folds 'A'..'Z', which is enough because the text has already passed the 7-bit check.
std::string lowerCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Gives the position of the first line that matches exactly, with no trimming and no case folding.
std::optional<std::size_t> indexOfLine(std::span<const std::string_view> lines,
                                       std::string_view wanted) {
    const auto it = std::find(lines.begin(), lines.end(), wanted);
    if (it == lines.end()) return std::nullopt;
    return static_cast<std::size_t>(it - lines.begin());
}

}  // namespace

MVGLDText MVGLDReader::readGLDText(const std::filesystem::path& path) {
    MVGLDText result;
    MVGLDFileBlocks file(path);
    if (file.textBytes() > 0) result.text.reserve(file.textBytes());
    // Reads until a call yields no bytes; a read error also ends the loop and is only checked
    // afterwards.
    while (file.readInto(result.text, std::size_t{1} << 20) > 0) {
    }
    if (!file.error().empty()) {
        result.text.clear();
        result.error = file.notASCII() ? MVGLDReadError::NotASCII : MVGLDReadError::Unreadable;
        result.message = file.error();
        return result;
    }
    return textFromBytes(std::move(result.text));
}

MVGLDText MVGLDReader::textFromBytes(std::string bytes) {
    MVGLDText result;
    result.text = std::move(bytes);
    if (result.text.empty()) {
        result.error = MVGLDReadError::Empty;
        result.message = "The session file is empty.";
        return result;
    }
    const std::size_t bad = MVGLDText7Bit::firstNonText(result.text.data(), result.text.size());
    // A NUL as the first non-text byte is not an error here: endAtNul below cuts the text there
    // instead. For "ab\0" the bad index is 2, which holds a NUL, so the text passes.
    if (bad < result.text.size() && result.text[bad] != '\0') {
        result.error = MVGLDReadError::NotASCII;
        result.message = MVGLDText7Bit::message(static_cast<unsigned char>(result.text[bad]), bad);
        result.text.clear();
        return result;
    }
    // An empty text after the cut means the NUL came before any line, for example a file starting
    // with "\0".
    if (MVGLDText7Bit::endAtNul(result.text) && result.text.empty()) {
        result.error = MVGLDReadError::Empty;
        result.message = "The session file holds no line of text before its NUL bytes.";
    }
    return result;
}

std::vector<std::string_view> MVGLDReader::splitGLDLines(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(text.size() / 32 + 1);
    std::size_t begin = 0;
    // CR and LF each end a line, so "a\r\nb" yields "a", "" and "b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // The final piece is always added, so a trailing newline leaves one empty last element and
    // empty text gives one empty element.
    lines.push_back(text.substr(begin));
    return lines;
}

MVGLDHeader MVGLDReader::fetchHeadersWithArrayOfLines(std::span<const std::string_view> lines) {
    const MVStepTimer timer("MVGLDReader::fetchHeadersWithArrayOfLines");
    MVGLDHeader header;
    if (const auto start = indexOfLine(lines, "[header]")) {
        std::size_t fileColumn = 0;
        bool haveSpeedUnit = false;
        for (std::size_t i = *start + 1; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            if (line.empty()) continue;
            // Any line containing '[' ends the section, not just a new section line.
            if (line.find('[') != std::string_view::npos) break;
            std::string name = lowerCased(line);
            // Counted before the dropped-name check, so a dropped channel still takes its column.
            // With "time", "distance m", "latitude" the kept columns are 0 and 2.
            const std::size_t column = fileColumn++;
            const auto velocity = std::find_if(kVelocityNames.begin(), kVelocityNames.end(),
                                               [&](const auto& v) { return v.name == name; });
            if (velocity != kVelocityNames.end()) {
                // The speeds are read from the first "velocity" line's field, so its unit is
                // theirs; a velocity-quality line, before or after it, has a unit of its own.
                if (!velocity->quality && !haveSpeedUnit) {
                    header.speedUnitScale = velocity->scale;
                    haveSpeedUnit = true;
                }
                // Every unit's velocity name collapses to one of two names, so the unit survives
                // only as speedUnitScale.
                name = velocity->quality ? "velocity quality" : MVHelper::Key_Speed();
            } else if (std::find(kDroppedNames.begin(), kDroppedNames.end(), name) !=
                       kDroppedNames.end()) {
                continue;
            }
            header.names.push_back(std::move(name));
            header.fileColumns.push_back(column);
        }
    }
    // Added even without a "[header]" line; these names get no fileColumns entry, so names is
    // always six longer than fileColumns.
    for (const std::string* derived :
         {&MVHelper::Key_DeltaT(), &MVHelper::Key_Distance(), &MVHelper::Key_LatAcc(),
          &MVHelper::Key_LongAcc(), &MVHelper::Key_CombinedG(), &MVHelper::Key_UTCTime()}) {
        header.names.push_back(*derived);
    }
    return header;
}

bool MVGLDReader::checkIfFileIsQuarto(std::span<const std::string_view> lines) {
    return indexOfLine(lines, "Type : Quarto").has_value();
}
