// What a pass reads of an instance and of the candidates to stand for it in
// another copy, asked of a small model of two copies: what an instance is
// (a re-export's set under another GlobalId is the same set), what the
// relationships among resources say of it and of what a relationship
// relates, and what a seeker's candidates each give the ladder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ifc/core/model/CounterpartReader.h"
#include "ifc/core/model/RepeatPairing.h"
#include "tests/core/CopiesInOneModel.h"

namespace {

using namespace copiestest;
using IFC::CounterpartEvidence;
using IFC::CounterpartReader;
using IFC::IfcEntity;

// A wall's set of two alike skins, the first approved by a relationship
// among resources; two alike approvals given to the wall by an association
// each, the first of them the one that relationship names.
std::string ApprovedSkins(const std::string& schema) {
    const bool old = schema == "IFC2X3";
    std::string text = "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$" + std::string(old ? "" : ",$") +
                       ");\n#11=IFCRELDEFINESBYPROPERTIES('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#10),#12);\n"
                       "#12=IFCPROPERTYSET('2O2Fr$t4X7Zf8NOew3FLOH',#5,'Layers',$,(#13,#14,#15));\n"
                       "#13=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n"
                       "#14=IFCPROPERTYSINGLEVALUE('Core',$,IFCLENGTHMEASURE(200.),$);\n"
                       "#15=IFCPROPERTYSINGLEVALUE('Skin',$,IFCLENGTHMEASURE(10.),$);\n";
    const std::string approval =
        old ? "IFCAPPROVAL($,#19,$,$,$,'Checked','A1')" : "IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$)";
    text += "#16=" + approval + ";\n#17=" + approval + ";\n";
    text += old ? "#18=IFCAPPROVALPROPERTYRELATIONSHIP((#13),#16);\n#19=IFCCALENDARDATE(1,1,2024);\n"
                : "#18=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#13),#16);\n";
    text += "#20=IFCRELASSOCIATESAPPROVAL('3vB2YO$MX4xv5uCqZZG05x',#5,$,$,(#10),#16);\n"
            "#21=IFCRELASSOCIATESAPPROVAL('1Bs3pIpGD6Aux4$i3Kd8jf',#5,$,$,(#10),#17);\n";
    return text;
}

// The later copy as a re-export writes it: its set under another GlobalId.
std::string ReExported(const std::string& text) {
    std::string later = Moved(text, kLater);
    const std::string id = "2O2Fr$t4X7Zf8NOew3FLOH";
    later.replace(later.find(id), id.size(), "0c9bvHVnr1ah$9kRxIbHEX");
    return later;
}

class CounterpartReaderTest : public CopiesInOneModel, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        CopiesInOneModel::SetUp();
        const std::string first = ApprovedSkins(GetParam());
        ReadCopies(first + ReExported(first), GetParam());
    }
    IFC::ContentKeys keys;
};

TEST_P(CounterpartReaderTest, WhatAnInstanceIsIsWhatItHoldsBesidesWhoItIs) {
    CounterpartReader reader(keys);
    // The re-export's set under another GlobalId holds the same.
    EXPECT_EQ(reader.WhatItIs(N(12)), reader.WhatItIs(N(112)));
    EXPECT_EQ(reader.WhatItIs(N(13)), reader.WhatItIs(N(15)));
    EXPECT_EQ(reader.WhatItIs(N(13)), reader.WhatItIs(N(113)));
    EXPECT_NE(reader.WhatItIs(N(13)), reader.WhatItIs(N(14)));
    EXPECT_NE(reader.WhatItIs(N(12)), reader.WhatItIs(N(13)));
}

TEST_P(CounterpartReaderTest, WhatIsSaidTellsAlikeInstancesApartAndIsTheSameInEachCopy) {
    CounterpartReader reader(keys);
    // Of the two alike skins, the approved one.
    EXPECT_FALSE(reader.WhatIsSaidOf(N(13)).empty());
    EXPECT_EQ(reader.WhatIsSaidOf(N(15)), "");
    EXPECT_EQ(reader.WhatIsSaidOf(N(13)), reader.WhatIsSaidOf(N(113)));
    // Of the two associations of alike approvals, what is said of the
    // approval each relates.
    EXPECT_NE(reader.WhatIsSaidOf(N(20)), reader.WhatIsSaidOf(N(21)));
    EXPECT_EQ(reader.WhatIsSaidOf(N(20)), reader.WhatIsSaidOf(N(120)));
    EXPECT_EQ(reader.WhatIsSaidOf(N(21)), reader.WhatIsSaidOf(N(121)));

    // Of a holder, what is said of what it holds, all the way down: the set
    // of the approved skin, alike in the re-export's under another GlobalId.
    EXPECT_FALSE(reader.WhatIsSaidOf(N(12)).empty());
    EXPECT_EQ(reader.WhatIsSaidOf(N(12)), reader.WhatIsSaidOf(N(112)));
    EXPECT_NE(reader.WhatIsSaidOf(N(12)), reader.WhatIsSaidOf(N(13)));

    // Where the models hold no relationship among resources, nothing is read.
    CounterpartReader unsaid(keys, {}, false);
    EXPECT_EQ(unsaid.WhatIsSaidOf(N(13)), "");
}

