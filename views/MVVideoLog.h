#pragma once

#include <QLoggingCategory>

#include <cstdarg>

// The category of the films' libraries' messages: the video engine's (what it opened, the sound
// device it could not use, a picture it could not convert), FFmpeg's (the still decoder's and the
// engine's decoders') and the sound library's own complaints, all as debug lines, so that the
// category is silent unless turned on: QT_LOGGING_RULES="gridlark.video.debug=true". Safe from
// any thread.
Q_DECLARE_LOGGING_CATEGORY(videoLog)

namespace MVVideoLog {

// Sends FFmpeg's messages and the sound library's complaints to videoLog from now on, for the
// whole process (the engine's own go there through its instance, MVVlcPlayerEngine.cpp). The
// first call does it, before the libraries write anything; later ones do nothing. Safe from any
// thread.
void takeLibraryMessages();

// One message of a library, `format` with `arguments` as printf reads them, as a debug line of
// videoLog after `prefix` (nothing when the category is off). Safe from any thread.
void writeLine(const char* prefix, const char* format, va_list arguments);

}  // namespace MVVideoLog
