#include "core/platform/Utf8.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "core/text/UnicodeText.h"

// The text forms of front-matter entries; kept apart from the message-dependent parts so
// that the HTML page's head can use them without the Gmail types' code.
namespace corvane::MessageMarkdownRenderer {
namespace {

using unicode::Regex;

// YAML reads these plain scalars as booleans, nulls, numbers or dates, not as text.
bool isTypedByYAML(const std::string& value, bool dateAllowed) {
    static const Regex keyword("^(true|false|yes|no|on|off|null|~)$", Regex::Options::caseInsensitive);
    static const Regex number(
        "^[-+]?(\\.?[0-9][0-9_]*(\\.[0-9_]*)?([eE][-+]?[0-9]+)?|0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+"
        "|\\.(inf|nan))$",
        Regex::Options::caseInsensitive);
    static const Regex date("^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?$");
    if (keyword.search(value) || number.search(value))
        return true;
    return !dateAllowed && date.search(value);
}

std::string quotedValue(std::string_view raw, bool dateAllowed) {
    const std::string v = cleanedValue(raw);
    static const Regex special("[:#\\[\\]{}\"'@,&*!|>%`]");
    const bool plain = !v.empty() && !special.search(v) && v[0] != '-' && v[0] != '?' && v[0] != ' ' &&
                       !isTypedByYAML(v, dateAllowed);
    if (plain)
        return v;
    if (v.find('"') != std::string::npos || v.find('\\') != std::string::npos) {
        std::string out = "'";
        for (const char c : v)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }
    return "\"" + v + "\"";
}

} // namespace

std::string cleanedValue(std::string_view value) {
    std::string out;
    for (const char32_t c : utf8::decode(value))
        utf8::append(out, unicode::isNewline(c) || unicode::isControl(c) ? U' ' : c);
    return unicode::trim(out, unicode::isWhitespace);
}

std::string frontMatterValue(std::string_view value) {
    return quotedValue(value, false);
}

std::string frontMatterList(std::string_view key, const std::vector<std::string>& values) {
    std::string out(key);
    if (values.empty())
        return out + ": []";
    out += ":";
    for (const auto& value : values)
        out += "\n  - " + frontMatterValue(value);
    return out;
}

std::string frontMatterEntry(const MetadataEntry& entry) {
    switch (entry.kind) {
    case MetadataEntry::Kind::field: {
        if (cleanedValue(entry.value).empty())
            return entry.key + ":";
        // The date entry is meant to be read as a date.
        return entry.key + ": " + quotedValue(entry.value, entry.key == "date");
    }
    case MetadataEntry::Kind::list:
        return frontMatterList(entry.key, entry.values);
    case MetadataEntry::Kind::flag:
        break;
    }
    return entry.key + ": true";
}

} // namespace corvane::MessageMarkdownRenderer
