// Small IFC4 models: those of the container of many models that the tests
// and the benchmarks make, and the data the keep tests build their models on.
#pragma once

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A small IFC4 model, named after its number: a project in millimetres,
// its site and a proxy element on the site. Its GlobalIds are its own for
// numbers up to 9,999. The first model alone gives a plane angle unit as
// well: each other model is merged with a note that it lacks one, so that
// the merge keeps its log.
inline std::string SmallModel(int number) {
    const std::string name = "m" + std::to_string(number);
    const std::string digits = std::to_string(10000 + number % 10000).substr(1);
    auto id = [&digits](char which) { return "'0YvctVUKr0kugbFTf" + std::string(1, which) + digits + "'"; };
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
           "FILE_NAME('" + name + ".ifc','2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\n"
           "ENDSEC;\nDATA;\n"
           "#1=IFCPROJECT(" + id('A') + ",$,'" + name + "',$,$,$,$,(#20),#10);\n"
           "#10=IFCUNITASSIGNMENT((#11" + std::string(number == 1 ? ",#12" : "") + "));\n"
           "#11=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n" +
           std::string(number == 1 ? "#12=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n" : "") +
           "#20=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#21,$);\n"
           "#21=IFCAXIS2PLACEMENT3D(#22,$,$);\n"
           "#22=IFCCARTESIANPOINT((0.,0.,0.));\n"
           "#30=IFCSITE(" + id('B') + ",$,'Site',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);\n"
           "#31=IFCRELAGGREGATES(" + id('C') + ",$,$,$,#1,(#30));\n"
           "#40=IFCBUILDINGELEMENTPROXY(" + id('D') + ",$,'Proxy " + name + "',$,$,$,$,$,$);\n"
           "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE(" + id('E') + ",$,$,$,(#40),#30);\n"
           "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The data of an IFC4 model: the project, site, building and two storeys S1
// (#15) and S2 (#19), and walls W1 (#22), W2 (#24), W3 (#26), placed at #21,
// each root naming the owner history #5. Tests add what they relate.
inline constexpr const char* kTwoStoreys =
    "#1=IFCPERSON($,'Doe',$,$,$,$,$,$);\n#2=IFCORGANIZATION($,'Org',$,$,$);\n"
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n#4=IFCAPPLICATION(#2,'1','A','A');\n"
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,0);\n#6=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#7=IFCAXIS2PLACEMENT3D(#6,$,$);\n#8=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#7,$);\n"
    "#9=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#10=IFCUNITASSIGNMENT((#9));\n"
    "#11=IFCPROJECT('0Project00000000000001',#5,'P',$,$,$,$,(#8),#10);\n#12=IFCLOCALPLACEMENT($,#7);\n"
    "#13=IFCSITE('0Site00000000000000001',#5,'Site',$,$,#12,$,$,.ELEMENT.,$,$,$,$,$);\n"
    "#14=IFCBUILDING('0Building0000000000001',#5,'B',$,$,#12,$,$,.ELEMENT.,$,$,$);\n"
    "#15=IFCBUILDINGSTOREY('0Storey000000000000001',#5,'S1',$,$,#12,$,$,.ELEMENT.,0.);\n"
    "#16=IFCRELAGGREGATES('0ProjectSite0000000001',#5,$,$,#11,(#13));\n"
    "#17=IFCRELAGGREGATES('0SiteBuilding000000001',#5,$,$,#13,(#14));\n"
    "#18=IFCRELAGGREGATES('0BuildingStorey0000001',#5,$,$,#14,(#15,#19));\n"
    "#19=IFCBUILDINGSTOREY('0Storey000000000000002',#5,'S2',$,$,#12,$,$,.ELEMENT.,3000.);\n"
    "#21=IFCLOCALPLACEMENT(#12,#7);\n"
    "#22=IFCWALL('0Wall00000000000000001',#5,'W1',$,$,#21,$,$,$);\n"
    "#24=IFCWALL('0Wall00000000000000002',#5,'W2',$,$,#21,$,$,$);\n"
    "#26=IFCWALL('0Wall00000000000000003',#5,'W3',$,$,#21,$,$,$);\n";

// The k-th GlobalId an exporter that numbers its relationships and sets in
// file order gives them; another exporter's (a re-export's) begin otherwise.
inline std::string NumberedGlobalId(size_t k, char exporter = '0') {
    const std::string digits = std::to_string(k);
    return exporter + std::string("Numbered") + std::string(13 - digits.size(), '0') + digits;
}

// A GlobalId of 22 characters in quotes, as a record writes it: '0', the
// stem, zeros and the number ('0Set000000000000000012' for "Set", 12).
inline std::string QuotedId(const std::string& stem, int number) {
    const std::string digits = std::to_string(number);
    return "'0" + stem + std::string(21 - stem.size() - digits.size(), '0') + digits + "'";
}

// Records of one a line in reverse order: each names records read after
// it, as most exporters write, and the reader copies it for its second pass.
inline std::string LinesReversed(const std::string& lines) {
    std::vector<std::string> records;
    for (size_t at = 0; at < lines.size();) {
        size_t line = lines.find('\n', at);
        if (line == std::string::npos) line = lines.size() - 1;
        records.push_back(lines.substr(at, line + 1 - at));
        at = line + 1;
    }
    std::string text;
    for (auto record = records.rbegin(); record != records.rend(); ++record) text += *record;
    return text;
}

// The data with each entity number n written as renumbered(n): a copy
// another writer numbered otherwise.
inline std::string WithNumbers(const std::string& data, const std::function<int(int)>& renumbered) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        out += data[i];
        if (data[i] != '#' || i + 1 >= data.size() || !std::isdigit(static_cast<unsigned char>(data[i + 1]))) continue;
        size_t end = i + 1;
        while (end < data.size() && std::isdigit(static_cast<unsigned char>(data[end]))) ++end;
        out += std::to_string(renumbered(std::stoi(data.substr(i + 1, end - i - 1))));
        i = end - 1;
    }
    return out;
}

// A model of one record a line with its records in reverse order.
inline std::string RecordsReversed(const std::string& model) {
    const size_t data = model.find("DATA;\n") + 6, end = model.rfind("ENDSEC;");
    return model.substr(0, data) + LinesReversed(model.substr(data, end - data)) + model.substr(end);
}

}  // namespace testsupport
