#pragma once

#include "bench/VideoBench.h"
#include "tests/support/TestClips.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

// The clips the film benchmarks play, made as cameras write them: H.264 with three B-frames at 30
// frames a second, a key frame every second, about 26 Mbit/s at 1920x1080 and 60 Mbit/s at
// 3840x2160 (what action cameras and phones record), a detailed picture with grain on every frame
// so that the coder needs that rate. Made once with the ffmpeg command line (libx264) in the cache
// folder's "gridlark-bench", under a name of their own until they are whole. One thread at a time.
namespace bench_clips {

// The megabits a second a camera records `lines` lines at.
inline int cameraMegabits(int lines) {
    return lines > 1080 ? 60 : 26;
}

// Made under a name of its own and renamed once whole, so that no other run sees it half made.
inline std::filesystem::path madeOnce(const std::string& name,
                                      const std::vector<std::string>& arguments) {
    const std::filesystem::path file = video_bench::clipFolder() / name;
    if (std::filesystem::exists(file)) return file;
    const std::filesystem::path making =
        video_bench::clipFolder() / ("making-" + std::to_string(getpid()) + "-" + name);
    std::error_code error;
    if (testing_support::runFfmpeg(arguments, making, std::chrono::minutes(30))) {
        std::filesystem::rename(making, file, error);
    }
    return std::filesystem::exists(file) ? file : std::filesystem::path();
}

// `seconds` of 16:9 video `lines` high. With a `numberedGraph` (testing_support::
// grainyNumberedGraph()), the frame number's columns in a band across its middle
// (testing_support::readFrameNumber reads them). A clip longer than kPieceSeconds is its first
// kPieceSeconds again and again (as costly to decode, and made in minutes rather than an hour at
// 4K). Empty when ffmpeg failed.
constexpr double kPieceSeconds = 10;
inline std::filesystem::path cameraClip(int lines, double seconds,
                                        const std::string& numberedGraph = {}) {
    const bool numbered = !numberedGraph.empty();
    const int width = lines * 16 / 9;
    const int megabits = cameraMegabits(lines);
    const std::string kind = "camera-" + std::to_string(lines) + "p-" + std::to_string(megabits) +
                             "mbit" + (numbered ? "-numbered" : "");
    const double pieceSeconds = std::min(seconds, kPieceSeconds);
    const std::string timing = ":rate=30:duration=" + std::to_string(pieceSeconds);
    const std::string size = std::to_string(width) + "x" + std::to_string(lines);
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=size=" + size + timing};
    if (numbered) {
        arguments.insert(
            arguments.end(),
            {"-f", "lavfi", "-i", "color=black:size=" + std::to_string(width) + "x64" + timing,
             "-filter_complex", numberedGraph});
    } else {
        arguments.insert(arguments.end(), {"-vf", "noise=alls=12:allf=t"});
    }
    const std::string rate = std::to_string(megabits) + "M";
    arguments.insert(arguments.end(),
                     {"-c:v", "libx264", "-preset", "veryfast", "-b:v", rate, "-maxrate",
                      std::to_string(megabits * 6 / 5) + "M", "-bufsize", rate, "-g", "30", "-bf",
                      "3", "-pix_fmt", "yuv420p", "-an"});
    const std::filesystem::path piece =
        madeOnce(kind + "-" + std::to_string(int(pieceSeconds)) + "s.mp4", arguments);
    if (piece.empty() || seconds <= pieceSeconds) return piece;
    const int loops = int(std::ceil(seconds / pieceSeconds)) - 1;
    return madeOnce(kind + "-" + std::to_string(int(seconds)) + "s.mp4",
                    {"-stream_loop", std::to_string(loops), "-i", piece.string(), "-c", "copy",
                     "-t", std::to_string(seconds)});
}

// `seconds` of 1920x1080 test picture at 30 frames a second with the frame's number written in
// its top band, coded as quickly as the coder can (libx264's ultrafast: no CABAC, no weighted
// prediction, one reference) with three B-frames and a key frame every 15 frames, about 15 Mbit/s:
// a clip as a fast screen or test recorder writes it. Empty when ffmpeg failed.
inline std::filesystem::path quickCodedClip(double seconds) {
    const std::string timing = ":rate=30:duration=" + std::to_string(seconds);
    return madeOnce(
        "quick-1080p-" + std::to_string(int(seconds)) + "s.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080" + timing, "-vf",
         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='%{frame_num}':"
         "x=20:y=10:fontsize=60:fontcolor=white:box=1:boxcolor=black",
         "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-bf", "3", "-threads", "4",
         "-pix_fmt", "yuv420p", "-an"});
}

}  // namespace bench_clips
