// The one implementation behind every schema's enumeration functions.
#include "ifc/core/classes/EnumerationIO.h"

#include <string_view>

#include "ifc/core/classes/GeneratedValueIO.h"
#include "ifc/core/classes/Interfaces.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/StepTokens.h"

namespace IFC {
namespace {

// Errors stop for the user's answer unless the parser was told to ignore
// enumeration errors, in which case they are only logged.
int Severity(const StepParser& parser) { return parser.lenient ? 2 : 0; }

void AfterReport(StepParser& parser) {
    if (!parser.lenient) parser.AskCancel();
}

bool Find(const EnumerationValue* values, int32_t count, std::wstring_view text, int& number) {
    for (int32_t i = 0; i < count; ++i) {
        if (text == values[i].text) {
            number = values[i].number;
            return true;
        }
    }
    return false;
}

// BOOLEAN and LOGICAL: their fallback is their rule for a value not given.
bool IsTruthValue(const EnumerationTable& table) {
    const std::wstring_view name = table.name;
    return name == L"BooleanDataType" || name == L"LogicalDataType";
}

// What becomes of a value that cannot be read: an optional attribute is left
// unset; a required one takes the enumeration's fallback, which is written
// as its text or, where it is no value, as "$".
std::wstring Outcome(const EnumerationTable& table, const StepParser& parser) {
    if (parser.readingOptional) return L" The value is left out (written \"$\").";
    const int32_t fallback = table.fallback;
    const bool written = fallback >= 0 && fallback < table.writeTextCount && table.writeTexts[fallback];
    return FallbackOutcome(written ? table.writeTexts[fallback] : L"$,");
}

// The value read is no value of the enumeration (unknown, or in lower case):
// said with the record and the file, the first few of each enumeration shown
// and the rest counted. An enumeration that reads such values quietly, or a
// parser told to ignore them, logs it without asking.
void ReportUnknownText(const EnumerationTable& table, StepParser& parser, const std::wstring& text) {
    const std::wstring kind = std::wstring(L"Enumeration ") + table.name + L" does not contain";
    const bool quiet = table.quietText || parser.lenient;
    parser.ReportCase(kind, kind + L": \"" + text + L"\"." + Outcome(table, parser), quiet ? 2 : 0,
                      quiet ? nullptr : L"enumeration values");
}

}  // namespace

std::wstring FallbackOutcome(std::wstring written) {
    if (!written.empty() && written.back() == L',') written.pop_back();
    if (written == L"$") return L" It is written \"$\".";
    return L" It is read as " + written + L", the value taken where none can be read.";
}

int ParseEnumeration(const EnumerationTable& table, StepParser& parser, const std::wstring& text) {
    int number = table.fallback;
    if (Find(table.values, table.valueCount, text, number)) return number;
    if (Find(table.accepted, table.acceptedCount, text, number)) return number;
    parser.enumerationNotRead = true;
    ReportUnknownText(table, parser, text);
    return table.fallback;
}

int ReadEnumeration(const EnumerationTable& table, StepParser& parser) {
    if (parser.IsStopped() || !parser.tokenizer) return table.fallback;
    StepTokenizer& tokenizer = *parser.tokenizer;
    Token* token = tokenizer.NextToken();
    // Until a text is handed to ParseEnumeration, which says for itself.
    parser.enumerationNotRead = true;
    if (token->GetType() == EnumerationToken::kType) {
        parser.enumerationNotRead = false;
        return ParseEnumeration(table, parser, static_cast<EnumerationToken*>(token)->text);
    }
    if (token->GetType() == EntityNameToken::kType) {
        // A typed value, IFCELEMENTCOMPOSITIONENUM(.ELEMENT.): its value is
        // read as the enumeration's when it is one (the type name is
        // reported as left out), and the whole value is taken either way, so
        // that no later attribute moves.
        const std::string name = static_cast<EntityNameToken*>(token)->name;
        Token* value = parser.TakeTypedValue(name, L"EnumerationToken", &StepParser::IsEnumerationValue);
        if (!value) return table.fallback;
        parser.enumerationNotRead = false;
        return ParseEnumeration(table, parser, static_cast<EnumerationToken*>(value)->text);
    }
    if (token->GetType() == EmptyParameterToken::kType) {
        // A required value the file leaves out: a BOOLEAN or LOGICAL keeps
        // its rule (F, U), any other enumeration takes its fallback, and the
        // report says what is written. (Optional attributes, list members
        // and typed values take their "$" before this.)
        if (IsTruthValue(table)) {
            ReportMissingTruthValue(parser, table.fallback);
        } else if (!table.quietToken) {
            const std::wstring name = table.name;
            parser.ReportLeftOut(L"values of enumeration " + name + L" that their class requires",
                                 L"the file gives no value (\"$\") where the enumeration " + name + L" is required." +
                                     Outcome(table, parser),
                                 2);
        }
        return table.fallback;
    }
    const int type = token->GetType();
    // The input ends where the value belongs: the record is cut, which its
    // reader reports once for the whole record.
    if (type == EndOfFileToken::kType) return table.fallback;
    if (type == CloseBracketToken::kType) {
        // The bracket ends the statement's attribute list: leave it for the
        // statement's reader, or every later attribute would be read from the
        // wrong tokens.
        tokenizer.peeked = token;
    }
    // A value of another kind cannot be kept: said as every wrong argument
    // is, whatever the table. Only a value the record does not give (its
    // end, or the statement's) is taken quietly where the table says so.
    const bool notGiven = type == CloseBracketToken::kType || StepParser::EndsStatement(type);
    if (table.quietToken && type == CloseBracketToken::kType) parser.ReportRecordEndsEarly();
    if (!table.quietToken || !notGiven) {
        parser.ReportWrongArgument(L"EnumerationToken", token->GetName(), Severity(parser));
        AfterReport(parser);
    }
    return table.fallback;
}

std::wstring WriteEnumeration(const EnumerationTable& table, int value) {
    if (value >= 0 && value < table.writeTextCount && table.writeTexts[value]) return table.writeTexts[value];
    return L"$,";
}

std::wstring WriteOptionalEnumeration(const EnumerationTable& table, OptionalEnum value) {
    return value.has ? WriteEnumeration(table, value.value) : std::wstring(L"$,");
}

}  // namespace IFC
