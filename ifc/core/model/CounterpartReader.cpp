/*
 * Turns instances, sorted member lists and holder profiles into the CounterpartEvidence that
 * BetterCounterpart compares. Seek reads the sought instance once, and the Seeker then measures
 * candidates against that reading. Content keys and relationship texts come from the one
 * ContentKeys the reader was given, so keys are comparable only within that reader's pass. The
 * static functions use no reader state.
 */
#include "ifc/core/model/CounterpartReader.h"

#include <algorithm>
#include <utility>

#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/model/RepeatPairing.h"
#include "ifc/core/resource_relationships/WhatRelationshipsSay.h"
#include "ifc/core/store/ClassCache.h"

namespace IFC {

CounterpartReader::CounterpartReader(ContentKeys& keys, std::function<IfcEntity*(IfcEntity*)> underItsGlobalId,
                                     bool readsWhatIsSaid,
                                     std::function<const std::vector<IfcEntity*>&(IfcEntity*)> leftOutStatements)
    : keys(keys),
      underItsGlobalId(std::move(underItsGlobalId)),
      readsWhatIsSaid(readsWhatIsSaid),
      leftOutStatements(std::move(leftOutStatements)) {}

// Defaulted here because the header only forward-declares WhatRelationshipsSay, and the unique_ptr
// needs the complete type to delete it.
CounterpartReader::~CounterpartReader() = default;

ContentKeys::Key CounterpartReader::WhatItIs(IfcEntity* x) {
    return GlobalIdOf(x) ? keys.OfHeldValues(x) : keys.Of(x);
}

std::string CounterpartReader::WhatIsSaidOf(IfcEntity* x) {
    if (!readsWhatIsSaid) return {};
    // Built on the first question and kept for later ones; a reader that doesn't read what is said
    // never builds it.
    if (!said) said = std::make_unique<WhatRelationshipsSay>(keys, leftOutStatements);
    return IsRelationship(x) ? said->OfTheResourcesOf(x) : said->AllTheWayDown(x);
}

void CounterpartReader::WhatTheyHold(const std::vector<std::string>& sought, const std::vector<std::string>& candidate,
                                     CounterpartEvidence& evidence) {
    size_t shared = 0;
    // Both lists must be sorted, or equal texts are stepped past. Sought {a,a,b} against candidate
    // {a,b,c} shares a and b, giving alike 2 and unlike 1.
    for (auto i = sought.begin(), j = candidate.begin(); i != sought.end() && j != candidate.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    evidence.alike = static_cast<long>(shared);
    evidence.unlike = candidate.size() - shared;
}

size_t CounterpartReader::InTheFile(IfcEntity* candidate) { return candidate->serial; }

int CounterpartReader::HoldersAlike(const HolderProfile& a, const HolderProfile& b) {
    int score = 0;
    const size_t fields = std::min(a.attributes.size(), b.attributes.size());
    for (size_t i = 0; i < fields; ++i)
        if (a.attributes[i] == b.attributes[i] && a.attributes[i] != "$" && a.attributes[i] != "()")
            score += i == 0 ? 16 : 4;
    // Relies on HolderProfiles::Of having sorted both lists.
    auto x = a.relatedBy.begin(), y = b.relatedBy.begin();
    while (x != a.relatedBy.end() && y != b.relatedBy.end()) {
        if (*x < *y) {
            ++x;
        } else if (*y < *x) {
            ++y;
        } else {
            // A relationship's GlobalId counts less than what it relates
            // it to: exporters number relationships in file order, so
            // that a copy written in another order gives them to others.
            score += x->front() == '=' ? 1 : 2;
            ++x;
            ++y;
        }
    }
    return score;
}

CounterpartEvidence CounterpartReader::OfHolders(int alike, size_t oursRank, size_t theirsRank) {
    CounterpartEvidence e;
    e.alike = alike;
    // Subtracts the smaller rank from the larger, as unsigned values would wrap: ranks 2 and 5
    // give 3 either way round.
    e.apart = oursRank > theirsRank ? oursRank - theirsRank : theirsRank - oursRank;
    e.order = theirsRank;
    return e;
}

CounterpartReader::Seeker::Seeker(CounterpartReader& reader, IfcEntity* sought)
    : reader(reader),
      oneObject(reader.underItsGlobalId ? reader.underItsGlobalId(sought) : nullptr),
      said(reader.WhatIsSaidOf(sought)) {}

CounterpartEvidence CounterpartReader::Seeker::Of(IfcEntity* candidate) {
    CounterpartEvidence e;
    // The null test keeps a sought instance without such an object from matching a null candidate.
    e.sameObject = oneObject && oneObject == candidate;
    if (reader.readsWhatIsSaid) e.saidAlike = reader.WhatIsSaidOf(candidate) == said;
    e.order = InTheFile(candidate);
    return e;
}

}  // namespace IFC
