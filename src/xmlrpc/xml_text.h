#pragma once
// The small scanner behind the XML-RPC reader: byte offsets into one document, tags matched as
// exact byte strings, never a read past the end of the text. It is not a general XML parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// White space as the reader knows it: blank, tab, line feed, vertical tab, form feed, return.
inline bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal integer as strtol does in base 10 (leading white space, one optional sign,
// digits; saturating at the 64-bit limits) without looking past the end of text. Returns the
// number of bytes used, 0 when there are no digits.
std::size_t ParseDecimal(std::string_view text, int64_t& value);

// Escapes the five characters < > & ' " as &lt; &gt; &amp; &apos; &quot;; other bytes pass.
std::string XmlEncode(std::string_view raw);
void XmlEncodeAppend(std::string_view raw, std::string& out);

// Undoes XmlEncode and decimal character references ("&#65;" is "A", low 8 bits kept; the text
// between "&#" and the next ';' is read as atoi would, so "&#x41;" gives the byte 0). An '&'
// that starts nothing known is kept as it stands. Linear in the length of the text.
std::string XmlDecode(std::string_view encoded);

// A document being scanned. Each needle remembers its last search: a later search that starts
// between that start and its answer has the same answer, so repeated searches for a missing or
// distant tag (unclosed elements) cost nothing instead of a scan of the rest of the text.
class XmlScanner {
public:
    // remember = false searches the text directly every time (for one-off searches).
    explicit XmlScanner(std::string_view text, bool remember = true);

    std::string_view Text() const { return text_; }

    // Position of the first occurrence of needle at or after from, or npos.
    std::size_t Find(std::string_view needle, std::size_t from);

    // Searches for tag from offset; when found moves offset just past it.
    bool FindTag(std::string_view tag, std::size_t& offset);
    // Skips white space; true only when tag follows, and then offset moves past space and tag.
    bool NextTagIs(std::string_view tag, std::size_t& offset);
    // Skips white space; when '<' follows returns the text up to and including the next '>'
    // (or the rest of the text) and moves offset past it; else returns "" and keeps offset.
    std::string_view GetNextTag(std::size_t& offset);
    // Finds tag, then its closing form ("</" + tag without '<'); returns the text between and
    // moves offset past the closing tag. found reports whether both were there; when not, the
    // result is empty and offset stays.
    std::string_view ParseTag(std::string_view tag, std::size_t& offset, bool* found = nullptr);

private:
    struct Needle {
        std::string text;
        std::size_t from;    // where the last search started (npos: none yet)
        std::size_t answer;  // what it found
    };
    Needle& MemoFor(std::string_view needle);

    std::string_view text_;
    bool remember_;
    std::vector<Needle> needles_;
    std::string closing_;  // ParseTag's closing tag, kept to avoid an allocation per call
};

}  // namespace zentrova
