#include "app/ui/conversation/page/MessageFileProperties.h"

#include "core/text/UnicodeText.h"

#include <algorithm>

namespace corvane {
namespace {

bool isSpaceOrTab(char32_t c) {
    return unicode::isWhitespace(c);
}

std::string trimmed(std::string_view text) {
    return unicode::trim(text, isSpaceOrTab);
}

std::vector<MessageFileProperty> withoutEmptyValues(std::vector<MessageFileProperty> properties) {
    std::vector<MessageFileProperty> kept;
    for (auto& property : properties) {
        std::erase(property.values, std::string());
        if (!property.values.empty()) {
            kept.push_back(std::move(property));
        }
    }
    return kept;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

} // namespace

FrontMatterSplit splitFrontMatter(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() > 1 && trimmed(lines[0]) == "---") {
        for (std::size_t closing = 1; closing < lines.size(); ++closing) {
            if (trimmed(lines[closing]) != "---") {
                continue;
            }
            FrontMatterSplit split;
            split.lines.assign(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(closing));
            for (std::size_t index = closing + 1; index < lines.size(); ++index) {
                if (index > closing + 1) {
                    split.body += '\n';
                }
                split.body += lines[index];
            }
            return split;
        }
    }
    return {{}, std::string(text)};
}

std::string unquoteFrontMatterValue(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        std::string inner(value.substr(1, value.size() - 2));
        replaceAll(inner, "''", "'");
        return inner;
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        const std::string_view inner = value.substr(1, value.size() - 2);
        std::string result;
        for (std::size_t index = 0; index < inner.size(); ++index) {
            if (inner[index] == '\\') {
                if (index + 1 < inner.size()) {
                    result += inner[++index];
                }
                continue;
            }
            result += inner[index];
        }
        return result;
    }
    return std::string(value);
}

std::vector<MessageFileProperty> frontMatterProperties(const std::vector<std::string>& lines) {
    std::vector<MessageFileProperty> properties;
    for (const std::string& line : lines) {
        const std::string trimmedLine = trimmed(line);
        if (trimmedLine.starts_with("- ") && !line.empty() && line.front() == ' ' && !properties.empty()) {
            properties.back().values.push_back(
                unquoteFrontMatterValue(std::string_view(trimmedLine).substr(2)));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        MessageFileProperty property{trimmed(std::string_view(line).substr(0, colon)), {}};
        const std::string rest = trimmed(std::string_view(line).substr(colon + 1));
        if (!rest.empty() && rest != "[]") {
            property.values.push_back(unquoteFrontMatterValue(rest));
        }
        properties.push_back(std::move(property));
    }
    return withoutEmptyValues(std::move(properties));
}

std::string decodeBasicEntities(std::string_view text) {
    std::string result(text);
    replaceAll(result, "&quot;", "\"");
    replaceAll(result, "&#39;", "'");
    replaceAll(result, "&lt;", "<");
    replaceAll(result, "&gt;", ">");
    replaceAll(result, "&amp;", "&");
    return result;
}

std::vector<MessageFileProperty> metaProperties(std::string_view html) {
    // "</head>" in any case; a plain byte search keeps offsets exact whatever the text holds.
    std::string_view head = html;
    for (std::size_t at = 0; at + 7 <= html.size(); ++at) {
        if (html[at] == '<' && html[at + 1] == '/') {
            std::string candidate(html.substr(at + 2, 5));
            std::transform(candidate.begin(), candidate.end(), candidate.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (candidate == "head>") {
                head = html.substr(0, at);
                break;
            }
        }
    }
    static const unicode::Regex meta(R"re(<meta\s+name="([^"]+)"\s+content="([^"]*)"\s*/?>)re");
    std::vector<MessageFileProperty> properties;
    meta.replaceEach(head, [&](const std::vector<std::string>& groups) {
        const std::string value = decodeBasicEntities(groups[2]);
        auto existing =
            std::find_if(properties.begin(), properties.end(),
                         [&](const MessageFileProperty& property) { return property.key == groups[1]; });
        if (existing == properties.end()) {
            properties.push_back({groups[1], {value}});
        } else {
            existing->values.push_back(value);
        }
        return groups[0];
    });
    return withoutEmptyValues(std::move(properties));
}

} // namespace corvane
