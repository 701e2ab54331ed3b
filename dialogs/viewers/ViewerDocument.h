#pragma once

// The field list of a viewer as a document: the lines that are printed, saved or returned as text, built from
// the code page 1251 form of every label and value (so lengths count one byte a character), and the RTF form of
// those lines that the save command writes.

#include "ext/Fennix.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvel {

// One row of a viewer's field list, as the viewer added it.
struct ViewerField
{
    std::string label; // code page 1251
    std::string value; // code page 1251, empty for a heading
    bool topLevel = false;
    int picture = 0;
};

// Rows enter a list only when they carry a value or stand at the top level.
bool fieldIsListed(const std::string& value, bool topLevel);

// A value cut into lines of at most 80 characters, inside words too.
inline constexpr size_t kDocumentPieceLength = 80;

struct DocumentOptions
{
    int leadingLineFeeds = 0; // when printing: a first line of this many line feeds; 0 for none
    std::string closingLabel; // code page 1251, e.g. "Час друку:"
    SYSTEMTIME now{};         // local time of the closing line
};

// The lines, in order: the optional line of line feeds; for every row two tabs and the label (":" added when
// the value is non-empty), then two tabs and each 80-character piece of the value; a line of one line feed;
// two tabs, the closing label and the time.
std::vector<std::string> buildDocumentLines(const std::vector<ViewerField>& fields, const DocumentOptions& options);

// Joined with CR LF, no break after the last line.
std::string joinLines(const std::vector<std::string>& lines);

// "dd.mm.yyyy hh:nn:ss" and "dd.mm.yyyy".
std::string formatDateTime(const SYSTEMTIME& t);
std::string formatDate(const SYSTEMTIME& t);

// The clock of the closing lines: the local time of the system clock unless a test replaces it (an empty
// function restores it). Returns the one it replaces.
using ViewerClock = std::function<SYSTEMTIME()>;
ViewerClock setViewerClock(ViewerClock clock);
SYSTEMTIME viewerNow();

// An RTF document (code page 1251, bold 8 pt) with one paragraph per line: bytes above 0x7F as \'hh, tabs as
// \tab, line feeds inside a line as further paragraphs, and the RTF specials escaped.
std::string rtfDocument(const std::vector<std::string>& lines);

} // namespace tarvel
