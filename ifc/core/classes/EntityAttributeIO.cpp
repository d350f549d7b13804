// The non-template part of the entity attribute readers and writers.
#include "ifc/core/classes/EntityAttributeIO.h"

#include "ifc/core/classes/EnumerationIO.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/StepTokens.h"

namespace IFC {

void DropDeletedMember(StepWriter& writer) { writer.stream->Move(-2); }

void UnsetEmptyAggregate(StepWriter& writer) {
    writer.stream->Move(-3);
    WriteUnset(writer);
}

void ReportNoMemberLeft(StepParser& parser) {
    // A record with a forward reference is read again once every record is
    // known: its members may be there then.
    if (parser.IsStopped() || parser.forwardReference) return;
    parser.ReportLeftOut(L"optional aggregates left without a member",
                         L"an optional aggregate that needs at least one member holds none; it is written \"$\".", 2);
}

int ReadEnumerationByText(StepParser& parser, int (*parse)(StepParser&, std::wstring), std::wstring (*write)(int),
                          int fallback) {
    if (parser.IsStopped() || !parser.tokenizer) return fallback;
    parser.enumerationNotRead = true;  // until a text is handed to the parser, which says
    Token* token = parser.tokenizer->PeekToken();
    if (auto* value = TokenAs<EnumerationToken>(token)) {
        std::wstring text = value->text;
        parser.tokenizer->NextToken();
        parser.enumerationNotRead = false;
        return parse(parser, text);
    }
    if (auto* typed = TokenAs<EntityNameToken>(token)) {
        // A typed value: read as ReadEnumeration reads one.
        const std::string name = typed->name;
        parser.tokenizer->NextToken();
        Token* value = parser.TakeTypedValue(name, L"EnumerationToken", &StepParser::IsEnumerationValue);
        if (!value) return fallback;
        parser.enumerationNotRead = false;
        return parse(parser, static_cast<EnumerationToken*>(value)->text);
    }
    if (token->GetType() == kEmptyParameterToken) {
        // A required value the file leaves out, as ReadEnumeration says it.
        parser.tokenizer->NextToken();
        ReportRequiredNotGiven(parser, L"enumeration values", L"",
                               L"an enumeration value." + FallbackOutcome(write(fallback)));
        return fallback;
    }
    const int type = token->GetType();
    // The input ends where the value belongs: the record is cut, which its
    // reader reports once for the whole record.
    if (type == kEndOfFileToken) return fallback;
    parser.ReportWrongArgument(L"EnumerationToken", token->GetName(), 0);
    if (type != kCloseBracketToken && type != kSemicolonToken) parser.tokenizer->NextToken();
    parser.AskCancel();
    return fallback;
}

OptionalEnum ReadOptionalEnumeration(StepParser& parser, int (*read)(StepParser&)) {
    if (parser.IsUnsetParameter(StepParser::Position::Optional)) return OptionalEnum{};
    parser.enumerationNotRead = false;
    parser.readingOptional = true;
    const int value = read(parser);
    parser.readingOptional = false;
    if (parser.enumerationNotRead) return OptionalEnum{};
    return OptionalEnum{true, value};
}

void WriteDerived(StepWriter& writer) { writer.stream->WriteString("*,"); }

}  // namespace IFC