TEST_P(CounterpartReaderTest, ASeekersCandidatesGiveWhoTheyAreWhatIsSaidAndTheirPlaceInTheFile) {
    // The later copy's second association stands under the GlobalId of the
    // first copy's first: one object with it, though what is said tells it
    // the other's.
    CounterpartReader reader(keys, [&](IfcEntity* x) { return x == N(121) ? N(20) : nullptr; });
    CounterpartReader::Seeker seeker = reader.Seek(N(121));
    const CounterpartEvidence under = seeker.Of(N(20));
    const CounterpartEvidence said = seeker.Of(N(21));
    EXPECT_TRUE(under.sameObject);
    EXPECT_FALSE(under.saidAlike);
    EXPECT_FALSE(said.sameObject);
    EXPECT_TRUE(said.saidAlike);
    EXPECT_EQ(under.order, CounterpartReader::InTheFile(N(20)));
    EXPECT_LT(under.order, said.order);
    EXPECT_EQ(IFC::BestCounterpart({under, said}), 0u);

    // Nothing under its GlobalId: what is said decides.
    CounterpartReader unnamed(keys);
    CounterpartReader::Seeker first = unnamed.Seek(N(120));
    EXPECT_EQ(IFC::BestCounterpart({first.Of(N(20)), first.Of(N(21))}), 0u);
    CounterpartReader::Seeker second = unnamed.Seek(N(121));
    EXPECT_EQ(IFC::BestCounterpart({second.Of(N(20)), second.Of(N(21))}), 1u);

    // Nothing said of either, and none is one object with it: the first in
    // the file.
    CounterpartReader unsaid(keys, {}, false);
    CounterpartReader::Seeker blind = unsaid.Seek(N(121));
    EXPECT_EQ(IFC::BestCounterpart({blind.Of(N(21)), blind.Of(N(20))}), 1u);
}

INSTANTIATE_TEST_SUITE_P(Schemas, CounterpartReaderTest, ::testing::Values("IFC2X3", "IFC4", "IFC4X3_ADD2"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(CounterpartReaderHolding, MembersBothHoldAndThoseOnlyTheCandidateHolds) {
    struct Case {
        const char* name;
        std::vector<std::string> sought, candidate;
        long alike;
        size_t unlike;
    };
    const std::vector<Case> cases = {
        {"Overlapping", {"a", "b", "c"}, {"b", "c", "d", "e"}, 2, 2},
        {"EachAsOftenAsBoth", {"a", "a", "b"}, {"a", "b", "b"}, 2, 1},
        {"NoneShared", {"a"}, {"b"}, 0, 1},
        {"NothingSought", {}, {"a", "b"}, 0, 2},
        {"TheSame", {"a", "b"}, {"a", "b"}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CounterpartEvidence e;
        CounterpartReader::WhatTheyHold(c.sought, c.candidate, e);
        EXPECT_EQ(e.alike, c.alike);
        EXPECT_EQ(e.unlike, c.unlike);
    }
}

TEST(CounterpartReaderHolders, HowAlikeTwoHoldersOfAGlobalIdAreAndWhatTheyGiveTheLadder) {
    // The name counts most, then each other attribute that holds a value,
    // then what relates both: an end more than a relationship's GlobalId,
    // which exporters number in file order.
    using IFC::HolderProfile;
    const HolderProfile wall{"IfcWall", {"'W1'", "$", "#place", "()"}, {"#storey", "=0Kcv"}};
    struct Case {
        const char* name;
        HolderProfile other;
        int alike;
    };
    const std::vector<Case> cases = {
        {"TheSame", wall, 16 + 4 + 2 + 1},
        {"AnotherName", {"IfcWall", {"'W2'", "$", "#place", "()"}, {"#storey", "=0Kcv"}}, 4 + 2 + 1},
        {"UnsetAndEmptySayNothing", {"IfcWall", {"'W2'", "$", "#elsewhere", "()"}, {}}, 0},
        {"RelatedByAnotherGlobalId", {"IfcWall", {"'W1'", "$", "#place", "()"}, {"#storey", "=3vB2"}}, 16 + 4 + 2},
        {"FewerAttributes", {"IfcWall", {"'W1'"}, {"=0Kcv"}}, 16 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CounterpartReader::HoldersAlike(wall, c.other), c.alike);
        EXPECT_EQ(CounterpartReader::HoldersAlike(c.other, wall), c.alike);
    }
    // Of two alike, the nearer in rank, then the earlier of theirs.
    const CounterpartEvidence near = CounterpartReader::OfHolders(20, 5, 4);
    const CounterpartEvidence far = CounterpartReader::OfHolders(20, 5, 1);
    EXPECT_EQ(near.apart, 1u);
    EXPECT_EQ(far.apart, 4u);
    EXPECT_EQ(near.order, 4u);
    EXPECT_TRUE(IFC::BetterCounterpart(near, far));
    EXPECT_TRUE(IFC::BetterCounterpart(CounterpartReader::OfHolders(21, 5, 1), near));
}

}  // namespace
