// The generated IFC4X1 selects and defined types: the class frame, reading
// values inline where a select is expected, and writing them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IFC4X1/DefinedTypes.h"
#include "ifc/core/classes/GeneratedValueIO.h"
#include "ifc/core/io/OutputStream.h"
#include "ifc/core/io/StepParser.h"
#include "ifc/core/io/StepTokenizer.h"
#include "ifc/core/io/StepWriter.h"
#include "ifc/core/store/MainContainer.h"
#include "platform/MessageBoxes.h"
#include "tests/core/ValueParserTest.h"
#include "tests/core/WrittenBytes.h"
#include "tests/support/TestDoubles.h"

namespace fs = std::filesystem;

namespace {

struct Reported {
    std::string key;
    std::wstring text;
};
std::vector<Reported> reported;

int Capture(std::string key, std::wstring message, int) {
    reported.push_back({key, message});
    return 0;
}

// An entity of no schema, standing for the instances that references reach.
class Plain : public IFC::IfcComplexType {
public:
    const wchar_t* GetTypeName() const override { return L"IfcPlain"; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue&) override {}
    void ReadAttributes(StepParser&) override {}
    void WriteAttributes(StepWriter&) override {}
    bool IsEmptyAggregate() override { return false; }
};


std::string WrittenReference(IFC::IfcEntity* instance) {
    return Written([&](StepWriter& writer) { writer.WriteReference(instance); });
}

// A parser reading the given text, with a container, the defined types'
// creators, every message captured and every question answered No.
class GeneratedTypes : public valuetest::ValueParserTest {
protected:
    void SetUp() override {
        ValueParserTest::SetUp();
        reported.clear();
        capture = Capture;
    }

    StepParser& Open(const std::string& text) {
        OpenText(text);
        for (const auto& entry : IFC4X1::kDefinedTypeCreators) parser->creatorMap[entry.name] = entry.create;
        return *parser;
    }

