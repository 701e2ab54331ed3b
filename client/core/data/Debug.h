// The client's diagnostics: the category logs in the debug folder and the exception journal.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>

namespace qax {

// 0: nothing is written; 1: normal (the start value); 2: verbose.
extern std::atomic<uint8_t> LogLevel;

// A log file larger than this is deleted before the next line is written.
inline constexpr int64_t LogFileSizeLimit = 10485760;

// Appends "[yyyy-mm-dd hh:nn:ss.zzz] Message" and CR LF, in UTF-8, to debug/<Category>.log. Never raises:
// a log that cannot be written loses the line and leaves the caller's work alone. A category that is
// not a plain file name is not written.
void Log(const QString& Message, const QString& Category) noexcept;

// Records E in the exception journal with the program, system and stack details. Never raises.
void JournalException(const std::exception& E) noexcept;

// The notifier called for every raised exception: journals it when the level is verbose.
void ExceptNotify(const std::exception& E) noexcept;

// debug/<program name>.errors
QString ErrorsFileName();

} // namespace qax
