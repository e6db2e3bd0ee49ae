#include "views/MVVideoLog.h"

#include "platform/DiagnosticLines.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace {

void ffmpegMessage(void* context, int level, const char* format, va_list arguments) {
    if (!videoLog().isDebugEnabled() || level > AV_LOG_VERBOSE) return;
    char line[1024];
    int printPrefix = 1;
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(context, level, format, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    const std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    platform::writeDiagnosticLine(platform::DiagnosticArea::Video, std::string("ffmpeg: ") + line);
}

// The sound library's error handler (its own header is not needed for one function).
void soundMessage(const char* file, int line, const char* function, int error, const char* format,
                  ...) {
    if (!videoLog().isDebugEnabled()) return;
    char where[256];
    std::snprintf(where, sizeof where, "sound library %s:%d (%s) error %d: ", file ? file : "",
                  line, function ? function : "", error);
    va_list arguments;
    va_start(arguments, format);
    MVVideoLog::writeLine(where, format, arguments);
    va_end(arguments);
}

// The engine opens the sound library when it looks for a sound device and, without one, the
// library writes its complaints to the standard error stream, many lines at every try. Opened
// here first (and kept), it takes its handler before the engine uses it.
void takeSoundLibraryMessages() {
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return;  // no sound library: nothing to quieten
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    const auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
    if (set) set(&soundMessage);
}

}  // namespace

namespace MVVideoLog {

void takeLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(&ffmpegMessage);
        takeSoundLibraryMessages();
    });
}

void writeLine(const char* prefix, const char* format, va_list arguments) {
    if (!videoLog().isDebugEnabled()) return;
    char line[1024];
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    platform::writeDiagnosticLine(platform::DiagnosticArea::Video, std::string(prefix) + line);
}

}  // namespace MVVideoLog
