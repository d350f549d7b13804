// The parser's readers of simple values, run inside a real parse: numbers,
// integers, binaries, strings, lists, and the wrong-argument protocol.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ifc/core/io/StepParser.h"
#include "ifc/core/services/Log.h"
#include "ifc/core/store/MainContainer.h"
#include "tests/support/TestDoubles.h"

namespace fs = std::filesystem;

namespace {

struct Message {
    std::wstring text;
    int severity;
};
std::vector<Message> messages;
int RecordMessage(std::string, std::wstring text, int severity) {
    messages.push_back({text, severity});
    return 0;
}
bool GoOn(int, int, const std::wstring*, bool, int) { return true; }

// A class whose attribute reading is whatever the test asks for.
class Value : public IFC::IfcComplexType {
public:
    const wchar_t* GetTypeName() const override { return L"Value"; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue&) override {}
    void WriteAttributes(StepWriter&) override {}
    bool IsEmptyAggregate() override { return false; }
    void ReadAttributes(StepParser& parser) override {
        if (body) body(parser);
    }
    static std::function<void(StepParser&)> body;
};
std::function<void(StepParser&)> Value::body;
IFC::IfcEntity* CreateValue(MemoryPool*) { return new Value(); }

class ValueReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        quietLevel = 0;
        folder = fs::temp_directory_path() /
                 ("brevant_values_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override {
        Value::body = nullptr;
        quietLevel = 0;
        // Parsing leaves the log flushing every write; later tests expect a quiet log.
        Log::Instance()->muted = false;
        Log::Instance()->flushAlways = false;
        fs::remove_all(folder);
    }

    // Parses "#1=VALUE(<attributes>);" (and the statements after it), running
    // read for each statement; false when the parse failed.
    bool Run(const std::string& data, std::function<void(StepParser&)> read) {
        const fs::path path = folder / "values.ifc";
        std::ofstream(path, std::ios::binary)
            << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
               "FILE_SCHEMA(('VALUES'));\nENDSEC;\nDATA;\n"
            << data << "\nENDSEC;\nEND-ISO-10303-21;\n";
        NewParser();
        parser->localisedTexts = &localisationTexts;
        parser->creatorMap["VALUE"] = CreateValue;
        Value::body = std::move(read);
        const bool parsed = parser->Parse(path.wstring(), 1);
        Value::body = nullptr;
        return parsed;
    }

    // Parse one statement's attributes with one reader.
    template <class Reader>
    auto ReadOne(const std::string& attributes, Reader reader) {
        decltype(reader(std::declval<StepParser&>())) result{};
        Run("#1=VALUE(" + attributes + ");", [&](StepParser& p) { result = reader(p); });
        return result;
    }

    void ExpectWrongArgument(const std::wstring& expected, const std::wstring& found) {
        bool seen = false;
        for (const Message& m : messages) {
            if (m.text.find(L"Expected: " + expected + L". Got: " + found + L".\n") != std::wstring::npos) {
                seen = true;
                EXPECT_EQ(m.severity, 0);
            }
        }
        EXPECT_TRUE(seen) << "no wrong-argument message for " << std::string(found.begin(), found.end());
        EXPECT_FALSE(boxes.shown.empty());  // the cancel question
        if (!boxes.shown.empty()) {
            EXPECT_EQ(boxes.shown.back().text, localisationTexts.cancelQuestion);
        }
    }

    void NewParser() {
        DropParser();
        parser = std::make_unique<StepParser>(false);
        parser->messageCallback = RecordMessage;
        parser->progressCallback = GoOn;
    }
    // The parser leaves its container to whoever takes it: here, the test.
    void DropParser() {
        if (!parser) return;
        IFC::MainContainer* container = parser->container;
        parser.reset();
        delete container;
    }
    ~ValueReaderTest() override { DropParser(); }

