// The CSV exports: KeePassXC's and Bitwarden's. A header row names the columns, then one row per
// entry, fields in double quotes with "" for a quote inside (RFC 4180). KeePassXC's TOTP column
// holds the otpauth:// link (or KeeOtp's form); Bitwarden's login_totp column a link, a bare
// base32 secret or steam://.
#include "otp/ascii.h"
#include "otp/secure_memory.h"
#include "transfer/readers.h"

namespace zentrova::transfer {
namespace {

using Row = std::vector<std::string>;

// Each field is passed to Wipe so that secrets and link text do not linger after the row is reused
// or dropped. The vector keeps its size, so callers clear it themselves.
void WipeRow(Row& row) {
    for (std::string& field : row) {
        Wipe(field);
    }
}

// The next row from offset; false at the end or for a quote that is never closed.
bool NextRow(std::string_view text, std::size_t& offset, Row& row, bool& malformed) {
    // The previous row's fields are wiped before the clear. One Row reused across calls therefore
    // leaves no old text behind in the strings the vector drops.
    WipeRow(row);
    row.clear();
    if (offset >= text.size()) {
        return false;
    }
    std::string field;
    // quoted is true while inside a quoted field. wasQuoted records that this field already opened
    // a quote, so text after the closing quote, as in "ab"c, is appended literally instead of
    // opening a second quoted part.
    bool quoted = false;
    bool wasQuoted = false;
    while (offset < text.size()) {
        const char c = text[offset++];
        if (quoted) {
            if (c == '"') {
                // A doubled quote inside a quoted field is one literal quote, so "a""b" gives a"b.
                // Any other quote ends the quoted part.
                if (offset < text.size() && text[offset] == '"') {
                    field.push_back('"');
                    ++offset;
                } else {
                    quoted = false;
                }
            } else {
                // Inside quotes, commas and newlines are kept, so one field, and with it one row,
                // may span several lines.
                field.push_back(c);
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            field.push_back(c);
        }
    }
    // Reaching the end inside quotes sets malformed and returns false, which the readers' loops
    // take as their end. Fields already pushed stay in row until the caller's WipeRow.
    if (quoted) {
        malformed = true;
        Wipe(field);
        return false;
    }
    // The last field is always pushed, so a blank line yields one empty field and "a," yields two
    // fields.
    row.push_back(std::move(field));
    return true;
}

// The first header cell that matches the name, ignoring ASCII case, wins. header.size() means
// absent, which callers compare against.
std::size_t Column(const Row& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (EqualsIgnoringAsciiCase(header[i], name)) {
            return i;
        }
    }
    return header.size();
}

}  // namespace

ImportReading ReadKeePassCsv(std::string_view content) {
    std::size_t offset = 0;
    bool malformed = false;
    Row header;
    // A UTF-8 byte order mark is stepped over so that the first column name still matches.
    if (content.starts_with("\xEF\xBB\xBF")) {
        offset = 3;
    }
    if (!NextRow(content, offset, header, malformed)) {
        return Problem(ImportFormat::KeePassCsv, ImportProblem::Malformed, "header");
    }
    const std::size_t totp = Column(header, "TOTP");
    const std::size_t title = Column(header, "Title");
    const std::size_t user = Column(header, "Username");
    if (totp == header.size()) {
        return Problem(ImportFormat::KeePassCsv, ImportProblem::Malformed, "no TOTP column");
    }
    ImportReading reading;
    reading.format = ImportFormat::KeePassCsv;
    Row row;
    // The header is row 1, so the first data row is reported as "row 2". Blank lines are counted,
    // but a quoted field spanning lines adds to only one row.
    int rowNumber = 1;
    while (NextRow(content, offset, row, malformed)) {
        ++rowNumber;
        if (row.size() == 1 && row[0].empty()) {
            continue;  // a blank line
        }
        // Every data row must have exactly the header's column count, which also keeps row[totp]
        // in range. Any mismatch rejects the whole file.
        if (row.size() != header.size()) {
            WipeRow(row);
            return Problem(ImportFormat::KeePassCsv, ImportProblem::Malformed,
                           "row " + std::to_string(rowNumber));
        }
        if (row[totp].empty()) {
            continue;  // a password without a one-time password
        }
        // Title and Username may be missing columns, with an index equal to header.size(); the
        // bound checks then pass empty strings.
        ImportEntry entry =
            EntryFromKeePassOtp(row[totp], title < row.size() ? row[title] : std::string(),
                                user < row.size() ? row[user] : std::string());
        reading.entries.push_back(std::move(entry));
    }
    WipeRow(row);
    // NextRow also returns false for an unclosed quote, and malformed tells that case apart from
    // the end of input. Entries read so far are discarded, and the row after the last complete one
    // is named.
    if (malformed) {
        reading.entries.clear();
        return Problem(ImportFormat::KeePassCsv, ImportProblem::Malformed,
                       "row " + std::to_string(rowNumber + 1));
    }
    return reading;
}

ImportReading ReadBitwardenCsv(std::string_view content) {
    std::size_t offset = 0;
    bool malformed = false;
    Row header;
    if (content.starts_with("\xEF\xBB\xBF")) {
        offset = 3;
    }
    if (!NextRow(content, offset, header, malformed)) {
        return Problem(ImportFormat::BitwardenCsv, ImportProblem::Malformed, "header");
    }
    // Only login_totp is required. name and login_username fall back to empty strings when absent.
    const std::size_t totp = Column(header, "login_totp");
    const std::size_t name = Column(header, "name");
    const std::size_t user = Column(header, "login_username");
    if (totp == header.size()) {
        return Problem(ImportFormat::BitwardenCsv, ImportProblem::Malformed,
                       "no login_totp column");
    }
    ImportReading reading;
    reading.format = ImportFormat::BitwardenCsv;
    Row row;
    int rowNumber = 1;
    while (NextRow(content, offset, row, malformed)) {
        ++rowNumber;
        if (row.size() == 1 && row[0].empty()) {
            continue;
        }
        if (row.size() != header.size()) {
            WipeRow(row);
            return Problem(ImportFormat::BitwardenCsv, ImportProblem::Malformed,
                           "row " + std::to_string(rowNumber));
        }
        // Unlike the KeePassXC reader, this one trims the cell first, so a cell of only blanks
        // counts as empty. The view points into row and is consumed before the next NextRow call.
        const std::string_view otp = TrimBlanks(row[totp]);
        if (otp.empty()) {
            continue;  // a password, a note or a card without a one-time password
        }
        reading.entries.push_back(
            BitwardenTotpEntry(otp, name < row.size() ? row[name] : std::string(),
                               user < row.size() ? row[user] : std::string()));
    }
    // After a normal end, NextRow has already cleared row. After an unclosed quote, it still holds
    // the fields read so far, which this wipes.
    WipeRow(row);
    if (malformed) {
        reading.entries.clear();
        return Problem(ImportFormat::BitwardenCsv, ImportProblem::Malformed,
                       "row " + std::to_string(rowNumber + 1));
    }
    return reading;
}

}  // namespace zentrova::transfer
