// What a STEP file says through its relationships among resources (the
// classes named ...Relationship that are no IfcRelationship, and IFC2X3's
// IfcReferencesValueDocument), read off its text whatever numbers it gives
// its instances: each relationship as one statement, its class, its own
// values and each end by its content two steps deep (reals compared as
// values, a list's members in any order). The judge of the property test of
// relationships among resources (tests/plugin/test_resource_property.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport::resources {

// Each statement of the file with how many relationships make it.
std::map<std::string, int> Statements(const std::string& text);

// What one holds more or fewer times than the other, a line each
// ("more 1: ...", "fewer 2: ..."); empty where they hold the same, each as
// often. With `asSets`, only what one holds and the other never does.
std::string StatementDifference(const std::map<std::string, int>& expected, const std::map<std::string, int>& written,
                                bool asSets);

// Each written list member that relationships saying one thing (the same
// class and other values) name more than once: a line each.
std::vector<std::string> EndsNamedTwice(const std::string& text);

// Each instance that more relationships among resources name at one end
// than its schema allows (a material the relating material of two
// IfcMaterialRelationships, a document the relating document of two): a
// line each.
std::vector<std::string> BoundsBroken(const std::string& text);

// Each instance that writes a required attribute unset ("$"), or more or
// fewer attributes than its class has, by the schema's class data: a line
// each.
std::vector<std::string> RequiredUnset(const std::string& text);

// What each instance without GlobalId holds, one step deep (its class and
// values, what it names by class and values), with how many instances hold
// it: what a file writes of its resources, whatever their numbers.
std::map<std::string, int> ResourceContents(const std::string& text);

}  // namespace testsupport::resources