    fs::path folder;
    std::unique_ptr<StepParser> parser;
    platform::ScriptedMessageBoxes boxes;  // questions answered No: reading goes on
    platform::ScriptedSystemResources resources;
    platform::ScopedInstall installBoxes{&boxes};
    platform::ScopedInstall installResources{&resources};
};

TEST_F(ValueReaderTest, NumbersAndIntegers) {
    struct Case {
        std::string input;
        double number;
        int64_t integer;
    };
    const std::vector<Case> cases = {
        {"1.5", 1.5, 1},    {"-2.7", -2.7, -2}, {"7", 7.0, 7},      {"NAN", 0.0, 0}, {"nan", 0.0, 0},
        {"1.E3", 1000.0, 1000}, {"2147483647", 2147483647.0, 2147483647},
        {"-2147483647", -2147483647.0, -2147483647},
        // An INTEGER holds 64 bits, and so does a real's whole part read as one.
        {"99999999999", 99999999999.0, 99999999999LL}, {"-2147483649", -2147483649.0, -2147483649LL},
        {"3.0E9", 3.0e9, 3000000000LL},
        {"9223372036854775807", 9223372036854775807.0, 9223372036854775807LL},
        {"-9223372036854775807", -9223372036854775807.0, -9223372036854775807LL},
    };
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_DOUBLE_EQ(ReadOne(c.input, [](StepParser& p) { return p.ReadNumber(); }), c.number) << c.input;
        EXPECT_TRUE(messages.empty()) << c.input;
        EXPECT_EQ(ReadOne(c.input, [](StepParser& p) { return p.ReadInteger(); }), c.integer) << c.input;
        // A real where an integer belongs is read as its whole part, and said so.
        const bool real = c.input.find('.') != std::string::npos;
        EXPECT_EQ(messages.size(), real ? 1u : 0u) << c.input;
        if (real && !messages.empty()) {
            EXPECT_NE(messages[0].text.find(L"stands where an integer belongs; it is read as " + std::to_wstring(c.integer)),
                      std::wstring::npos);
        }
    }
    // "$" or "*" where a number must stand (a typed value's, a member's) is
    // missing and said so, never an invented 0.
    for (const char* unset : {"$", "*"}) {
        messages.clear();
        EXPECT_TRUE(IFC::IsMissingReal(ReadOne(unset, [](StepParser& p) { return p.ReadNumber(); }))) << unset;
        EXPECT_EQ(ReadOne(unset, [](StepParser& p) { return p.ReadInteger(); }), IFC::kMissingInteger) << unset;
        EXPECT_EQ(messages.size(), 2u) << unset;
    }
    // Both ends of the 32 bits are values like any other, never the mark,
    // and so is a value of 64 bits an exporter gives.
    messages.clear();
    EXPECT_EQ(ReadOne("-2147483648", [](StepParser& p) { return p.ReadInteger(); }), -2147483648LL);
    EXPECT_EQ(ReadOne("2147483647", [](StepParser& p) { return p.ReadInteger(); }), 2147483647LL);
    EXPECT_EQ(ReadOne("-1707830504341519123", [](StepParser& p) { return p.ReadInteger(); }), -1707830504341519123LL);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ValueReaderTest, NumbersBeyondTheirTypeAreReportedAndReadAsMissing) {
    // A real beyond a double, an integer beyond 64 bits: the file cannot
    // hold them in the attribute's type, so the user hears of it, and the
    // value is missing (written "$"), never an invented 0. The smallest
    // int64 is the mark of a missing INTEGER, no value a file gives.
    const struct {
        const char* input;
        bool integer;
    } cases[] = {{"1.E999", false},
                 {"-1.E999", false},
                 {"inf", false},
                 {"9223372036854775808", true},
                 {"-9223372036854775808", true},
                 {"-9223372036854775809", true},
                 {"99999999999999999999", true},
                 {"1.0E19", true},
                 {"-9.3E18", true}};
    for (const auto& c : cases) {
        messages.clear();
        if (c.integer) {
            EXPECT_EQ(ReadOne(c.input, [](StepParser& p) { return p.ReadInteger(); }), IFC::kMissingInteger) << c.input;
        } else {
            EXPECT_TRUE(IFC::IsMissingReal(ReadOne(c.input, [](StepParser& p) { return p.ReadNumber(); }))) << c.input;
        }
        ASSERT_EQ(messages.size(), 1u) << c.input;
        ExpectWrongArgument(c.integer ? L"IfcInteger" : L"IfcInteger or IfcReal", L"number out of range");
    }
    // A long integer where a real is read is the real it writes.
    messages.clear();
    EXPECT_DOUBLE_EQ(ReadOne("99999999999999999999999999999", [](StepParser& p) { return p.ReadNumber(); }), 1e29);
    // In a list a member that cannot be kept leaves the list out whole (a
    // list holds no "$", and no number may take another's place).
    IFC::ListHolder<double> list;
    ASSERT_TRUE(Run("\n#1=VALUE((0.,1.E999,99999999999999999999999999999));",
                    [&](StepParser& p) { list = p.ReadRealList(); }));
    EXPECT_TRUE(IFC::IsMissingList(list));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].text.find(L"Line: 9."), std::wstring::npos);
}

