#include "core/model/LabelDisplayName.h"

#include "core/platform/AsciiText.h"

#include <array>
#include <cctype>
#include <utility>

namespace corvane {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> systemNames{{
    {"INBOX", "Inbox"},
    {"SENT", "Sent"},
    {"STARRED", "Starred"},
    {"IMPORTANT", "Important"},
    {"DRAFT", "Drafts"},
    {"SPAM", "Spam"},
    {"TRASH", "Bin"},
    {"UNREAD", "Unread"},
    {"CHAT", "Chat"},
    {"CATEGORY_PERSONAL", "Primary"},
    {"CATEGORY_SOCIAL", "Social"},
    {"CATEGORY_PROMOTIONS", "Promotions"},
    {"CATEGORY_UPDATES", "Updates"},
    {"CATEGORY_FORUMS", "Forums"},
}};

// Each word starts upper-case, the rest lower-case.
std::string capitalised(std::string_view text) {
    std::string out;
    bool wordStart = true;
    for (const char c : text) {
        out += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : ascii::lowered(c);
        wordStart = c == ' ';
    }
    return out;
}

} // namespace

std::string labelDisplayName(const LabelRecord& label) {
    if (label.type != "system") {
        return label.name;
    }
    for (const auto& [id, name] : systemNames) {
        if (label.labelId == id) {
            return std::string(name);
        }
    }
    std::string_view rest = label.name;
    if (rest.starts_with("CATEGORY_")) {
        rest.remove_prefix(9);
    }
    std::string spaced(rest);
    for (char& c : spaced) {
        if (c == '_') {
            c = ' ';
        }
    }
    return capitalised(spaced);
}

} // namespace corvane
