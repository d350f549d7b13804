#include "ifc/core/resource_relationships/WhatRelationshipsSay.h"

#include <algorithm>
#include <utility>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

WhatRelationshipsSay::WhatRelationshipsSay(ContentKeys& keys, LeftOutStatements leftOutStatements)
    : keys(keys), leftOutStatements(std::move(leftOutStatements)) {
    texts.NameReferences([this](IfcEntity* e, std::string& out) {
        out += '#';
        out += std::to_string(namedInTurn.size());
        namedInTurn.push_back(e);
    });
}

WhatRelationshipsSay::~WhatRelationshipsSay() = default;

std::string WhatRelationshipsSay::Of(IfcEntity* x) {
    // The attribute x stands in counts: of alike steels, the whole of a
    // composition is not its part.
    std::vector<std::pair<ContentKeys::Key, size_t>> said;
    auto sayOf = [&](IfcEntity* p) {
        if (!p || !IsDescription(p) || !IsOfKind(p, kResourceRelationshipClass)) return;
        // Each relationship read once: one that names thousands of
        // materials is asked of each of them.
        auto [places, fresh] = placesIn.try_emplace(p);
        if (fresh) {
            namedInTurn.clear();
            const std::string& text = texts.Of(p);
            for (const auto& [turn, at] : PlacesOfNamedTurns(text))
                if (turn < namedInTurn.size()) places->second.try_emplace(namedInTurn[turn], at);
        }
        auto place = places->second.find(x);
        said.emplace_back(keys.Of(p), place == places->second.end() ? std::string::npos : place->second);
    };
    for (IfcEntity* p : x->parents) sayOf(p);
    // A left-out instance is said of as its model says it: a re-export's
    // set that went with its wall is told by its own objective from its
    // written alike.
    if (x->marker == MarkerDeleted && leftOutStatements)
        for (IfcEntity* p : leftOutStatements(x))
            if (std::find(x->parents.begin(), x->parents.end(), p) == x->parents.end()) sayOf(p);
    std::sort(said.begin(), said.end());
    std::string text;
    for (const auto& [key, place] : said) text.append(std::to_string(key)).append(":").append(std::to_string(place)).append(",");
    return text;
}

const std::string& WhatRelationshipsSay::AllTheWayDown(IfcEntity* x) {
    if (auto known = down.find(x); known != down.end()) return known->second;
    // Down the members with a stack of its own: a file may nest them as deep
    // as it likes. An instance being read reads as nothing to a cycle.
    struct Reading {
        IfcEntity* x;
        std::vector<std::pair<std::string, IfcEntity*>> members;  // at their places
        size_t next = 0;
    };
    std::vector<Reading> stack;
    auto open = [&](IfcEntity* y) {
        down.emplace(y, std::string());
        Reading reading{y, {}};
        namedInTurn.clear();
        const std::string& text = texts.Of(y);
        const bool rooted = GlobalIdOf(y) != nullptr;
        // A member stands at its attribute and, where the schema gives the
        // attribute's members an order (a layer set's layers), at its place
        // in the list: of two alike layer sets, the one whose first layer's
        // material is classified is not the one whose second layer's is.
        const uint64_t unordered = y->UnorderedAttributes();
        std::unordered_map<size_t, size_t> inList;
        for (const auto& [turn, place] : PlacesOfNamedTurns(text)) {
            const size_t position = inList[place]++;
            if (turn >= namedInTurn.size() || (rooted && place == 1)) continue;
            IfcEntity* m = namedInTurn[turn];
            const bool ordered = place >= 64 || !(unordered >> place & 1u);
            if (m && m != y && IsResource(m) && !GlobalIdOf(m))
                reading.members.emplace_back(std::to_string(place) + (ordered ? "." + std::to_string(position) : ""), m);
        }
        stack.push_back(std::move(reading));
    };
    open(x);
    while (!stack.empty()) {
        if (stack.back().next < stack.back().members.size()) {
            IfcEntity* m = stack.back().members[stack.back().next++].second;
            if (!down.count(m)) open(m);
            continue;
        }
        Reading reading = std::move(stack.back());
        stack.pop_back();
        std::vector<std::string> members;
        for (const auto& [place, m] : reading.members) {
            const std::string& below = down[m];
            if (!below.empty()) members.push_back(place + ":" + std::to_string(keys.Of(m)) + "=" + below);
        }
        std::string text = Of(reading.x);
        if (text.empty() && members.empty()) continue;
        std::sort(members.begin(), members.end());
        text += '{';
        for (const std::string& m : members) text.append(m).append(";");
        text += '}';
        auto named = downTexts.try_emplace(std::move(text), downTexts.size()).first;
        down[reading.x] = "d" + std::to_string(named->second);
    }
    return down[x];
}

std::string WhatRelationshipsSay::OfTheResourcesOf(IfcEntity* r) {
    std::string text;
    for (IfcEntity* e : ReferencesOf(r))
        if (e && IsResource(e)) text.append(AllTheWayDown(e)).append(";");
    return text;
}

}  // namespace IFC
