// The HEADER section of a STEP physical file, read by the tokenizer into one
// HeaderToken: each of its records field by field, by the rules of the
// statements of the data, so that a damage in the header moves no value into
// another field and is said.
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ifc/core/io/StepTokenizer.h"

// One field of a header record: a text, or a list of texts.
struct StepTokenizer::HeaderField {
    const wchar_t* name;  // as the format names it, for the report
    std::wstring* text = nullptr;
    std::vector<std::wstring>* list = nullptr;
    bool given = false;
};

namespace {

// A header record's name as the format spells it: the tokenizer reads
// FILE_NAME as FILENAME.
std::wstring HeaderRecordName(const std::string& read) {
    for (const char* known : {"FILE_DESCRIPTION", "FILE_NAME", "FILE_SCHEMA", "FILE_POPULATION"}) {
        std::string squeezed(known);
        std::erase(squeezed, '_');
        if (read == squeezed) return std::wstring(known, known + std::char_traits<char>::length(known));
    }
    return std::wstring(read.begin(), read.end());
}

}  // namespace

std::wstring StepTokenizer::MissingHeaderSemicolon() {
    // The record's values have closed; what follows it tells whether its
    // ";" is missing: the next record's name, or the section's end.
    Token* next = PeekToken();
    std::wstring what;
    if (auto* name = TokenAs<EntityNameToken>(next)) {
        what = L"the next record " + HeaderRecordName(name->name) + L" on line " + std::to_wstring(line) +
               L"; the record ends at its closing bracket and the next one is read";
    } else if (next->TypeCode() == kEndsecToken || next->TypeCode() == kDataToken) {
        what = std::wstring(next->TypeCode() == kEndsecToken ? L"ENDSEC" : L"DATA") + L" on line " +
               std::to_wstring(line) + L"; the record ends at its closing bracket";
    } else {
        return std::wstring();
    }
    return L"it has no \";\" before " + what;
}

void StepTokenizer::NoteHeaderDamage(const std::wstring& what) {
    // A record's first damage is said; what follows in it mostly follows
    // from that one.
    if (headerRecordDamage.empty()) headerRecordDamage = what;
}

void StepTokenizer::ReadHeaderRecord(const char* record, HeaderField* fields, size_t count, HeaderToken& header) {
    headerRecord = record;
    headerRecordLine = line;
    headerRecordDamage.clear();
    // Each value is read into the field of its place, as the commas count
    // it; one the field cannot take is not kept, so that no value lands in
    // another field.
    std::vector<const wchar_t*> emptied;
    auto endsRecord = [](int type) {
        return type == kSemicolonToken || type == kEndOfFileToken || type == kEndsecToken || type == kDataToken ||
               type == kHeaderToken;
    };
    bool cut = false;
    // Passes over the rest of a bracket group whose "(" has been taken.
    auto skipGroup = [&]() {
        for (int open = 1; open > 0;) {
            const int type = PeekToken()->TypeCode();
            if (endsRecord(type)) {
                cut = true;
                return;
            }
            NextToken();
            open += type == kOpenBracketToken ? 1 : type == kCloseBracketToken ? -1 : 0;
        }
    };
    if (PeekToken()->TypeCode() != kOpenBracketToken) {
        NoteHeaderDamage(L"it has no bracket of values");
        cut = true;
    } else {
        NextToken();
    }
    const int32_t first = attributeIndex;
    while (!cut) {
        // A damage met while the value is read empties its field.
        const uint64_t damagedBefore = damagedTokens;
        const int type = PeekToken()->TypeCode();
        if (endsRecord(type)) {
            cut = true;
            break;
        }
        Token* token = NextToken();
        if (type == kCloseBracketToken) break;  // the record's own
        const auto place = static_cast<size_t>(attributeIndex - first);
        if (place >= count) {
            NoteHeaderDamage(L"it holds more values than its " + std::to_wstring(count) +
                             L" fields; the further ones are not read");
            if (type == kOpenBracketToken) skipGroup();
            continue;
        }
        HeaderField& field = fields[place];
        field.given = true;
        bool kept = false;
        if (type == kEmptyParameterToken) {
            // "$" or "*": the field is empty, as exporters write a field they
            // have nothing for. A damaged piece read as unset has been said.
            if (field.text) field.text->clear();
            if (field.list) field.list->clear();
            kept = damagedTokens == damagedBefore;
        } else if (type == kWstringToken) {
            std::wstring& text = static_cast<WstringToken*>(token)->text;
            if (field.text) {
                *field.text = std::move(text);
            } else {
                // One text where a list belongs is kept as the list's one
                // member, and said: it may be another field's.
                NoteHeaderDamage(L"a text stands where a list of texts belongs; it is kept as the list's one member");
                field.list->push_back(std::move(text));
            }
            kept = true;
        } else if (type == kOpenBracketToken && field.list) {
            kept = true;
            for (;;) {
                const int member = PeekToken()->TypeCode();
                if (endsRecord(member)) {
                    cut = true;
                    break;
                }
                Token* taken = NextToken();
                if (member == kCloseBracketToken) break;
                if (member == kWstringToken) {
                    field.list->push_back(std::move(static_cast<WstringToken*>(taken)->text));
                    continue;
                }
                if (member == kHeaderToken) delete taken;
                NoteHeaderDamage(L"a member of its list is no text; it is left out");
                if (member == kOpenBracketToken) skipGroup();
                if (cut) break;
            }
        } else {
            if (type == kHeaderToken) delete token;
            NoteHeaderDamage(std::wstring(L"it holds a value of another kind where ") +
                             (field.text ? L"a text" : L"a list of texts") + L" belongs; it is not kept");
            if (type == kOpenBracketToken) skipGroup();
        }
        if (!kept) {
            if (field.text) field.text->clear();
            if (field.list) field.list->clear();
            emptied.push_back(field.name);
        }
    }
    if (cut) {
        NoteHeaderDamage(L"it ends before its closing bracket");
    } else if (const std::wstring missing = MissingHeaderSemicolon(); !missing.empty()) {
        NoteHeaderDamage(missing);
    }
    size_t given = 0;
    for (size_t i = 0; i < count; ++i) given += fields[i].given ? 1 : 0;
    if (given < count) {
        NoteHeaderDamage(L"it gives " + std::to_wstring(given) + L" of its " + std::to_wstring(count) + L" fields");
        for (size_t i = 0; i < count; ++i)
            if (!fields[i].given) emptied.push_back(fields[i].name);
    }
    if (!headerRecordDamage.empty()) {
        std::wstring said = std::wstring(record, record + std::char_traits<char>::length(record)) + L" (line " +
                            std::to_wstring(headerRecordLine) + L"): " + headerRecordDamage + L".";
        if (!emptied.empty()) {
            said += L" Written empty:";
            for (size_t i = 0; i < emptied.size(); ++i) said += (i ? L", " : L" ") + std::wstring(emptied[i]);
            said += L".";
        }
        header.damages.push_back(said);
    }
    headerRecord = nullptr;
}

