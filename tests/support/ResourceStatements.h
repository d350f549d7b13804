// What a STEP file says through its relationships among resources (the
// classes named ...Relationship that are no IfcRelationship, and IFC2X3's
// IfcReferencesValueDocument), read off its text whatever numbers it gives
// its instances: each relationship as one statement, its class, its own
// values and each end by its content two steps deep (reals compared as
// values, a list's members in any order). The judge of the property test of
// relationships among resources (tests/plugin/test_resource_property.cpp).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport::resources {

// Whether instances of a class (upper case) are relationships among
// resources.
bool IsResourceRelationship(const std::string& type);

// Each statement of the file with how many relationships make it.
std::map<std::string, int> Statements(const std::string& text);

// The contents, as a statement names an end, that two or more instances
// of the file hold (two walls' materials 'Steel'): ends a statement by
// content cannot tell apart.
std::set<std::string> AlikeContents(const std::string& text);

// Each statement of the file with how many relationships make it, its ends
// of the contents `alike` named by their place as well: the paths to them
// from the objects (IfcRoot instances, relationships among resources
// aside) whose GlobalId `origins` holds, through the attributes and list
// members that lead there, each member by its content and its turn among
// the members of its list alike to it. A relationship moved onto another
// object's resource alike in content reads so as another statement.
std::map<std::string, int> StatementsByPlace(const std::string& text, const std::set<std::string>& alike,
                                             const std::set<std::string>& origins);

// The GlobalIds of the file's objects (IfcRoot instances).
std::set<std::string> GlobalIdsOf(const std::string& text);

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
