/*
 * Parses and writes registry-export text and keeps an in-memory tree of keys and values. The tree
 * hangs below a nameless top_ key whose subkeys are the root names, and every lookup compares
 * names case-insensitively by folding each UTF-16 unit to upper case. parse turns text into a list
 * of RegistryEdit without touching the tree, and applyEdits then replays that list in order, so
 * apply changes nothing when the text is malformed. format walks the tree depth-first: each key's
 * values come in stored order, then its subkeys in the sorted order addSubkey keeps. The
 * value-data helpers convert between UTF-8 and NUL-terminated UTF-16LE.
 */
#include "platform/RegistryTree.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

// Upper-case fold of the letters names are compared by: ASCII, Latin-1, Cyrillic (with the Ukrainian
// and other extended letters).
char32_t foldCase(char32_t c)
{
    // ASCII small letters sit 0x20 above their capitals, e.g. 'a' (0x61) folds to 'A' (0x41).
    if (c >= 'a' && c <= 'z') {
        return c - 0x20;
    }
    if (c < 0x80) {
        return c;
    }
    // Latin-1 à..þ fold to À..Þ (0xE0 to 0xC0); 0xF7 is the division sign, which has no case.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    // Basic Cyrillic а..я (0x0430..0x044F) fold to А..Я (0x0410..0x042F).
    if (c >= 0x0430 && c <= 0x044F) {
        return c - 0x20;
    }
    // ѐ..џ sit 0x50 above Ѐ..Џ, e.g. і (0x0456) folds to І (0x0406).
    if (c >= 0x0450 && c <= 0x045F) {
        return c - 0x50;
    }
    // In these blocks capitals and small letters alternate with the capital on the even code
    // point, so an odd point folds to the one before it.
    if (((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x052F))
        && (c & 1) != 0) {
        return c - 1;
    }
    // Here the pairs are shifted by one: capitals are on odd points, so even points fold down by
    // one.
    if (c >= 0x04C1 && c <= 0x04CE && (c & 1) == 0) {
        return c - 1;
    }
    // The small palochka (0x04CF) pairs with the capital at 0x04C0, away from its block.
    if (c == 0x04CF) {
        return 0x04C0;
    }
    return c;
}

// Folding works per UTF-16 unit, so surrogate halves pass through unchanged and characters outside
// the BMP compare by their units.
std::u32string foldName(std::string_view name)
{
    std::u32string out;
    for (const char16_t unit : utf8ToUtf16(name)) {
        out += foldCase(unit);
    }
    return out;
}

// Empty components are dropped, so "A\\\\B\\" gives {"A","B"} and "" or "\\" give none. std::min
// turns a failed find (npos) into the end of the text, which takes the last component.
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Returns -1 for any character that is not a hexadecimal digit; callers treat that as a parse
// failure.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads up to eight hexadecimal digits as a number; false when there are none or more than eight.
bool parseHex32(std::string_view s, std::uint32_t& out)
{
    // Eight digits fill 32 bits exactly, so the shifts cannot overflow: "ffffffff" gives
    // 0xFFFFFFFF.
    if (s.empty() || s.size() > 8) {
        return false;
    }
    std::uint32_t v = 0;
    for (const char c : s) {
        const int d = hexDigit(c);
        if (d < 0) {
            return false;
        }
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    out = v;
    return true;
}

// "01,02,ff" (blanks allowed around the bytes, a trailing comma tolerated).
bool parseHexList(std::string_view s, std::vector<std::uint8_t>& out)
{
    // A blank list is valid and gives no bytes.
    out.clear();
    s = trim(s);
    if (s.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find(',', start), s.size());
        const std::string_view item = trim(s.substr(start, end - start));
        // "01,02," passes because its empty item is last and not first; ",01", "01,,02" and a lone
        // "," fail.
        if (item.empty()) {
            // Only a trailing comma may leave an empty item.
            if (end != s.size() || start == 0) {
                return false;
            }
        } else {
            // Items are limited to two digits before parsing, so every item fits a byte: "1ff" is
            // rejected and is not truncated.
            if (item.size() > 2) {
                return false;
            }
            std::uint32_t v = 0;
            if (!parseHex32(item, v)) {
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(v));
        }
        start = end + 1;
    }
    return true;
}

