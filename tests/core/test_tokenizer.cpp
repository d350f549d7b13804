// The STEP tokenizer: token kinds, numbers, string decoding, the header
// section, comments, look-ahead, failure and the statement record.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ifc/core/io/StepTokenizer.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

struct Message {
    std::string key;
    std::wstring text;
    int severity;
};
std::vector<Message> messages;
int RecordMessage(std::string key, std::wstring text, int severity) {
    messages.push_back({key, text, severity});
    return 0;
}

class TokenizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        folder = fs::temp_directory_path() /
                 ("brevant_tokenizer_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A tokenizer over a file holding exactly these bytes.
    std::unique_ptr<StepTokenizer> Over(const std::string& bytes, uint64_t bufferSize = 1 << 16) {
        const fs::path path = folder / ("input" + std::to_string(++count) + ".ifc");
        std::ofstream(path, std::ios::binary) << bytes;
        return std::make_unique<StepTokenizer>(path.wstring(), bufferSize, RecordMessage);
    }

    fs::path folder;
    int count = 0;
};

// A compact picture of a token for table comparisons.
std::wstring Describe(Token* token) {
    switch (token->GetType()) {
        case kIdentifierToken:
            return L"#" + std::to_wstring(static_cast<IdentifierToken*>(token)->number);
        case kEntityNameToken: {
            const std::string& name = static_cast<EntityNameToken*>(token)->name;
            return L"name:" + std::wstring(name.begin(), name.end());
        }
        case kWstringToken:
            return L"str:" + static_cast<WstringToken*>(token)->text;
        case kIntegerDataTypeToken:
            return L"int:" + std::to_wstring(static_cast<IntegerDataTypeToken*>(token)->value);
        case kRealDataTypeToken: {
            const double value = static_cast<RealDataTypeToken*>(token)->value;
            if (std::isinf(value)) return value > 0 ? L"real:inf" : L"real:-inf";
            wchar_t text[64];
            std::swprintf(text, 64, L"real:%g", value);
            return text;
        }
        case kEnumerationToken:
            return L"enum:" + static_cast<EnumerationToken*>(token)->text;
        case kEqualToken:
            return L"=";
        case kOpenBracketToken:
            return L"(";
        case kCloseBracketToken:
            return L")";
        case kSemicolonToken:
            return L";";
        case kEmptyParameterToken:
            return L"$";
        case kUnknownSignToken:
            return L"?";
        case kEndOfFileToken:
            return L"EOF";
        case kDataToken:
            return L"DATA";
        case kEndsecToken:
            return L"ENDSEC";
        default:
            return token->GetName();
    }
}

std::vector<std::wstring> TokensOf(StepTokenizer& tokenizer, size_t limit = 64) {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < limit; ++i) {
        Token* token = tokenizer.NextToken();
        out.push_back(Describe(token));
        if (token->GetType() == kEndOfFileToken) break;
    }
    return out;
}

using Tokens = std::vector<std::wstring>;