    const wchar_t* NextString() { return parser->ReadString(); }
};

TEST(GeneratedTypeFrame, EveryDefinedTypeAnswersWithItsOwnName) {
    EXPECT_EQ(std::size(IFC4X1::kDefinedTypeCreators), 114u);
    std::string previous;
    for (const auto& entry : IFC4X1::kDefinedTypeCreators) {
        SCOPED_TRACE(entry.name);
        EXPECT_LT(previous, entry.name);  // sorted, so no name twice
        previous = entry.name;
        std::unique_ptr<IFC::IfcEntity> value(entry.create(nullptr));
        std::string upper;
        for (const wchar_t* c = value->GetTypeName(); *c; ++c) upper += static_cast<char>(std::towupper(*c));
        EXPECT_EQ(upper, entry.name);
        EXPECT_FALSE(value->IsComplexType());
        EXPECT_FALSE(value->IsEmptyAggregate());
        IFC::ReferenceQueue references;
        value->CollectReferences(references);
        EXPECT_TRUE(references.empty());
    }
}

TEST(GeneratedTypeFrame, SelectMembershipFollowsTheSchema) {
    IFC4X1::IfcLengthMeasure length;
    IFC::IfcEntity* entity = &length;
    EXPECT_NE(dynamic_cast<IFC4X1::IfcValue*>(entity), nullptr);  // through IfcMeasureValue
    EXPECT_NE(dynamic_cast<IFC4X1::IfcAppliedValueSelect*>(entity), nullptr);
    EXPECT_NE(dynamic_cast<IFC4X1::IfcSizeSelect*>(entity), nullptr);
    EXPECT_EQ(dynamic_cast<IFC4X1::IfcTrimmingSelect*>(entity), nullptr);
    IFC4X1::IfcBoolean boolean;
    entity = &boolean;
    EXPECT_NE(dynamic_cast<IFC4X1::IfcSimpleValue*>(entity), nullptr);
    EXPECT_NE(dynamic_cast<IFC4X1::IfcWarpingStiffnessSelect*>(entity), nullptr);
    IFC4X1::IfcLabel label;
    EXPECT_EQ(dynamic_cast<IFC4X1::IfcDerivedMeasureValue*>(static_cast<IFC::IfcEntity*>(&label)), nullptr);
}

TEST(GeneratedTypeFrame, NewValuesHoldZeroAndEmptyText) {
    EXPECT_STREQ(IFC4X1::IfcLabel().value, L"");
    EXPECT_EQ(IFC4X1::IfcPositiveLengthMeasure().value.value, 0.0);
    EXPECT_EQ(IFC4X1::IfcComplexNumber().value.lower, -1);
    // A text value never set is written as an empty string, not from null.
    IFC4X1::IfcText text;
    text.value = nullptr;
    EXPECT_EQ(Written([&](StepWriter& writer) { text.WriteAttributes(writer); }), "'',");
}

TEST(GeneratedTypeFrame, CopyAssignmentKeepsInlineFlagAndSets) {
    IFC4X1::IfcLabel source;
    source.value = L"x";
    source.marker = 7;
    source.inlineFlag = true;
    IFC4X1::IfcLabel target;
    Plain parent;
    target.parents.insert(&parent);
    target = source;
    EXPECT_STREQ(target.value, L"x");
    EXPECT_EQ(target.marker, 7);
    EXPECT_FALSE(target.inlineFlag);
    EXPECT_TRUE(target.parents.contains(&parent));
}

// Values read inline where an IfcValue is expected and written back.
TEST_F(GeneratedTypes, InlineValuesReadAndWriteBack) {
    const struct {
        const char* input;
        const char* written;
    } cases[] = {
        {"IFCLENGTHMEASURE(2.5)", "IFCLENGTHMEASURE(2.5E+00),"},
        {"IFCLABEL('it''s')", "IFCLABEL('it''s'),"},
        {"IFCBOOLEAN(.T.)", "IFCBOOLEAN(.T.),"},
        {"IFCBOOLEAN(.F.)", "IFCBOOLEAN(.F.),"},
        {"IFCLOGICAL(.U.)", "IFCLOGICAL(.U.),"},
        {"IFCCOUNTMEASURE(3.)", "IFCCOUNTMEASURE(3),"},
        {"IFCAREAMEASURE(3.)", "IFCAREAMEASURE(3.),"},
        {"IFCPOSITIVELENGTHMEASURE(2.5E+00)", "IFCPOSITIVELENGTHMEASURE(2.5E+00),"},
        {"IFCPOSITIVELENGTHMEASURE(-5.)", "IFCPOSITIVELENGTHMEASURE(-5.),"},
        {"IFCCOMPLEXNUMBER((1.,2.,3.))", "IFCCOMPLEXNUMBER((1.,2.,3.)),"},
        {"IFCCOMPOUNDPLANEANGLEMEASURE((10,30,15))", "IFCCOMPOUNDPLANEANGLEMEASURE((10,30,15)),"},
        {"IFCDESCRIPTIVEMEASURE('')", "IFCDESCRIPTIVEMEASURE(''),"},
        {"IFCINTEGERCOUNTRATEMEASURE(2.9)", "IFCINTEGERCOUNTRATEMEASURE(2),"},
        {"IFCINTEGER(42)", "IFCINTEGER(42),"},
        {"IFCPOSITIVEINTEGER(-3)", "IFCPOSITIVEINTEGER(-3),"},
        {"(IFCREAL(0.1))", "IFCREAL(1.E-01),"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Open(std::string(c.input) + ",'next');");
        IFC4X1::IfcValue* value = IFC4X1::ReadRefIfcValue(*parser);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->inlineFlag);
        EXPECT_TRUE(container->ownedObjects.count(value));
        EXPECT_STREQ(NextString(), L"next");  // the value's tokens, and only they, were taken
        EXPECT_EQ(WrittenReference(value), c.written);
        // Only the real in an integer value is said (read as its whole part).
        const bool fraction = std::string(c.input).find("2.9") != std::string::npos;
        EXPECT_EQ(reported.size(), fraction ? 1u : 0u);
        reported.clear();
    }
}

TEST_F(GeneratedTypes, IndexListsAndEmptyText) {
    Open("IFCLINEINDEX((1,2,3)) IFCARCINDEX((4,5)) 'a' $ ''");
    auto* line = dynamic_cast<IFC4X1::IfcLineIndex*>(IFC4X1::ReadRefIfcSegmentIndexSelect(*parser));
    auto* arc = dynamic_cast<IFC4X1::IfcArcIndex*>(IFC4X1::ReadRefIfcSegmentIndexSelect(*parser));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(arc, nullptr);
    ASSERT_EQ(line->value.items.size(), 3u);
    EXPECT_EQ(line->value.items[2], 3);
    EXPECT_EQ(arc->value.items.size(), 2u);
    EXPECT_EQ(WrittenReference(line), "IFCLINEINDEX((1,2,3)),");
    // Value readers: a text, an unset text, an empty text (never null).
    EXPECT_STREQ(IFC4X1::ReadIfcLabel(*parser).value, L"a");
    EXPECT_STREQ(IFC4X1::ReadIfcLabel(*parser).value, L"");
    auto optional = IFC4X1::ReadOptionalIfcLabel(*parser);
    EXPECT_TRUE(optional.has);
    EXPECT_STREQ(optional.value.value, L"");
}

TEST_F(GeneratedTypes, OptionalValueReadersAndWriters) {
    Open("$,2.5,.T.);");
    auto unset = IFC4X1::ReadOptionalIfcLengthMeasure(*parser);
    auto set = IFC4X1::ReadOptionalIfcLengthMeasure(*parser);
    auto boolean = IFC4X1::ReadIfcBoolean(*parser);
    auto atEnd = IFC4X1::ReadOptionalIfcLabel(*parser);  // ")" ahead: unset, and left
    EXPECT_FALSE(unset.has);
    EXPECT_TRUE(set.has);
    EXPECT_EQ(set.value.value, 2.5);
    EXPECT_EQ(boolean.value, 0);
    EXPECT_FALSE(atEnd.has);
    EXPECT_EQ(parser->tokenizer->NextToken()->GetType(), kCloseBracketToken);
    EXPECT_EQ(Written([&](StepWriter& w) {
                  IFC4X1::WriteOptionalIfcLengthMeasure(w, unset);
                  IFC4X1::WriteOptionalIfcLengthMeasure(w, set);
                  IFC4X1::WriteIfcBoolean(w, boolean);
              }),
              "$,2.5E+00,.T.,");
    IFC4X1::IfcBoolean odd;
    odd.value = 5;
    EXPECT_EQ(Written([&](StepWriter& w) { odd.WriteAttributes(w); }), "$,");
}

TEST_F(GeneratedTypes, BareRealInATrimmingSelectIsAnOwnedParameterValue) {
    Open("2.5,3.5,7");
    IFC4X1::IfcTrimmingSelect* trim = IFC4X1::ReadRefIfcTrimmingSelect(*parser);
    ASSERT_NE(trim, nullptr);
    EXPECT_TRUE(trim->inlineFlag);
    EXPECT_TRUE(container->ownedObjects.count(trim));
    EXPECT_EQ(WrittenReference(trim), "IFCPARAMETERVALUE(2.5E+00),");
    // Where an IfcParameterValue does not fit, the number gives nothing and
    // is said to be left out.
    EXPECT_EQ(IFC4X1::ReadRefIfcAxis2Placement(*parser), nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].text.find(L"plain number stands where"), std::wstring::npos);
    // An integer is no reference here.
    EXPECT_EQ(IFC4X1::ReadRefIfcTrimmingSelect(*parser), nullptr);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[1].text.find(L"#, *, entity name, or number(real, integer)"), std::wstring::npos);
}

