/*
 * Finds the charset named in a Content-Type value and converts bytes in that charset to UTF-8. The
 * result of charsetParameter is meant to go straight into decodeToUTF8, where no charset means
 * UTF-8. ICU does the conversion for other charsets, and each failure there falls back to reading
 * the bytes as UTF-8.
 */
#include "core/gmail/MessageCharset.h"

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace corvane::MessageCharset {

namespace {

struct ConverterCloser {
    // Lets unique_ptr close the converter on every return path, the early fallback included.
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

} // namespace

std::optional<std::string> charsetParameter(std::string_view contentType) {
    // Starts at the first semicolon, which skips the media type itself.
    std::size_t position = contentType.find(';');
    while (position != std::string_view::npos) {
        std::string_view rest = contentType.substr(position + 1);
        std::size_t end = rest.find(';');
        std::string_view parameter = ascii::trimmed(rest.substr(0, end));
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            ascii::lowercased(ascii::trimmed(parameter.substr(0, equals))) == "charset") {
            std::string_view value = ascii::trimmed(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            value = ascii::trimmed(value);
            // The first charset parameter decides, even when it is empty; later ones are not
            // looked at.
            if (value.empty())
                return std::nullopt;
            return std::string(value);
        }
        // end counts from the start of rest, hence the offset. In "a/b; x=1; charset=q" position
        // is 3 and end is 4, so the next round starts at 8.
        position = end == std::string_view::npos ? std::string_view::npos : position + 1 + end;
    }
    return std::nullopt;
}

std::string decodeToUTF8(std::string_view bytes, const std::optional<std::string>& charset) {
    if (!charset) {
        return utf8::sanitized(bytes);
    }
    std::string name = ascii::lowercased(*charset);
    // ASCII bytes are valid UTF-8 as they stand, so these names need no converter.
    if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") {
        return utf8::sanitized(bytes);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset->c_str(), &status));
    if (U_FAILURE(status) || !converter) {
        return utf8::sanitized(bytes);
    }
    // Undecodable bytes become U+FFFD rather than ending the conversion.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString text;
    if (!bytes.empty()) {
        // Room for two UTF-16 units per byte plus 16, so 10 bytes get 36. Text that needs more
        // makes the conversion fail and takes the fallback below.
        int32_t capacity = static_cast<int32_t>(bytes.size()) * 2 + 16;
        UChar* buffer = text.getBuffer(capacity);
        int32_t length = ucnv_toUChars(converter.get(), buffer, capacity, bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
        // The string cannot be used until its buffer is released; length 0 discards partial
        // output.
        text.releaseBuffer(U_SUCCESS(status) ? length : 0);
        if (U_FAILURE(status)) {
            return utf8::sanitized(bytes);
        }
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace corvane::MessageCharset
