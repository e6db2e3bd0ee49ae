#pragma once

#include "tests/support/TestClips.h"

#include <QImage>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace testing_support {

// Making a clip of a camera's weight takes the ffmpeg command line minutes on a busy computer:
// only a hang outlasts this.
inline constexpr std::chrono::minutes kClipMakingHangLimit{30};

// The number a picture of a numbered clip (makeNumberedClip) shows, at any scale: the white and
// black columns read across its middle line. -1 for a null picture.
inline int readFrameNumber(const QImage& picture) {
    if (picture.isNull()) return -1;
    int value = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        const int x = (2 * bit + 1) * picture.width() / (2 * kNumberBits);
        if (qGray(picture.pixel(x, picture.height() / 2)) > 128) value |= 1 << bit;
    }
    return value;
}

// The filter graph of a camera-like numbered clip: input 0 a detailed picture, input 1 a black
// band 64 lines high; grain on every frame of the picture and the frame number's columns in the
// band, laid across its middle.
inline std::string grainyNumberedGraph() {
    const std::string bits = std::to_string(kNumberBits);
    return "[0]noise=alls=12:allf=t[picture];[1]geq=lum='255*bitand(floor(N/pow(2,floor(X*" + bits +
           "/W))),1)':cb=128:cr=128[band];[picture][band]overlay=0:(H-h)/2";
}

// A 1920x1080 H.264 clip as heavy to decode as a camera's: a moving, detailed picture with grain
// on every frame (about 50 Mbit/s), with the frame number's columns in a band across its middle
// (readFrameNumber reads them). Key frames every `keyFrameInterval` frames, three B-frames.
inline bool makeCameraLikeNumberedClip(const std::filesystem::path& path, int framesPerSecond,
                                       double seconds, int keyFrameInterval) {
    char timing[64];
    std::snprintf(timing, sizeof timing, ":rate=%d:duration=%g", framesPerSecond, seconds);
    const std::string graph = grainyNumberedGraph();
    return runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      std::string("testsrc2=size=1920x1080") + timing,
                      "-f",
                      "lavfi",
                      "-i",
                      std::string("color=black:size=1920x64") + timing,
                      "-filter_complex",
                      graph,
                      "-c:v",
                      "libx264",
                      "-preset",
                      "veryfast",
                      "-g",
                      std::to_string(keyFrameInterval),
                      "-bf",
                      "3",
                      "-pix_fmt",
                      "yuv420p",
                      "-an"},
                     path, kClipMakingHangLimit);
}

// A numbered clip as a camcorder writes AVCHD: an MPEG transport stream of 192-byte packets with
// timestamps from 1.04 s, H.264 High 1920x1080 coded interlaced (top field first) at 25 frames a
// second, key frames every 12 frames, two B-frames, and AC-3 sound that starts 80 ms before the
// video (whose first frame is at 1.12 s).
inline bool makeCamcorderNumberedClip(const std::filesystem::path& path, double seconds) {
    char timing[64];
    std::snprintf(timing, sizeof timing, ":rate=25:duration=%g", seconds);
    char sound[64];
    std::snprintf(sound, sizeof sound, "sine=duration=%g", seconds + 0.08);
    const std::string bits = std::to_string(kNumberBits);
    return runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      std::string("color=black:size=1920x1080") + timing,
                      "-f",
                      "lavfi",
                      "-i",
                      sound,
                      "-vf",
                      "geq=lum='255*bitand(floor(N/pow(2,floor(X*" + bits +
                          "/W))),1)':cb=128:cr=128,setpts=PTS+0.08/TB",
                      "-c:v",
                      "libx264",
                      "-profile:v",
                      "high",
                      "-g",
                      "12",
                      "-bf",
                      "2",
                      "-flags",
                      "+ildct+ilme",
                      "-x264opts",
                      "tff=1",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "ac3",
                      "-b:a",
                      "256k",
                      "-output_ts_offset",
                      "1.04",
                      "-mpegts_copyts",
                      "1",
                      "-mpegts_m2ts_mode",
                      "1",
                      "-f",
                      "mpegts"},
                     path, kClipMakingHangLimit);
}

// A numbered clip as a phone's thermal camera app writes it: H.264 High 1080x1440 with two
// B-frames, about 7.4 frames a second at uneven steps on a 1/600 s clock, and AAC sound that starts
// 0.188 s after the video.
inline bool makeThermalNumberedClip(const std::filesystem::path& path, double seconds) {
    char timing[64];
    std::snprintf(timing, sizeof timing, ":rate=15:duration=%g", seconds * 2);
    char sound[64];
    std::snprintf(sound, sizeof sound, "sine=duration=%g", seconds);
    const std::string bits = std::to_string(kNumberBits);
    return runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      std::string("color=black:size=1080x1440") + timing,
                      "-itsoffset",
                      "0.188",
                      "-f",
                      "lavfi",
                      "-i",
                      sound,
                      "-vf",
                      "geq=lum='255*bitand(floor(N/pow(2,floor(X*" + bits +
                          "/W))),1)':cb=128:cr=128,setpts='(N*0.135+0.02*mod(N,3))/TB'",
                      "-t",
                      std::to_string(seconds),
                      "-fps_mode",
                      "passthrough",
                      "-video_track_timescale",
                      "600",
                      "-c:v",
                      "libx264",
                      "-profile:v",
                      "high",
                      "-g",
                      "30",
                      "-bf",
                      "2",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "aac"},
                     path, kClipMakingHangLimit);
}

}  // namespace testing_support
