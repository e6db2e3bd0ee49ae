#pragma once

#include "session/MVFakeIndexes.h"
#include "session/MVGLDReader.h"
#include "session/ZORFileLog.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The diagnostic log's lines of the fast summary parse that tell how the rows were read and
// timed: the sample reading (where "[data]" is and the columns it reads, the rows before and
// after thinning, the logging-rate measurement) and the elapsed times, one line per row. They
// are made from what the reading and the series give, only while the run is on, so a summary
// with the log off pays nothing for them. Safe from any thread (one run at a time).
namespace MVFastParseLog {

// The format the time fields are read with.
inline constexpr const char* kDateFormat = "HHmmss.SS";

// After the sample reading: "dataIndex ... indexOfSpeed", the reader's refusal if any,
// "afterFirstParse Count", then "Count3" under 1000 rows, else the time column with row 0's
// time, one line per interval of the rate measurement, "realRate" and "Count1" (not thinned) or
// "Count2" (thinned).
void writeDataLines(const ZORFileLogRun& log, std::span<const std::string_view> lines,
                    const MVGLDHeader& header, const MVGLDSamples& samples);

// After the elapsed times: the time column with row 0's time, one line per later row (the
// value, the raw HHMMSS.SS numbers and their step; the time texts too at a step of a minute
// boundary or more), and "Count".
void writeIndexLines(const ZORFileLogRun& log, const std::vector<std::string>& headers,
                     const MVSampleRows& rows, const MVFakeIndexes& fakeIndexes);

}  // namespace MVFastParseLog