TEST_F(ValueReaderTest, JunkBetweenStatementsIsReportedOnceWithItsLine) {
    std::vector<int> read;
    ASSERT_TRUE(Run("#1=VALUE(1);\n\n" + std::string(1u << 20, '\0') + "\n#2=VALUE(2);\n\x01\x02",
                    [&](StepParser& p) { read.push_back(p.ReadInteger()); }));
    EXPECT_EQ(read, (std::vector<int>{1, 2}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, L"Unrecognised bytes passed over in \"" + (folder / "values.ifc").wstring() +
                                    L"\": 1048578, the first on line 10.\n");
}

TEST_F(ValueReaderTest, BinaryValuesAreKeptAsWritten) {
    const struct {
        const char* input;
        const char* kept;
    } cases[] = {{"\"0FF\"", "\"0FF\""}, {"\"3A\"", "\"3A\""}, {"12", "12"}, {"$", ""}};
    for (const auto& c : cases) {
        std::string read = ReadOne(c.input, [](StepParser& p) { return std::string(p.ReadBinaryText()); });
        EXPECT_EQ(read, c.kept) << c.input;
    }
    EXPECT_TRUE(messages.empty());
    // The next attribute after a literal is read from the right token.
    std::pair<std::string, int> both;
    ASSERT_TRUE(Run("#1=VALUE(\"1F\",7);", [&](StepParser& p) {
        both.first = p.ReadBinaryText();
        both.second = p.ReadInteger();
    }));
    EXPECT_EQ(both.first, "\"1F\"");
    EXPECT_EQ(both.second, 7);
    ReadOne("'text'", [](StepParser& p) { return std::string(p.ReadBinaryText()); });
    ExpectWrongArgument(L"IfcBinary", L"WStringToken");
}

TEST_F(ValueReaderTest, TypedRealIsReadAndItsBracketConsumed) {
    std::pair<double, int> read{};
    ASSERT_TRUE(Run("#1=VALUE(IFCREAL(2.5),4);", [&](StepParser& p) {
        read.first = p.ReadNumber();
        read.second = p.ReadInteger();
    }));
    EXPECT_DOUBLE_EQ(read.first, 2.5);
    EXPECT_EQ(read.second, 4);
    // The type name a plain position does not take is said to be left out.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(L"the value IFCREAL(...) stands where its attribute takes a plain value"),
              std::wstring::npos);
}

