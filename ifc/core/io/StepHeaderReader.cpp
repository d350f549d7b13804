// The HEADER section of a STEP physical file, read by the tokenizer into one
// HeaderToken: each of its records field by field, by the rules of the
// statements of the data, so that a damage in the header moves no value into
// another field and is said.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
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

// The records the format defines for a header: the three every file has,
// then those a file may add.
constexpr const char* kHeaderRecords[] = {"FILE_DESCRIPTION", "FILE_NAME",        "FILE_SCHEMA",
                                          "FILE_POPULATION",  "SECTION_LANGUAGE", "SECTION_CONTEXT"};

std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// A header record's name as the format spells it where it is one the
// format defines, else as written.
std::wstring HeaderRecordName(const std::string& read) {
    const char* known = StepTokenizer::KnownHeaderRecord(read);
    return Wide(known ? std::string_view(known) : std::string_view(read));
}

// Whether a second record of one of the three says what the first says.
bool SameRecord(int kind, const HeaderToken& a, const HeaderToken& b) {
    switch (kind) {
        case 0:
            return a.description == b.description && a.implementationLevel == b.implementationLevel;
        case 1:
            return a.name == b.name && a.timeStamp == b.timeStamp && a.author == b.author &&
                   a.organization == b.organization && a.preprocessorVersion == b.preprocessorVersion &&
                   a.originatingSystem == b.originatingSystem && a.authorization == b.authorization;
        default:
            return a.schemaIdentifiers == b.schemaIdentifiers;
    }
}

}  // namespace

const char* StepTokenizer::KnownHeaderRecord(std::string_view name) {
    // A name without its "_" is the record's all the same (FILENAME is
    // FILE_NAME), as the reader has always taken it.
    for (const char* known : kHeaderRecords) {
        size_t i = 0;
        for (const char* k = known; *k != 0; ++k) {
            if (*k == '_' && (i >= name.size() || name[i] != '_')) continue;
            if (i >= name.size() || name[i] != *k) {
                i = std::string_view::npos;
                break;
            }
            ++i;
        }
        if (i == name.size()) return known;
    }
    return nullptr;
}

bool StepTokenizer::EndsHeaderRecord(Token* token) const {
    switch (token->TypeCode()) {
        case kSemicolonToken:
        case kEndOfFileToken:
        case kEndsecToken:
        case kDataToken:
        case kHeaderToken:
            return true;
        case kEntityNameToken:
            return KnownHeaderRecord(static_cast<EntityNameToken*>(token)->name) != nullptr;
        default:
            return false;
    }
}

std::wstring StepTokenizer::FinishHeaderRecord() {
    // The record's values have closed; what follows tells whether its ";"
    // is missing (the next record's name, or the section's end) and what
    // stands there besides.
    std::wstring extra;       // the first thing that should not stand there
    uint64_t brackets = 0;    // closing brackets too many, where those came first
    const wchar_t* passedOver = L"";
    auto passed = [&]() -> std::wstring {
        return brackets > 1 ? L"the brackets are passed over" : brackets == 1 ? L"the bracket is passed over"
                                                                               : passedOver;
    };
    auto missing = [&](const std::wstring& before, bool nextRead) {
        const std::wstring ends =
            std::wstring(L"the record ends at its closing bracket") + (nextRead ? L" and the next one is read" : L"");
        if (extra.empty()) return L"it has no \";\" before " + before + L"; " + ends;
        return L"it has " + extra + L" and no \";\" before " + before + L"; " + passed() + L", " + ends;
    };
    for (;;) {
        Token* next = PeekToken();
        const int type = next->TypeCode();
        if (type == kSemicolonToken) {
            NextToken();
            return extra.empty() ? std::wstring() : L"it has " + extra + L"; " + passed();
        }
        if (type == kEndsecToken || type == kDataToken) {
            return missing(std::wstring(type == kEndsecToken ? L"ENDSEC" : L"DATA") + L" on line " +
                               std::to_wstring(line),
                           false);
        }
        if (type == kEndOfFileToken || type == kHeaderToken) return extra.empty() ? std::wstring() : L"it has " + extra;
        if (auto* name = TokenAs<EntityNameToken>(next)) {
            if (KnownHeaderRecord(name->name))
                return missing(L"the next record " + HeaderRecordName(name->name) + L" on line " + std::to_wstring(line),
                               true);
            // Another record's name is followed by its values; a word
            // without them is a stray one.
            std::string word = name->name;
            const int32_t wordLine = line;
            NextToken();
            if (PeekToken()->TypeCode() == kOpenBracketToken) {
                takenRecordName = std::move(word);
                takenRecordLine = wordLine;
                return missing(L"the next record " + Wide(takenRecordName) + L" on line " + std::to_wstring(wordLine),
                               true);
            }
            if (extra.empty()) {
                extra = L"a stray word \"" + Wide(word) + L"\" after its closing bracket (line " +
                        std::to_wstring(wordLine) + L")";
                passedOver = L"the word is passed over";
            }
            continue;
        }
        NextToken();
        if (type == kCloseBracketToken && (brackets > 0 || extra.empty())) {
            ++brackets;
            extra = brackets == 1 ? std::wstring(L"a closing bracket too many after its values")
                                  : std::to_wstring(brackets) + L" closing brackets too many after its values";
        } else if (extra.empty()) {
            extra = L"more after its closing bracket (line " + std::to_wstring(line) + L")";
            passedOver = L"what stands there is passed over";
        }
    }
}

