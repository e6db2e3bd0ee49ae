/*
 * Finds where a file's video ends, in ms: ofFile opens the file, picks the best video stream and
 * its origin, and ofStream rescales the first timestamp minus the origin plus the duration.
 */
#include "views/MVVideoStreamEnd.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace MVVideoStreamEnd {

std::int64_t ofStream(const AVFormatContext& format, int index, std::int64_t origin) {
    if (index < 0 || unsigned(index) >= format.nb_streams) return 0;
    const AVStream& video = *format.streams[index];
    if (video.duration == AV_NOPTS_VALUE || video.duration <= 0) return 0;
    // A stream with no start time is taken to begin at the origin, so its end is its duration
    // alone.
    const std::int64_t first = video.start_time != AV_NOPTS_VALUE ? video.start_time : origin;
    return std::max<std::int64_t>(
        0, av_rescale_q(first - origin + video.duration, video.time_base, AVRational{1, 1000}));
}

std::int64_t ofFile(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return 0;
    std::int64_t end = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            std::int64_t origin = 0;
            // Only formats whose timestamps may jump, such as a transport stream, count from the
            // file's start time; others keep their timestamps as they are, with origin 0.
            if ((format->iformat->flags & AVFMT_TS_DISCONT) &&
                format->start_time != AV_NOPTS_VALUE) {
                origin = av_rescale_q(format->start_time, AV_TIME_BASE_Q,
                                      format->streams[index]->time_base);
            }
            end = ofStream(*format, index, origin);
        }
    }
    avformat_close_input(&format);
    return end;
}

}  // namespace MVVideoStreamEnd
