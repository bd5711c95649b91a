/*
 * Turns selector text into a list of compounds and tests single elements against it. The
 * constructor drives a Reader, a cursor that only moves forward and throws on input it cannot
 * take, and appends one compound for each comma-separated part; `matches` then needs just one of
 * them to fit. Spaces are never read as a combinator, so an element is judged by its own name and
 * attributes, without its ancestors.
 */
#include "core/render/html/HtmlSelector.h"

#include "core/platform/AsciiText.h"

#include <stdexcept>

namespace corvane::html {
namespace {

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return position_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[position_]; }
    void skipSpaces() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n'))
            ++position_;
    }
    // Steps over `c` only if it comes next, so an optional character can be tried without losing
    // the place. At the end `peek` gives '\0', which no caller asks for.
    bool take(char c) {
        if (peek() != c)
            return false;
        ++position_;
        return true;
    }
    std::string name() {
        std::string result;
        while (!atEnd() && isNameCharacter(peek()))
            result += ascii::lowered(text_[position_++]);
        return result;
    }
    // A quoted value runs to the same quote and may be empty or hold spaces; an unquoted one needs
    // at least one name character. Unlike names, values keep their case.
    std::string value() {
        std::string result;
        if (peek() == '"' || peek() == '\'') {
            const char quote = text_[position_++];
            while (!atEnd() && peek() != quote)
                result += text_[position_++];
            if (!take(quote))
                fail();
            return result;
        }
        while (!atEnd() && isNameCharacter(peek()))
            result += text_[position_++];
        if (result.empty())
            fail();
        return result;
    }
    [[noreturn]] void fail() const {
        throw std::invalid_argument("unsupported CSS selector: " + std::string(text_));
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

SelectorList::SelectorList(std::string_view text) {
    Reader reader(text);
    do {
        reader.skipSpaces();
        Compound compound;
        const bool universal = reader.take('*');
        if (!universal)
            compound.tag = reader.name();
        while (reader.take('[')) {
            reader.skipSpaces();
            AttributeTest test{reader.name(), std::nullopt};
            if (test.name.empty())
                reader.fail();
            reader.skipSpaces();
            if (reader.take('=')) {
                reader.skipSpaces();
                test.value = reader.value();
                reader.skipSpaces();
            }
            if (!reader.take(']'))
                reader.fail();
            compound.attributes.push_back(std::move(test));
        }
        // After these spaces only a comma or the end may follow: "a b" stops at "b" and fails
        // below instead of passing for a descendant selector.
        reader.skipSpaces();
        // An empty part, as in "" or "a,", has nothing to test and would otherwise match every
        // element.
        if (!universal && compound.tag.empty() && compound.attributes.empty())
            reader.fail();
        compounds_.push_back(std::move(compound));
    } while (reader.take(','));
    if (!reader.atEnd())
        reader.fail();
}

bool SelectorList::matches(const Node& element) const {
    for (const auto& compound : compounds_) {
        if (!compound.tag.empty() && !ascii::equalsIgnoringCase(compound.tag, element.name()))
            continue;
        bool all = true;
        for (const auto& test : compound.attributes) {
            bool found = false;
            for (const auto& attribute : element.attributes()) {
                // Without a value the attribute need only exist, so "[href]" accepts an empty one.
                // Values are compared exactly, names without regard to case.
                if (ascii::equalsIgnoringCase(attribute.name, test.name) &&
                    (!test.value || attribute.value == *test.value)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

} // namespace corvane::html
