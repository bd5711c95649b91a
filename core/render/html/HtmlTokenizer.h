#pragma once

// The HTML tokenizer's view of a text: text runs, start and end tags, comments, document types
// and CDATA sections, as the standard's tokenizer splits them. Text and attribute values are
// given as written, with the state they were read in: the tree builder decodes their character
// references as that state does (CharacterReferences), once it knows where they go. Which content
// follows a start tag (raw text, escapable raw text, script data, plain text) and whether CDATA
// sections are read is the tree builder's to say. Each byte is looked at a bounded number of
// times.

#include "core/render/html/CharacterReferences.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::html {

struct TokenAttribute {
    std::string name;       // lower case, NUL as U+FFFD
    std::string_view value; // as written, without its quotes
};

struct Token {
    enum class Kind { text, startTag, endTag, comment, doctype, cdata, end };

    Kind kind = Kind::end;
    // text, cdata: the characters as written; comment, doctype: what stands between the delimiters.
    std::string_view text;
    // text: the state it was read in, which says how its characters are decoded.
    TextSource source = TextSource::data;
    // doctype: the text ended before its ">".
    bool unclosed = false;
    // Tags: the name, lower case, NUL as U+FFFD.
    std::string name;
    // Start tags: the first of each name, in order, at most `maximumAttributes` of them.
    std::vector<TokenAttribute> attributes;
    bool selfClosing = false;
};

class HtmlTokenizer {
public:
    // More than any element of real mail carries; the parser compares each with every other.
    static constexpr std::size_t maximumAttributes = 64;

    enum class Content { data, rcdata, rawText, scriptData, plainText };

    explicit HtmlTokenizer(std::string_view html) : html_(html) {}

    // The next token; it stays valid until the following call, which may take from it.
    Token& next();

    // What follows the start tag just read, up to the end tag of `name` (plain text: to the end).
    void setContent(Content content, std::string_view name);
    // Whether "<![CDATA[" opens a CDATA section here (inside SVG or MathML) or a bogus comment.
    void setCdataAllowed(bool allowed) { cdataAllowed_ = allowed; }

    // How many bytes of the text have been read.
    std::size_t consumed() const { return position_; }

private:
    Token& text(std::size_t end, TextSource source = TextSource::data);
    Token& special(Token::Kind kind, std::size_t textStart, std::size_t textEnd, std::size_t resume);
    Token& rawContent();
    Token& markupDeclaration();
    Token& tag(std::size_t nameStart, bool isEnd);
    std::size_t scriptDataEnd() const;
    bool endTagAt(std::size_t at, std::string_view name) const;
    void readAttributes(std::size_t& at);

    std::string_view html_;
    std::size_t position_ = 0;
    Content content_ = Content::data;
    std::string contentName_;
    bool cdataAllowed_ = false;
    Token token_;
};

} // namespace corvane::html
