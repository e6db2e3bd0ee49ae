/*
 * Builds the ffmpeg command that cuts one lap out of its video. make() picks the input, the times
 * and the output name, and records the first reason the cut cannot run. Only a runnable plan
 * reaches setOutput(), which derives a fresh temporary name and the argument list. A lap whose
 * video continues into a second existing file is cut through a concat list fed on standard input
 * instead of a plain seek. setFirstFileVideoEnd() rebuilds that list itself.
 */
#include "transfer/core/MVVideoExportPlan.h"

#include "transfer/core/MVFilePlacement.h"

#include <atomic>
#include <charconv>

#include <unistd.h>

namespace {

// equivalent() needs both paths to exist, so it fails for an output not yet written; the fallback
// then compares normalized paths, and either match refuses the cut.
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    return std::filesystem::weakly_canonical(a, error) ==
           std::filesystem::weakly_canonical(b, error);
}

// A name no other cut uses, in this program or another one running beside it.
std::string cutNumber() {
    // The process id plus a counter per process that starts at 1, e.g. "4821-3" for the third cut
    // of process 4821.
    static std::atomic<unsigned> next{0};
    return std::to_string(::getpid()) + "-" + std::to_string(++next);
}

}  // namespace

// Milliseconds are truncated to whole seconds before the lead is taken. 12345 gives 12, then 9.0.
// 2000 gives 2, and 2 − 3 is negative, so the start is 2.0 with no lead rather than 0.
double MVVideoExportPlan::startSeconds(std::int64_t videoTimestampStart) {
    const auto whole = static_cast<double>(videoTimestampStart / 1000);
    const double start = whole - kLeadSeconds;
    return start < 0 ? whole : start;
}

double MVVideoExportPlan::endSeconds(std::int64_t videoTimestampEnd) {
    // Truncated the same way, then the lead is added: 65999 ms gives 65 + 3 = 68.0.
    return static_cast<double>(videoTimestampEnd / 1000) + kLeadSeconds;
}

std::string MVVideoExportPlan::formatSeconds(double seconds) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000000");
}

std::optional<std::filesystem::path> MVVideoExportPlan::videoOf(const MVLap& lap) {
    const auto& urls = lap.videoURLs();
    // Only the first listed file is the lap's video; make() treats a second entry as the next
    // file.
    if (!urls || urls->empty() || urls->front().filename() == "nil.nil") return std::nullopt;
    return urls->front();
}

MVVideoExportPlan MVVideoExportPlan::make(const MVLap& lap, const std::filesystem::path& folder,
                                          const std::optional<std::filesystem::path>& ffmpeg,
                                          const std::string& ffmpegProblem) {
    MVVideoExportPlan plan;
    const auto video = videoOf(lap);
    std::error_code error;
    // Without a video nothing else is filled in. Otherwise input, output and times are set even
    // when a later check refuses, so a refused plan still names them.
    if (!video) {
        plan.refusal = "This lap has no video.";
        return plan;
    }
    plan.input = *video;
    plan.output =
        folder / ("Lap " + std::to_string(lap.number()) + plan.input.extension().string());
    plan.start = startSeconds(lap.videoTimestampStart());
    plan.end =
        endSeconds(lap.videoEndsEarly() ? lap.videoEndsEarly()->videoMs : lap.videoTimestampEnd());
    // videoOf() succeeded, so the list exists and is not empty here.
    if (lap.videoURLs()->size() > 1) {
        const std::filesystem::path& next = (*lap.videoURLs())[1];
        if (std::filesystem::is_regular_file(next, error)) {
            plan.next = next;
        } else {
            plan.endsWithFirstFile = true;
        }
    }
    // The checks run in this order, and only the first one that fails supplies the refusal.
    if (!std::filesystem::is_regular_file(plan.input, error)) {
        plan.refusal = "The video file " + plan.input.filename().string() + " is missing.";
    } else if (!ffmpeg) {
        plan.refusal = ffmpegProblem;
    } else if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        plan.refusal = "The destination folder does not exist.";
    } else if (samePlace(plan.input, plan.output)) {
        plan.refusal = "The cut would overwrite its own video: choose another folder.";
    }
    // A refused plan keeps an empty executable, temporary and argument list.
    if (!plan.canRun()) return plan;
    plan.executable = *ffmpeg;
    plan.setOutput(plan.output);
    return plan;
}

