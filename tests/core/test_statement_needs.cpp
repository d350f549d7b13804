// What a kept statement needs, asked directly of relationships among
// resources on small models read from text: whether each is written now
// or waits, and what comes with it, as the pass's knowledge (what is
// written, what is undecided, what only left-out objects hold) is given by
// sets the test fills. The instances stand as a deletion's pass finds them:
// what a left-out object named is still named by it.
#include <algorithm>
#include <set>

#include "ifc/core/resource_relationships/StatementNeeds.h"
#include "tests/core/CopiesInOneModel.h"

namespace {

using namespace ifc4x1test;
using copiestest::kOwner;
using IFC::IfcEntity;
using IFC::StatementNeeds;

// Two walls, each with a material (#12 Steel, #22 Wood) and a set of one
// property (#14, #24); the project's units are #30 and #32, money.
std::string TwoWalls(const std::string& schema) {
    const bool old = schema == "IFC2X3";
    const std::string wallEnd = old ? ");\n" : ",$);\n";
    auto material = [old](const char* name) {
        return "IFCMATERIAL('" + std::string(name) + "'" + (old ? "" : ",$,$") + ");\n";
    };
    return "#6=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',#5,'P',$,$,$,$,$,#33);\n"
           "#33=IFCUNITASSIGNMENT((#30,#32));\n" +
           std::string(old ? "#30=IFCMONETARYUNIT(.USD.);\n#32=IFCMONETARYUNIT(.EUR.);\n"
                           : "#30=IFCMONETARYUNIT('USD');\n#32=IFCMONETARYUNIT('EUR');\n") +
           "#10=IFCWALL('1kTvXnbbzCWw8lcMd1dR4o',#5,'W1',$,$,$,$,$" + wallEnd +
           "#11=IFCRELASSOCIATESMATERIAL('2rA9KN8Ib3ivn0QVyYr0$R',#5,$,$,(#10),#12);\n#12=" + material("Steel") +
           "#15=IFCRELDEFINESBYPROPERTIES('0Kcv0vB6P4Wf0rFuVF$bh2',#5,$,$,(#10),#13);\n"
           "#13=IFCPROPERTYSET('2O2Fr$t4X7Zf8NOew3FLOH',#5,'Loads',$,(#14));\n"
           "#14=IFCPROPERTYSINGLEVALUE('Load',$,IFCREAL(1.),$);\n"
           "#20=IFCWALL('0uFS7yT$n3BQVQ1ZfZ6Hdm',#5,'W2',$,$,$,$,$" + wallEnd +
           "#21=IFCRELASSOCIATESMATERIAL('1Lq9t6Ph94tv1KNmQ1FxQw',#5,$,$,(#20),#22);\n#22=" + material("Wood") +
           "#25=IFCRELDEFINESBYPROPERTIES('3N$K9yYrH0OwkV8cZr0hEr',#5,$,$,(#20),#23);\n"
           "#23=IFCPROPERTYSET('1bXuHm3bLAIflUM1qGBm1C',#5,'Loads',$,(#24,#26));\n"
           "#24=IFCPROPERTYSINGLEVALUE('Load',$,IFCREAL(2.),$);\n";
}

struct Row {
    const char* what;
    std::vector<std::string> schemas;
    std::string records;  // beside the walls; the relationship asked is #50
    std::vector<uint32_t> written, undecided, leftOutData;
    std::string verdict;  // "Write" or "Wait", then its ends' numbers, ascending
    std::string recordsOf2x3 = {};  // the records in IFC2X3, where they differ
};

class StatementNeedsTest : public Ifc4x1Test {
protected:
    void Read(const std::string& data, const std::string& schema) {
        model = LoadAs(kOwner + data, schema.c_str());
        ASSERT_TRUE(model && model->IsParsed());
        ExpectCleanRead();
        ASSERT_TRUE(model->container->FillParentsLists(true, 0, 100, 0, nullptr, false));
    }
    std::set<IfcEntity*> Of(const std::vector<uint32_t>& numbers) {
        std::set<IfcEntity*> xs;
        for (uint32_t n : numbers) {
            IfcEntity* x = Entity(*model, n);
            EXPECT_NE(x, nullptr) << "#" << n;
            xs.insert(x);
        }
        return xs;
    }
    std::string Decide(const Row& row) {
        const std::set<IfcEntity*> written = Of(row.written), undecided = Of(row.undecided),
                                   leftOut = Of(row.leftOutData);
        const StatementNeeds::Now now{[&](IfcEntity* x) { return written.count(x) != 0; },
                                      [&](IfcEntity* x) { return undecided.count(x) != 0; },
                                      [&](IfcEntity* x) { return leftOut.count(x) != 0; }};
        // One pass's: what it reads of an end is kept for the pass.
        StatementNeeds needs;
        const StatementNeeds::Verdict verdict = needs.Decide(Entity(*model, 50), now);
        std::vector<uint32_t> ends;
        for (IfcEntity* e : verdict.ends)
            for (uint32_t n = 1; n < 100; ++n)
                if (Entity(*model, n) == e) ends.push_back(n);
        std::sort(ends.begin(), ends.end());
        std::string text = verdict.kind == StatementNeeds::Verdict::Kind::Write ? "Write" : "Wait";
        for (uint32_t n : ends) text += " " + std::to_string(n);
        return text;
    }

