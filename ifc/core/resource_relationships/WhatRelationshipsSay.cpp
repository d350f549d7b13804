#include "ifc/core/resource_relationships/WhatRelationshipsSay.h"

#include <algorithm>
#include <utility>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/resource_relationships/EndMap.h"
#include "ifc/core/store/ClassCache.h"
#include "ifc/core/store/ModelTraversal.h"
#include "ifc/core/store/SchemaClasses.h"

namespace IFC {

WhatRelationshipsSay::WhatRelationshipsSay(ContentKeys& keys) : keys(keys) {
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
    for (IfcEntity* p : x->parents) {
        if (!p || !IsDescription(p) || !IsOfKind(p, kResourceRelationshipClass)) continue;
        namedInTurn.clear();
        const std::string& text = texts.Of(p);
        size_t place = std::string::npos;
        for (const auto& [turn, at] : PlacesOfNamedTurns(text))
            if (turn < namedInTurn.size() && namedInTurn[turn] == x) {
                place = at;
                break;
            }
        said.emplace_back(keys.Of(p), place);
    }
    std::sort(said.begin(), said.end());
    std::string text;
    for (const auto& [key, place] : said) text.append(std::to_string(key)).append(":").append(std::to_string(place)).append(",");
    return text;
}

std::string WhatRelationshipsSay::OfTheResourcesOf(IfcEntity* r) {
    std::string text;
    for (IfcEntity* e : ReferencesOf(r))
        if (e && IsResource(e)) text.append(Of(e)).append(";");
    return text;
}

}  // namespace IFC
