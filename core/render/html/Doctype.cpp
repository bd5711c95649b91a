#include "core/render/html/Doctype.h"

#include "core/platform/AsciiText.h"

#include <array>

namespace corvane::html {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The public identifiers of the legacy document types that put a document in quirks mode.
constexpr std::array<std::string_view, 55> quirkyPublicPrefixes{
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

// Reads the declaration by the tokenizer's states for it, from "DOCTYPE" on.
class DoctypeReader {
public:
    DoctypeReader(std::string_view text, bool unclosed) : text_(text), unclosed_(unclosed) {}

    Doctype read() {
        at_ = std::min<std::size_t>(7, text_.size()); // "doctype"
        skipSpace();
        if (atEnd())
            return quirky(); // no name
        for (; !atEnd() && !isSpace(text_[at_]); ++at_) {
            if (text_[at_] == '\0')
                doctype_.name += "\xEF\xBF\xBD";
            else
                doctype_.name += ascii::lowered(text_[at_]);
        }
        skipSpace();
        if (atEnd())
            return ended();
        const std::string_view keyword = text_.substr(at_, 6);
        const bool isPublic = ascii::equalsIgnoringCase(keyword, "public");
        if (!isPublic && !ascii::equalsIgnoringCase(keyword, "system"))
            return quirky(); // junk after the name
        at_ += 6;
        if (!readIdentifier(isPublic ? doctype_.publicId : doctype_.systemId))
            return doctype_;
        if (isPublic) {
            skipSpace();
            if (atEnd())
                return ended();
            if (text_[at_] != '"' && text_[at_] != '\'')
                return quirky();
            if (!readQuoted(doctype_.systemId))
                return doctype_;
        }
        skipSpace();
        if (atEnd())
            return ended();
        return doctype_; // junk after the system identifier, which changes nothing
    }

private:
    bool atEnd() const { return at_ >= text_.size(); }

    void skipSpace() {
        while (!atEnd() && isSpace(text_[at_]))
            ++at_;
    }

    Doctype& quirky() {
        doctype_.forceQuirks = true;
        return doctype_;
    }

    // At the ">": the end of input instead leaves the document in quirks mode.
    Doctype& ended() {
        if (unclosed_)
            doctype_.forceQuirks = true;
        return doctype_;
    }

    // After "PUBLIC" or "SYSTEM": false when the declaration ended or went wrong first.
    bool readIdentifier(std::optional<std::string>& identifier) {
        skipSpace();
        if (atEnd() || (text_[at_] != '"' && text_[at_] != '\'')) {
            quirky();
            return false;
        }
        return readQuoted(identifier);
    }

    bool readQuoted(std::optional<std::string>& identifier) {
        const char quote = text_[at_];
        const auto close = text_.find(quote, at_ + 1);
        identifier = std::string(text_.substr(
            at_ + 1, close == std::string_view::npos ? std::string_view::npos : close - at_ - 1));
        if (close == std::string_view::npos) {
            quirky(); // a ">" or the end of input inside the quotes
            return false;
        }
        at_ = close + 1;
        return true;
    }

    std::string_view text_;
    bool unclosed_;
    std::size_t at_ = 0;
    Doctype doctype_;
};

} // namespace

Doctype readDoctype(std::string_view declaration, bool unclosed) {
    return DoctypeReader(declaration, unclosed).read();
}

DocumentMode documentModeOf(const Doctype& doctype) {
    if (doctype.forceQuirks || doctype.name != "html")
        return DocumentMode::quirks;
    const std::string_view publicId = doctype.publicId ? std::string_view(*doctype.publicId) : "";
    const std::string_view systemId = doctype.systemId ? std::string_view(*doctype.systemId) : "";
    if (ascii::equalsIgnoringCase(publicId, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        ascii::equalsIgnoringCase(publicId, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        ascii::equalsIgnoringCase(publicId, "HTML") ||
        ascii::equalsIgnoringCase(systemId, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
        return DocumentMode::quirks;
    for (const auto prefix : quirkyPublicPrefixes)
        if (startsWithIgnoringCase(publicId, prefix))
            return DocumentMode::quirks;
    const bool html401Loose = startsWithIgnoringCase(publicId, "-//W3C//DTD HTML 4.01 Frameset//") ||
                              startsWithIgnoringCase(publicId, "-//W3C//DTD HTML 4.01 Transitional//");
    if (html401Loose && !doctype.systemId)
        return DocumentMode::quirks;
    if (html401Loose || startsWithIgnoringCase(publicId, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        startsWithIgnoringCase(publicId, "-//W3C//DTD XHTML 1.0 Transitional//"))
        return DocumentMode::limitedQuirks;
    return DocumentMode::noQuirks;
}

} // namespace corvane::html