TEST_F(GeneratedTypes, NullStyleReadsAndWritesItsValue) {
    Open("IFCNULLSTYLE(.NULL.),'next')");
    IFC4X1::IfcPresentationStyleSelect* style = IFC4X1::ReadRefIfcPresentationStyleSelect(*parser);
    ASSERT_NE(style, nullptr);
    EXPECT_STREQ(NextString(), L"next");
    EXPECT_EQ(WrittenReference(style), "IFCNULLSTYLE(.NULL.),");
    EXPECT_TRUE(reported.empty());
}

// A typed value that gives no value, or only one its type cannot hold, is
// no value: null where one value stands, said, never NAME(()) or NAME(0).
TEST_F(GeneratedTypes, TypedValueWithoutAValueIsLeftOut) {
    for (const char* input : {"IFCCOMPLEXNUMBER($)", "IFCINTEGER()", "IFCLABEL(*)", "IFCINTEGER(9223372036854775808)"}) {
        SCOPED_TRACE(input);
        Open(std::string(input) + ",'next');");
        EXPECT_EQ(IFC4X1::ReadRefIfcValue(*parser), nullptr);
        EXPECT_EQ(reported.size(), 1u);
        reported.clear();
        EXPECT_STREQ(NextString(), L"next");
    }
}

// A name longer than any schema has is said by its first 64 characters and
// "...".
TEST_F(GeneratedTypes, UnknownInlineNameIsReportedOnceAndSkipped) {
    const struct {
        std::string name;
        std::wstring said;
    } cases[] = {
        {"IFCFOO", L"IFCFOO"},
        {"IFC" + std::string(3000, 'Q'), L"IFC" + std::wstring(61, L'Q') + L"..."},
        {"IFC" + std::string(61, 'Q'), L"IFC" + std::wstring(61, L'Q')},
        {"IFC" + std::string(62, 'Q'), L"IFC" + std::wstring(61, L'Q') + L"..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        reported.clear();
        Open(c.name + "(1,(2,IFCBAR(3)),'x'),'next')");
        EXPECT_EQ(IFC4X1::ReadRefIfcValue(*parser), nullptr);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].key, "unknown_entity_name_in_schema");
        EXPECT_EQ(reported[0].text.rfind(c.said + L" (record #", 0), 0u);
        EXPECT_LT(reported[0].text.size(), c.said.size() + 200);
        EXPECT_STREQ(NextString(), L"next");
    }
}

