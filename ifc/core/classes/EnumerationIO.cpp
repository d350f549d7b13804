// The one implementation behind every schema's enumeration functions.
#include "ifc/core/classes/EnumerationIO.h"

#include <string_view>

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

}  // namespace

int ParseEnumeration(const EnumerationTable& table, StepParser& parser, const std::wstring& text) {
    int number = table.fallback;
    if (Find(table.values, table.valueCount, text, number)) return number;
    if (Find(table.accepted, table.acceptedCount, text, number)) return number;
    if (!table.quietText) {
        std::wstring message = L"Enume ";
        message += table.name;
        message += L" does not contain: \"";
        message += text;
        message += L"\"";
        if (parser.messageCallback) parser.messageCallback(std::string(), message, Severity(parser));
        AfterReport(parser);
    }
    return table.fallback;
}

int ReadEnumeration(const EnumerationTable& table, StepParser& parser) {
    if (parser.IsStopped() || !parser.tokenizer) return table.fallback;
    StepTokenizer& tokenizer = *parser.tokenizer;
    Token* token = tokenizer.NextToken();
    if (token->GetType() == EnumerationToken::kType) {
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
        return ParseEnumeration(table, parser, static_cast<EnumerationToken*>(value)->text);
    }
    if (token->GetType() == CloseBracketToken::kType) {
        // The bracket ends the statement's attribute list: leave it for the
        // statement's reader, or every later attribute would be read from the
        // wrong tokens.
        tokenizer.peeked = token;
    }
    if (!table.quietToken) {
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
