// The byte output of the STEP value writers: the contract every generated
// WriteAttributes relies on.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/services/Utilities.h"
#include "tests/core/WrittenBytes.h"

namespace fs = std::filesystem;

namespace {

// A minimal entity whose attribute writing is given by the test.
class Thing : public IFC::IfcComplexType {
public:
    explicit Thing(const wchar_t* name = L"IfcThing", int32_t number = 0) : typeName(name) { marker = number; }
    const wchar_t* GetTypeName() const override { return typeName; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue&) override {}
    void ReadAttributes(StepParser&) override {}
    void WriteAttributes(StepWriter& writer) override {
        if (write) write(writer);
    }
    bool IsEmptyAggregate() override { return false; }
    bool HoldsNoValue() const override { return noValue; }

    const wchar_t* typeName;
    std::function<void(StepWriter&)> write;
    bool noValue = false;  // a typed value that holds its missing mark
};


TEST(ValueWriters, BinaryTextIsWrittenUnchanged) {
    EXPECT_EQ(Written([](StepWriter& w) { w.WriteBinaryText("\"0FF\""); }), "\"0FF\",");
    EXPECT_EQ(Written([](StepWriter& w) { w.WriteBinaryText("12"); }), "12,");
    EXPECT_EQ(Written([](StepWriter& w) { w.WriteBinaryText(""); }), "$,");
    EXPECT_EQ(Written([](StepWriter& w) { w.WriteBinaryText(nullptr); }), "$,");
}

TEST(ValueWriters, Real) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.,"},
        {-0.0, "0.,"},
        {-3.0, "-3.,"},
        {2.0, "2.,"},
        {100.0, "100.,"},
        {2147483647.0, "2147483647.,"},
        {-2147483648.0, "-2147483648.,"},
        {2147483648.0, "2.147483648E+09,"},
        {-2147483649.0, "-2.147483649E+09,"},
        {4294967296.0, "4.294967296E+09,"},
        {0.5, "5.E-01,"},
        {1.5, "1.5E+00,"},
        {2.5, "2.5E+00,"},
        {0.1, "1.E-01,"},
        {-0.001, "-1.E-03,"},
        {123.456, "1.23456E+02,"},
        {-123.456, "-1.23456E+02,"},
        {1.0 / 3.0, "3.33333333333333E-01,"},
        {2.0 / 3.0, "6.66666666666667E-01,"},
        {1e10, "1.E+10,"},
        {1e100, "1.E+100,"},
        {1e-300, "1.E-300,"},
        {1e300, "1.E+300,"},
        // Whole once rounded to fifteen digits: written as the whole number
        // that reading the text back gives, so that a second write agrees.
        {269.9999999999999, "270.,"},
        {-269.9999999999999, "-270.,"},
        {0.99999999999999989, "1.,"},
        {2147483647.0000002, "2147483647.,"},
        {2147483647.9999998, "2.147483648E+09,"},
        {269.99999999999, "2.6999999999999E+02,"},
        // Fifteen digits of the largest doubles would round beyond the
        // largest: those are written in the shortest form that reads back.
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308,"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157E+308,"},
        {1.79769313486231e308, "1.79769313486231E+308,"},
        {std::numeric_limits<double>::min(), "2.2250738585072E-308,"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324,"},
        // STEP has no text for these; the value is written as unset.
        {std::nan(""), "$,"},
        {inf, "$,"},
        {-inf, "$,"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](StepWriter& w) { w.WriteReal(c.value); }), c.text) << c.value;
    }
}

TEST(ValueWriters, RealIgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string text = Written([](StepWriter& w) {
        w.WriteReal(1.5);
        w.WriteNumber(0.25);
    });
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "1.5E+00,2.5E-01,");
}

TEST(ValueWriters, Number) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3,"},
        {-2.0, "-2,"},
        {0.0, "0,"},
        {100000.0, "100000,"},
        // Integral values stay exact integers, never "1e+06".
        {1e6, "1000000,"},
        {9007199254740992.0, "9007199254740992,"},
        {1e20, "1.E+20,"},
        // Everything else in the REAL form, with all fifteen digits.
        {0.5, "5.E-01,"},
        {1e-7, "1.E-07,"},
        {1234567.5, "1.2345675E+06,"},
        {std::nan(""), "$,"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](StepWriter& w) { w.WriteNumber(c.value); }), c.text) << c.value;
    }
}

TEST(ValueWriters, IntegerAndBinary) {
    EXPECT_EQ(Written([](StepWriter& w) {
                  w.WriteInteger(0);
                  w.WriteInteger(-17);
                  w.WriteInteger(INT_MAX);
                  w.WriteInteger(INT_MIN);
                  w.WriteInteger(IFC::kMissingInteger);
                  w.WriteBinary(255);
              }),
              "0,-17,2147483647,-2147483648,$,255,");
}

TEST(ValueWriters, String) {
    const struct {
        std::wstring value;
        const char* text;
    } cases[] = {
        {L"", "'',"},
        {L"it's", "'it''s',"},
        {L"a\\b", "'a\\\\b',"},
        {L"Stra\x00df" L"e", "'Stra\\X2\\00DF\\X0\\e',"},
        {L"\t", "'\\X2\\0009\\X0\\',"},
        {L"'\\\t\x00e9", "'''\\\\\\X2\\0009\\X0\\\\X2\\00E9\\X0\\',"},
        {L"\x7f~ ", "'\\X2\\007F\\X0\\~ ',"},
        // Beyond U+FFFF: one X4 group, also for a text that holds the
        // character as a UTF-16 surrogate pair.
        {L"\U0001F600", "'\\X4\\0001F600\\X0\\',"},
        {std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}, "'\\X4\\0001F600\\X0\\',"},
        {L"\x20AC", "'\\X2\\20AC\\X0\\',"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](StepWriter& w) { w.WriteString(c.value.c_str()); }), c.text);
    }
}