TEST_F(GeneratedTypes, InlineValueBracketsAreCheckedAndResynchronised) {
    // More in an inline value's brackets, or in the brackets around it, than
    // the value reads: reported once, skipped up to the ")", the value kept.
    const struct {
        const char* input;
        const wchar_t* found;
    } cases[] = {
        {"IFCLABEL('x','y',(1,2))", L"Got: WStringToken."},
        {"(IFCLABEL('x') 3)", L"Got: IntegerDataTypeToken."},
        {"(IFCLABEL('x'),(4))", L"Got: OpenBracketToken."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reported.clear();
        boxes.shown.clear();
        Open(std::string(c.input) + ",'next');");
        auto* label = dynamic_cast<IFC4X1::IfcLabel*>(IFC4X1::ReadRefIfcValue(*parser));
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->value, L"x");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].text.find(L"Expected: closing bracket. " + std::wstring(c.found)), std::wstring::npos)
            << std::string(reported[0].text.begin(), reported[0].text.end());
        EXPECT_EQ(boxes.shown.size(), 1u);  // the cancel question, answered No
        EXPECT_STREQ(NextString(), L"next");
    }
}

TEST_F(GeneratedTypes, ListGivenAsOneReferenceIsReportedWithoutLosingTheStatement) {
    Open("IFCLINEINDEX(#5),'next');");
    // The typed value is left without its list: it goes whole.
    EXPECT_EQ(IFC4X1::ReadRefIfcSegmentIndexSelect(*parser), nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].text.find(L"Got: IdentifierToken"), std::wstring::npos);
    EXPECT_STREQ(NextString(), L"next");
    EXPECT_EQ(parser->tokenizer->NextToken()->GetType(), kCloseBracketToken);
}

