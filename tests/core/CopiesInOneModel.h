// Two copies of a model read as one model, the first copy's instances
// numbered below 100 and the later copy's alike ones 100 higher, for the
// tests that ask keep's end map and statements directly: what is written,
// what each later instance is written as and what the user left out are
// sets the test fills, and leaving instances out does what a model's
// deletion does. No merge runs.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"
#include "tests/core/test_ifc4x1_support.h"

namespace copiestest {

// An owner history every rooted instance of both copies names: written
// outside the pass, as the merged file's own.
inline const std::string kOwner =
    "#1=IFCPERSON($,'P',$,$,$,$,$,$);\n#2=IFCORGANIZATION($,'O',$,$,$);\n"
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n#4=IFCAPPLICATION(#2,'1','App','App');\n"
    "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,0);\n";

constexpr uint32_t kLater = 100;

// The text with every "#n" of n from 10 on moved by `by`: the later copy of
// the first copy's records.
inline std::string Moved(const std::string& text, uint32_t by) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != '#' || i + 1 == text.size() || !isdigit(static_cast<unsigned char>(text[i + 1]))) continue;
        size_t end = i + 1;
        while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const uint32_t n = static_cast<uint32_t>(std::stoul(text.substr(i + 1, end - i - 1)));
        out += std::to_string(n >= 10 ? n + by : n);
        i = end - 1;
    }
    return out;
}

class CopiesInOneModel : public ifc4x1test::Ifc4x1Test {
protected:
    using IfcEntity = IFC::IfcEntity;

    // Reads both copies, the first one's instances written and nothing yet
    // written as another.
    void ReadCopies(const std::string& data, const std::string& schema) {
        model = LoadAs(kOwner + data, schema.c_str());
        ASSERT_TRUE(model && model->IsParsed());
        ifc4x1test::ExpectCleanRead();
        // Who names each instance, as a merge step's passes find it.
        ASSERT_TRUE(model->container->FillParentsLists(true, 0, 100, 0, nullptr, false));
        instances.clear();
        numbers.clear();
        settled.clear();
        copies.clear();
        globalIds.clear();
        leftOut.clear();
        heldBy.clear();
        underGlobalId.clear();
        for (uint32_t n = 1; n < 1000; ++n)
            if (IfcEntity* x = Entity(*model, n)) {
                instances.push_back(x);
                numbers[x] = n;
                if (n < kLater) settled.insert(x);
            }
        file = IFC::MergedFileAccess();
        file.writtenCopy = [this](IfcEntity* x) -> IfcEntity* {
            auto found = copies.find(x);
            return found == copies.end() ? nullptr : found->second;
        };
    }
    IfcEntity* N(uint32_t number) {
        IfcEntity* x = Entity(*model, number);
        EXPECT_NE(x, nullptr) << "#" << number;
        return x;
    }
    // The later copy's instance `number` is written as the first copy's
    // `as`, as the merge's join replaced it.
    void WrittenAs(uint32_t number, uint32_t as) { copies[N(number)] = N(as); }
    // Leaves instances out as a model's deletion does: each is marked
    // deleted and taken from the referrers of what it names. Those with a
    // GlobalId are the user's choice.
    void LeaveOut(const std::vector<uint32_t>& leaving) {
        for (uint32_t n : leaving) {
            IfcEntity* x = N(n);
            x->marker = IFC::MarkerDeleted;
            settled.erase(x);
            if (const char* id = IFC::GlobalIdOf(x)) {
                leftOut.insert(x);
                underGlobalId[id].push_back(x);
            }
        }
        std::vector<IfcEntity*> below;
        for (uint32_t n : leaving) {
            for (IfcEntity* r : IFC::ReferencesOf(N(n))) r->parents.erase(N(n));
            if (IFC::GlobalIdOf(N(n))) below.push_back(N(n));
        }
        // What held each resource, read from the left-out rooted instances
        // down as the pass reads it: a left-out resource is read further, a
        // kept one is not; a left-out set is held by what gave it.
        while (!below.empty()) {
            IfcEntity* h = below.back();
            below.pop_back();
            for (IfcEntity* r : IFC::ReferencesOf(h)) {
                const bool gone = r->marker == IFC::MarkerDeleted;
                if (!IFC::GlobalIdOf(r) && IFC::IsResource(r)) {
                    std::vector<IfcEntity*>& of = heldBy[r];
                    if (of.empty() && gone) below.push_back(r);
                    if (std::find(of.begin(), of.end(), h) == of.end()) of.push_back(h);
                } else if (gone && r != h && IFC::IsOfKind(h, IFC::kGivesSets)) {
                    heldBy[r].push_back(h);
                }
            }
        }
    }
    // The written rooted instances hold their GlobalIds in the merged file;
    // a merge step that takes back what its deletion took asks them.
    void TakingBack() {
        for (IfcEntity* x : settled)
            if (const char* id = IFC::GlobalIdOf(x)) globalIds[id] = x;
        file.holderOfGlobalId = [this](IfcEntity* x) -> IfcEntity* {
            const char* id = IFC::GlobalIdOf(x);
            auto found = id ? globalIds.find(id) : globalIds.end();
            return found == globalIds.end() ? nullptr : found->second;
        };
        file.takeBack = [](const std::vector<IfcEntity*>&) {};
    }
    // What held a left-out resource; every left-out instance of x's GlobalId.
    const std::vector<IfcEntity*>& HoldersOf(IfcEntity* x) const {
        auto found = heldBy.find(x);
        return found == heldBy.end() ? none : found->second;
    }
    const std::vector<IfcEntity*>& LeftOutUnder(IfcEntity* x) const {
        const char* id = IFC::GlobalIdOf(x);
        auto found = id ? underGlobalId.find(id) : underGlobalId.end();
        return found == underGlobalId.end() ? none : found->second;
    }
    bool Settled(IfcEntity* x) const { return settled.count(x) != 0; }
    // The end map over the sets as they stand; `stopAsked`, the pass's stop
    // check (none: never stopped).
    std::unique_ptr<IFC::EndMap> NewEndMap(std::function<bool()> stopAsked = [] { return false; }) {
        return std::make_unique<IFC::EndMap>(
            file, [this](IfcEntity* x) { return Settled(x); },
            [this](IfcEntity* x) -> const std::vector<IfcEntity*>& { return HoldersOf(x); },
            [this](IfcEntity* x) -> const std::vector<IfcEntity*>& { return LeftOutUnder(x); },
            [this](IfcEntity* x) { return leftOut.count(x) != 0; }, [this](IfcEntity* x) { return Settled(x); },
            std::move(stopAsked));
    }

    std::unique_ptr<IfcModel> model;
    std::vector<IfcEntity*> instances;
    std::set<IfcEntity*> settled, leftOut;
    std::map<IfcEntity*, IfcEntity*> copies;
    std::map<IfcEntity*, uint32_t> numbers;
    std::map<std::string, IfcEntity*> globalIds;
    IFC::MergedFileAccess file;
    // What held each left-out resource, and the left-out instances of
    // each GlobalId.
    std::map<IfcEntity*, std::vector<IfcEntity*>> heldBy;
    std::map<std::string, std::vector<IfcEntity*>> underGlobalId;
    const std::vector<IfcEntity*> none;
};

}  // namespace copiestest