TEST(ValueWriters, NarrowStringDecodesUtf8) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"2O2Fr$t4X7Zf8NOew3FLOH", "'2O2Fr$t4X7Zf8NOew3FLOH',"},
        {"it's a\\b", "'it''s a\\\\b',"},
        // One character, one group: not one group per UTF-8 byte.
        {"Stra\xc3\x9f" "e", "'Stra\\X2\\00DF\\X0\\e',"},
        {"\xe2\x82\xac", "'\\X2\\20AC\\X0\\',"},
        {"\xf0\x9f\x98\x80", "'\\X4\\0001F600\\X0\\',"},
        // Bytes that are no UTF-8 become the replacement character.
        {"a\xff" "b", "'a\\X2\\FFFD\\X0\\b',"},
        {"\xc3", "'\\X2\\FFFD\\X0\\',"},
        {"\xc0\xaf", "'\\X2\\FFFD\\X0\\\\X2\\FFFD\\X0\\',"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](StepWriter& w) { w.WriteNarrowString(c.value); }), c.text) << c.value;
    }
}

// A text longer than the piece the writer passes on at once, its plain runs
// broken by characters it escapes on either side of the piece's end: the
// same bytes as a short text's, in order, wide and narrow.
TEST(ValueWriters, LongTextsAreWrittenWholeAcrossPieces) {
    std::wstring wide;
    std::string narrow, text = "'";
    for (size_t run : {65535u, 1u, 70000u, 3u}) {
        wide.append(run, L'a');
        narrow.append(run, 'a');
        text.append(run, 'a');
        wide += L"'\\\x00e9";
        narrow += "'\\\xc3\xa9";
        text += "''\\\\\\X2\\00E9\\X0\\";
    }
    text += "',";
    EXPECT_EQ(Written([&](StepWriter& w) { w.WriteString(wide.c_str()); }), text);
    EXPECT_EQ(Written([&](StepWriter& w) { w.WriteNarrowString(narrow.c_str()); }), text);
}

TEST(ValueWriters, Reference) {
    Thing numbered(L"IfcWall", 12);
    Thing deleted(L"IfcWall", IFC::MarkerDeleted);
    Thing label(L"IfcLabel");
    label.inlineFlag = true;
    label.write = [](StepWriter& w) { w.WriteString(L"x"); };
    bool results[4] = {};
    const std::string text = Written([&](StepWriter& w) {
        results[0] = w.WriteReference(&numbered);
        results[1] = w.WriteReference(&deleted);
        results[2] = w.WriteReference(nullptr);
        results[3] = w.WriteReference(&label);
    });
    // An unset reference is written as files give a missing value.
    EXPECT_EQ(text, "#12,$,$,IFCLABEL('x'),");
    EXPECT_FALSE(results[0]);
    EXPECT_TRUE(results[1]);
    EXPECT_TRUE(results[2]);
    EXPECT_FALSE(results[3]);
}

TEST(ValueWriters, ReferenceList) {
    Thing a(L"IfcWall", 1), b(L"IfcWall", IFC::MarkerDeleted), c(L"IfcWall", 3), d(L"IfcWall", 4);
    Thing label(L"IfcLabel");
    label.inlineFlag = true;
    label.write = [](StepWriter& w) { w.WriteString(L"y"); };
    IFC::ListHolder<IFC::IfcEntity*> allDeleted;
    allDeleted.items = {&b, &b};
    // A typed value without its value is no member: never IFCLABEL($).
    Thing empty(L"IfcLabel");
    empty.inlineFlag = true;
    empty.noValue = true;
    empty.write = [](StepWriter& w) { w.WriteString(IFC::MissingText()); };
    IFC::ListHolder<Thing*> typed;
    typed.items = {&a, &label, &empty, &b};
    const std::string text = Written([&](StepWriter& w) {
        w.WriteReferenceList(std::vector<IFC::IfcEntity*>{&a, &b, &c});
        w.WriteReferenceList(std::vector<IFC::IfcEntity*>{});
        w.WriteReferenceList(allDeleted);
        w.WriteReferenceList(std::vector<IFC::IfcEntity*>{nullptr, &d});
        w.WriteReferenceList(std::vector<IFC::IfcEntity*>{&b, &a});
        w.WriteReferenceList(typed);
        EXPECT_TRUE(w.WriteReference(&empty));
    });
    EXPECT_EQ(text, "(#1,#3),(),(),(#4),(#1),(#1,IFCLABEL('y')),$,");
}

TEST(ValueWriters, IntegerAndRealLists) {
    IFC::ListHolder<int64_t> integers;
    integers.items = {1, -2, 3};
    IFC::ListHolder<double> reals;
    reals.items = {1.0, 0.5, -2.25};
    const std::string text = Written([&](StepWriter& w) {
        w.WriteIntegerList(integers);
        w.WriteIntegerList(IFC::ListHolder<int64_t>());
        w.WriteRealList(reals);
        w.WriteRealList(IFC::ListHolder<double>());
    });
    EXPECT_EQ(text, "(1,-2,3),(),(1.,5.E-01,-2.25E+00),(),");
    // A list holds no "$": members without a value are left out.
    integers.items = {IFC::kMissingInteger, 4};
    reals.items = {IFC::MissingReal(), 2.0, std::numeric_limits<double>::infinity()};
    const std::string without = Written([&](StepWriter& w) {
        w.WriteIntegerList(integers);
        w.WriteRealList(reals);
        w.WriteRealList(std::vector<double>{std::nan("")});
    });
    EXPECT_EQ(without, "(4),(2.),(),");
}

}  // namespace