TEST_F(GeneratedTypes, ReferenceListsKeepFileOrderAndResolveForwardReferencesOnSecondReading) {
    const std::string statement = "IFCPROPERTYSETDEFINITIONSET((#1,#9,$,#3)),";
    Open(statement + statement);
    auto* first = new Plain;
    auto* third = new Plain;
    ASSERT_TRUE(container->AddEntityByOrginalNumber(first, 1));
    ASSERT_TRUE(container->AddEntityByOrginalNumber(third, 3));
    auto* set = dynamic_cast<IFC4X1::IfcPropertySetDefinitionSet*>(IFC4X1::ReadRefIfcPropertySetDefinitionSelect(*parser));
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(parser->forwardReference);  // #9 is not read yet
    EXPECT_EQ(set->value.items, (std::vector<IFC::IfcComplexType*>{first, third}));
    parser->forwardReference = false;

    auto* ninth = new Plain;
    ASSERT_TRUE(container->AddEntityByOrginalNumber(ninth, 9));
    set = dynamic_cast<IFC4X1::IfcPropertySetDefinitionSet*>(IFC4X1::ReadRefIfcPropertySetDefinitionSelect(*parser));
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(parser->forwardReference);
    EXPECT_EQ(set->value.items, (std::vector<IFC::IfcComplexType*>{first, ninth, third}));

    // Its members are optional references of the set, so that they are kept.
    IFC::ReferenceQueue references;
    set->CollectReferences(references);
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(references[1].entity, ninth);
    EXPECT_TRUE(references[1].optional);

    first->marker = 12;
    ninth->marker = -9;  // deleted: left out
    third->marker = 15;
    EXPECT_EQ(WrittenReference(set), "IFCPROPERTYSETDEFINITIONSET((#12,#15)),");
}

TEST_F(GeneratedTypes, DeeplyNestedInlineValuesStopAtTheDepthLimit) {
    std::string text;
    const int depth = 200;
    for (int i = 0; i < depth; ++i) text += "IFCPROPERTYSETDEFINITIONSET((";
    for (int i = 0; i < depth; ++i) text += "))";
    Open(text + ",'next');");
    IFC4X1::ReadRefIfcPropertySetDefinitionSelect(*parser);
    // The depth is reported first; values cut off there may be said to be
    // left out as well.
    ASSERT_FALSE(reported.empty());
    EXPECT_NE(reported[0].text.find(L"nested"), std::wstring::npos);
    EXPECT_STREQ(NextString(), L"next");
}

}  // namespace