TEST_F(TokenizerTest, CutsInputIntoTheExpectedTokens) {
    struct Case {
        std::string input;
        Tokens expected;
    };
    const std::vector<Case> cases = {
        {"#12=IFCWALL('a',$,*);",
         {L"#12", L"=", L"name:IFCWALL", L"(", L"str:a", L"$", L"$", L")", L";", L"EOF"}},
        {"1.5E-3", {L"real:0.0015", L"EOF"}},
        // An exponent without a decimal point still makes a real.
        {"(5E-04,1E3,-3E+02,7e-1);", {L"(", L"real:0.0005", L"real:1000", L"real:-300", L"real:0.7", L")", L";", L"EOF"}},
        {"-7", {L"int:-7", L"EOF"}},
        {"12", {L"int:12", L"EOF"}},
        {"inf", {L"real:inf", L"EOF"}},
        // A leading "+" is the format's too.
        {"(+5,+5.,+1.5E+2)", {L"(", L"int:5", L"real:5", L"real:150", L")", L"EOF"}},
        {"(0.,-1.25,3.)", {L"(", L"real:0", L"real:-1.25", L"real:3", L")", L"EOF"}},
        {".T. .NOTDEFINED.", {L"enum:T", L"enum:NOTDEFINED", L"EOF"}},
        {"/* note */ #1", {L"#1", L"EOF"}},
        {"/* never closed", {L"EOF"}},
        {"/x #2", {L"?", L"name:x", L"#2", L"EOF"}},
        {"DATA; ENDSEC;", {L"DATA", L";", L"ENDSEC", L";", L"EOF"}},
        // A keyword is read as written, each "_" in its place, a leading,
        // trailing or doubled one too; "!" and a keyword make a
        // user-defined keyword, any other "!" is junk.
        {"FILE_NAME A__B _ C _D_ _1", {L"name:FILE_NAME", L"name:A__B", L"name:_", L"name:C", L"name:_D_", L"name:_1",
                                       L"EOF"}},
        {"!MY_REC(1) ! 2 !!_X", {L"name:!MY_REC", L"(", L"int:1", L")", L"?", L"int:2", L"?", L"name:!_X", L"EOF"}},
        {"ifcWall", {L"name:ifcWall", L"EOF"}},
        {"@", {L"?", L"EOF"}},
        // A run of bytes that begin no token is one unknown sign.
        {std::string("#1 @\0\x01\xFF~ #2", 11), {L"#1", L"?", L"#2", L"EOF"}},
        // An integer is one across the 64 bits an INTEGER holds (the
        // smallest int64 is the missing mark, no value); one beyond them is
        // the real it writes.
        {"99999999999", {L"int:99999999999", L"EOF"}},
        {"(9223372036854775807,-9223372036854775807,+09223372036854775807)",
         {L"(", L"int:9223372036854775807", L"int:-9223372036854775807", L"int:9223372036854775807", L")", L"EOF"}},
        {"(9223372036854775808,-9223372036854775808,99999999999999999999)",
         {L"(", L"real:9.22337e+18", L"real:-9.22337e+18", L"real:1e+20", L")", L"EOF"}},
        {"-2147483648", {L"int:-2147483648", L"EOF"}},
        {"#2147483647", {L"#2147483647", L"EOF"}},
    };
    for (const Case& c : cases) {
        auto tokenizer = Over(c.input);
        EXPECT_EQ(TokensOf(*tokenizer), c.expected) << c.input;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(TokenizerTest, AJunkRunCostsOneTokenAndNoStatementText) {
    // Megabytes of NUL bytes inside a statement, read through a small
    // buffer: one token, and the statement's record does not grow with them.
    const std::string junk(4u << 20, '\0');
    auto tokenizer = Over("#1=A(1);\n#2=B(" + junk + "2);\n#3=C();", 4096);
    std::vector<std::wstring> tokens;
    size_t longestRecord = 0;
    for (;;) {
        Token* token = tokenizer->NextToken();
        tokens.push_back(Describe(token));
        longestRecord = std::max(longestRecord, tokenizer->stream->GetCurrentStatement().size());
        if (token->GetType() == kEndOfFileToken) break;
    }
    EXPECT_EQ(tokens, (Tokens{L"#1", L"=", L"name:A", L"(", L"int:1", L")", L";", L"#2", L"=", L"name:B", L"(", L"?",
                              L"int:2", L")", L";", L"#3", L"=", L"name:C", L"(", L")", L";", L"EOF"}));
    EXPECT_LT(longestRecord, 16384u);
    EXPECT_EQ(tokenizer->unrecognisedBytes, junk.size());
    EXPECT_EQ(tokenizer->firstUnrecognisedLine, 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(TokenizerTest, DecodesStrings) {
    struct Case {
        std::string input;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {"'It''s'", L"It's"},
        {"'a\\\\b'", L"a\\b"},
        {"'\\X2\\00E9\\X0\\'", L"\u00e9"},
        {"'\\X2\\00E900FC\\X0\\x'", L"\u00e9\u00fcx"},
        {"'\\X\\E9'", L"\u00e9"},
        {"'\\X\\e9'", L"\u00e9"},
        {"'\\S\\i'", L"\u00e9"},  // 'i' is 0x69, plus 128 is 0xE9 in ISO 8859-1
        {"'\\PB\\\\S\\9'", L"\u0161"},  // ISO 8859-2 0xB9
        {"'\\PE\\\\S\\d'", L"\u0444"},  // ISO 8859-5 0xE4
        // The alphabet starts as ISO 8859-1 again in the next string (tested below).
        {"'\\X4\\0001F600\\X0\\'", L"\U0001F600"},
        {"'\\X2\\D83DDE00\\X0\\'", L"\U0001F600"},  // a surrogate pair joined
        {"'\\X2\\D83D0041\\X0\\'", std::wstring(1, static_cast<wchar_t>(0xD83D)) + L"A"},  // a lone surrogate kept
        {"'a\\Nb'", L"a\\Nb"},
        {"'\\X2\\D83D\\X0\\\\X2\\DE00\\X0\\'", L"\U0001F600"},  // a pair over two escapes
        // An escape that makes no character is kept as its text.
        {"'\\Xq'", L"\\Xq"},
        {"'\\X3\\E'", L"\\X3\\E"},
        {"'\\X\\G1'", L"\\X\\G1"},
        {"'\\X2\\00E\\X0\\'", L"\\X2\\00E\\X0\\"},
        {"'\\X2\\ZZZZ\\X0\\'", L"\\X2\\ZZZZ\\X0\\"},
        {"'\\X4\\00110000\\X0\\'", L"\\X4\\00110000\\X0\\"},  // beyond the last character
        {"'caf\xC3\xA9'", L"caf\u00e9"},  // raw UTF-8
        {"'caf\xE9'", L"caf\u00e9"},      // a lone high byte is ISO 8859-1
        {"'a;b,c)'", L"a;b,c)"},
        {"'unterminated", L"unterminated"},
        {"'\\X2\\00E9'", L"\\X2\\00E9"},  // a missing \X0\ does not swallow the closing quote
    };
    for (const Case& c : cases) {
        auto tokenizer = Over(c.input);
        Token* token = tokenizer->NextToken();
        ASSERT_EQ(token->GetType(), kWstringToken) << c.input;
        EXPECT_EQ(static_cast<WstringToken*>(token)->text, c.expected) << c.input;
        EXPECT_EQ(tokenizer->NextToken()->GetType(), kEndOfFileToken) << c.input;
    }

    auto tokenizer = Over("'\\PB\\x' '\\S\\9'");
    tokenizer->NextToken();
    EXPECT_EQ(static_cast<WstringToken*>(tokenizer->NextToken())->text, L"\u00b9");
}

TEST_F(TokenizerTest, ReadsTheHeaderSectionIntoOneToken) {
    const std::string input =
        "ISO-10303-21;\n"
        "HEADER;\n"
        "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]','Option'),'2;1');\n"
        "FILE_NAME('house.ifc','2024-03-05T09:07:41',('Ann','Bob'),$,'pre 1','sys 2','auth');\n"
        "FILE_SCHEMA(('IFC2X3','IFC4'));\n"
        "ENDSEC;\n"
        "DATA;\n";
    auto tokenizer = Over(input);
    Token* iso = tokenizer->NextToken();
    ASSERT_EQ(iso->GetType(), kIsoToken);
    EXPECT_EQ(static_cast<IsoToken*>(iso)->text, L"ISO-10303-21");
    EXPECT_EQ(tokenizer->NextToken()->GetType(), kSemicolonToken);
    Token* token = tokenizer->NextToken();
    ASSERT_EQ(token->GetType(), kHeaderToken);
    std::unique_ptr<HeaderToken> header(static_cast<HeaderToken*>(token));
    EXPECT_EQ(header->description, (std::vector<std::wstring>{L"ViewDefinition [CoordinationView]", L"Option"}));
    EXPECT_EQ(header->implementationLevel, L"2;1");
    EXPECT_EQ(header->name, L"house.ifc");
    EXPECT_EQ(header->timeStamp, L"2024-03-05T09:07:41");
    EXPECT_EQ(header->author, (std::vector<std::wstring>{L"Ann", L"Bob"}));
    EXPECT_TRUE(header->organization.empty());
    EXPECT_EQ(header->preprocessorVersion, L"pre 1");
    EXPECT_EQ(header->originatingSystem, L"sys 2");
    EXPECT_EQ(header->authorization, L"auth");
    EXPECT_EQ(header->schemaIdentifier, L"IFC2X3");
    EXPECT_EQ(tokenizer->NextToken()->GetType(), kDataToken);
    EXPECT_EQ(header->GetName(), L"HeaderToken");
}

TEST_F(TokenizerTest, HeaderReadingEndsWhenTheInputEnds) {
    auto tokenizer = Over("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('x'");
    tokenizer->NextToken();
    tokenizer->NextToken();
    Token* token = tokenizer->NextToken();
    ASSERT_EQ(token->GetType(), kHeaderToken);
    std::unique_ptr<HeaderToken> header(static_cast<HeaderToken*>(token));
    EXPECT_EQ(header->description, std::vector<std::wstring>{L"x"});
    EXPECT_EQ(header->schemaIdentifier, L"");
    EXPECT_EQ(tokenizer->NextToken()->GetType(), kEndOfFileToken);
}

// The header's records are found by name: one left out leaves the others
// read, another record is passed over, and the reader is told what is missing.
TEST_F(TokenizerTest, HeaderRecordsAreFoundByName) {
    auto tokenizer = Over(
        "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC2X3'));\nFILE_POPULATION('IFC2X3',$,$);\n"
        "FILE_DESCRIPTION(('d'),'2;1');\nENDSEC;\nDATA;\n");
    tokenizer->NextToken();
    tokenizer->NextToken();
    Token* token = tokenizer->NextToken();
    ASSERT_EQ(token->GetType(), kHeaderToken);
    std::unique_ptr<HeaderToken> header(static_cast<HeaderToken*>(token));
    EXPECT_EQ(header->schemaIdentifier, L"IFC2X3");
    EXPECT_EQ(header->description, std::vector<std::wstring>{L"d"});
    EXPECT_EQ(header->implementationLevel, L"2;1");
    EXPECT_EQ(header->name, L"");
    EXPECT_EQ(header->missingRecords, std::vector<std::wstring>{L"FILE_NAME"});
    EXPECT_EQ(tokenizer->NextToken()->GetType(), kDataToken);
}

TEST_F(TokenizerTest, EndIsoTokenKeepsTheRestOfItsStatement) {
    auto tokenizer = Over("END-ISO-10303-21;");
    Token* token = tokenizer->NextToken();
    ASSERT_EQ(token->GetType(), kEndIsoToken);
    EXPECT_EQ(static_cast<EndIsoToken*>(token)->text, "END-ISO-10303-21");
}

TEST_F(TokenizerTest, CountsAttributesAndLines) {
    auto tokenizer = Over("#12=IFCWALL('a',$,*)\n\n;\n#13");
    for (;;) {
        Token* token = tokenizer->NextToken();
        if (token->GetType() == kCloseBracketToken) {
            EXPECT_EQ(tokenizer->attributeIndex, 3);
            EXPECT_EQ(tokenizer->line, 1);
        }
        if (token->GetType() == kSemicolonToken) {
            EXPECT_EQ(tokenizer->attributeIndex, 0);
            EXPECT_EQ(tokenizer->line, 3);
            break;
        }
        ASSERT_NE(token->GetType(), kEndOfFileToken);
    }
    EXPECT_EQ(Describe(tokenizer->NextToken()), L"#13");
    EXPECT_EQ(tokenizer->line, 4);
    EXPECT_EQ(tokenizer->attributeIndex, 1);
}

TEST_F(TokenizerTest, PeekedTokenIsHandedOutWithoutReading) {
    auto tokenizer = Over("A\n\nB");
    Token* peeked = tokenizer->PeekToken();
    const int line = tokenizer->line;
    EXPECT_EQ(tokenizer->NextToken(), peeked);
    EXPECT_EQ(tokenizer->line, line);
    EXPECT_EQ(Describe(tokenizer->NextToken()), L"name:B");
    EXPECT_EQ(tokenizer->line, 3);
}

// A piece that cannot be read as written is one unset value in its place
// (or, for a missing comma or a NUL, what it holds): the values around it
// stay where they are, and the reader hears of each.
TEST_F(TokenizerTest, DamagedPiecesAreUnsetValuesInTheirPlace) {
    using D = TokenDamage;
    struct Case {
        std::string input;
        Tokens expected;
        std::vector<TokenDamage> damages;
    };
    const std::vector<Case> cases = {
        {"(0.,,5.)", {L"(", L"real:0", L"$", L"real:5", L")", L"EOF"}, {D::EmptyPosition}},
        {"(,1.)", {L"(", L"$", L"real:1", L")", L"EOF"}, {D::EmptyPosition}},
        {"(1.,)", {L"(", L"real:1", L"$", L")", L"EOF"}, {D::EmptyPosition}},
        {"(,)", {L"(", L"$", L"$", L")", L"EOF"}, {D::EmptyPosition, D::EmptyPosition}},
        {"A(*,,.X.)", {L"name:A", L"(", L"$", L"$", L"enum:X", L")", L"EOF"}, {D::EmptyPosition}},
        {"(3-,1.)", {L"(", L"$", L"real:1", L")", L"EOF"}, {D::Number}},
        {"(1..5,1.-2.,1.5.2,1E,1E+,-,+,2.5x)", {L"(", L"$", L"$", L"$", L"$", L"$", L"$", L"$", L"$", L")", L"EOF"},
         std::vector<TokenDamage>(8, D::Number)},
        // What follows a value without its closing dot is the next value.
        {"(.ELEMENT,3.5)", {L"(", L"$", L"real:3.5", L")", L"EOF"}, {D::Enumeration}},
        {"(#1,# 3,$)", {L"(", L"#1", L"$", L"$", L")", L"EOF"}, {D::InstanceName}},
        {"#-5=A();", {L"$", L"=", L"name:A", L"(", L")", L";", L"EOF"}, {D::InstanceName}},
        {"(#,#A)", {L"(", L"$", L"$", L")", L"EOF"}, {D::InstanceName, D::InstanceName}},
        // A line end or a comment inside a reference damages it alone.
        {"(#\n3,$,#1)", {L"(", L"$", L"$", L"#1", L")", L"EOF"}, {D::InstanceName}},
        {"(#/* c */3,$,#1)", {L"(", L"$", L"$", L"#1", L")", L"EOF"}, {D::InstanceName}},
        {"(# \r\n/* c */ 3,$)", {L"(", L"$", L"$", L")", L"EOF"}, {D::InstanceName}},
        {"#2147483648=A();", {L"$", L"=", L"name:A", L"(", L")", L";", L"EOF"}, {D::InstanceName}},
        {"#99999999999=A();", {L"$", L"=", L"name:A", L"(", L")", L";", L"EOF"}, {D::InstanceName}},
        {"(1. 2.,#1#2,'a' 'b')", {L"(", L"real:1", L"real:2", L"#1", L"#2", L"str:a", L"str:b", L")", L"EOF"},
         {D::MissingSeparator, D::MissingSeparator, D::MissingSeparator}},
        {"((1.)(2.))", {L"(", L"(", L"real:1", L")", L"(", L"real:2", L")", L")", L"EOF"}, {D::MissingSeparator}},
        // A typed value lacks its comma as any value does.
        {"A($ IFCLABEL('x'),1)",
         {L"name:A", L"(", L"$", L"name:IFCLABEL", L"(", L"str:x", L")", L"int:1", L")", L"EOF"},
         {D::MissingSeparator}},
        {"#1=A(B(1) C(2));", {L"#1", L"=", L"name:A", L"(", L"name:B", L"(", L"int:1", L")", L"name:C", L"(", L"int:2",
                              L")", L")", L";", L"EOF"},
         {D::MissingSeparator}},
        {"#1=(A(1)B(2));", {L"#1", L"=", L"(", L"name:A", L"(", L"int:1", L")", L"name:B", L"(", L"int:2", L")", L")",
                            L";", L"EOF"},
         {}},
        {"('W\0all','a\\X\\00b')"s, {L"(", L"str:Wall", L"str:ab", L")", L"EOF"},
         {D::NulCharacter, D::NulCharacter}},
        // Sound text: an escaped quote, typed values, a complex instance.
        {"('a''b',IFCLABEL('x'),(A(1)B(2)))",
         {L"(", L"str:a'b", L"name:IFCLABEL", L"(", L"str:x", L")", L"(", L"name:A", L"(", L"int:1", L")", L"name:B",
          L"(", L"int:2", L")", L")", L")", L"EOF"},
         {}},
    };
    for (const Case& c : cases) {
        auto tokenizer = Over(c.input);
        std::vector<TokenDamage> damages;
        tokenizer->damageCallback = [&](TokenDamage damage, std::string_view) { damages.push_back(damage); };
        EXPECT_EQ(TokensOf(*tokenizer), c.expected) << c.input;
        EXPECT_EQ(damages, c.damages) << c.input;
        EXPECT_EQ(tokenizer->damagedTokens, c.damages.size()) << c.input;
        EXPECT_FALSE(tokenizer->aborted) << c.input;
    }
    EXPECT_TRUE(messages.empty());
}

// A value the input ends in, inside a record, may have lost its end to a
// cut, and is no value: the input ends there, though blanks and line ends
// follow it (a cut file whose last line was ended), however the buffers cut
// them. A value such blanks follow inside the input is read as ever.
TEST_F(TokenizerTest, AValueTheInputEndsInIsNone) {
    struct Case {
        std::string input;
        Tokens expected;
        int32_t lines;
    };
    const std::vector<Case> cases = {
        {"(#1\n", {L"(", L"EOF"}, 2},
        {"(3.5E  \r\n\n", {L"(", L"EOF"}, 3},
        {"(.LENGTHU \n", {L"(", L"EOF"}, 2},
        {"(IFCBOO\r\n", {L"(", L"EOF"}, 2},
        // Outside a record nothing is cut.
        {"#1 \n", {L"#1", L"EOF"}, 2},
        {"(#1 \n,2)", {L"(", L"#1", L"int:2", L")", L"EOF"}, 2},
        {"(1.\r\n\n)", {L"(", L"real:1", L")", L"EOF"}, 3},
        // The byte after the value still decides what it is.
        {"(.ELEMENT\n.,3.5)", {L"(", L"$", L"$", L"real:3.5", L")", L"EOF"}, 2},
    };
    for (const Case& c : cases) {
        for (uint64_t bufferSize : {1u, 3u, 4096u}) {
            auto tokenizer = Over(c.input, bufferSize);
            EXPECT_EQ(TokensOf(*tokenizer), c.expected) << c.input << " " << bufferSize;
            EXPECT_EQ(tokenizer->line, c.lines) << c.input << " " << bufferSize;
        }
    }
}

// A text longer than the reader takes is one unset value, reported, and the
// rest of it is passed over to its closing quote however the buffers cut it:
// what follows reads as written, and the statement's record, which the
// second pass reads again, gives the same unset value.
TEST_F(TokenizerTest, ATextLongerThanTheReaderTakesIsAnUnsetValue) {
    using D = TokenDamage;
    struct Case {
        std::string input;
        Tokens expected;
        std::vector<TokenDamage> damages;
        int32_t lines;
    };
    const std::vector<Case> cases = {
        {"('12345678','123456789',1)", {L"(", L"str:12345678", L"$", L"int:1", L")", L"EOF"}, {D::LongText}, 1},
        // A doubled quote and line ends in the part passed over.
        {"('123456789''x\ny\r\nz',A)", {L"(", L"$", L"name:A", L")", L"EOF"}, {D::LongText}, 3},
        // Characters an escape or UTF-8 gives count as one each.
        {"('\\X2\\00E9\\X0\\1234567','\xC3\xA9\xC3\xA9" "12345678')", {L"(", L"str:\u00e91234567", L"$", L")", L"EOF"},
         {D::LongText}, 1},
        {"('1234567''',2)", {L"(", L"str:1234567'", L"int:2", L")", L"EOF"}, {}, 1},
    };
    for (const Case& c : cases) {
        for (uint64_t bufferSize : {1u, 3u, 4096u}) {
            auto tokenizer = Over(c.input, bufferSize);
            tokenizer->longestText = 8;
            std::vector<TokenDamage> damages;
            tokenizer->damageCallback = [&](TokenDamage damage, std::string_view) { damages.push_back(damage); };
            EXPECT_EQ(TokensOf(*tokenizer), c.expected) << c.input << " " << bufferSize;
            EXPECT_EQ(damages, c.damages) << c.input << " " << bufferSize;
            EXPECT_EQ(tokenizer->line, c.lines) << c.input << " " << bufferSize;
        }
    }
    // The record keeps no more of a long text than the reader took.
    const std::string text(100000, 'x');
    auto tokenizer = Over("#1=A('" + text + "',1);", 4096);
    tokenizer->longestText = 1000;
    const Tokens read = TokensOf(*tokenizer, 7);
    EXPECT_EQ(read, (Tokens{L"#1", L"=", L"name:A", L"(", L"$", L"int:1", L")"}));
    const std::string record = tokenizer->stream->GetCurrentStatement();
    EXPECT_LT(record.size(), 8192u);
    auto again = Over(record, 4096);
    again->longestText = 1000;
    EXPECT_EQ(TokensOf(*again, 7), read);
}

// A type name or enumeration value longer than any schema has is kept as
// its first 64 characters and "..." however the buffers cut it (a name's
// "_" kept in its place); the statement's record keeps no more of it, and read
// again gives the same tokens. A name of 64 characters is kept whole.
TEST_F(TokenizerTest, ANameLongerThanAnySchemaHasIsShortened) {
    std::string underscored;
    for (int i = 0; i < 30; ++i) underscored += "ABCD_";
    underscored += "E";
    std::wstring shortened;
    for (int i = 0; i < 13; ++i) shortened += L"ABCD_";
    shortened.resize(64);
    const std::string input = "#1=" + std::string(5000, 'A') + "(." + std::string(5000, 'M') + ".,.M " +
                              std::string(5000, 'N') + ".," + underscored + "," + std::string(64, 'K') + ",1);";
    const Tokens expected = {L"#1", L"=", L"name:" + std::wstring(64, L'A') + L"...", L"(",
                             L"enum:" + std::wstring(64, L'M') + L"...", L"$", L"name:" + shortened + L"...",
                             L"name:" + std::wstring(64, L'K'), L"int:1", L")", L";"};
    for (uint64_t bufferSize : {1u, 3u, 4096u}) {
        auto tokenizer = Over(input, bufferSize);
        std::vector<std::string> damages;
        tokenizer->damageCallback = [&](TokenDamage, std::string_view text) { damages.emplace_back(text); };
        EXPECT_EQ(TokensOf(*tokenizer, expected.size()), expected) << bufferSize;
        // The blank inside the dots damages the value, said by its start.
        EXPECT_EQ(damages, std::vector<std::string>{".M " + std::string(37, 'N')}) << bufferSize;
        const std::string record = tokenizer->stream->GetCurrentStatement();
        EXPECT_LT(record.size(), 1024u) << bufferSize;
        auto again = Over(record, bufferSize);
        EXPECT_EQ(TokensOf(*again, expected.size()), expected) << bufferSize;
    }
}

// LF, CR LF and a lone CR each end one line, wherever they stand (between
// tokens, in strings and comments, in a statement passed over) and however
// the buffers cut them.
TEST_F(TokenizerTest, EveryKindOfLineEndCountsOnce) {
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        const std::string input = "#1=A(" + end + "'x" + end + "y'" + end + "/*" + end + "*/" + end + "1)" + end + ";" +
                                  end + "#2=B(" + end + "'x" + end + "',/*" + end + "*/);" + end + "#3";
        for (uint64_t bufferSize : {1u, 2u, 3u, 4096u}) {
            auto tokenizer = Over(input, bufferSize);
            int32_t lineOfTwo = 0;
            for (;;) {
                Token* token = tokenizer->NextToken();
                ASSERT_NE(token->GetType(), kEndOfFileToken);
                if (Describe(token) == L"#2") {
                    lineOfTwo = tokenizer->line;
                    tokenizer->SkipStatement();
                }
                if (Describe(token) == L"#3") break;
            }
            EXPECT_EQ(lineOfTwo, 8) << bufferSize;
            EXPECT_EQ(tokenizer->line, 12) << bufferSize;
        }
    }
}

// A long comment costs the statement's record a few kilobytes, however long
// it is, and the record still reads as the statement did; so does a long run
// passed over to the statement's end.
TEST_F(TokenizerTest, LongRunsAreNotKeptInTheStatementRecord) {
    const std::string comment = "/* a*" + std::string(1u << 20, ' ') + "**/";
    auto tokenizer = Over("#1=A(1.," + comment + "2.);", 4096);
    Tokens tokens;
    for (;;) {
        Token* token = tokenizer->NextToken();
        tokens.push_back(Describe(token));
        if (token->GetType() == kSemicolonToken) break;
    }
    EXPECT_EQ(tokens, (Tokens{L"#1", L"=", L"name:A", L"(", L"real:1", L"real:2", L")", L";"}));
    const std::string record = tokenizer->stream->GetCurrentStatement();
    EXPECT_LT(record.size(), 8192u);
    auto again = Over(record);
    EXPECT_EQ(TokensOf(*again), (Tokens{L"#1", L"=", L"name:A", L"(", L"real:1", L"real:2", L")", L";", L"EOF"}));

    for (const char filler : {',', 'x', ' '}) {
        auto skipped = Over("#1=A(1.)" + std::string(1u << 20, filler) + ");\n#2=B();", 4096);
        EXPECT_EQ(Describe(skipped->NextToken()), L"#1");
        EXPECT_TRUE(skipped->SkipStatement());
        EXPECT_LT(skipped->stream->GetCurrentStatement().size(), 8192u) << filler;
        EXPECT_EQ(Describe(skipped->NextToken()), L"#2") << filler;
    }
}

// References of every length, damaged ones and a record's missing ";"
// before "#n =" among them, ending at every offset of a small buffer: read
// as where the buffer holds the whole file, tokens and messages alike.
TEST_F(TokenizerTest, ReferencesReadAlikeWhereverABufferEnds) {
    const std::string records =
        "#1=A(#7,#42,#123456789,#1234567890,#0012,#2147483647,#2147483648,#99999999999,(#5,#66),#9);\n"
        "#2=B(#3\n#4 =C(#8));\n#5=D(#1)#6=E(#);\n";
    const Tokens whole = TokensOf(*Over(records), 200);
    const size_t wholeMessages = messages.size();
    for (const uint64_t buffer : {8u, 13u, 16u}) {
        for (size_t shift = 0; shift < buffer; ++shift) {
            SCOPED_TRACE("buffer " + std::to_string(buffer) + ", shifted by " + std::to_string(shift));
            messages.clear();
            EXPECT_EQ(TokensOf(*Over(std::string(shift, ' ') + records, buffer), 200), whole);
            EXPECT_EQ(messages.size(), wholeMessages);
        }
    }
}

// Runs longer than a statement's record keeps, ending at every offset of a
// small buffer: what the record keeps reads as the statement did, to the
// same end, and the statement after it is read whole. A statement passed
// over with SkipStatement and one read as tokens alike.
TEST_F(TokenizerTest, KeptStatementsReadAsWrittenWhereverABufferEnds) {
    const std::string longText(5000, 'x');
    std::string values = "(";
    for (int i = 0; i < 2500; ++i) values += "$,";
    const struct Case {
        const char* name;
        std::string run;
    } cases[] = {
        {"text", "'" + longText + "'"},
        {"text ending in doubled quotes", "'" + longText + "'''';'"},
        {"comment", "/*" + longText + "*/"},
        {"comment of stars", "/*" + std::string(5000, '*') + "/"},
        {"values", values + "$)"},
        {"blanks", std::string(5000, ' ') + "$"},
    };
    constexpr uint64_t kBuffer = 64;
    const Tokens next{L"#2", L"=", L"name:B", L"(", L"str:y", L")", L";", L"EOF"};
    for (const Case& c : cases) {
        for (size_t shift = 0; shift < kBuffer; ++shift) {
            SCOPED_TRACE(std::string(c.name) + ", shifted by " + std::to_string(shift));
            const std::string input = std::string(shift, ' ') + "#1=A(1.," + c.run + ");\n#2=B('y');";

            auto skipped = Over(input, kBuffer);
            ASSERT_EQ(Describe(skipped->NextToken()), L"#1");
            ASSERT_TRUE(skipped->SkipStatement());
            const std::string record = skipped->stream->GetCurrentStatement();
            EXPECT_LT(record.size(), 3 * 4096u);
            EXPECT_EQ(TokensOf(*skipped), next);
            auto skippedAgain = Over(record, kBuffer);
            ASSERT_EQ(Describe(skippedAgain->NextToken()), L"#1");
            EXPECT_TRUE(skippedAgain->SkipStatement());
            EXPECT_EQ(skippedAgain->stream->GetCurrentStatement(), record);
            EXPECT_EQ(Describe(skippedAgain->NextToken()), L"EOF");

            auto read = Over(input, kBuffer);
            Tokens tokens;
            for (Token* token = read->NextToken(); tokens.size() < 6000; token = read->NextToken()) {
                tokens.push_back(Describe(token));
                if (token->GetType() == kSemicolonToken || token->GetType() == kEndOfFileToken) break;
            }
            const std::string readRecord = read->stream->GetCurrentStatement();
            EXPECT_LT(readRecord.size(), 3 * 4096u + 5000u);
            EXPECT_EQ(TokensOf(*read), next);
            tokens.push_back(L"EOF");
            auto readAgain = Over(readRecord, kBuffer);
            EXPECT_EQ(TokensOf(*readAgain, 6000), tokens);
        }
    }
}

// A statement whose ";" is missing ends where the head "#n =" of the next
// one stands, whether it is passed over or read as tokens; the record of
// each holds it alone, with the ";" it lacked.
TEST_F(TokenizerTest, AMissingSemicolonEndsTheStatementAtTheNextHead) {
    const std::string input = "#1=A((#5))\n#2 = B(#1);#3=C('#4=',/*#4=*/#1)#4=D();";
    for (uint64_t bufferSize : {1u, 2u, 3u, 4096u}) {
        SCOPED_TRACE(bufferSize);
        for (const bool skip : {true, false}) {
            auto tokenizer = Over(input, bufferSize);
            std::vector<std::string> heads;
            tokenizer->damageCallback = [&](TokenDamage damage, std::string_view text) {
                EXPECT_EQ(damage, TokenDamage::MissingSemicolon);
                heads.emplace_back(text);
            };
            std::vector<std::string> records;
            Tokens starts;
            for (;;) {
                Token* token = tokenizer->NextToken();
                if (token->GetType() == kEndOfFileToken) break;
                starts.push_back(Describe(token));
                if (skip) {
                    EXPECT_TRUE(tokenizer->SkipStatement());
                } else {
                    while (token->GetType() != kSemicolonToken) token = tokenizer->NextToken();
                }
                records.push_back(tokenizer->stream->GetCurrentStatement());
                tokenizer->DeleteStatementTokens();
            }
            EXPECT_EQ(starts, (Tokens{L"#1", L"#2", L"#3", L"#4"}));
            EXPECT_EQ(records, (std::vector<std::string>{"#1=A((#5))\n;", "#2 = B(#1);", "#3=C('#4=',/*#4=*/#1);",
                                                         "#4=D();"}));
            EXPECT_EQ(heads, (std::vector<std::string>{"#2=", "#4="}));
            EXPECT_EQ(tokenizer->line, 2);
        }
    }
}

TEST_F(TokenizerTest, RefusesUnknownExtensions) {
    const fs::path path = folder / "model.txt";
    std::ofstream(path) << "#1=A();";
    StepTokenizer tokenizer(path.wstring(), 1024, RecordMessage);
    EXPECT_FALSE(tokenizer.stream);
    EXPECT_TRUE(tokenizer.aborted);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].key, "could_not_open_file_extension");
    EXPECT_EQ(messages[0].text, L" " + path.wstring());
    EXPECT_EQ(tokenizer.NextToken()->GetType(), kEndOfFileToken);
}

TEST_F(TokenizerTest, MissingFileGivesEndOfInput) {
    StepTokenizer tokenizer((folder / "absent.ifc").wstring(), 1024, RecordMessage);
    EXPECT_FALSE(tokenizer.IsOpen());
    EXPECT_EQ(tokenizer.NextToken()->GetType(), kEndOfFileToken);
}

TEST_F(TokenizerTest, StatementRecordHoldsTheRawStatementAcrossBufferRefills) {
    // A tiny buffer makes every statement straddle refills.
    const std::string input = "#1=A('x;y');\n/* c */#2=B(1.5,\n#1);\n#3=C();";
    for (uint64_t bufferSize : {3u, 7u, 4096u}) {
        auto tokenizer = Over(input, bufferSize);
        std::vector<std::string> statements;
        for (;;) {
            Token* token = tokenizer->NextToken();
            if (token->GetType() == kEndOfFileToken) break;
            if (token->GetType() == kSemicolonToken) {
                statements.push_back(tokenizer->stream->GetCurrentStatement());
                tokenizer->DeleteStatementTokens();
            }
        }
        // The blanks before a statement are none of its text.
        EXPECT_EQ(statements, (std::vector<std::string>{"#1=A('x;y');", "/* c */#2=B(1.5,\n#1);", "#3=C();"}))
            << bufferSize;
    }
}

TEST_F(TokenizerTest, SkipStatementPassesStringsAndCommentsWhole) {
    // After the first token of each statement the rest is skipped; the next
    // statement's number must come next, whatever the skipped text holds.
    // Long plain runs put the state-changing bytes at every offset of a
    // sixteen-byte block.
    const std::string input =
        "#1=A('x;y','it''s;');#2=B(/* ; */1);#3=C('/*;'); #4=D('*/;',/*'*/2);#5=E(/*/;*/3);#6=F('a\n;b');#7=G;"
        "#8=H('abcdefghijklmnopqrstu;vwxyz0123456789',1.2345678901234,(#1,#2,#3,#4,#5,#6,#7),'x');"
        "#9=I(1,2,3,4,5,6,7,8,9,10,11,12/*abcdefghijklmnopqrstuvwxyz;0123456789*/,'',''''';');"
        "#10=J(.ABCDEFGHIJKLMNOP.,'ABCDEFGHIJKLMNOPQRSTUVWXYZ/',*,'*/ABCDEFGHIJKLMNOPQR;');";
    for (uint64_t bufferSize : {1u, 2u, 5u, 17u, 33u, 4096u}) {
        auto tokenizer = Over(input, bufferSize);
        std::vector<uint32_t> numbers;
        for (;;) {
            Token* token = tokenizer->NextToken();
            if (token->GetType() == kEndOfFileToken) break;
            ASSERT_EQ(token->GetType(), kIdentifierToken) << bufferSize;
            numbers.push_back(static_cast<IdentifierToken*>(token)->number);
            tokenizer->SkipStatement();
            tokenizer->DeleteStatementTokens();
        }
        EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << bufferSize;
    }
    // A ";" already in the look-ahead ends the statement; the next one stays.
    auto tokenizer = Over("#1;#2=B();");
    tokenizer->NextToken();
    ASSERT_EQ(tokenizer->PeekToken()->GetType(), kSemicolonToken);
    tokenizer->SkipStatement();
    EXPECT_EQ(Describe(tokenizer->NextToken()), L"#2");
}

TEST_F(TokenizerTest, TokenNamesAreTheMessageTexts) {
    EXPECT_EQ(WstringToken().GetName(), L"WStringToken");
    EXPECT_EQ(EmptyParameterToken().GetName(), L"EmptyParameterToken");
    EXPECT_EQ(IdentifierToken().GetName(), L"IdentifierToken");
    EXPECT_EQ(IdentifierToken().GetType(), 14);
    EXPECT_EQ(HeaderToken().GetType(), 24);
    EXPECT_EQ(EndOfFileToken().GetType(), 8);
}

// A schema name padded with blanks up to its closing quote is kept whole
// with them, however many there are, so that every schema's name reads the
// same padded; a name that goes on after the blanks is shortened.
TEST_F(TokenizerTest, ASchemaNamePaddedWithBlanksIsKeptWhole) {
    const struct Case {
        std::string name;
        std::wstring kept;
    } cases[] = {
        {"IFC4" + std::string(5000, ' '), L"IFC4" + std::wstring(61, L' ')},
        {"IFC4" + std::string(5000, ' ') + "X", L"IFC4" + std::wstring(60, L' ') + L"..."},
        {"IFC4" + std::string(5000, ' ') + "''", L"IFC4" + std::wstring(60, L' ') + L"..."},
    };
    for (const Case& c : cases) {
        auto tokenizer = Over("ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('" + c.name + "','IFC2X3'));\nENDSEC;\nDATA;\n");
        tokenizer->NextToken();
        tokenizer->NextToken();
        std::unique_ptr<HeaderToken> header(TokenAs<HeaderToken>(tokenizer->NextToken()));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->schemaIdentifiers, (std::vector<std::wstring>{c.kept, L"IFC2X3"}));
        EXPECT_TRUE(header->damages.empty());
        EXPECT_EQ(tokenizer->NextToken()->GetType(), kDataToken);
    }
}

// A corpus file tokenizes to its end without failing.
TEST_F(TokenizerTest, TokenizesACorpusFile) {
    const fs::path path = fs::path(BREVANT_CORPUS_DIR) / "AC20-FZK-Haus.ifc";
    if (!fs::exists(path)) GTEST_SKIP() << "corpus not present";
    StepTokenizer tokenizer(path.wstring(), 1 << 20, RecordMessage);
    size_t identifiers = 0;
    for (;;) {
        Token* token = tokenizer.NextToken();
        if (token->GetType() == kEndOfFileToken) break;
        if (token->GetType() == kHeaderToken) {
            std::unique_ptr<HeaderToken> header(static_cast<HeaderToken*>(token));
            EXPECT_FALSE(header->schemaIdentifier.empty());
            continue;
        }
        if (token->GetType() == kIdentifierToken) ++identifiers;
        if (token->GetType() == kSemicolonToken) tokenizer.DeleteStatementTokens();
    }
    EXPECT_FALSE(tokenizer.aborted);
    EXPECT_GT(identifiers, 1000u);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