void MVVideoExportPlan::setOutput(const std::filesystem::path& path) {
    output = path;
    // A hidden name beside the output that keeps its extension, e.g. "/x/.Lap
    // 7.exporting-4821-1.mp4" for "/x/Lap 7.mp4". Each call takes a new number.
    temporary = output.parent_path() / ("." + output.stem().string() + ".exporting-" + cutNumber() +
                                        output.extension().string());
    outputExists = MVFilePlacement::taken(output);
    if (!canRun()) return;
    if (joinsNextFile()) {
        // The list gives both times. The joined files' own timestamps are kept (-copyts), so what
        // comes before the start stays before the cut's time 0, as the one-file seek leaves it.
        joinList = joinListOf(input, start, next, end, firstFileVideoEnd);
        // The list arrives on pipe:0 and names file: URLs, so both protocols must be allowed, and
        // -safe 0 lets it give absolute paths.
        arguments = {"-protocol_whitelist",
                     "file,pipe",
                     "-copyts",
                     "-f",
                     "concat",
                     "-safe",
                     "0",
                     "-i",
                     "pipe:0"};
    } else {
        // Both times are input options: the seek lands on the key frame at or before the start,
        // and the end is on the input's clock too.
        joinList.clear();
        arguments = {"-ss", formatSeconds(start)};
        // With the second file missing, no end is given, and the copy runs to the end of the first
        // file.
        if (!endsWithFirstFile) arguments.insert(arguments.end(), {"-to", formatSeconds(end)});
        arguments.insert(arguments.end(), {"-i", input.string()});
    }
    // -y lets ffmpeg overwrite only the temporary file; the output name is touched only by
    // placeCut().
    arguments.insert(arguments.end(), {"-vcodec", "copy", "-acodec", copySound ? "copy" : "aac",
                                       "-y", temporary.string()});
}

void MVVideoExportPlan::setFirstFileVideoEnd(double seconds) {
    // An end at or before the start would leave nothing of the first file, so it becomes 0,
    // meaning no outpoint: start 9 and seconds 5 give 0.
    firstFileVideoEnd = seconds > start ? seconds : 0.0;
    if (canRun() && joinsNextFile()) {
        joinList = joinListOf(input, start, next, end, firstFileVideoEnd);
    }
}

std::string MVVideoExportPlan::joinListOf(const std::filesystem::path& first, double start,
                                          const std::filesystem::path& second, double end,
                                          double firstEnd) {
    // In quotes a quote cannot stand: it ends them, and an escaped one joins the next quotes.
    auto quoted = [](const std::filesystem::path& path) {
        std::string text = "'file:";
        for (char c : std::filesystem::absolute(path).string()) {
            // Each quote becomes '\'' (close, escaped quote, reopen), so "it's.mp4" is written
            // 'file:/…/it'\''s.mp4'. Paths are made absolute so the list does not depend on
            // ffmpeg's working folder.
            text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return text + "'";
    };
    std::string list =
        "ffconcat version 1.0\nfile " + quoted(first) + "\ninpoint " + formatSeconds(start) + "\n";
    if (firstEnd > 0) list += "outpoint " + formatSeconds(firstEnd) + "\n";
    return list + "file " + quoted(second) + "\noutpoint " + formatSeconds(end) + "\n";
}

bool MVVideoExportPlan::refusesCopiedStream(const std::string& ffmpegLine) {
    return ffmpegLine.find("not currently supported in container") != std::string::npos;
}

std::string MVVideoExportPlan::placeCut() {
    return MVFilePlacement::place(temporary, output, replaceExisting);
}

std::filesystem::path MVVideoExportPlan::keepBothName(const std::filesystem::path& path) {
    return MVFilePlacement::keepBothName(path);
}