namespace {

TEST_F(GeneratedTypes, AggregatesOfAggregatesAndOptionalAggregates) {
    Open("((1.,2.),$,(3.)),(),$,(1,2.9,$),7);");
    auto nested = IFC::ReadDefinedValueListList<IFC4X1::IfcLengthMeasure>(*parser);
    // An unset member leaves the aggregate of values out whole, said: an
    // aggregate holds no "$", and no member may take another's place.
    EXPECT_TRUE(IFC::IsMissingList(nested));
    ASSERT_FALSE(reported.empty());
    EXPECT_NE(reported.back().text.find(L"LIST or ARRAY"), std::wstring::npos);

    auto read = [](StepParser& p) { return IFC::ReadDefinedValueList<IFC4X1::IfcLabel>(p); };
    auto empty = IFC::ReadOptionalList<IFC4X1::IfcLabel>(*parser, read);
    auto unset = IFC::ReadOptionalList<IFC4X1::IfcLabel>(*parser, read);
    EXPECT_TRUE(empty.has);
    EXPECT_TRUE(empty.list.items.empty());
    EXPECT_FALSE(unset.has);

    // "(1,2.9,$)": the real is read as its whole part, said; the "$" leaves
    // the list out.
    auto integers = IFC::ReadOptionalIntegerList(*parser);
    EXPECT_FALSE(integers.has);
    // A single value where an aggregate belongs: reported, taken, statement kept.
    auto single = IFC::ReadDefinedValueList<IFC4X1::IfcInteger>(*parser);
    EXPECT_TRUE(IFC::IsMissingList(single));
    // The unset members, the real read as an integer and the single value:
    // the second unset member is counted, not shown.
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_EQ(parser->tokenizer->NextToken()->GetType(), kCloseBracketToken);

    auto write = [](StepWriter& w, const IFC::ListHolder<IFC4X1::IfcLabel>& l) { IFC::WriteDefinedValueList(w, l); };
    EXPECT_EQ(Written([&](StepWriter& w) {
                  IFC::WriteDefinedValueListList(w, nested);
                  IFC::WriteOptionalList(w, empty, write);
                  IFC::WriteOptionalList(w, unset, write);
              }),
              "$,(),$,");
}

}  // namespace

namespace {

// An entity written for this test: a reference, a list of references and a
// value of the select IfcValue, read with the generated readers.
class Holder : public IFC::IfcComplexType {
public:
    const wchar_t* GetTypeName() const override { return L"IfcHolder"; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue&) override {}
    void ReadAttributes(StepParser& parser) override {
        single = IFC::ReadReference<IFC::IfcComplexType>(parser, IFC4X1::kReferenceSchema);
        list = IFC::ReadReferenceList<IFC::IfcComplexType>(parser, IFC4X1::kReferenceSchema, IFC::Members::Unordered);
        value = IFC4X1::ReadRefIfcValue(parser);
    }
    void WriteAttributes(StepWriter& writer) override {
        writer.WriteReference(single);
        writer.WriteReferenceList(list);
        writer.WriteReference(value);
    }
    bool IsEmptyAggregate() override { return false; }

