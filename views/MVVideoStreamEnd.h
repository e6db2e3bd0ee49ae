#pragma once

#include <cstdint>
#include <filesystem>

struct AVFormatContext;

// Where a file's video ends, on the file's clock (the engine's: timestamps as they are, a
// transport stream's counted from its first), as the demuxer reads it from the file's index:
// the video stream's first frame plus its duration. That is the file's length for playing,
// seeking and joining: the engine's own length may be short of it (a Motion JPEG AVI it reports
// in whole seconds), and the container's runs on past it when another track does (the data and
// timecode tracks cameras write beside the video).
namespace MVVideoStreamEnd {

// Of the open file's stream `index`, whose timestamp `origin` (in the stream's time base) is the
// file's time 0; 0 when the file does not tell.
std::int64_t ofStream(const AVFormatContext& format, int index, std::int64_t origin);

// Of the file's first video stream; 0 when it cannot be read or does not tell. Opens and reads the
// file's header: not for the main thread of a busy pane, but quick enough once before a cut.
std::int64_t ofFile(const std::filesystem::path& file);

}  // namespace MVVideoStreamEnd
