// The non-template part of the shared value and reference readers.
#include "ifc/core/classes/GeneratedValueIO.h"

#include <cmath>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/services/Utilities.h"
#include "ifc/core/store/MainContainer.h"

namespace IFC {
namespace {

// The number of U in the LOGICAL table (T 0, F 1, U 2).
constexpr int32_t kLogicalUnknown = 2;

const wchar_t* const kExpectedReference = L"#, *, entity name, or number(real, integer)";

// Nesting depth of the inline instances being read. Reading runs on one
// thread; the counter only guards against crafted files.
int inlineDepth = 0;

struct DepthGuard {
    DepthGuard() { ++inlineDepth; }
    ~DepthGuard() { --inlineDepth; }
};

int PeekType(StepParser& parser) { return parser.tokenizer->PeekToken()->GetType(); }

// Takes the ")" that closes a group whose contents have been read. Anything
// else still in the group is reported once and skipped up to its ")", so that
// the attributes after the group are read from the right place.
void CloseGroup(StepParser& parser) {
    if (parser.IsStopped()) return;
    Token* next = parser.tokenizer->PeekToken();
    if (next->GetType() == kCloseBracketToken) {
        parser.tokenizer->NextToken();
        return;
    }
    parser.ReportWrongArgument(L"CloseBracketToken", next->GetName(), 0);
    parser.AskCancel();
    parser.SkipGroupRest();
}

void ReportWrongReference(StepParser& parser, const std::wstring& found) {
    parser.ReportWrongArgument(kExpectedReference, found, 0);
    parser.AskCancel();
}

// Gives a new inline instance to the container, which frees it with itself.
IfcEntity* Adopt(StepParser& parser, IfcEntity* instance) {
    instance->inlineFlag = true;
    if (parser.container) parser.container->Own(instance);
    return instance;
}

// Says that a value the file gives is left out because its position cannot
// take it: `kind` names such values ("values of type IfcLabel"), `one` the
// value at hand ("a value of type IfcLabel").
void ReportNotTaken(StepParser& parser, const std::wstring& kind, const std::wstring& one) {
    parser.ReportLeftOut(kind + L" where their attribute cannot take one",
                         one + L" stands where its attribute cannot take one; it is left out.");
}

// A value written in place that its position cannot take is left out, and
// said so: the file gave it, and nothing else holds it.
IfcEntity* Accepted(StepParser& parser, IfcEntity* instance, bool (*accept)(IfcEntity*)) {
    if (accept(instance)) return instance;
    const std::wstring type = instance->GetTypeName();
    ReportNotTaken(parser, L"values of type " + type, L"a value of type " + type);
    if (!parser.container) DestroyEntity(instance);  // nobody else would free it
    return nullptr;
}

// A bare number where the schema wants an entity is read as the instance
// made for it, whose values are not the file's: said with its record.
void ReportMadeRecord(StepParser& parser, const IfcEntity& made) {
    const std::wstring type = made.GetTypeName();
    parser.ReportCase(L"Bare numbers read as " + type,
                      L"a bare number stands where an instance of " + type + L" belongs; it is read as " + type +
                          L" with every value 0, written as a record of its own.",
                      0);
}

bool IsUnsetToken(int type) { return type == kEmptyParameterToken || type == kCloseBracketToken; }

// IFCINTEGER($), IFCLABEL(): a typed value that gives no value. It is no
// value at all: it goes whole, reported, and its position is unset ("$" where
// one attribute stands, no member in a list), never a 0 or '' in its place.
IfcEntity* LeaveOutEmptyTypedValue(StepParser& parser, IfcEntity* instance) {
    const std::wstring type = instance->GetTypeName();
    DestroyEntity(instance);
    parser.ReportLeftOut(L"typed values " + type + L" without their value",
                         L"the typed value " + type + L" gives no value (\"$\" or nothing in its brackets); it is left "
                                                      L"out, so its position is unset, not an invented value.");
    parser.SkipGroupRest();
    return nullptr;
}

// NAME(...) in a reference position; the name token is taken.
IfcEntity* ReadInline(StepParser& parser, const std::string& name, bool (*accept)(IfcEntity*)) {
    auto creator = parser.creatorMap.find(name);
    if (creator == parser.creatorMap.end()) {
        if (parser.messageCallback) {
            parser.messageCallback("unknown_entity_name_in_schema",
                                   Utf8ToWide(name.c_str()) + L" (record #" + std::to_wstring(parser.currentRecord) +
                                       parser.InFile() + L")",
                                   0);
        }
        // The value's attribute list would otherwise be read as the
        // statement's next attributes.
        parser.SkipGroup();
        return nullptr;
    }
    if (inlineDepth >= kMaxInlineDepth) {
        parser.ReportWrongArgument(L"an instance nested at most " + std::to_wstring(kMaxInlineDepth) + L" deep",
                                   Utf8ToWide(name.c_str()), 0);
        parser.AskCancel();
        parser.SkipGroup();
        return nullptr;
    }
    if (PeekType(parser) != kOpenBracketToken) {
        ReportWrongReference(parser, parser.tokenizer->PeekToken()->GetName());
        return nullptr;
    }
    parser.tokenizer->NextToken();
    IfcEntity* instance = creator->second(parser.container ? &parser.container->pool : nullptr);
    if (!instance->IsComplexType() && IsUnsetToken(PeekType(parser))) return LeaveOutEmptyTypedValue(parser, instance);
    Adopt(parser, instance);
    // A typed value whose truth or enumeration value cannot be read is no
    // value: it goes whole, and its report says so.
    const bool typedValue = !instance->IsComplexType();
    const bool outerOptional = parser.readingOptional;
    bool valueNotRead = false;
    {
        DepthGuard guard;
        const IfcEntity* outer = parser.readingInstance;
        parser.readingInstance = instance;
        if (typedValue) {
            parser.readingOptional = true;
            parser.enumerationNotRead = false;
        }
        instance->ReadAttributes(parser);
        if (typedValue) {
            valueNotRead = parser.enumerationNotRead;
            parser.enumerationNotRead = false;
            parser.readingOptional = outerOptional;
        }
        parser.readingInstance = outer;
    }
    // Whatever the instance left unread of its own list belongs to it.
    CloseGroup(parser);
    // A typed value whose value could not be kept (a number out of range, a
    // wrong token, both reported) would be written NAME($): it goes whole.
    if (valueNotRead || instance->HoldsNoValue()) {
        if (!parser.container) DestroyEntity(instance);  // nobody else would free it
        return nullptr;
    }
    return Accepted(parser, instance, accept);
}

}  // namespace

void ReportRequiredNotGiven(StepParser& parser, const wchar_t* values, const wchar_t* note,
                            const std::wstring& required) {
    const std::wstring type = parser.ReadingTypeName();
    parser.ReportLeftOut(
        std::wstring(values) + L" that class " + type + L" requires" + note,
        [&] { return L"the file gives no value (\"$\") where class " + type + L" requires " + required; }, 2);
}

void ReportMissingValue(StepParser& parser) {
    // A record cut short by its ";" has said so already; the attributes it
    // never reached are not each reported again.
    if (parser.IsStopped() || parser.unsetAtStatementEnd) return;
    ReportRequiredNotGiven(parser, L"values", L" (written \"$\", as the file gives them)",
                           L"one; it is written \"$\", as the file gives it, not as an invented value.");
}

void ReportMissingTruthValue(StepParser& parser, int32_t unset) {
    if (parser.IsStopped() || parser.unsetAtStatementEnd) return;
    const std::wstring rule = unset == kLogicalUnknown ? L"U (unknown)" : L"F (false)";
    ReportRequiredNotGiven(parser, L"truth values", L" (read as F or U, their rule for no value)",
                           L"a BOOLEAN or LOGICAL; it is read and written as " + rule +
                               L", the rule for a truth value not given.");
}

bool TakeUnsetValueMember(StepParser& parser) {
    if (parser.IsStopped() || PeekType(parser) != kEmptyParameterToken) return false;
    parser.tokenizer->NextToken();
    return true;
}

void ReportSetMemberLeftOut(StepParser& parser) {
    if (parser.IsStopped()) return;
    parser.ReportLeftOut(L"unset members (\"$\") of sets",
                         L"a member of a SET or BAG is \"$\"; only that member is left out, the others are kept.");
}

void ReportHoledAggregate(StepParser& parser) {
    // A record read again for a forward reference is judged when every
    // instance exists.
    if (parser.IsStopped() || parser.forwardReference) return;
    parser.ReportLeftOut(L"lists left out whole for a member that is \"$\" or unreadable",
                         L"a member of a LIST or ARRAY is \"$\" or cannot be read; as each member's place in it "
                         L"counts, the whole list is left out (written \"$\") rather than its other members moved.");
}

const wchar_t* ReadTextValue(StepParser& parser) {
    const wchar_t* text = parser.ReadString();
    return text ? text : EmptyText();
}

IfcEntity* ReadReferenceValue(StepParser& parser, const ReferenceSchema& schema, bool (*accept)(IfcEntity*)) {
    if (parser.IsStopped() || !parser.tokenizer || parser.IsUnsetParameter()) return nullptr;
    StepTokenizer& tokenizer = *parser.tokenizer;
    Token* token = tokenizer.NextToken();

    if (auto* identifier = TokenAs<IdentifierToken>(token)) {
        IfcEntity* found = parser.container ? parser.container->FindByOriginalNumber(identifier->number) : nullptr;
        if (!found) {
            if (parser.everyInstanceRead) {
                // No later record will hold it: the file refers to an
                // instance it does not have.
                parser.ReportLeftOut(L"references to instances the file does not hold",
                                     L"a reference to #" + std::to_wstring(identifier->number) +
                                         L", an instance the file does not hold, is left out.");
            } else {
                parser.forwardReference = true;
            }
            return nullptr;
        }
        if (accept(found)) return found;
        // The file names an instance of a class the attribute cannot take:
        // the reference is left out, and said so.
        const std::wstring type = found->GetTypeName();
        ReportNotTaken(parser, L"references to " + type,
                       L"a reference to #" + std::to_wstring(identifier->number) + L", of type " + type + L",");
        return nullptr;
    }

    const bool bracketed = token->GetType() == kOpenBracketToken;
    if (bracketed) {
        token = tokenizer.PeekToken();
        if (token->GetType() == kCloseBracketToken) {
            tokenizer.NextToken();
            return nullptr;
        }
    }

    IfcEntity* result = nullptr;
    bool read = false;
    switch (token->GetType()) {
        case kEntityNameToken: {
            std::string name = static_cast<EntityNameToken*>(token)->name;
            if (bracketed) tokenizer.NextToken();
            result = ReadInline(parser, name, accept);
            read = true;
            break;
        }
        case kRealDataTypeToken:
            if (schema.makeParameterValue) {
                const double value = static_cast<RealDataTypeToken*>(token)->value;
                if (bracketed) tokenizer.NextToken();
                read = true;
                if (!std::isfinite(value)) {
                    // Beyond a double: no value to keep, and a typed value
                    // without one would be written NAME($).
                    parser.ReportWrongArgument(L"IfcInteger or IfcReal", L"number out of range", 0);
                    parser.AskCancel();
                    break;
                }
                // Where a parameter value does not fit, the number gives
                // nothing, leaves no instance behind, and is said to be left out.
                IfcEntity* made = schema.makeParameterValue(value);
                if (accept(made)) {
                    result = Adopt(parser, made);
                } else {
                    DestroyEntity(made);
                    ReportNotTaken(parser, L"plain numbers", L"a plain number");
                }
            }
            break;
        case kIntegerDataTypeToken:
            if (schema.makeDimensionalExponents) {
                IfcEntity* exponents = schema.makeDimensionalExponents();
                if (accept(exponents)) {
                    if (bracketed) tokenizer.NextToken();
                    read = true;
                    if (parser.readingDerived) {
                        // The class derives the value: the number stands
                        // for none, and the attribute is written "*".
                        DestroyEntity(exponents);
                    } else if (parser.container) {
                        result = exponents;
                        parser.KeepMadeRecord(exponents);
                        ReportMadeRecord(parser, *exponents);
                    } else {
                        result = Adopt(parser, exponents);
                    }
                } else {
                    DestroyEntity(exponents);
                }
            }
            break;
        default:
            break;
    }
    if (!read) {
        ReportWrongReference(parser, token->GetName());
        if (!bracketed) return nullptr;
    }
    // The bracket opened around the value closes here; after a value that was
    // read, anything else in it is reported.
    if (bracketed) {
        if (read) {
            CloseGroup(parser);
        } else {
            parser.SkipGroupRest();
        }
    }
    return result;
}

OptionalListHolder<int64_t> ReadOptionalIntegerList(StepParser& parser) {
    return ReadOptionalList<int64_t>(parser, [](StepParser& p) {
        if (p.IsStopped() || !OpenAggregate(p)) return ListHolder<int64_t>();
        return ReadValueMembers<int64_t>(p, Members::Ordered, [](StepParser& q, int64_t& member) {
            member = q.ReadInteger();
            return !IsMissingValue(member);
        });
    });
}

void ReadNullValue(StepParser& parser) {
    if (parser.IsStopped() || !parser.tokenizer || parser.IsUnsetParameter()) return;
    Token* token = parser.tokenizer->PeekToken();
    if (auto* typed = TokenAs<EntityNameToken>(token)) {
        // A typed value: its one value is taken with its brackets; the null
        // style has no other value to read from it.
        const std::string name = typed->name;
        parser.tokenizer->NextToken();
        parser.TakeTypedValue(name, L"EnumerationToken", &StepParser::IsEnumerationValue);
        return;
    }
    auto* value = TokenAs<EnumerationToken>(token);
    if (value && value->text == L"NULL") {
        parser.tokenizer->NextToken();
        return;
    }
    parser.ReportWrongArgument(L"EnumerationToken", token->GetName(), 0);
    if (token->GetType() != kCloseBracketToken && !StepParser::EndsStatement(token->GetType())) parser.tokenizer->NextToken();
    parser.AskCancel();
}

bool OpenAggregate(StepParser& parser) {
    if (parser.IsStopped()) return false;
    Token* token = parser.tokenizer->PeekToken();
    if (token->GetType() == kOpenBracketToken) {
        parser.tokenizer->NextToken();
        return true;
    }
    if (auto* typed = TokenAs<EntityNameToken>(token)) {
        // A typed value where the attribute takes a plain aggregate: it goes
        // whole, reported as left out, and the attributes after it are read
        // from the right place.
        const std::string name = typed->name;
        parser.tokenizer->NextToken();
        parser.TakeTypedValue(name, L"OpenBracketToken", [](Token*) { return false; });
        return false;
    }
    // A single value where a list belongs: report it and take it, but leave a
    // ")" (the statement's end) and the end of the input alone.
    parser.ReportWrongArgument(L"OpenBracketToken", token->GetName(), 0);
    if (!StepParser::EndsStatement(token->GetType()) && token->GetType() != kCloseBracketToken) parser.tokenizer->NextToken();
    parser.AskCancel();
    return false;
}

void CloseAggregate(StepParser& parser) {
    if (!parser.IsStopped() && PeekType(parser) == kCloseBracketToken) parser.tokenizer->NextToken();
}

ReferenceGather::ReferenceGather(StepParser& parser, const ReferenceSchema& schema, bool (*accept)(IfcEntity*),
                                 Members order) {
    if (parser.IsStopped()) return;
    if (parser.IsUnsetParameter()) {
        // An optional aggregate is tested for "$" before.
        ReportMissingValue(parser);
        missing = true;
        return;
    }
    if (!OpenAggregate(parser)) {
        missing = true;
        return;
    }
    // A member read inline may gather its own aggregates above this one's
    // members; they are given back before it returns. The members of an
    // aggregate left out whole are given back when the gather goes.
    missing = !ReadMembers(parser, order, [&](StepParser& p) {
        IfcEntity* member = ReadReferenceValue(p, schema, accept);
        if (member) gathered.Add(member);
        return member != nullptr;
    });
}

void WriteUnset(StepWriter& writer) { writer.stream->WriteString("$,"); }

void WriteText(StepWriter& writer, const std::wstring& text) { writer.stream->WriteWideString(text); }

void TakeBackComma(StepWriter& writer) { writer.stream->Move(-1); }

void BeginAggregate(StepWriter& writer) { writer.stream->WriteString("("); }

void EndAggregate(StepWriter& writer, bool anyMember) {
    if (anyMember) TakeBackComma(writer);
    writer.stream->WriteString("),");
}

}  // namespace IFC
