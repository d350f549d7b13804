// Reading and writing of enumeration values, shared by the generated
// enumeration functions of every schema.
//
// Each schema enumeration is a constant table (its value texts in the order
// they are compared, their numbers, the fallback and the texts the writer
// gives); the generated Parse<E>, Read<E>, Write<E> and WriteOptional<E> are
// one-line wrappers that hand their table to the functions below. BOOLEAN and
// LOGICAL values go through the same functions with the tables of
// BooleanDataType (T 0, F 1) and LogicalDataType (T 0, F 1, U 2).
#pragma once

#include <cstdint>
#include <string>

class StepParser;

namespace IFC {

struct OptionalEnum;

struct EnumerationValue {
    const wchar_t* text;  // as the file spells it between the two dots
    int32_t number;
};

struct EnumerationTable {
    const wchar_t* name;                 // the enumeration's name, for messages
    const EnumerationValue* values;      // compared in this order
    int32_t valueCount;
    const EnumerationValue* accepted;    // further texts, compared after the values and never written
    int32_t acceptedCount;
    const wchar_t* const* writeTexts;    // by number: ".NAME.," or null where no value has that number
    int32_t writeTextCount;
    int32_t fallback;                    // the result when no value can be read
    bool quietText;                      // an unlisted text gives the fallback without a message
    bool quietToken;                     // a required value the file leaves out ("$") gives the fallback
                                         // without a report (a token of another kind is still reported)
};

// The number of the value whose text equals `text` exactly (case and length
// included); otherwise the unknown-value message (naming the record and the
// file; the first few of each enumeration shown, the rest counted) and the
// fallback, and the parser's enumerationNotRead is set. The message is logged
// only when the parser is lenient or the table reads such texts quietly;
// otherwise it is an error followed by the cancel question, asked once per
// enumeration and file.
int ParseEnumeration(const EnumerationTable& table, StepParser& parser, const std::wstring& text);

// Reads the next token as a value of the enumeration. A stopped parser gives
// the fallback without taking a token. A token that is no enumeration value is
// reported as a wrong argument and gives the fallback; a closing bracket is
// left in the input, so that the statement still ends where it should.
int ReadEnumeration(const EnumerationTable& table, StepParser& parser);

// What a report says of a required value that takes its enumeration's
// fallback, given what the writer writes for it (".NAME.," or "$,").
std::wstring FallbackOutcome(std::wstring written);

// ".NAME.," for a number the enumeration has, "$," for any other.
std::wstring WriteEnumeration(const EnumerationTable& table, int value);

// "$," when unset, whatever number it carries; otherwise as WriteEnumeration.
std::wstring WriteOptionalEnumeration(const EnumerationTable& table, OptionalEnum value);

}  // namespace IFC
