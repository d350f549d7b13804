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

#include <functional>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {

class WhatRelationshipsSay {
public:
    // The relationships among resources its model's user left out that
    // name an instance: the deletion took them from its referrers.
    using LeftOutStatements = std::function<const std::vector<IfcEntity*>&(IfcEntity*)>;
    // Keys of `keys`, which is one pass's: texts of two passes do not compare.
    // `leftOutStatements`: where given, what is said of a left-out instance is
    // read from its left-out relationships too, as its model says it.
    explicit WhatRelationshipsSay(ContentKeys& keys, LeftOutStatements leftOutStatements = {});
    ~WhatRelationshipsSay();

    // What each relationship among resources naming x says (its key) and
    // the attribute x stands in there, sorted; empty where none names x.
    std::string Of(IfcEntity* x);
    // What is said of x and of what it holds, all the way down: of each
    // resource it names (but a rooted one's owner history, which a
    // re-export gives anew), by the attribute it stands in, its place in
    // the attribute's list where the schema orders it, and what it is, so
    // that of two alike complex properties the one whose member an
    // objective constrains is told from the other whichever order a set
    // lists them in, and of two alike layer sets the one whose first
    // layer's material is classified from the one whose second layer's
    // is. Empty where nothing is said of x or of
    // anything it holds; each instance is read once for the reader.
    const std::string& AllTheWayDown(IfcEntity* x);
    // The same of each resource r names, in r's order: what is said of
    // what a relationship relates.
    std::string OfTheResourcesOf(IfcEntity* r);

private:
    ContentKeys& keys;
    LeftOutStatements leftOutStatements;
    AttributeTexts texts;
    std::vector<IfcEntity*> namedInTurn;  // what the last text named, in turn
    // Of each relationship read, the attribute each instance it names
    // stands in first.
    std::unordered_map<IfcEntity*, std::unordered_map<IfcEntity*, size_t>> placesIn;
    // Each instance read so far, what is said all the way down (a short
    // name of its text, each text named once: a holder's text names its
    // members' by these names, so none grows with the depth below it).
    // The names are short enough to be held in the map's own entries, and
    // the entries draw on an arena let go at once with the reader (a pass
    // reads hundreds of thousands of instances; a stopped one ends without
    // freeing each).
    std::pmr::monotonic_buffer_resource downArena;
    std::pmr::unordered_map<IfcEntity*, std::string> down{&downArena};
    std::unordered_map<std::string, size_t> downTexts;
};

}  // namespace IFC
