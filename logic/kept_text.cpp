/*
 * KeptText writes a text byte by byte, passing well-formed UTF-8 sequences through unchanged and
 * escaping everything the header lists. TextFromKept undoes the escapes, giving nothing for a
 * truncated or unknown escape.
 */
#include "logic/kept_text.h"

#include <cstdio>

namespace logic {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // Narrowed per lead byte below to reject overlong forms, surrogates and code points beyond
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be at least A0, ruling out overlong forms. After ED it
        // must be at most 9F, ruling out U+D800 to U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte must be at least 90 (no overlong forms). After F4 it must be at
        // most 8F, which keeps code points at or below U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the text's end counts as malformed, so its lead byte gets escaped.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

void addByteEscape(std::string& out, unsigned char byte)
{
    char escape[5];
    // Five chars hold "\xNN" and the terminator. Hex digits are written in upper case.
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string KeptText(std::string_view text)
{
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const unsigned char byte = static_cast<unsigned char>(c);
        // A space as the first or last byte is written as \x20, so " a " becomes "\x20a\x20" and
        // trimming leaves it intact.
        const bool atAnEnd = at == 0 || at + 1 == text.size();
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F || (c == ' ' && atAnEnd)) {
            addByteEscape(out, byte);
        } else if (text.substr(at).starts_with(kByteOrderMark)) {
            for (const char mark : kByteOrderMark)
                addByteEscape(out, static_cast<unsigned char>(mark));
            at += kByteOrderMark.size();
            continue;
        } else if (const std::size_t length = utf8Length(text, at); length > 0) {
            out += text.substr(at, length);
            at += length;
            continue;
        } else {
            // Only the bad byte is escaped. Decoding resumes at the very next byte.
            addByteEscape(out, byte);
        }
        ++at;
    }
    return out;
}

std::optional<std::string> TextFromKept(std::string_view kept)
{
    std::string out;
    out.reserve(kept.size());
    for (std::size_t at = 0; at < kept.size(); ++at) {
        if (kept[at] != '\\') {
            out += kept[at];
            continue;
        }
        // A lone backslash at the end is rejected.
        if (++at == kept.size())
            return std::nullopt;
        switch (kept[at]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            // Both hex digits must be present. high is checked before kept[at + 2] is read, and
            // either letter case is accepted.
            const int high = at + 2 < kept.size() ? hexDigit(kept[at + 1]) : -1;
            const int low = high >= 0 ? hexDigit(kept[at + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            at += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

} // namespace logic