std::wstring StepTokenizer::CutHeaderRecord() {
    // What is left of the record up to where it ends is no value of it.
    while (!EndsHeaderRecord(PeekToken())) {
        Token* token = NextToken();
        if (token->TypeCode() == kHeaderToken) delete token;
    }
    Token* next = PeekToken();
    if (auto* name = TokenAs<EntityNameToken>(next)) {
        // The next record begins inside this one's brackets: it is read
        // from its name on, as after a sound record.
        depth = 0;
        attributeIndex = 0;
        place = Place::AfterName;
        complexParts = false;
        return L"it has no closing bracket before the next record " + HeaderRecordName(name->name) + L" on line " +
               std::to_wstring(line) + L"; the record ends there and the next one is read";
    }
    if (next->TypeCode() == kSemicolonToken) NextToken();
    return L"it ends before its closing bracket";
}

void StepTokenizer::NoteHeaderDamage(const std::wstring& what) {
    // A record's first damage is said; what follows in it mostly follows
    // from that one.
    if (headerRecordDamage.empty()) headerRecordDamage = what;
}

std::wstring StepTokenizer::ReadHeaderRecord(const char* record, HeaderField* fields, size_t count, bool used) {
    headerRecord = record;
    headerRecordLine = line;
    headerRecordDamage.clear();
    // Each value is read into the field of its place, as the commas count
    // it; one the field cannot take is not kept, so that no value lands in
    // another field.
    std::vector<const wchar_t*> emptied;
    bool cut = false;
    // Passes over the rest of a bracket group whose "(" has been taken.
    auto skipGroup = [&]() {
        for (int open = 1; open > 0;) {
            const int type = PeekToken()->TypeCode();
            if (EndsHeaderRecord(PeekToken())) {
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
        if (EndsHeaderRecord(PeekToken())) {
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
                if (EndsHeaderRecord(PeekToken())) {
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
    if (const std::wstring end = cut ? CutHeaderRecord() : FinishHeaderRecord(); !end.empty()) NoteHeaderDamage(end);
    size_t given = 0;
    for (size_t i = 0; i < count; ++i) given += fields[i].given ? 1 : 0;
    if (given < count) {
        NoteHeaderDamage(L"it gives " + std::to_wstring(given) + L" of its " + std::to_wstring(count) + L" fields");
        for (size_t i = 0; i < count; ++i)
            if (!fields[i].given) emptied.push_back(fields[i].name);
    }
    std::wstring said;
    if (!headerRecordDamage.empty()) {
        said = Wide(record) + L" (line " + std::to_wstring(headerRecordLine) + L"): " + headerRecordDamage + L".";
        if (used && !emptied.empty()) {
            said += L" Written empty:";
            for (size_t i = 0; i < emptied.size(); ++i) said += (i ? L", " : L" ") + std::wstring(emptied[i]);
            said += L".";
        }
    }
    headerRecord = nullptr;
    return said;
}

std::wstring StepTokenizer::ReadKnownHeaderRecord(int kind, HeaderToken& into, bool used) {
    if (kind == 0) {
        HeaderField fields[] = {{L"description", nullptr, &into.description},
                                {L"implementation_level", &into.implementationLevel}};
        return ReadHeaderRecord("FILE_DESCRIPTION", fields, std::size(fields), used);
    }
    if (kind == 1) {
        HeaderField fields[] = {{L"name", &into.name},
                                {L"time_stamp", &into.timeStamp},
                                {L"author", nullptr, &into.author},
                                {L"organization", nullptr, &into.organization},
                                {L"preprocessor_version", &into.preprocessorVersion},
                                {L"originating_system", &into.originatingSystem},
                                {L"authorization", &into.authorization}};
        return ReadHeaderRecord("FILE_NAME", fields, std::size(fields), used);
    }
    // FILE_SCHEMA((identifier, ...)): the file is read in the first.
    HeaderField fields[] = {{L"schema_identifiers", nullptr, &into.schemaIdentifiers}};
    readingSchemaNames = true;
    std::wstring said = ReadHeaderRecord("FILE_SCHEMA", fields, std::size(fields), used);
    readingSchemaNames = false;
    if (!into.schemaIdentifiers.empty()) into.schemaIdentifier = into.schemaIdentifiers.front();
    return said;
}

void StepTokenizer::ReadOtherHeaderRecord(const std::string& name, HeaderToken& header) {
    headerRecord = name.c_str();
    headerRecordLine = takenRecordLine;
    headerRecordDamage.clear();
    // Kept as read, value by value, so that a file written as read holds
    // it; bytes that begin no value are left out and a word that is none is
    // written "$", each said.
    HeaderRecord kept{name, takenRecordLine, {}};
    bool cut = false;
    // A name or enumeration value longer than any is kept as its first
    // characters and "...", which would not read back as written.
    auto shortened = [](size_t length) { return length > kLongestName; };
    const bool longName = shortened(name.size());
    if (longName) NoteHeaderDamage(L"its name is longer than any record's; it is passed over");
    if (PeekToken()->TypeCode() != kOpenBracketToken) {
        NoteHeaderDamage(L"it has no bracket of values; it is passed over");
        cut = true;
    } else {
        keepingHeaderRecord = true;
        uint64_t open = 0;
        do {
            if (EndsHeaderRecord(PeekToken())) {
                cut = true;
                break;
            }
            Token* token = NextToken();
            HeaderValue value;
            switch (token->TypeCode()) {
                case kOpenBracketToken:
                    ++open;
                    value.kind = HeaderValue::Kind::Open;
                    break;
                case kCloseBracketToken:
                    --open;
                    value.kind = HeaderValue::Kind::Close;
                    break;
                case kWstringToken:
                    value.kind = HeaderValue::Kind::Text;
                    value.text = std::move(static_cast<WstringToken*>(token)->text);
                    break;
                case kIntegerDataTypeToken:
                    value.kind = HeaderValue::Kind::Integer;
                    value.integer = static_cast<IntegerDataTypeToken*>(token)->value;
                    break;
                case kRealDataTypeToken:
                    value.kind = HeaderValue::Kind::Real;
                    value.real = static_cast<RealDataTypeToken*>(token)->value;
                    break;
                case kEmptyParameterToken:
                    value.word = static_cast<EmptyParameterToken*>(token)->derivedMark ? "*" : "$";
                    break;
                case kEnumerationToken: {
                    const std::wstring& text = static_cast<EnumerationToken*>(token)->text;
                    if (shortened(text.size())) {
                        NoteHeaderDamage(L"it holds an enumeration value longer than any schema has; it is written "
                                         L"\"$\"");
                        value.word = "$";
                        break;
                    }
                    value.word = "." + std::string(text.begin(), text.end()) + ".";
                    break;
                }
                case kBinaryToken:
                    value.word = "\"" + static_cast<BinaryToken*>(token)->digits + "\"";
                    break;
                case kIdentifierToken:
                    value.word = "#" + std::to_string(static_cast<IdentifierToken*>(token)->number);
                    break;
                case kEntityNameToken:
                    // A typed value's name, its bracket next.
                    value.kind = HeaderValue::Kind::TypeName;
                    value.word = static_cast<EntityNameToken*>(token)->name;
                    if (PeekToken()->TypeCode() == kOpenBracketToken && !shortened(value.word.size())) break;
                    // "$" stands in its place, so that no value after it moves;
                    // a typed value's bracket goes with its name.
                    NoteHeaderDamage(L"it holds a word that is no value, or a type name longer than any schema "
                                     L"has; it is written \"$\"");
                    value.kind = HeaderValue::Kind::Word;
                    value.word = "$";
                    for (uint64_t inside = 0; PeekToken()->TypeCode() == kOpenBracketToken || inside > 0;) {
                        if (EndsHeaderRecord(PeekToken())) break;  // the loop's own check then ends the record
                        const int type = NextToken()->TypeCode();
                        inside += type == kOpenBracketToken ? 1 : 0;
                        if (type == kCloseBracketToken && --inside == 0) break;
                    }
                    break;
                default:
                    NoteHeaderDamage(L"it holds bytes that begin no value; they are left out");
                    continue;
            }
            kept.values.push_back(std::move(value));
        } while (open > 0);
        keepingHeaderRecord = false;
        // What it holds is kept, its brackets closed.
        for (; cut && open > 0; --open) {
            HeaderValue close;
            close.kind = HeaderValue::Kind::Close;
            kept.values.push_back(std::move(close));
        }
    }
    if (const std::wstring end = cut ? CutHeaderRecord() : FinishHeaderRecord(); !end.empty()) NoteHeaderDamage(end);
    if (!longName && !kept.values.empty()) header.otherRecords.push_back(std::move(kept));
    if (!headerRecordDamage.empty())
        header.damages.push_back(Wide(name) + L" (line " + std::to_wstring(headerRecordLine) + L"): " +
                                 headerRecordDamage + L".");
    headerRecord = nullptr;
}

void StepTokenizer::ReadNamedHeaderRecord(const std::string& name, int32_t nameLine, HeaderToken& header) {
    const char* known = KnownHeaderRecord(name);
    int kind = -1;
    for (int k = 0; k < 3; ++k)
        if (known == kHeaderRecords[k]) kind = k;
    takenRecordName.clear();
    takenRecordLine = nameLine;
    if (kind < 0) {
        ReadOtherHeaderRecord(name, header);
        return;
    }
    if (knownRecordLines[kind] == 0) {
        knownRecordLines[kind] = nameLine;
        if (std::wstring said = ReadKnownHeaderRecord(kind, header, true); !said.empty())
            header.damages.push_back(std::move(said));
        return;
    }
    // A second record of the kind: the first stands. One that says
    // otherwise is said, naming both; one that says the same loses nothing.
    HeaderToken second;
    const std::wstring said = ReadKnownHeaderRecord(kind, second, false);
    if (!SameRecord(kind, header, second)) {
        header.damages.push_back(Wide(known) + L" (line " + std::to_wstring(nameLine) + L"): it is a second " +
                                 Wide(known) + L" record, which differs from the first, on line " +
                                 std::to_wstring(knownRecordLines[kind]) +
                                 L"; the first is read and written, this one is passed over.");
    } else if (!said.empty()) {
        header.damages.push_back(said);
    }
}

HeaderToken* StepTokenizer::ReadHeader() {
    auto header = std::make_unique<HeaderToken>();
    readingHeader = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{readingHeader};
    std::fill(std::begin(knownRecordLines), std::end(knownRecordLines), 0);
    takenRecordName.clear();

    // The header's records are found by their names, so that one left out
    // (an exporter that writes no FILE_NAME) leaves the others readable,
    // and a record whose end is damaged ends where the next one's name
    // stands. A DATA met without ENDSEC is left for the reader.
    for (;;) {
        std::string name;
        int32_t nameLine = line;
        if (!takenRecordName.empty()) {
            name = std::move(takenRecordName);
            nameLine = takenRecordLine;
        } else {
            Token* token = NextToken();
            const int type = token->TypeCode();
            if (type == kEndsecToken) {
                if (PeekToken()->TypeCode() == kSemicolonToken) NextToken();
                break;
            }
            if (type == kDataToken) {
                peeked = token;
                break;
            }
            if (type == kEndOfFileToken) break;
            if (type == kHeaderToken) delete token;
            auto* record = TokenAs<EntityNameToken>(token);
            // A ";" too many, or pieces that begin no record (bytes that
            // begin no token are counted as such): passed over.
            if (!record) continue;
            // The section's own keyword again says nothing.
            if (record->name == "HEADER") continue;
            name = record->name;
            nameLine = line;
        }
        ReadNamedHeaderRecord(name, nameLine, *header);
    }
    for (int k = 0; k < 3; ++k)
        if (knownRecordLines[k] == 0) header->missingRecords.push_back(Wide(kHeaderRecords[k]));
    return header.release();
}