// A value that cannot be read holds the missing mark of its kind, written "$".
TEST_F(ValueReaderTest, WrongTokensAreReportedAndGiveTheFallback) {
    EXPECT_EQ(ReadOne("NANX", [](StepParser& p) { return p.ReadInteger(); }), IFC::kMissingInteger);
    ExpectWrongArgument(L"IfcInteger", L"entity name");

    messages.clear();
    EXPECT_EQ(ReadOne("1.5", [](StepParser& p) { return p.ReadBinary(); }), 0);
    ExpectWrongArgument(L"IfcBinary", L"RealDataTypeToken");

    messages.clear();
    EXPECT_TRUE(IFC::IsMissingReal(ReadOne("'x'", [](StepParser& p) { return p.ReadNumber(); })));
    ExpectWrongArgument(L"IfcInteger or IfcReal", L"WStringToken");

    messages.clear();
    EXPECT_EQ(ReadOne(".T.", [](StepParser& p) { return p.ReadString(); }), IFC::MissingText());
    ExpectWrongArgument(L"String", L"enumeration value");

    messages.clear();
    EXPECT_EQ(ReadOne("5", [](StepParser& p) { return p.ReadNarrowString(); }), IFC::MissingNarrowText());
    ExpectWrongArgument(L"CharString", L"IntegerDataTypeToken");
    EXPECT_EQ(ReadOne("5", [](StepParser& p) { return p.ReadBinary(); }), 5);
}