// A quoted text starting at s[0] == '"'. Backslash escapes the next character; returns the position
// after the closing quote, or npos when it is not closed.
std::size_t parseQuoted(std::string_view s, std::string& out)
{
    out.clear();
    std::size_t i = 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            return i + 1;
        }
        if (c == '\\' && i + 1 < s.size()) {
            const char next = s[i + 1];
            if (next == '\\' || next == '"') {
                out += next;
                i += 2;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return std::string_view::npos;
}

// The inverse of parseQuoted: only backslash and quote get a backslash, so parseQuoted restores
// the exact text.
void escapeQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// A REG_SZ that can be written as a quoted text: UTF-16LE ending in exactly one NUL, no other NUL,
// no line breaks, no lone surrogates.
bool isPlainText(const std::vector<std::uint8_t>& data, std::string& utf8)
{
    // Fewer than two bytes, or an odd count, cannot hold UTF-16 with a terminator. This check also
    // keeps units.back() from reading an empty string.
    if (data.size() < 2 || data.size() % 2 != 0) {
        return false;
    }
    std::u16string units = utf16FromLittleEndian(data.data(), data.size());
    if (units.back() != 0) {
        return false;
    }
    units.pop_back();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // An inner NUL would be lost in quoted form, and a line break would split the line when
        // read back, so such data is written as hex instead.
        if (u == 0 || u == '\r' || u == '\n') {
            return false;
        }
        // A high surrogate is accepted only when a low one follows; that pair is skipped together.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    utf8 = utf16ToUtf8(units);
    return true;
}

// "hex:01,02,..." wrapped at 80 columns with a trailing backslash, as the system's editor does.
void appendHex(std::string& out, std::size_t column, const std::vector<std::uint8_t>& data)
{
    // column counts from the start of the value's line, including the name and the "hex:" prefix.
    // After a comma, passing column 76 starts a continuation line indented by two. The last byte
    // gets no comma, so a line never ends in a dangling backslash.
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
        column += 2;
        if (i + 1 < data.size()) {
            out += ',';
            ++column;
            if (column > 76) {
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
}

void formatValue(std::string& out, const RegistryTree::Value& v)
{
    // Marks where this value's line starts, so appendHex knows how many columns the name and the
    // kind prefix already use.
    const std::size_t lineStart = out.size();
    if (v.name.empty()) {
        out += '@';
    } else {
        escapeQuoted(out, v.name);
    }
    out += '=';
    std::string text;
    // Only a REG_SZ that passes isPlainText is written quoted; any other REG_SZ goes to hex(1).
    if (v.type == REG_SZ && isPlainText(v.data, text)) {
        escapeQuoted(out, text);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        // Little-endian; the top byte is widened before the 24-bit shift so it does not land in
        // the sign bit of an int. Bytes 78 56 34 12 give "dword:12345678".
        const std::uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (std::uint32_t{v.data[3]} << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        out += buf;
    } else {
        // A REG_DWORD whose size is not 4 also ends up here, as hex(4). Other kinds print their
        // number in hex, e.g. REG_MULTI_SZ gives "hex(7):" and REG_QWORD gives "hex(b):".
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
            out += buf;
        }
        appendHex(out, out.size() - lineStart, v.data);
    }
    out += "\r\n";
}

// A blank line follows each key's values. Each subkey's full path is built from its parent's path,
// so the recursion depth follows the tree depth.
void formatKey(std::string& out, const std::string& path, const RegistryTree::Key& key)
{
    out += '[';
    out += path;
    out += "]\r\n";
    for (const auto& v : key.values) {
        formatValue(out, v);
    }
    out += "\r\n";
    for (const auto& sub : key.subkeys) {
        formatKey(out, path + '\\' + sub.name, sub);
    }
}

// Normalises a full key path: known root in its long form, empty components dropped.
bool normaliseKeyPath(std::string_view raw, std::string& out)
{
    // The first component must name a root, given in long or short form. For example
    // "hkcu\\Software\\\\X" becomes "HKEY_CURRENT_USER\\Software\\X". A bare root such as "HKLM"
    // is accepted, and a component over 255 UTF-16 units is rejected.
    const auto parts = splitPath(raw);
    if (parts.empty()) {
        return false;
    }
    out = canonicalRootName(parts[0]);
    if (out.empty()) {
        return false;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (utf8ToUtf16(parts[i]).size() > REGISTRY_MAX_KEY_NAME) {
            return false;
        }
        out += '\\';
        out += parts[i];
    }
    return true;
}

// The text as UTF-8 and whether it is a REGEDIT4 (windows-1251) file is decided after the header.
std::string decodeInput(std::string_view text)
{
    // A UTF-16LE BOM (FF FE) means the text is converted to UTF-8, and an odd trailing byte is
    // dropped. A UTF-8 BOM is stripped. Any other bytes pass unchanged; parse re-decodes REGEDIT4
    // text once it has seen the header.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF
        && static_cast<unsigned char>(text[1]) == 0xFE) {
        return utf16ToUtf8(
            utf16FromLittleEndian(reinterpret_cast<const std::uint8_t*>(text.data()) + 2, text.size() - 2));
    }
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    return std::string(text);
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    // CR, LF and CRLF each end a line, with CRLF counted once: "a\r\n\r\nb" gives "a", "", "b". A
    // final line break adds no empty line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}

bool fail(std::string* error, std::size_t line, const std::string& what)
{
    if (error != nullptr) {
        *error = line == 0 ? what : "line " + std::to_string(line) + ": " + what;
    }
    return false;
}

} // namespace

std::string canonicalRootName(std::string_view name)
{
    // Aliases are matched case-insensitively and mapped to the long form. Unknown names give an
    // empty string, which normaliseKeyPath treats as a bad path.
    static const std::pair<std::string_view, std::string_view> roots[] = {
        {"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
        {"HKLM", "HKEY_LOCAL_MACHINE"},
        {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
        {"HKCU", "HKEY_CURRENT_USER"},
        {"HKEY_USERS", "HKEY_USERS"},
        {"HKU", "HKEY_USERS"},
        {"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
        {"HKCR", "HKEY_CLASSES_ROOT"},
        {"HKEY_CURRENT_CONFIG", "HKEY_CURRENT_CONFIG"},
        {"HKCC", "HKEY_CURRENT_CONFIG"},
    };
    for (const auto& [alias, full] : roots) {
        if (registryNamesEqual(alias, name)) {
            return std::string(full);
        }
    }
    return {};
}

bool registryNamesEqual(std::string_view a, std::string_view b)
{
    return registryNamesCompare(a, b) == 0;
}

int registryNamesCompare(std::string_view a, std::string_view b)
{
    // Three-way comparison of the folded units, giving -1, 0 or 1. So "a" equals "A", and Cyrillic
    // sorts after Latin.
    const std::u32string fa = foldName(a);
    const std::u32string fb = foldName(b);
    return fa.compare(fb) < 0 ? -1 : (fa == fb ? 0 : 1);
}

// ---- Key ------------------------------------------------------------------------------------------

RegistryTree::Key* RegistryTree::Key::findSubkey(std::string_view childName)
{
    // Linear search that returns the first match. addSubkey never adds a second key whose name is
    // equal apart from case.
    for (auto& k : subkeys) {
        if (registryNamesEqual(k.name, childName)) {
            return &k;
        }
    }
    return nullptr;
}

const RegistryTree::Key* RegistryTree::Key::findSubkey(std::string_view childName) const
{
    // The const overload reuses the non-const search, which changes nothing.
    return const_cast<Key*>(this)->findSubkey(childName);
}

RegistryTree::Value* RegistryTree::Key::findValue(std::string_view valueName)
{
    for (auto& v : values) {
        if (registryNamesEqual(v.name, valueName)) {
            return &v;
        }
    }
    return nullptr;
}

const RegistryTree::Value* RegistryTree::Key::findValue(std::string_view valueName) const
{
    return const_cast<Key*>(this)->findValue(valueName);
}

RegistryTree::Key& RegistryTree::Key::addSubkey(std::string_view childName)
{
    // An existing key is returned with its stored spelling kept. A new key goes in at upper_bound,
    // which keeps subkeys sorted case-insensitively. The insert may move siblings in the vector,
    // so pointers or references held into it become invalid.
    if (Key* existing = findSubkey(childName)) {
        return *existing;
    }
    const auto pos = std::upper_bound(subkeys.begin(), subkeys.end(), childName, [](std::string_view n, const Key& k) {
        return registryNamesCompare(n, k.name) < 0;
    });
    Key fresh;
    fresh.name = std::string(childName);
    return *subkeys.insert(pos, std::move(fresh));
}

bool RegistryTree::Key::removeSubkey(std::string_view childName)
{
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
        if (registryNamesEqual(it->name, childName)) {
            subkeys.erase(it);
            return true;
        }
    }
    return false;
}

void RegistryTree::Key::setValue(std::string_view valueName, DWORD type, std::vector<std::uint8_t> data)
{
    // A rewrite keeps the value's position and original name spelling. New values are appended, so
    // values stay in first-written order.
    if (Value* existing = findValue(valueName)) {
        existing->type = type;
        existing->data = std::move(data);
        return;
    }
    values.push_back(Value{std::string(valueName), type, std::move(data)});
}

bool RegistryTree::Key::removeValue(std::string_view valueName)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (registryNamesEqual(it->name, valueName)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// ---- Tree -----------------------------------------------------------------------------------------

RegistryTree::Key* RegistryTree::find(std::string_view path)
{
    // An empty path returns &top_, the nameless key that holds the roots.
    Key* key = &top_;
    for (const auto part : splitPath(path)) {
        key = key->findSubkey(part);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

const RegistryTree::Key* RegistryTree::find(std::string_view path) const
{
    return const_cast<RegistryTree*>(this)->find(path);
}

RegistryTree::Key& RegistryTree::create(std::string_view path)
{
    // Missing components are created one by one; an empty path returns top_.
    Key* key = &top_;
    for (const auto part : splitPath(path)) {
        key = &key->addSubkey(part);
    }
    return *key;
}

bool RegistryTree::remove(std::string_view path)
{
    // An empty path fails, so top_ itself can never be removed. Every component but the last must
    // exist; erasing the last removes its whole subtree, since children are held by value.
    const auto parts = splitPath(path);
    if (parts.empty()) {
        return false;
    }
    Key* parent = &top_;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = parent->findSubkey(parts[i]);
        if (parent == nullptr) {
            return false;
        }
    }
    return parent->removeSubkey(parts.back());
}

std::string RegistryTree::format(std::string_view path) const
{
    // An empty path writes every root. A path names a single branch, spelled as stored. A missing
    // key gives an empty string with no header, so callers can tell it apart from an empty branch.
    std::string out;
    out += kHeader5;
    out += "\r\n\r\n";
    if (path.empty() || splitPath(path).empty()) {
        for (const auto& root : top_.subkeys) {
            formatKey(out, root.name, root);
        }
        return out;
    }
    // Spell the path with the names as stored.
    const Key* key = &top_;
    std::string spelled;
    for (const auto part : splitPath(path)) {
        key = key->findSubkey(part);
        if (key == nullptr) {
            return {};
        }
        if (!spelled.empty()) {
            spelled += '\\';
        }
        spelled += key->name;
    }
    formatKey(out, spelled, *key);
    return out;
}

/*
 * Registry-export text, line by line after joining continued lines:
 *   header      "Windows Registry Editor Version 5.00" | "REGEDIT4"
 *   key         "[" path "]" | "[-" path "]"
 *   value       ( "@" | quoted-name ) "=" ( quoted-text | "dword:" 1*8HEX | "hex" ["(" 1*8HEX ")"] ":" hex-list | "-" )
 *   comment     ";" anything
 */
bool RegistryTree::parse(std::string_view rawText, std::vector<RegistryEdit>& edits, std::string* error)
{
    // edits is cleared at once and filled only by the final move, so it stays empty on every
    // failure.
    edits.clear();
    std::string text = decodeInput(rawText);
    auto lines = splitLines(text);

    // Blank lines before the header are skipped; text with nothing else fails.
    std::size_t first = 0;
    while (first < lines.size() && trim(lines[first]).empty()) {
        ++first;
    }
    if (first == lines.size()) {
        return fail(error, 0, "empty registry file");
    }
    const std::string_view header = trim(lines[first]);
    // The text is re-decoded from windows-1251 and split again. That code page leaves ASCII and
    // line breaks unchanged, so the line indices, first included, stay valid.
    if (header == kHeader4) {
        // REGEDIT4 files are in the narrow code page.
        text = cp1251ToUtf8(text);
        lines = splitLines(text);
    } else if (header != kHeader5) {
        return fail(error, first + 1, "not a registry file (missing header)");
    }

    std::string currentKey;
    bool inKey = false;
    std::vector<RegistryEdit> out;
    // currentKey and inKey carry the last key header down to the value lines below it. After
    // "[-key]", inKey is false, so values there are rejected.
    for (std::size_t i = first + 1; i < lines.size(); ++i) {
        const std::size_t lineNo = i + 1;
        std::string line(trim(lines[i]));
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            // rfind lets a key name contain ']'. Only blanks may follow the last one.
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos || !trim(std::string_view(line).substr(close + 1)).empty()) {
                return fail(error, lineNo, "unterminated key name");
            }
            const bool remove = line.size() > 1 && line[1] == '-';
            const std::string_view raw = std::string_view(line).substr(remove ? 2 : 1, close - (remove ? 2 : 1));
            std::string path;
            if (!normaliseKeyPath(raw, path)) {
                return fail(error, lineNo, "bad key name");
            }
            RegistryEdit e;
            e.kind = remove ? RegistryEdit::Kind::DeleteKey : RegistryEdit::Kind::CreateKey;
            e.keyPath = path;
            out.push_back(std::move(e));
            inKey = !remove;
            currentKey = path;
            continue;
        }
        if (line[0] != '"' && line[0] != '@') {
            return fail(error, lineNo, "unexpected text");
        }
        // Continued value lines (hex lists) end in a backslash.
        while (!line.empty() && line.back() == '\\' && i + 1 < lines.size()) {
            line.pop_back();
            line += trim(lines[++i]);
        }
        // This check comes after the join, so the continuation lines are consumed before the error
        // is returned.
        if (!inKey) {
            return fail(error, lineNo, "value outside a key");
        }
        RegistryEdit e;
        e.keyPath = currentKey;
        std::size_t pos = 0;
        // "@" is the default value, with an empty name. A quoted empty name is rejected, so the
        // default value can only be written as @.
        if (line[0] == '@') {
            pos = 1;
        } else {
            pos = parseQuoted(line, e.value.name);
            if (pos == std::string::npos) {
                return fail(error, lineNo, "unterminated value name");
            }
            if (e.value.name.empty()) {
                return fail(error, lineNo, "empty value name (use @ for the default value)");
            }
            if (utf8ToUtf16(e.value.name).size() > REGISTRY_MAX_VALUE_NAME) {
                return fail(error, lineNo, "value name too long");
            }
        }
        std::string_view rest = trim(std::string_view(line).substr(pos));
        if (rest.empty() || rest[0] != '=') {
            return fail(error, lineNo, "missing '='");
        }
        rest = trim(rest.substr(1));
        // "name"=- deletes the value; the edit keeps the name and no data.
        if (rest == "-") {
            e.kind = RegistryEdit::Kind::DeleteValue;
        } else if (!rest.empty() && rest[0] == '"') {
            std::string textValue;
            const std::size_t end = parseQuoted(rest, textValue);
            if (end == std::string::npos) {
                return fail(error, lineNo, "unterminated text value");
            }
            const std::string_view tail = trim(rest.substr(end));
            // After a quoted text only blanks or a ';' comment may follow.
            if (!tail.empty() && tail[0] != ';') {
                return fail(error, lineNo, "text after the value");
            }
            e.kind = RegistryEdit::Kind::SetValue;
            e.value.type = REG_SZ;
            // A quoted text becomes REG_SZ: UTF-16LE with a terminating NUL.
            e.value.data = registryStringData(textValue);
        } else if (rest.substr(0, 6) == "dword:") {
            std::uint32_t n = 0;
            // From one to eight hex digits: "dword:0000002a" gives the bytes 2a 00 00 00.
            if (!parseHex32(trim(rest.substr(6)), n)) {
                return fail(error, lineNo, "bad dword value");
            }
            e.kind = RegistryEdit::Kind::SetValue;
            e.value.type = REG_DWORD;
            e.value.data = {static_cast<std::uint8_t>(n),
                            static_cast<std::uint8_t>(n >> 8),
                            static_cast<std::uint8_t>(n >> 16),
                            static_cast<std::uint8_t>(n >> 24)};
        } else if (rest.substr(0, 3) == "hex") {
            std::string_view hexForm = rest.substr(3);
            DWORD type = REG_BINARY;
            // The kind inside the parentheses is hex, e.g. "hex(7):" is REG_MULTI_SZ. The bytes
            // are stored as given and are not checked against the kind.
            if (!hexForm.empty() && hexForm[0] == '(') {
                const std::size_t close = hexForm.find(')');
                if (close == std::string_view::npos || !parseHex32(hexForm.substr(1, close - 1), type)) {
                    return fail(error, lineNo, "bad hex value kind");
                }
                hexForm = hexForm.substr(close + 1);
            }
            if (hexForm.empty() || hexForm[0] != ':') {
                return fail(error, lineNo, "bad hex value");
            }
            e.kind = RegistryEdit::Kind::SetValue;
            e.value.type = type;
            if (!parseHexList(hexForm.substr(1), e.value.data)) {
                return fail(error, lineNo, "bad hex bytes");
            }
        } else {
            return fail(error, lineNo, "unknown value form");
        }
        out.push_back(std::move(e));
    }
    edits = std::move(out);
    return true;
}

void RegistryTree::applyEdits(const std::vector<RegistryEdit>& edits)
{
    // Edits run in file order, so later ones win: a SetValue after a DeleteKey of the same branch
    // recreates the key, because SetValue creates missing keys. Deleting a missing key or a value
    // of a missing key does nothing.
    for (const auto& e : edits) {
        switch (e.kind) {
        case RegistryEdit::Kind::CreateKey:
            create(e.keyPath);
            break;
        case RegistryEdit::Kind::DeleteKey:
            remove(e.keyPath);
            break;
        case RegistryEdit::Kind::SetValue:
            create(e.keyPath).setValue(e.value.name, e.value.type, e.value.data);
            break;
        case RegistryEdit::Kind::DeleteValue:
            if (Key* k = find(e.keyPath)) {
                k->removeValue(e.value.name);
            }
            break;
        }
    }
}

bool RegistryTree::apply(std::string_view text, std::string* error)
{
    // The whole text is parsed before any edit is applied, so a malformed text leaves the tree
    // unchanged.
    std::vector<RegistryEdit> edits;
    if (!parse(text, edits, error)) {
        return false;
    }
    applyEdits(edits);
    return true;
}

// ---- Value data -----------------------------------------------------------------------------------

std::u16string utf16FromLittleEndian(const std::uint8_t* data, std::size_t size)
{
    std::u16string units;
    units.reserve(size / 2);
    // A final odd byte is ignored: three bytes give one unit.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    return units;
}

std::vector<std::uint8_t> utf16ToLittleEndian(std::u16string_view units)
{
    std::vector<std::uint8_t> data;
    // The two extra bytes leave room for the terminator that callers append.
    data.reserve(units.size() * 2 + 2);
    for (const char16_t u : units) {
        data.push_back(static_cast<std::uint8_t>(u & 0xFF));
        data.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return data;
}

std::vector<std::uint8_t> registryStringData(std::string_view utf8)
{
    // "A" gives 41 00 00 00.
    std::vector<std::uint8_t> data = utf16ToLittleEndian(utf8ToUtf16(utf8));
    data.push_back(0);
    data.push_back(0);
    return data;
}

std::string registryStringFromData(const std::vector<std::uint8_t>& data)
{
    const std::u16string units = utf16FromLittleEndian(data.data(), data.size());
    // Stops at the first NUL; data without one yields all its units.
    return utf16ToUtf8(std::u16string_view(units).substr(0, units.find(u'\0')));
}

std::vector<std::uint8_t> registryMultiStringData(const std::vector<std::string>& utf8Texts)
{
    // Each text gets its own NUL, then one more ends the list: {"a","b"} gives 61 00 00 00 62 00
    // 00 00 00 00. An empty text inside the list writes a NUL that reads back as the end of the
    // list.
    std::vector<std::uint8_t> data;
    for (const auto& t : utf8Texts) {
        const auto one = registryStringData(t);
        data.insert(data.end(), one.begin(), one.end());
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

std::vector<std::string> registryMultiStringFromData(const std::vector<std::uint8_t>& data)
{
    std::vector<std::string> texts;
    std::u16string current;
    for (const char16_t u : utf16FromLittleEndian(data.data(), data.size())) {
        // An empty text ends the list at the double NUL. Text left without a terminator is still
        // returned by the check after the loop.
        if (u == 0) {
            if (current.empty()) {
                break;
            }
            texts.push_back(utf16ToUtf8(current));
            current.clear();
        } else {
            current += u;
        }
    }
    if (!current.empty()) {
        texts.push_back(utf16ToUtf8(current));
    }
    return texts;
}

} // namespace platform