    IFC::IfcComplexType* single = nullptr;
    IFC::ListHolder<IFC::IfcComplexType*> list;
    IFC4X1::IfcValue* value = nullptr;
};

void RegisterHolderSchema(StepParser* parser, void*) {
    for (const auto& entry : IFC4X1::kDefinedTypeCreators) parser->creatorMap[entry.name] = entry.create;
    parser->creatorMap["IFCHOLDER"] = [](MemoryPool*) -> IFC::IfcEntity* { return new Holder; };
}

TEST_F(GeneratedTypes, ForwardReferencesInListsAreResolvedInFileOrderAfterTheSecondPass) {
    const fs::path file = fs::temp_directory_path() / ("generated_two_pass_" + std::to_string(::getpid()) + ".ifc");
    std::ofstream(file, std::ios::binary) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                                             "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('GENERATED_TEST'));\n"
                                             "ENDSEC;\nDATA;\n"
                                             "#1=IFCHOLDER(#3,(#4,#2),IFCLENGTHMEASURE(2.5));\n"
                                             "#2=IFCHOLDER($,(),IFCLABEL('it''s'));\n"
                                             "#3=IFCHOLDER(#2,$,$);\n"
                                             "#4=IFCHOLDER($,(#2,#3),IFCCOUNTMEASURE(3.));\n"
                                             // A list member written in place reads a list of its own
                                             // while the outer list is half read.
                                             "#5=IFCHOLDER($,(#2,IFCHOLDER(#3,(#4,#3),$),#4),$);\n"
                                             "ENDSEC;\nEND-ISO-10303-21;\n";
    StepParser::RegisterSchema(L"GENERATED_TEST", RegisterHolderSchema);
    StepParser reading(false);
    reading.messageCallback = Capture;
    reading.localisedTexts = &localisationTexts;
    ASSERT_TRUE(reading.SelectSchema(L"GENERATED_TEST"));
    const bool parsed = reading.Parse(file.wstring(), 1);
    std::unique_ptr<IFC::MainContainer> owned(reading.container);
    StepParser::RegisterSchema(L"GENERATED_TEST", nullptr);
    fs::remove(file);
    ASSERT_TRUE(parsed);
    // The holders' required values the file leaves out ("$") are all that is said.
    for (const Reported& r : reported) EXPECT_NE(r.text.find(L"requires one"), std::wstring::npos);

    auto* first = dynamic_cast<Holder*>(owned->FindByOriginalNumber(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->single, owned->FindByOriginalNumber(3));
    ASSERT_EQ(first->list.items.size(), 2u);
    EXPECT_EQ(first->list.items[0], owned->FindByOriginalNumber(4));
    EXPECT_EQ(first->list.items[1], owned->FindByOriginalNumber(2));
    for (uint32_t number = 1; number <= 4; ++number) owned->FindByOriginalNumber(number)->marker = int32_t(number);
    EXPECT_EQ(Written([&](StepWriter& w) { first->WriteAttributes(w); }), "#3,(#4,#2),IFCLENGTHMEASURE(2.5E+00),");
    auto* fourth = owned->FindByOriginalNumber(4);
    EXPECT_EQ(Written([&](StepWriter& w) { fourth->WriteAttributes(w); }), "$,(#2,#3),IFCCOUNTMEASURE(3),");
    auto* second = owned->FindByOriginalNumber(2);
    EXPECT_EQ(Written([&](StepWriter& w) { second->WriteAttributes(w); }), "$,(),IFCLABEL('it''s'),");

    auto* fifth = dynamic_cast<Holder*>(owned->FindByOriginalNumber(5));
    ASSERT_NE(fifth, nullptr);
    ASSERT_EQ(fifth->list.items.size(), 3u);
    EXPECT_EQ(fifth->list.items[0], second);
    EXPECT_EQ(fifth->list.items[2], fourth);
    auto* inner = dynamic_cast<Holder*>(fifth->list.items[1]);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->single, owned->FindByOriginalNumber(3));
    ASSERT_EQ(inner->list.items.size(), 2u);
    EXPECT_EQ(inner->list.items[0], fourth);
    EXPECT_EQ(inner->list.items[1], owned->FindByOriginalNumber(3));
}

}  // namespace

namespace {

class Unit : public IFC::IfcComplexType, public IFC::IfcUnit {
public:
    const wchar_t* GetTypeName() const override { return L"IfcSIUnit"; }
    void Destroy() override { IFC::DestroyExactly(this); }
    void CollectReferences(IFC::ReferenceQueue&) override {}
    void ReadAttributes(StepParser&) override {}
    void WriteAttributes(StepWriter&) override {}
    bool IsEmptyAggregate() override { return false; }
};

TEST_F(GeneratedTypes, UnitSelectIsTheToolkitUnit) {
    Open("#1,#2,IFCLABEL('m'));");
    auto* unit = new Unit;
    ASSERT_TRUE(container->AddEntityByOrginalNumber(unit, 1));
    ASSERT_TRUE(container->AddEntityByOrginalNumber(new Plain, 2));
    EXPECT_EQ(IFC4X1::ReadRefIfcUnit(*parser), unit);
    // An instance of another class is no unit: null, and said to be left out.
    EXPECT_EQ(IFC4X1::ReadRefIfcUnit(*parser), nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].text.find(L"reference to #2"), std::wstring::npos);
    // A value written in place is no unit either.
    EXPECT_EQ(IFC4X1::ReadRefIfcUnit(*parser), nullptr);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[1].text.find(L"IfcLabel stands where"), std::wstring::npos);
    EXPECT_EQ(parser->tokenizer->NextToken()->GetType(), kCloseBracketToken);
}

}  // namespace
