// The law of copies, judged on relationships among resources: a model
// merged under --guid keep with copies of itself (the same file, renumbered
// or its records in another order), any objects left out of any copies,
// says what the model alone says with just the objects every copy leaves
// out left out. The model alone is the model merged beside a small anchor
// model of its own with those objects left out of it, so that what it says
// comes from one model's deletion, not from the pairing of copies. The
// property test of relationships among resources judges by it
// (tests/plugin/test_resource_property.cpp).
#pragma once

#include <string>

namespace testsupport::copylaw {

// The anchor of a model: its header, what its project names (the owner
// history, the contexts, the units) under the same numbers, a project, a
// site and one proxy of GlobalIds of their own; no relationship among
// resources.
std::string AnchorOf(const std::string& model);

// What a merge of copies says otherwise than the model alone (`alone`,
// its merge beside its anchor), a line each ("more 1: ...", "fewer 1:
// ..."): each relationship among resources as a statement of its class,
// values and ends by content, as often; where those agree, with the ends
// alike in content to another instance named by their place too (the paths
// from the model's objects, `model` giving their GlobalIds), so that a
// relationship moved onto another object's resource alike to its own
// shows.
struct Difference {
    std::string byContent;
    std::string byPlace;
    bool Empty() const { return byContent.empty() && byPlace.empty(); }
};
Difference Judge(const std::string& model, const std::string& alone, const std::string& merged);

}  // namespace testsupport::copylaw
