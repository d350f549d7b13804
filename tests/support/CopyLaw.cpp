#include "tests/support/CopyLaw.h"

#include <algorithm>
#include <map>
#include <set>

#include "tests/support/ModelFacts.h"
#include "tests/support/ResourceStatements.h"

namespace testsupport::copylaw {

std::string AnchorOf(const std::string& model) {
    const std::vector<StepRecord> records = DataRecords(model);
    std::map<long, const StepRecord*> byNumber;
    const StepRecord* project = nullptr;
    long top = 0;
    for (const StepRecord& r : records) {
        const long number = std::stol(r.number.substr(1));
        byNumber[number] = &r;
        top = std::max(top, number);
        if (r.type == "IFCPROJECT" && !project) project = &r;
    }
    if (!project) return {};
    const std::vector<std::string> attributes = TopLevel(project->arguments);
    // What the project names, but its GlobalId, and all that names in turn.
    std::set<long> kept;
    std::vector<long> stack;
    auto follow = [&](const std::string& text) {
        for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1))
            stack.push_back(std::stol(text.substr(at + 1)));
    };
    for (size_t k = 1; k < attributes.size(); ++k) follow(attributes[k]);
    while (!stack.empty()) {
        const long n = stack.back();
        stack.pop_back();
        const auto found = byNumber.find(n);
        if (found == byNumber.end() || !kept.insert(n).second) continue;
        follow(found->second->arguments);
    }
    std::string rest;
    for (size_t k = 1; k < attributes.size(); ++k) rest += "," + attributes[k];
    const std::string owner = attributes.size() > 1 ? attributes[1] : "$";
    const std::string p = "#" + std::to_string(top + 1), s = "#" + std::to_string(top + 2),
                      x = "#" + std::to_string(top + 4);
    std::string data;
    for (const long n : kept) data += byNumber[n]->text + "\n";
    data += p + "=IFCPROJECT('3AnchorProject000000001'" + rest + ");\n";
    data += s + "=IFCSITE('3AnchorSite000000000001'," + owner + ",'Anchor site',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);\n";
    data += "#" + std::to_string(top + 3) + "=IFCRELAGGREGATES('3AnchorAggregates00001'," + owner + ",$,$," + p +
            ",(" + s + "));\n";
    data += x + "=IFCBUILDINGELEMENTPROXY('3AnchorProxy0000000001'," + owner + ",'Anchor',$,$,$,$,$,$);\n";
    data += "#" + std::to_string(top + 5) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE('3AnchorContained00001'," + owner +
            ",$,$,(" + x + ")," + s + ");\n";
    const size_t header = model.find("DATA;");
    return model.substr(0, header) + "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

Difference Judge(const std::string& model, const std::string& alone, const std::string& merged) {
    Difference difference;
    difference.byContent =
        resources::StatementDifference(resources::Statements(alone), resources::Statements(merged), false);
    if (!difference.byContent.empty()) return difference;
    // Which ends need their place is the model alone's to say: the merge of
    // copies may hold alike instances it does not.
    const std::set<std::string> alike = resources::AlikeContents(alone), origins = resources::GlobalIdsOf(model);
    difference.byPlace = resources::StatementDifference(resources::StatementsByPlace(alone, alike, origins),
                                                        resources::StatementsByPlace(merged, alike, origins), false);
    return difference;
}

}  // namespace testsupport::copylaw