TEST_F(ValueReaderTest, TypedValuesTakeEitherNumberAndTheirWholeGroup) {
    // A typed value where a plain value is read: a value of the kind read is
    // taken and its type name said to be left out; any other value is left
    // out and said so (a number then reads as missing, a text as the missing
    // text); whatever else stands in its brackets is reported, and the
    // attribute after it is always read from its own token.
    enum Kind { Number, Integer, Text, Narrow, Binary };
    const wchar_t* const kTypeNameLeftOut = L"stands where its attribute takes a plain value";
    const wchar_t* const kValueLeftOut = L"stands where its attribute cannot take one";
    const wchar_t* const kAfterValue = L"Expected: closing bracket.";
    const wchar_t* const kFraction = L"stands where an integer belongs";
    const double missing = -99;  // the value read is the missing mark
    const struct {
        const char* input;
        Kind kind;
        double value;  // the number, or 1 when the text is "x"
        std::vector<const wchar_t*> said;
    } cases[] = {
        {"IFCINTEGER(3)", Number, 3.0, {kTypeNameLeftOut}},
        {"IFCREAL(3)", Number, 3.0, {kTypeNameLeftOut}},
        {"IFCREAL(2.5)", Integer, 2.0, {kTypeNameLeftOut, kFraction}},
        {"IFCINTEGER(-4)", Integer, -4.0, {kTypeNameLeftOut}},
        {"IFCREAL(2.5,7)", Number, 2.5, {kTypeNameLeftOut, kAfterValue}},
        {"IFCREAL((1.,(2.)),'y')", Number, missing, {kValueLeftOut}},
        {"IFCREAL()", Number, missing, {kValueLeftOut}},
        {"IFCINTEGER('3')", Integer, missing, {kValueLeftOut}},
        {"IFCLABEL('x')", Text, 1.0, {kTypeNameLeftOut}},
        {"IFCLABEL('x','z')", Text, 1.0, {kTypeNameLeftOut, kAfterValue}},
        {"IFCLABEL(5)", Text, missing, {kValueLeftOut}},
        {"IFCGLOBALLYUNIQUEID('x',(1))", Narrow, 1.0, {kTypeNameLeftOut, kAfterValue}},
        {"IFCBINARY((1),2)", Binary, 0.0, {L"Expected: IfcBinary. Got: entity name."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        messages.clear();
        boxes.shown.clear();
        double value = -1;
        int after = -1;
        ASSERT_TRUE(Run("#1=VALUE(" + std::string(c.input) + ",9);", [&](StepParser& p) {
            switch (c.kind) {
                case Number: {
                    const double read = p.ReadNumber();
                    value = IFC::IsMissingReal(read) ? missing : read;
                    break;
                }
                case Integer: {
                    const int64_t read = p.ReadInteger();
                    value = read == IFC::kMissingInteger ? missing : read;
                    break;
                }
                case Text: {
                    const wchar_t* read = p.ReadString();
                    value = read == IFC::MissingText() ? missing : std::wstring(read) == L"x" ? 1.0 : 0.0;
                    break;
                }
                case Narrow: value = std::string(p.ReadNarrowString()) == "x" ? 1.0 : 0.0; break;
                case Binary: value = p.ReadBinary(); break;
            }
            after = p.ReadInteger();
        }));
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(after, 9);
        ASSERT_EQ(messages.size(), c.said.size());
        for (size_t i = 0; i < c.said.size(); ++i)
            EXPECT_NE(messages[i].text.find(c.said[i]), std::wstring::npos)
                << std::string(messages[i].text.begin(), messages[i].text.end());
    }
}

TEST_F(ValueReaderTest, WrongArgumentMessageNamesAttributeAndLine) {
    const wchar_t* text = nullptr;
    ASSERT_TRUE(Run("\n#1=VALUE(#12);", [&](StepParser& p) { text = p.ReadString(); }));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, L"Error occurred in \"" + (folder / "values.ifc").wstring() +
                                    L"\". Wrong argument(1). Line: 9.\nExpected: String. Got: IdentifierToken.\n");
    EXPECT_EQ(text, IFC::MissingText());
}

TEST_F(ValueReaderTest, StringsArePooledOncePerText) {
    std::vector<const wchar_t*> wide;
    std::vector<const char*> narrow;
    bool closingBracketLeft = false;
    ASSERT_TRUE(Run("#1=VALUE('abc',IFCLABEL('abc'),$,'0YvctVUKr0kugbFTf53O9L','caf\\X2\\00E9\\X0\\');\n"
                    "#2=VALUE('abc');\n#3=VALUE();",
                    [&](StepParser& p) {
                        if (wide.empty()) {
                            wide.push_back(p.ReadString());
                            wide.push_back(p.ReadString());
                            wide.push_back(p.ReadString());
                            narrow.push_back(p.ReadNarrowString());
                            narrow.push_back(p.ReadNarrowString());
                        } else {
                            wide.push_back(p.ReadString());
                            closingBracketLeft = p.IsListEnd();
                        }
                    }));
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_EQ(std::wstring(wide[0]), L"abc");
    EXPECT_EQ(wide[1], wide[0]);  // a typed string
    MemoryPool& pool = parser->container->pool;
    EXPECT_EQ(wide[2], pool.EmptyWide());
    EXPECT_EQ(wide[3], wide[0]);  // the same text in another statement
    EXPECT_EQ(wide[4], pool.EmptyWide());  // ")" counts as unset ...
    EXPECT_TRUE(closingBracketLeft);       // ... and stays for the list's end
    EXPECT_EQ(std::strlen(narrow[0]), 22u);
    EXPECT_STREQ(narrow[0], "0YvctVUKr0kugbFTf53O9L");
    EXPECT_STREQ(narrow[1], "caf\xC3\xA9");
    // The typed string's type name is said to be left out, and the record
    // that closes before the value read is said to give fewer values.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].text.find(L"IFCLABEL(...) stands where"), std::wstring::npos);
    EXPECT_NE(messages[1].text.find(L"Record #3 in \"" + (folder / "values.ifc").wstring() + L"\" (line 10): the record closes"),
              std::wstring::npos);
}

TEST_F(ValueReaderTest, Lists) {
    struct Case {
        std::string input;
        std::vector<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"(1,2,3)", {1, 2, 3}}, {"()", {}}, {"$", {}}, {"(4)", {4}}, {"(-2147483648,0)", {-2147483648LL, 0}},
        {"(9223372036854775807,-9223372036854775807)", {9223372036854775807LL, -9223372036854775807LL}},
    };
    for (const Case& c : cases) {
        IFC::ListHolder<int64_t> list;
        int64_t after = -1;
        ASSERT_TRUE(Run("#1=VALUE(" + c.input + ",9);", [&](StepParser& p) {
            list = p.ReadIntegerList();
            after = p.ReadInteger();
        }));
        EXPECT_EQ(list.items, c.expected) << c.input;
        EXPECT_EQ(list.lower, -1);
        EXPECT_EQ(list.upper, -1);
        EXPECT_EQ(after, 9) << c.input;
    }
    const auto reals = ReadOne("(1.,2,-0.5)", [](StepParser& p) { return p.ReadRealList(); });
    EXPECT_EQ(reals.items, (std::vector<double>{1.0, 2.0, -0.5}));

    messages.clear();
    // A member that cannot be read leaves the list out whole: a list holds
    // no "$", and no number may take another's place.
    const auto mixed = ReadOne("(1,'a',3)", [](StepParser& p) { return p.ReadIntegerList(); });
    EXPECT_TRUE(IFC::IsMissingList(mixed));
    ExpectWrongArgument(L"IfcInteger", L"WStringToken");
    messages.clear();
    const auto beyond = ReadOne("(1,9223372036854775808,3)", [](StepParser& p) { return p.ReadIntegerList(); });
    EXPECT_TRUE(IFC::IsMissingList(beyond));
    ExpectWrongArgument(L"IfcInteger", L"number out of range");
}