    std::unique_ptr<IfcModel> model;
};

const std::vector<std::string> kLater = {"IFC4", "IFC4X3_ADD2"};
const std::vector<std::string> kAll = {"IFC2X3", "IFC4", "IFC4X3_ADD2"};

TEST_F(StatementNeedsTest, EachRelationshipIsWrittenWhereWhatItSaysSomethingOfIsAndBringsWhatIsItsOwn) {
    // W1 and its data are written or in question, W2's only its left-out
    // wall holds where a row says so; each row asks of #50.
    const std::string reference = "#40=IFCCLASSIFICATIONREFERENCE($,'S1','Materials',$,$,$);\n"
                                  "#50=IFCEXTERNALREFERENCERELATIONSHIP($,$,#40,(#12,#22));\n";
    const std::string composite = "#40=IFCMATERIAL('Composite',$,$);\n"
                                  "#50=IFCMATERIALRELATIONSHIP($,$,#40,(#12,#22),$);\n";
    const std::string approval = "#40=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                                 "#41=IFCDOCUMENTREFERENCE('plan.pdf','D1','Plan',$,$);\n"
                                 "#50=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#12,#22,#41),#40);\n";
    // The reference also has a classification of its own; the material
    // it approves beside W1's is a part of a composite.
    const std::string approvalOfAClassifiedReference =
        "#40=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
        "#41=IFCDOCUMENTREFERENCE('plan.pdf','D1','Plan',$,$);\n"
        "#42=IFCCLASSIFICATIONREFERENCE($,'S1','Plans',$,$,$);\n"
        "#51=IFCEXTERNALREFERENCERELATIONSHIP($,$,#42,(#41));\n"
        "#50=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#12,#22,#41),#40);\n";
    const std::string approvalOfAPart = "#40=IFCAPPROVAL($,'Checked',$,$,$,$,$,$,$);\n"
                                        "#43=IFCMATERIAL('Stud',$,$);\n#44=IFCMATERIAL('Composite',$,$);\n"
                                        "#51=IFCMATERIALRELATIONSHIP($,$,#44,(#43),$);\n"
                                        "#50=IFCRESOURCEAPPROVALRELATIONSHIP($,$,(#12,#43),#40);\n";
    const std::string library = "#34=IFCLIBRARYINFORMATION('Prices',$,$,$,$,$);\n"
                                "#35=IFCLIBRARYREFERENCE($,'L1','Price list',$,$,#34);\n"
                                "#36=IFCRELASSOCIATESLIBRARY('3vB2YO$MX4xv5uCqZZG05x',#5,$,$,(#20),#35);\n"
                                "#50=IFCCURRENCYRELATIONSHIP($,$,#30,#32,1.1,$,#34);\n";
    // The date W2's property tells and the rate was taken on; the approval
    // of W1's property by W2's owner.
    const std::string dated = "#40=IFCDATEANDTIME(#41,#42);\n#41=IFCCALENDARDATE(1,1,2024);\n"
                              "#42=IFCLOCALTIME(12,$,$,$,$);\n#26=IFCPROPERTYREFERENCEVALUE('Checked on',$,$,#40);\n";
    const std::string rate = dated + "#50=IFCCURRENCYRELATIONSHIP(#30,#32,1.1,#40,$);\n";
    const std::string actor = dated + "#43=IFCACTORROLE(.ENGINEER.,$,$);\n"
                                      "#44=IFCAPPROVAL($,#40,$,$,$,'Checked','A1');\n"
                                      "#45=IFCAPPROVALPROPERTYRELATIONSHIP((#14),#44);\n"
                                      "#50=IFCAPPROVALACTORRELATIONSHIP(#3,#44,#43);\n";
    // An approval no object uses, its actor relationship's alone, sharing
    // its role with the actor relationship of a left-out wall's approval.
    const std::string freeApprovalsActor = dated + "#43=IFCACTORROLE(.ENGINEER.,$,$);\n"
                                                   "#44=IFCAPPROVAL($,#40,$,$,$,'Free','F1');\n"
                                                   "#46=IFCAPPROVAL($,#40,$,$,$,'Checked','A1');\n"
                                                   "#47=IFCAPPROVALACTORRELATIONSHIP(#3,#46,#43);\n"
                                                   "#50=IFCAPPROVALACTORRELATIONSHIP(#3,#44,#43);\n";
    const std::string dependency = "#50=IFCPROPERTYDEPENDENCYRELATIONSHIP($,$,#24,#14,$);\n";
    const std::string dependency2x3 = "#50=IFCPROPERTYDEPENDENCYRELATIONSHIP(#24,#14,$,$,$);\n";
    const std::vector<Row> rows = {
        // A reference is written with one material it classifies; W2's, no
        // one's but its wall's, is not its to bring.
        {"a reference of a written material", kLater, reference, {12}, {22, 40}, {}, "Write 40"},
        {"a reference of no written material", kLater, reference, {}, {12, 22, 40}, {}, "Wait 12 22"},
        // A material no object uses, made of the walls' materials: written
        // with one of them, with all it is made of.
        {"a whole of its own with a written part", kLater, composite, {12}, {22, 40}, {}, "Write 22 40"},
        {"a whole of its own with no written part", kLater, composite, {}, {12, 22, 40}, {}, "Wait 12 22 40"},
        // A kept wall's material keeps what it is made of, a left-out
        // wall's among them; a left-out wall's says nothing of a kept one.
        {"a written wall's material made of another's", kLater,
         "#50=IFCMATERIALRELATIONSHIP($,$,#12,(#22),$);\n", {12}, {22}, {22}, "Write 22"},
        {"a left-out wall's material made of a kept one's", kLater,
         "#50=IFCMATERIALRELATIONSHIP($,$,#22,(#12),$);\n", {12}, {22}, {22}, "Wait 22"},
        // What it approves besides a material: a reference nothing else
        // names comes with it, W2's material does not.
        {"an approval of a material and a reference only it names", kLater, approval, {12}, {22, 40, 41}, {},
         "Write 40 41"},
        // One another relationship among resources names too is not its
        // own: it is decided by its use, as a part of a whole is the
        // whole's.
        {"an approval of a material and a reference a reference relationship names too", kLater,
         approvalOfAClassifiedReference, {12}, {22, 40, 41, 42}, {}, "Write 40"},
        {"an approval of a material and a part of another", kLater, approvalOfAPart, {12}, {40, 43, 44}, {},
         "Write 40"},
        // The values of what it says come with it, though a left-out
        // wall's, and are never waited on.
        {"a rate's source", kLater, library, {30, 32}, {34}, {34}, "Write 34"},
        {"a rate of units undecided", kLater, library, {}, {30, 32, 34}, {34}, "Wait 30 32"},
        {"a rate's date", {"IFC2X3"}, rate, {30, 32}, {40, 41, 42}, {40, 41, 42}, "Write 40"},
        {"a rate's date, its units undecided", {"IFC2X3"}, rate, {}, {30, 32, 40}, {40}, "Wait 30 32"},
        {"an approval's actor", {"IFC2X3"}, actor, {44}, {3, 43}, {3}, "Write 3 43"},
        {"an approval's actor, the approval undecided", {"IFC2X3"}, actor, {}, {3, 43, 44}, {3}, "Wait 44"},
        // An approval only it names is no one's data but its own: written
        // with it, its role though a left-out wall's approval's shares it.
        {"the actor of an approval only it names", {"IFC2X3"}, freeApprovalsActor, {}, {3, 43, 44}, {43},
         "Write 3 43 44"},
        // A kept wall's property depending on a left-out wall's goes with
        // it; on one still in question for another use, it brings it.
        {"a dependency on a left-out wall's property", kAll, dependency, {14}, {24}, {24}, "Wait 24", dependency2x3},
        {"a dependency on a property in question", kAll, dependency, {14}, {24}, {}, "Write 24", dependency2x3},
    };
    for (const Row& row : rows)
        for (const std::string& schema : row.schemas) {
            SCOPED_TRACE(schema + ": " + row.what);
            std::string walls = TwoWalls(schema);
            // The date's property stands in W2's set only where the row
            // gives it.
            if (row.records.find("#26=") == std::string::npos) walls.replace(walls.find(",#26)"), 4, "");
            Read(walls + (schema == "IFC2X3" && !row.recordsOf2x3.empty() ? row.recordsOf2x3 : row.records), schema);
            EXPECT_EQ(Decide(row), row.verdict);
        }
}

}  // namespace
