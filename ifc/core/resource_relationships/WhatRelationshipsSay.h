// What the relationships among resources say of an instance, by content:
// a text that two copies of one model give alike where relationships that
// say the same name the instance in the same place, so that of instances
// alike in all they hold, the one something is said of is told from the
// one nothing is said of (of a set's two alike properties, the one an
// objective constrains; of a wall's two alike approvals, each given by an
// association of its own, the one a relationship approves a property by),
// whatever order either copy lists them in. The one reading of it that the
// end map's pairing of a holder's members and the merge's pairing of
// repeated relationships share.
#pragma once

#include <string>
#include <vector>

#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {

class WhatRelationshipsSay {
public:
    // Keys of `keys`, which is one pass's: texts of two passes do not compare.
    explicit WhatRelationshipsSay(ContentKeys& keys);
    ~WhatRelationshipsSay();

    // What each relationship among resources naming x says (its key) and
    // the attribute x stands in there, sorted; empty where none names x.
    std::string Of(IfcEntity* x);
    // The same of each resource r names, in r's order: what is said of
    // what a relationship relates.
    std::string OfTheResourcesOf(IfcEntity* r);

private:
    ContentKeys& keys;
    AttributeTexts texts;
    std::vector<IfcEntity*> namedInTurn;  // what the last text named, in turn
};

}  // namespace IFC