TEST_F(ValueReaderTest, UnterminatedListAtTheEndOfTheFileEnds) {
    const fs::path path = folder / "cut.ifc";
    std::ofstream(path, std::ios::binary) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'');\n"
                                             "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('X'));\nENDSEC;\n"
                                             "DATA;\n#1=VALUE((1,2";
    NewParser();
    parser->creatorMap["VALUE"] = CreateValue;
    IFC::ListHolder<int64_t> list;
    Value::body = [&](StepParser& p) { list = p.ReadIntegerList(); };
    parser->Parse(path.wstring(), 1);
    // The 2 the end of the file stands right after may have lost digits to
    // the cut: it is not taken.
    EXPECT_EQ(list.items, (std::vector<int64_t>{1}));
}

TEST_F(ValueReaderTest, AfterACancelEveryReaderGivesItsStoppedValue) {
    struct Read {
        double number;
        int integer;
        int binary;
        std::wstring text;
        std::string narrow;
        size_t list;
        bool textNotNull;
    } read{};
    boxes.answers.push_back(platform::BoxAnswer::Yes);
    EXPECT_FALSE(Run("#1=VALUE(#5,1.5,2,3,'a','b',(1,2));", [&](StepParser& p) {
        p.ReadString();  // wrong: the question is answered Yes
        read.number = p.ReadNumber();
        read.integer = p.ReadInteger();
        read.binary = p.ReadBinary();
        const wchar_t* text = p.ReadString();
        read.textNotNull = text != nullptr;
        read.text = text ? text : L"?";
        read.narrow = p.ReadNarrowString();
        read.list = p.ReadIntegerList().items.size();
    }));
    EXPECT_EQ(quietLevel, 0);  // put back for the report of the unreadable statement
    EXPECT_DOUBLE_EQ(read.number, 0.0);
    EXPECT_EQ(read.integer, 0);
    EXPECT_EQ(read.binary, 0);
    EXPECT_TRUE(read.textNotNull);
    EXPECT_EQ(read.text, L"");
    EXPECT_EQ(read.narrow, "");
    EXPECT_EQ(read.list, 0u);
    // One question only: the later readers neither read nor ask.
    size_t questions = 0;
    for (const auto& box : boxes.shown) questions += box.buttons == platform::BoxButtons::YesNo;
    EXPECT_EQ(questions, 1u);
}

TEST_F(ValueReaderTest, AnsweringNoGoesOnWithTheNextAttribute) {
    int second = -1;
    ASSERT_TRUE(Run("#1=VALUE('x',8);", [&](StepParser& p) {
        p.ReadInteger();
        second = p.ReadInteger();
    }));
    ExpectWrongArgument(L"IfcInteger", L"WStringToken");
    EXPECT_EQ(second, 8);
    EXPECT_EQ(parser->state, 1);
}

}  // namespace
