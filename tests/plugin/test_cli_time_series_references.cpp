// A time series' documents (IfcTimeSeriesReferenceRelationship, in the
// schemas that have it) are a relationship among resources: decided by the
// time series it documents, written with the document that says it.
#include <map>
#include <regex>

#include "ifc/core/io/StepParser.h"
#include "tests/plugin/CliTest.h"
#include "tests/support/ModelFacts.h"

using namespace plugintest;

namespace {

// Two walls in a storey; W1's property (#67) refers to a regular time
// series (#66).
const std::string kModel =
    std::string(kIfc4Storey) +
    "#12=IFCLOCALPLACEMENT(#7,#4);\n"
    "#13=IFCWALL('0W1',$,'W1',$,$,#12,$,$,$);\n#14=IFCWALL('0W2',$,'W2',$,$,#12,$,$,$);\n"
    "#16=IFCRELCONTAINEDINSPATIALSTRUCTURE('0Contents',$,$,$,(#13,#14),#10);\n"
    "#60=IFCCALENDARDATE(1,1,2026);\n#61=IFCLOCALTIME(0,0,0.,$,$);\n#62=IFCDATEANDTIME(#60,#61);\n"
    "#63=IFCLOCALTIME(1,0,0.,$,$);\n#64=IFCDATEANDTIME(#60,#63);\n"
    "#65=IFCTIMESERIESVALUE((IFCREAL(1.)));\n"
    "#66=IFCREGULARTIMESERIES('Load',$,#62,#64,.CONTINUOUS.,.MEASURED.,$,$,3600.,(#65));\n"
    "#67=IFCPROPERTYREFERENCEVALUE('Load profile',$,$,#66);\n"
    "#68=IFCPROPERTYSET('0PsetW1',$,'Pset_Load',$,(#67));\n"
    "#69=IFCRELDEFINESBYPROPERTIES('0DefinesPsetW1',$,$,$,(#13),#68);\n";
// W1's time series documented by a document reference: what a version
// adds, and in the model that documents it itself, the reference given to
// W2 too.
const char* const kDocumented =
    "#70=IFCDOCUMENTREFERENCE('load.csv','L1',$);\n#71=IFCTIMESERIESREFERENCERELATIONSHIP(#66,(#70));\n";
const char* const kAlsoW2s = "#72=IFCRELASSOCIATESDOCUMENT('0DocW2',$,$,$,(#14),#70);\n";

// The relationship is written once where the time series is, naming the
// written time series and document; where W1 is left out, neither the
// relationship nor the time series is written for it, and the document
// only where W2's association keeps it.
TEST_F(CliTest, ATimeSeriesDocumentIsWrittenWithAKeptTimeSeries) {
    struct Form {
        bool version;  // the model and its version; else the model documenting it, twice
        std::vector<std::string> args;
        bool keep;
        size_t timeSeries, relationships, documents;
    };
    const Form forms[] = {
        {true, {}, true, 1, 1, 1},
        {true, {"--mode", "visible", "--hide", "14"}, true, 1, 1, 1},         // an unrelated wall, both copies
        {true, {"--mode", "visible", "--hide", "2:14"}, true, 1, 1, 1},       // of the version only
        {true, {"--mode", "active", "--deactivate", "1:14"}, true, 1, 1, 1},  // of the model only
        {true, {"--mode", "selected", "--select", "13"}, true, 1, 1, 1},
        {true, {}, false, 2, 1, 1},  // each copy's time series, the version's documented
        {true, {"--mode", "visible", "--hide", "13"}, true, 0, 0, 0},
        // The document's other user left out, then the time series' wall.
        {false, {"--mode", "visible", "--hide", "14"}, true, 1, 1, 1},
        {false, {"--mode", "visible", "--hide", "13"}, true, 0, 0, 1},
        {false, {"--mode", "visible", "--hide", "2:13"}, true, 1, 1, 1},
    };
    for (const std::string schema : {"IFC2X2_FINAL", "IFC2X3"}) {
        if (!StepParser::FindSchema(Utf8ToWide(schema.c_str()).c_str())) continue;
        const fs::path model = dir / "model.ifc", version = dir / "version.ifc", documenting = dir / "documenting.ifc";
        std::ofstream(model, std::ios::binary) << FixtureIn(schema, kModel);
        std::ofstream(version, std::ios::binary) << FixtureIn(schema, kModel + kDocumented);
        std::ofstream(documenting, std::ios::binary) << FixtureIn(schema, kModel + kDocumented + kAlsoW2s);
        for (const Form& form : forms) {
            std::string what = schema + (form.version ? ", a version," : ", documented,");
            for (const std::string& arg : form.args) what += " " + arg;
            what += form.keep ? ", keep" : ", new";
            const std::string text = form.version ? MergedValidly(form.args, form.keep, model, version, what)
                                                  : MergedValidly(form.args, form.keep, documenting, documenting, what);
            if (text.empty()) continue;
            size_t series = 0, documents = 0;
            std::vector<testsupport::StepRecord> relationships;
            std::map<std::string, std::string> typeOf;
            for (const testsupport::StepRecord& r : testsupport::DataRecords(text)) {
                typeOf[r.number] = r.type;
                series += r.type == "IFCREGULARTIMESERIES";
                documents += r.type == "IFCDOCUMENTREFERENCE";
                if (r.type == "IFCTIMESERIESREFERENCERELATIONSHIP") relationships.push_back(r);
            }
            EXPECT_EQ(series, form.timeSeries) << what;
            EXPECT_EQ(documents, form.documents) << what;
            ASSERT_EQ(relationships.size(), form.relationships) << what << "\n" << text;
            if (relationships.empty()) continue;
            // It names a written time series and the written document.
            const std::vector<std::string> ends = testsupport::TopLevel(relationships[0].arguments);
            ASSERT_EQ(ends.size(), 2u) << what << ": " << relationships[0].text;
            EXPECT_EQ(typeOf[ends[0]], "IFCREGULARTIMESERIES") << what << ": " << relationships[0].text;
            const std::string document = std::regex_replace(ends[1], std::regex("[()]"), "");
            EXPECT_EQ(typeOf[document], "IFCDOCUMENTREFERENCE") << what << ": " << relationships[0].text;
        }
    }
}

}  // namespace
