/*
 * Builds the text form of a viewer's field list, shared by printing, saving and text export.
 * buildDocumentLines turns rows into tab-indented lines, cuts each value into 80-character pieces
 * and ends with a timestamped closing line. joinLines joins them with CR LF, and rtfDocument
 * encodes the same lines as RTF. The closing time comes from viewerNow, which uses a replaceable
 * clock kept under a mutex, or else the system's local time.
 */
#include "ViewerDocument.h"

#include "platform/SystemTime.h"

#include <cstdio>
#include <mutex>

namespace tarvel {

namespace {

// Guards currentClock, which setViewerClock and viewerNow may reach from different threads.
std::mutex clockMutex;
ViewerClock currentClock;

const std::string kTwoTabs = "\t\t";

} // namespace

bool fieldIsListed(const std::string& value, bool topLevel)
{
    // AddField uses the same rule, so the document lists exactly the rows the list shows.
    return topLevel || !value.empty();
}

std::vector<std::string> buildDocumentLines(const std::vector<ViewerField>& fields, const DocumentOptions& options)
{
    std::vector<std::string> lines;
    // The feeds form one line. With 18 of them, the RTF form writes 18 paragraph breaks plus the
    // line's own.
    if (options.leadingLineFeeds > 0) {
        lines.emplace_back(static_cast<size_t>(options.leadingLineFeeds), '\n');
    }
    for (const ViewerField& f : fields) {
        if (!fieldIsListed(f.value, f.topLevel)) {
            continue;
        }
        // For example, label "X" with a 170-character value gives "\t\tX:", then pieces of 80, 80
        // and 10 characters.
        lines.push_back(kTwoTabs + f.label + (f.value.empty() ? "" : ":"));
        for (size_t at = 0; at < f.value.size(); at += kDocumentPieceLength) {
            lines.push_back(kTwoTabs + f.value.substr(at, kDocumentPieceLength));
        }
    }
    // A line holding one line feed; after joining, it leaves blank space before the closing line.
    lines.emplace_back("\n");
    lines.push_back(kTwoTabs + options.closingLabel + formatDateTime(options.now));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += "\r\n";
        }
        out += lines[i];
    }
    return out;
}

std::string formatDateTime(const SYSTEMTIME& t)
{
    char text[64];
    // The unsigned widths keep the text within the buffer for any field values.
    std::snprintf(text,
                  sizeof text,
                  "%02u.%02u.%04u %02u:%02u:%02u",
                  unsigned{t.wDay},
                  unsigned{t.wMonth},
                  unsigned{t.wYear},
                  unsigned{t.wHour},
                  unsigned{t.wMinute},
                  unsigned{t.wSecond});
    return text;
}

std::string formatDate(const SYSTEMTIME& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u.%02u.%04u", unsigned{t.wDay}, unsigned{t.wMonth}, unsigned{t.wYear});
    return text;
}

ViewerClock setViewerClock(ViewerClock clock)
{
    std::lock_guard lock(clockMutex);
    ViewerClock previous = std::move(currentClock);
    currentClock = std::move(clock);
    return previous;
}

SYSTEMTIME viewerNow()
{
    {
        std::lock_guard lock(clockMutex);
        if (currentClock) {
            // The test clock runs while the mutex is held, so it must not call setViewerClock.
            return currentClock();
        }
    }
    platform::SYSTEMTIME local{};
    platform::GetLocalTime(&local);
    // The platform time is copied field by field in the declaration order of the library's
    // SYSTEMTIME, so the two orders must match.
    return SYSTEMTIME{local.wYear,
                      local.wMonth,
                      local.wDayOfWeek,
                      local.wDay,
                      local.wHour,
                      local.wMinute,
                      local.wSecond,
                      local.wMilliseconds};
}

std::string rtfDocument(const std::vector<std::string>& lines)
{
    // Font 0 in the Cyrillic character set (204); \b bold; \fs16 is 8 pt in half points.
    std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1058{\\fonttbl{\\f0\\fswiss\\fcharset204 Microsoft "
                      "Sans Serif;}}\r\n\\viewkind4\\uc1\\pard\\f0\\b\\fs16 ";
    for (const std::string& line : lines) {
        for (const char ch : line) {
            // Taken unsigned, so bytes above 0x7F compare as 128 to 255 rather than as negatives.
            const auto byte = static_cast<unsigned char>(ch);
            if (ch == '\t') {
                out += "\\tab ";
            } else if (ch == '\n') {
                out += "\\par\r\n";
            } else if (ch == '\r') {
                // Carriage returns are dropped; breaks come only from line feeds and line ends.
                continue;
            } else if (ch == '\\' || ch == '{' || ch == '}') {
                out += '\\';
                out += ch;
            } else if (byte >= 0x80 || byte < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", unsigned{byte});
                out += hex;
            } else {
                out += ch;
            }
        }
        // Each line closes its own paragraph, so an empty line still yields a blank paragraph.
        out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}

} // namespace tarvel
