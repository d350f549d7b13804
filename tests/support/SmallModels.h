// Small IFC4 models for the container of many models that the tests and
// the benchmarks make.
#pragma once

#include <string>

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

}  // namespace testsupport
