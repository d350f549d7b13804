// The lexical elements of a STEP physical file as the tokenizer hands them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TokenType : int {
    kEndsecToken = 0,
    kOpenBracketToken = 1,
    kCloseBracketToken = 2,
    kEqualToken = 3,
    kSemicolonToken = 4,
    kUnknownSignToken = 5,
    kDataToken = 7,
    kEndOfFileToken = 8,
    kEmptyParameterToken = 10,
    kIdentifierToken = 14,
    kEntityNameToken = 15,
    kWstringToken = 16,
    kRealDataTypeToken = 17,
    kIntegerDataTypeToken = 18,
    kEnumerationToken = 19,
    kIsoToken = 20,
    kEndIsoToken = 21,
    kBinaryToken = 22,
    kHeaderToken = 24,
    kAddressToken = 25,
};
inline constexpr int kTokenTypeCount = 26;

class Token {
public:
    virtual int GetType() const = 0;
    virtual ~Token() = default;
    // The class name shown in error messages.
    virtual std::wstring GetName() const = 0;

    // The type code without a virtual call (the same value as GetType).
    int TypeCode() const { return typeCode; }

protected:
    explicit Token(int typeCode) : typeCode(typeCode) {}

private:
    int typeCode;
};

template <int Type, const wchar_t* Name>
class SimpleToken : public Token {
public:
    static constexpr int kType = Type;
    SimpleToken() : Token(Type) {}
    int GetType() const override { return Type; }
    std::wstring GetName() const override { return Name; }
};

inline constexpr wchar_t kEndsecTokenName[] = L"EndsecToken";
inline constexpr wchar_t kOpenBracketTokenName[] = L"OpenBracketToken";
inline constexpr wchar_t kCloseBracketTokenName[] = L"CloseBracketToken";
inline constexpr wchar_t kEqualTokenName[] = L"EqualToken";
inline constexpr wchar_t kSemicolonTokenName[] = L"SemicolonToken";
inline constexpr wchar_t kUnknownSignTokenName[] = L"UnknownSignToken";
inline constexpr wchar_t kDataTokenName[] = L"DataToken";
inline constexpr wchar_t kEndOfFileTokenName[] = L"EndOfFileToken";
inline constexpr wchar_t kEmptyParameterTokenName[] = L"EmptyParameterToken";
inline constexpr wchar_t kAddressTokenName[] = L"AddressToken";

class EndsecToken : public SimpleToken<kEndsecToken, kEndsecTokenName> {};
class OpenBracketToken : public SimpleToken<kOpenBracketToken, kOpenBracketTokenName> {};
class CloseBracketToken : public SimpleToken<kCloseBracketToken, kCloseBracketTokenName> {};
class EqualToken : public SimpleToken<kEqualToken, kEqualTokenName> {};
class SemicolonToken : public SimpleToken<kSemicolonToken, kSemicolonTokenName> {};
// Any character that starts no other token; the character is not kept.
class UnknownSignToken : public SimpleToken<kUnknownSignToken, kUnknownSignTokenName> {};
class DataToken : public SimpleToken<kDataToken, kDataTokenName> {};
class EndOfFileToken : public SimpleToken<kEndOfFileToken, kEndOfFileTokenName> {};
// An address "<...>" of a REFERENCE or ANCHOR section's entry, read whole to
// its ">"; what it names is not kept (the merge cannot reach another file).
class AddressToken : public SimpleToken<kAddressToken, kAddressTokenName> {};
// "$" and "*". Its instances are shared by every tokenizer, on every thread:
// nothing in one changes once it is made.
class EmptyParameterToken : public SimpleToken<kEmptyParameterToken, kEmptyParameterTokenName> {
public:
    explicit EmptyParameterToken(bool derived = false) : derivedMark(derived) {}
    const bool derivedMark;  // "*" (a value a subtype derives), not "$"
};

// "#" and digits: an instance name.
class IdentifierToken : public Token {
public:
    static constexpr int kType = kIdentifierToken;
    IdentifierToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"IdentifierToken"; }
    uint32_t number = 0;
};

// Any word that is no keyword, as read (not upper-cased).
class EntityNameToken : public Token {
public:
    static constexpr int kType = kEntityNameToken;
    EntityNameToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"EntityNameToken"; }
    std::string GetText() const { return name; }
    std::string name;
};

