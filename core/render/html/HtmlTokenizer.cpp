/*
 * Cuts HTML text into tokens, one per call of `next`, which looks at the characters at
 * `position_`, hands over to the method for that construct and leaves `position_` behind what was
 * read. All calls fill and return the same `token_`, so a caller must be done with one token
 * before asking for the next. After a start tag whose content is not ordinary markup, the caller
 * has to use `setContent` before the next call; that mode lasts for one call. Malformed input
 * never raises an error: it becomes text or a comment, or is dropped.
 */
#include "core/render/html/HtmlTokenizer.h"

#include "core/platform/AsciiText.h"

namespace corvane::html {
namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The tokenizer's white space; a carriage return is read as the line feed it becomes.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A null character becomes U+FFFD, three bytes in UTF-8, so the result can be longer than `text`.
void appendLowered(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += ascii::lowered(c);
    }
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

// `name` is the element whose end tag closes the content. It is used for neither script data,
// which looks for "script" itself, nor plain text, which has no end.
void HtmlTokenizer::setContent(Content content, std::string_view name) {
    content_ = content;
    contentName_ = name;
}

Token& HtmlTokenizer::next() {
    // `source` and `unclosed` are not reset here: they describe only the tokens made by `text` and
    // by `special`.
    token_.name.clear();
    token_.attributes.clear();
    token_.selfClosing = false;
    if (content_ != Content::data)
        return rawContent();
    while (position_ < html_.size()) {
        if (html_[position_] != '<')
            return text(html_.find('<', position_));
        const char after = position_ + 1 < html_.size() ? html_[position_ + 1] : '\0';
        // Kept apart from `after`, since a '\0' there may also be a real null character in the
        // text.
        const bool atEnd = position_ + 1 >= html_.size();
        if (!atEnd && isLetter(after))
            return tag(position_ + 1, false);
        if (!atEnd && after == '/') {
            if (position_ + 2 >= html_.size())
                return text(html_.size());
            const char third = html_[position_ + 2];
            if (isLetter(third))
                return tag(position_ + 2, true);
            if (third == '>') {
                position_ += 3; // "</>" is dropped
                continue;
            }
            // "</" before anything else makes a comment up to the next ">": "</3>" gives the
            // comment "3". The `min` keeps `position_` from passing the end when there is no ">".
            const auto close = html_.find('>', position_ + 2);
            const auto end = close == std::string_view::npos ? html_.size() : close;
            return special(Token::Kind::comment, position_ + 2, end, std::min(end + 1, html_.size()));
        }
        if (!atEnd && after == '!')
            return markupDeclaration();
        if (!atEnd && after == '?') {
            const auto close = html_.find('>', position_ + 1);
            const auto end = close == std::string_view::npos ? html_.size() : close;
            return special(Token::Kind::comment, position_ + 1, end, std::min(end + 1, html_.size()));
        }
        // A "<" that opens nothing is text. The search starts one character later, or it would
        // find this same "<" and return an empty token forever. One run of text can thus arrive in
        // pieces: "a<3" gives "a" and then "<3".
        return text(html_.find('<', position_ + 1));
    }
    token_.kind = Token::Kind::end;
    token_.text = {};
    return token_;
}

// `end` is exclusive; npos, from a search that found nothing, means the rest of the input.
Token& HtmlTokenizer::text(std::size_t end, TextSource source) {
    if (end == std::string_view::npos)
        end = html_.size();
    token_.kind = Token::Kind::text;
    token_.source = source;
    token_.text = html_.substr(position_, end - position_);
    position_ = end;
    return token_;
}

// The text lies between `textStart` and `textEnd`, while reading goes on at `resume`, behind the
// closing mark. A mark that was found starts before the end of the input, so a text reaching that
// end was not closed.
Token& HtmlTokenizer::special(Token::Kind kind, std::size_t textStart, std::size_t textEnd,
                              std::size_t resume) {
    token_.kind = kind;
    token_.text = html_.substr(textStart, textEnd - textStart);
    token_.unclosed = textEnd == html_.size();
    position_ = resume;
    return token_;
}

// "</name" followed by white space, "/" or ">": the end tag that closes raw text.
bool HtmlTokenizer::endTagAt(std::size_t at, std::string_view name) const {
    // A character must follow the name, so neither "</title" at the very end nor "</titles>"
    // closes a title. Checking `after` first also keeps the `substr` below within the text.
    const std::size_t after = at + 2 + name.size();
    return after < html_.size() && html_.compare(at, 2, "</") == 0 &&
           ascii::equalsIgnoringCase(html_.substr(at + 2, name.size()), name) &&
           (isSpace(html_[after]) || html_[after] == '/' || html_[after] == '>');
}

Token& HtmlTokenizer::rawContent() {
    const Content content = content_;
    // Reset before anything is read, so that the end tag comes out as ordinary markup and the call
    // of `next` below cannot come back here.
    content_ = Content::data;
    std::size_t end = html_.size();
    if (content == Content::scriptData) {
        end = scriptDataEnd();
    } else if (content != Content::plainText) {
        for (auto at = html_.find("</", position_); at != std::string_view::npos;
             at = html_.find("</", at + 1)) {
            if (endTagAt(at, contentName_)) {
                end = at;
                break;
            }
        }
    }
    // Empty content, as in a title closed at once, gives no empty text token but whatever follows
    // it.
    if (end == position_)
        return next();
    return text(end, content == Content::rcdata ? TextSource::escapableRaw : TextSource::raw);
}

// Script data ends at "</script", except inside "<!--" ... "-->", where a "<script" starts a part
// that the next "</script" only ends.
std::size_t HtmlTokenizer::scriptDataEnd() const {
    // The dash states count the dashes just read, as ">" leaves the comment only after two. The
    // doubly states are those after a "<script" inside the comment. In
    // "<!--<script>a</script>b--></script>" the first end tag only leads back to `escaped`, "-->"
    // to `plain`, and the second end tag is the result.
    enum class State { plain, escaped, escapedDash, escapedDashDash, doubly, doublyDash, doublyDashDash };
    State state = State::plain;
    const auto opensScript = [&](std::size_t at) {
        const std::size_t after = at + 7;
        return after < html_.size() && ascii::equalsIgnoringCase(html_.substr(at, 7), "<script") &&
               (isSpace(html_[after]) || html_[after] == '/' || html_[after] == '>');
    };
    for (std::size_t i = position_; i < html_.size(); ++i) {
        const char c = html_[i];
        switch (state) {
        case State::plain:
            if (c != '<')
                break;
            if (endTagAt(i, "script"))
                return i;
            if (html_.compare(i, 4, "<!--") == 0) {
                // The opening dashes count as the two before a ">", so "<!-->" is closed at once.
                state = State::escapedDashDash;
                i += 3;
            }
            break;
        case State::escaped:
        case State::escapedDash:
        case State::escapedDashDash:
            if (c == '-') {
                // A third dash stays in the last state, so "--->" closes as well.
                state = state == State::escaped ? State::escapedDash : State::escapedDashDash;
            } else if (c == '>' && state == State::escapedDashDash) {
                state = State::plain;
            } else if (c == '<' && endTagAt(i, "script")) {
                return i;
            } else if (c == '<' && opensScript(i)) {
                state = State::doubly;
                // With the loop's own step this goes on right after "<script"; the 7 further down
                // does the same for the longer "</script".
                i += 6;
            } else {
                state = State::escaped;
            }
            break;
        case State::doubly:
        case State::doublyDash:
        case State::doublyDashDash:
            if (c == '-') {
                state = state == State::doubly ? State::doublyDash : State::doublyDashDash;
            } else if (c == '>' && state == State::doublyDashDash) {
                state = State::plain;
            } else if (c == '<' && endTagAt(i, "script")) {
                state = State::escaped;
                i += 7;
            } else {
                state = State::doubly;
            }
            break;
        }
    }
    return html_.size();
}

Token& HtmlTokenizer::markupDeclaration() {
    const std::string_view rest = html_.substr(position_);
    if (rest.starts_with("<!--")) {
        const std::size_t start = position_ + 4;
        // "<!-->" and "<!--->" are complete, empty comments. `start` may equal the size of the
        // text, where `compare` sees an empty piece and does not throw.
        if (html_.compare(start, 1, ">") == 0)
            return special(Token::Kind::comment, start, start, start + 1);
        if (html_.compare(start, 2, "->") == 0)
            return special(Token::Kind::comment, start, start, start + 2);
        // Moves on by one character, not two, so that overlapping dashes are seen: "<!--a--->" is
        // the comment "a-".
        for (auto at = html_.find("--", start); at != std::string_view::npos; at = html_.find("--", at + 1)) {
            if (html_.compare(at + 2, 1, ">") == 0)
                return special(Token::Kind::comment, start, at, at + 3);
            if (html_.compare(at + 2, 2, "!>") == 0)
                return special(Token::Kind::comment, start, at, at + 4);
        }
        return special(Token::Kind::comment, start, html_.size(), html_.size());
    }
    // Where CDATA is not allowed, this falls through to the comment below, which ends at the first
    // ">": "<![CDATA[x]]>" becomes the comment "[CDATA[x]]".
    if (cdataAllowed_ && rest.starts_with("<![CDATA[")) {
        const std::size_t start = position_ + 9;
        const auto close = html_.find("]]>", start);
        if (close == std::string_view::npos)
            return special(Token::Kind::cdata, start, html_.size(), html_.size());
        return special(Token::Kind::cdata, start, close, close + 3);
    }
    const auto close = html_.find('>', position_ + 2);
    const auto end = close == std::string_view::npos ? html_.size() : close;
    const auto resume = std::min(end + 1, html_.size());
    // The text starts after "<!", so the token still includes the word "doctype" as written.
    if (startsWithIgnoringCase(rest, "<!doctype"))
        return special(Token::Kind::doctype, position_ + 2, end, resume);
    return special(Token::Kind::comment, position_ + 2, end, resume);
}

Token& HtmlTokenizer::tag(std::size_t nameStart, bool isEnd) {
    std::size_t at = nameStart;
    while (at < html_.size() && !isSpace(html_[at]) && html_[at] != '/' && html_[at] != '>')
        ++at;
    appendLowered(token_.name, html_.substr(nameStart, at - nameStart));
    // Read for end tags too, as a ">" inside a quoted value does not end the tag; what was found
    // is then cleared below.
    readAttributes(at);
    if (at > html_.size()) {
        // The text ends inside the tag, which the tokenizer then drops.
        position_ = html_.size();
        token_.kind = Token::Kind::end;
        token_.text = {};
        return token_;
    }
    position_ = at;
    token_.kind = isEnd ? Token::Kind::endTag : Token::Kind::startTag;
    token_.text = {};
    if (isEnd) {
        token_.attributes.clear();
        token_.selfClosing = false;
    }
    return token_;
}

// From after the tag name to after its ">"; `at` past the end when the text ends first.
void HtmlTokenizer::readAttributes(std::size_t& at) {
    // One past the size, because `at` equal to the size is a good result: the tag's ">" was the
    // last character.
    const auto fail = [&] { at = html_.size() + 1; };
    const auto skipSpace = [&] {
        while (at < html_.size() && isSpace(html_[at]))
            ++at;
    };
    while (true) {
        skipSpace();
        if (at >= html_.size())
            return fail();
        if (html_[at] == '>') {
            ++at;
            return;
        }
        // A "/" counts only right before ">"; elsewhere it separates attributes like white space.
        if (html_[at] == '/') {
            if (at + 1 < html_.size() && html_[at + 1] == '>') {
                token_.selfClosing = true;
                at += 2;
                return;
            }
            ++at;
            continue;
        }
        const std::size_t nameStart = at;
        // A leading "=" belongs to the name, so "=b=c" is an attribute "=b" with the value "c".
        // Taking it here also makes sure the loop moves forward.
        if (html_[at] == '=')
            ++at;
        while (at < html_.size() && !isSpace(html_[at]) && html_[at] != '/' && html_[at] != '>' &&
               html_[at] != '=')
            ++at;
        const std::string_view name = html_.substr(nameStart, at - nameStart);
        std::string_view value;
        skipSpace();
        if (at < html_.size() && html_[at] == '=') {
            ++at;
            skipSpace();
            if (at >= html_.size())
                return fail();
            const char quote = html_[at];
            if (quote == '"' || quote == '\'') {
                const auto close = html_.find(quote, at + 1);
                if (close == std::string_view::npos)
                    return fail();
                value = html_.substr(at + 1, close - at - 1);
                at = close + 1;
            } else if (quote != '>') {
                // A "/" does not end an unquoted value: in "<a href=x/>" the value is "x/" and the
                // tag is not self-closing. For "b=>" the value stays empty and the ">" is left to
                // end the tag.
                const std::size_t valueStart = at;
                while (at < html_.size() && !isSpace(html_[at]) && html_[at] != '>')
                    ++at;
                value = html_.substr(valueStart, at - valueStart);
            }
        }
        // Attributes beyond the limit are still read, to find the end of the tag, but not kept;
        // this also bounds the search for duplicates below.
        if (token_.attributes.size() == maximumAttributes)
            continue;
        std::string lowered;
        appendLowered(lowered, name);
        // The first of several attributes with the same name wins, compared in lower case: "b=1
        // B=2" keeps 1.
        bool seen = false;
        for (const auto& attribute : token_.attributes)
            seen = seen || attribute.name == lowered;
        if (!seen)
            token_.attributes.push_back({std::move(lowered), value});
    }
}

} // namespace corvane::html