HeaderToken* StepTokenizer::ReadHeader() {
    auto header = std::make_unique<HeaderToken>();
    readingHeader = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{readingHeader};
    bool description = false, name = false, schema = false;

    // The header's records are found by their names, so that one left out
    // (an exporter that writes no FILE_NAME) leaves the others readable.
    bool ended = false;
    // Takes the rest of a record through its ";"; false when the header
    // ended first. A DATA met without ENDSEC is left for the reader.
    // A record of another name whose ";" is missing ends at the bracket
    // that closes its values when the next record's name follows, as the
    // records read field by field do; said naming it and its line.
    auto takeRecordEnd = [this, &header](Token* token, const std::string* other, int32_t otherLine) {
        uint32_t open = 0;
        for (;; token = NextToken()) {
            const int type = token->TypeCode();
            if (type == kHeaderToken) delete token;
            if (type == kSemicolonToken) return true;
            if (type == kDataToken) peeked = token;
            if (type == kEndsecToken || type == kEndOfFileToken || type == kDataToken) return false;
            if (type == kOpenBracketToken) ++open;
            if (type != kCloseBracketToken || open == 0 || --open > 0 || !other) continue;
            const std::wstring missing = MissingHeaderSemicolon();
            if (missing.empty()) continue;
            header->damages.push_back(HeaderRecordName(*other) + L" (line " + std::to_wstring(otherLine) +
                                      L"): " + missing + L".");
            if (PeekToken()->TypeCode() == kEntityNameToken) return true;
            // The section's end is taken as its ";" would have been; a DATA
            // is left for the reader.
            if (peeked->TypeCode() == kEndsecToken) NextToken();
            return false;
        }
    };
    while (!ended) {
        Token* token = NextToken();
        auto* record = TokenAs<EntityNameToken>(token);
        if (!record) {
            ended = !takeRecordEnd(token, nullptr, 0);
            continue;
        }
        const std::string recordName = record->name;
        const int32_t recordLine = line;
        bool known = true;
        if (recordName == "FILEDESCRIPTION" && !description) {
            description = true;
            HeaderField fields[] = {{L"description", nullptr, &header->description},
                                    {L"implementation_level", &header->implementationLevel}};
            ReadHeaderRecord("FILE_DESCRIPTION", fields, std::size(fields), *header);
        } else if (recordName == "FILENAME" && !name) {
            name = true;
            HeaderField fields[] = {{L"name", &header->name},
                                    {L"time_stamp", &header->timeStamp},
                                    {L"author", nullptr, &header->author},
                                    {L"organization", nullptr, &header->organization},
                                    {L"preprocessor_version", &header->preprocessorVersion},
                                    {L"originating_system", &header->originatingSystem},
                                    {L"authorization", &header->authorization}};
            ReadHeaderRecord("FILE_NAME", fields, std::size(fields), *header);
        } else if (recordName == "FILESCHEMA" && !schema) {
            schema = true;
            // FILE_SCHEMA((identifier, ...)): the file is read in the first.
            HeaderField fields[] = {{L"schema_identifiers", nullptr, &header->schemaIdentifiers}};
            readingSchemaNames = true;
            ReadHeaderRecord("FILE_SCHEMA", fields, std::size(fields), *header);
            readingSchemaNames = false;
            if (!header->schemaIdentifiers.empty()) header->schemaIdentifier = header->schemaIdentifiers.front();
        } else {
            known = false;
        }
        // A record read whose ";" is missing has said so; the next one's
        // name is read next.
        if (known && PeekToken()->TypeCode() == kEntityNameToken) continue;
        // The record's end, and the whole of any other record (FILE_POPULATION ...).
        ended = !takeRecordEnd(NextToken(), known ? nullptr : &recordName, recordLine);
    }
    if (!description) header->missingRecords.push_back(L"FILE_DESCRIPTION");
    if (!name) header->missingRecords.push_back(L"FILE_NAME");
    if (!schema) header->missingRecords.push_back(L"FILE_SCHEMA");
    // The ";" after ENDSEC.
    if (!peeked && PeekToken()->TypeCode() == kSemicolonToken) NextToken();
    return header.release();
}