// A quoted string, decoded.
class WstringToken : public Token {
public:
    static constexpr int kType = kWstringToken;
    WstringToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"WStringToken"; }
    std::wstring text;
};

class RealDataTypeToken : public Token {
public:
    static constexpr int kType = kRealDataTypeToken;
    RealDataTypeToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"RealDataTypeToken"; }
    double value = 0.0;
};

// A binary literal as written between its double quotes: the digit that
// counts the unused leading bits, then the hexadecimal digits ("0FF").
class BinaryToken : public Token {
public:
    static constexpr int kType = kBinaryToken;
    BinaryToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"BinaryToken"; }
    std::string digits;
};

class IntegerDataTypeToken : public Token {
public:
    static constexpr int kType = kIntegerDataTypeToken;
    IntegerDataTypeToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"IntegerDataTypeToken"; }
    // Any value 64 bits hold but the smallest (the mark of a missing INTEGER).
    int64_t value = 0;
};

// A name between two dots, without the dots.
class EnumerationToken : public Token {
public:
    static constexpr int kType = kEnumerationToken;
    EnumerationToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"EnumerationToken"; }
    std::wstring text;
};

// The word ISO and the rest of its statement (normally ISO-10303-21).
class IsoToken : public Token {
public:
    static constexpr int kType = kIsoToken;
    IsoToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"IsoToken"; }
    std::wstring text;
};

// The word END and the rest of its statement (normally END-ISO-10303-21).
class EndIsoToken : public Token {
public:
    static constexpr int kType = kEndIsoToken;
    EndIsoToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"EndIsoToken"; }
    std::string text;
};

// One piece of the values of a header record that the reader keeps to write
// back as read: a bracket, a text, a number, or another value as written
// ("$", "*", ".T.", "#5", a binary literal), or the type name of a typed
// value. Commas are not kept: the writer puts one between values.
struct HeaderValue {
    enum class Kind : uint8_t { Open, Close, TypeName, Word, Text, Real, Integer };
    Kind kind = Kind::Word;
    std::string word;   // TypeName, Word
    std::wstring text;  // Text, decoded
    double real = 0.0;
    int64_t integer = 0;
};

// A header record the reader does not use (FILE_POPULATION, SECTION_LANGUAGE,
// SECTION_CONTEXT, a record of the exporter's own): kept with its name as
// written and its line, so that a file written as read holds it, and a merge
// that does not write it can say which it leaves out.
struct HeaderRecord {
    std::string name;
    int32_t line = 0;
    std::vector<HeaderValue> values;  // from the "(" of its values to their ")"
};

// The whole HEADER section: FILE_DESCRIPTION, FILE_NAME and the first
// identifier of FILE_SCHEMA, and the other records as read. Whoever receives
// it from the tokenizer owns it.
class HeaderToken : public Token {
public:
    static constexpr int kType = kHeaderToken;
    HeaderToken() : Token(kType) {}
    int GetType() const override { return kType; }
    std::wstring GetName() const override { return L"HeaderToken"; }

    std::vector<std::wstring> description;
    std::wstring implementationLevel;
    std::wstring name;
    std::wstring timeStamp;
    std::vector<std::wstring> author;
    std::vector<std::wstring> organization;
    std::wstring preprocessorVersion;
    std::wstring originatingSystem;
    std::wstring authorization;
    std::wstring schemaIdentifier;  // the first of schemaIdentifiers
    // Every identifier FILE_SCHEMA names, in its order.
    std::vector<std::wstring> schemaIdentifiers;
    // The records of the three a header needs that the file left out
    // ("FILE_NAME"), in their order; their values read as empty.
    std::vector<std::wstring> missingRecords;
    // The other records, in their order.
    std::vector<HeaderRecord> otherRecords;
    // What was damaged in the header's records, one line per damaged record
    // ("FILE_NAME (line 4): ..."), with the fields written empty for it.
    std::vector<std::wstring> damages;
};

// The token as T when it is one, else null.
template <class T>
T* TokenAs(Token* token) {
    return token && token->TypeCode() == T::kType ? static_cast<T*>(token) : nullptr;
}
