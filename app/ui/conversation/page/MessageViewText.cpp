#include "app/ui/conversation/page/MessageViewText.h"

#include "app/ui/conversation/page/MessageFileProperties.h"
#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace corvane {
namespace {

std::string shortName(const std::string& value) {
    const std::size_t angle = value.find('<');
    if (angle == std::string::npos) {
        return value;
    }
    std::string name = unicode::trim(std::string_view(value).substr(0, angle),
                                     [](char32_t c) { return c == U' ' || c == U'"' || c == U'\''; });
    return name.empty() ? value : name;
}

std::string joined(const std::vector<std::string>& values, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0) {
            text += separator;
        }
        text += values[index];
    }
    return text;
}

std::vector<std::pair<std::string, std::vector<std::string>>> groups(const std::vector<std::string>& to,
                                                                     const std::vector<std::string>& cc) {
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    if (!to.empty()) {
        result.emplace_back("To", to);
    }
    if (!cc.empty()) {
        result.emplace_back("Cc", cc);
    }
    return result;
}

std::string lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string recipientsText(const std::vector<std::string>& to, const std::vector<std::string>& cc) {
    std::vector<std::string> parts;
    for (const auto& [label, values] : groups(to, cc)) {
        std::vector<std::string> names;
        std::transform(values.begin(), values.end(), std::back_inserter(names), shortName);
        parts.push_back(label + " " + joined(names, ", "));
    }
    return joined(parts, " \u00B7 ");
}

std::string recipientsHelp(const std::vector<std::string>& to, const std::vector<std::string>& cc) {
    std::vector<std::string> parts;
    for (const auto& [label, values] : groups(to, cc)) {
        parts.push_back(label + ": " + joined(values, ", "));
    }
    return joined(parts, "\n");
}

std::string previewText(const MessageFileDocument& document) {
    std::string text = document.text.substr(0, document.text.find("<!-- quoted-history -->"));
    static const unicode::Regex comment(R"(<!--[\s\S]*?-->)");
    if (document.isHTML) {
        bool found = false;
        std::size_t offset = 0;
        // The first "<body" in any case, by bytes.
        for (std::size_t at = 0; !found && at + 5 <= text.size(); ++at) {
            if (lowercasedASCII(text.substr(at, 5)) == "<body") {
                offset = at;
                found = true;
            }
        }
        text.erase(0, offset);
        static const unicode::Regex blocks(R"(<(style|script)[^>]*>[\s\S]*?</\1>)",
                                           unicode::Regex::Options::caseInsensitive);
        static const unicode::Regex tags(R"(<[^>]+>)");
        text = comment.replaceAll(text, " ");
        text = blocks.replaceAll(text, " ");
        text = tags.replaceAll(text, " ");
        text = unicode::Regex("&nbsp;").replaceAll(text, " ");
        text = unicode::Regex("&amp;").replaceAll(text, "&");
    } else {
        static const unicode::Regex links(R"(!?\[([^\]]*)\]\([^)]*\))");
        static const unicode::Regex marks(R"([#>*_`|~]+)");
        text = splitFrontMatter(text).body;
        text = comment.replaceAll(text, " ");
        text = links.replaceAll(text, "$1");
        text = marks.replaceAll(text, " ");
    }
    std::vector<std::string> words;
    std::string word;
    for (char32_t c : utf8::decode(text)) {
        if (unicode::isWhitespaceOrNewline(c)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
            if (words.size() == 60) {
                break;
            }
            continue;
        }
        utf8::append(word, c);
    }
    if (!word.empty() && words.size() < 60) {
        words.push_back(std::move(word));
    }
    return joined(words, " ");
}

std::string attachmentPath(std::string_view entry) {
    const std::size_t open = entry.rfind(" (");
    return std::string(open == std::string_view::npos ? entry : entry.substr(0, open));
}

std::string attachmentKey(std::string_view entry) {
    const std::size_t open = entry.rfind(" (");
    if (open == std::string_view::npos || entry.size() < open + 3) {
        return std::string(entry);
    }
    const std::string_view inside = entry.substr(open + 2, entry.size() - open - 3);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= inside.size()) {
        const std::size_t comma = inside.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? inside.size() : comma;
        if (end > start) {
            std::string piece = unicode::trimWhitespaceAndNewlines(inside.substr(start, end - start));
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (pieces.size() != 2) {
        return std::string(entry);
    }
    return unicode::lowercased(pieces[0]) + "|" + pieces[1].substr(0, pieces[1].find(' '));
}

std::vector<std::string> imageSources(std::string_view text) {
    static const unicode::Regex imageSource(R"re(<img\b[^>]*?\bsrc\s*=\s*("([^"]*)"|'([^']*)'))re",
                                            unicode::Regex::Options::caseInsensitive);
    static const unicode::Regex markdownImage(R"re(!\[[^\]]*\]\(\s*<?([^)\s>]+))re");
    std::vector<std::string> sources;
    imageSource.replaceEach(text, [&](const std::vector<std::string>& groups) {
        sources.push_back(decodeBasicEntities(groups[1].starts_with('\'') ? groups[3] : groups[2]));
        return groups[0];
    });
    markdownImage.replaceEach(text, [&](const std::vector<std::string>& groups) {
        sources.push_back(groups[1]);
        return groups[0];
    });
    return sources;
}

std::vector<std::string> shownAttachments(const std::vector<std::string>& entries,
                                          const std::optional<std::set<std::string>>& inlineImageKeys,
                                          std::string_view fileText) {
    std::vector<std::string> shown;
    if (inlineImageKeys) {
        std::copy_if(
            entries.begin(), entries.end(), std::back_inserter(shown),
            [&](const std::string& entry) { return !inlineImageKeys->contains(attachmentKey(entry)); });
        return shown;
    }
    // An HTML file's head names every attachment in its meta elements; only an image the
    // message actually shows (as the file was written, before its images were inlined) counts.
    std::vector<std::string> shownImageNames;
    for (const std::string& source : imageSources(fileText)) {
        shownImageNames.push_back(lastComponent(source));
        shownImageNames.push_back(attachmentName(source));
    }
    for (const std::string& entry : entries) {
        const std::string key = attachmentKey(entry);
        const std::string name = lastComponent(attachmentPath(entry));
        const bool isImage = key.substr(0, key.find('|')).starts_with("image/");
        const bool inBody = !name.empty() && std::find(shownImageNames.begin(), shownImageNames.end(),
                                                       name) != shownImageNames.end();
        if (!(isImage && inBody)) {
            shown.push_back(entry);
        }
    }
    return shown;
}

std::string attachmentName(std::string_view path) {
    const std::string component = lastComponent(path);
    return unicode::percentDecoded(component).value_or(component);
}

std::optional<std::string> savedAttachmentPath(std::string_view entry) {
    const std::string path = attachmentPath(entry);
    if (!path.starts_with("../attachments/")) {
        return std::nullopt;
    }
    const std::string inside = path.substr(3);
    return unicode::percentDecoded(inside).value_or(inside);
}

double accountHue(std::string_view text) {
    return static_cast<double>(fnv1aHash(fnv1aOffsetBasis, text) % 360u) / 360.0;
}

} // namespace corvane
