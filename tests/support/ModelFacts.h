// What a STEP file relates, read off its text whatever numbers it gives
// its instances: the facts the merge tests compare, and the plain reading
// of a file's records they make models of other models with.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// One statement of a DATA section as written: its number ("#12"), its
// class in upper case (empty for a complex instance), the text between its
// outer parentheses, and the whole statement from "#" to ";".
struct StepRecord {
    std::string number;
    std::string type;
    std::string arguments;
    std::string text;
};

// The statements of a file's DATA section in file order, however they are
// spread over lines and whatever comments stand between them.
std::vector<StepRecord> DataRecords(const std::string& text);

// The attributes of a record's argument text at its top level, as written.
std::vector<std::string> TopLevel(const std::string& arguments);

// One class of a schema's class data (ifc/schemas/SCHEMA/entities*.txt):
// the options of its entity line (`supertype=IfcRoot`, `abstract`,
// `once=...`), its supertype (upper case, empty for none), and its own
// attributes, each with the words after its name (`opt`, `set[1:?]`, ...).
struct SchemaClassData {
    std::vector<std::string> options;
    std::string supertype;
    std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
};

// Each class of a schema's class data, by upper-case name; read once.
const std::map<std::string, SchemaClassData>& SchemaClassesOf(const std::string& schema);

// Every attribute of a class (upper case), its supertypes' first, as a
// record writes them.
std::vector<const std::pair<std::string, std::vector<std::string>>*> AllAttributesOf(
    const std::map<std::string, SchemaClassData>& classes, const std::string& name);

// Each class of a schema's class data (upper case) with the options of its
// entity line.
std::map<std::string, std::vector<std::string>> EntityOptionsOf(const std::string& schema);

// Whether a class (upper or mixed case) of a schema ("IFC2X3", "IFC4") is
// the class named `ancestor` or one of its subtypes, by the schema's class
// data; false for a class or schema the data does not know.
bool IsSubtypeOf(const std::string& schema, const std::string& type, const std::string& ancestor);

// How FactsOf names an object. ByName: by its Name, as small models that
// give each object a name of its own do. ByGlobalId: by its GlobalId, as
// a real model needs, whose names repeat; every object of the file is then
// listed, a set by what it holds (its name and values, not its GlobalId),
// a resource such as a material by what it holds, a type's own sets are
// facts too ("WT1 holds-set ..."), and each relationship of a class the list below leaves out relates its list's
// members to what else it names.
enum class FactNames { ByName, ByGlobalId };

// What a written file relates, one fact a line, sorted: "IFCWALL W1" for
// each object, "W1 contained-in S1", "SP decomposes S1", "W1 typed-by WT1",
// "W1 material M1", "O1 voids W1", "W1 set Pset_A {P=v1}" for each set given
// (once for each relationship giving it), "SP bounded-by W1", "D1 fills O1",
// "W1 referenced-in S2", "W1 connects W2 at (0.,0.,0.)" (the point on W1), "M1 joins J1
// at (0.,0.,0.)" (a structural member's connection, where its coordinate
// system stands),
// "W1 path-connects W2 ATSTART/ATEND" (W1's end, then W2's; then "priorities
// (1,2)/(3)" where it lists any), "T1 sequence T2 FINISH_START lag P1D" (an
// IFC2X3 lag is the number it holds), "W1 assigned-to A1 as ARCHITECT" (the
// actor's role), "P1 nested-in W1", "R1 positioned-by A" (once for each
// relationship positioning it), "W1 assigned-to G1" (a group), "list-twice TYPE"
// for a relationship whose list names a member twice and "empty-list TYPE"
// for one written with an empty list.
// A containment or boundary of a name says it ("... as NAME").
std::vector<std::string> FactsOf(const std::string& text, FactNames names = FactNames::ByName);

// What one sorted list of facts holds more than the other, a line each:
// "- fact" for one only `expected` holds, "+ fact" for one only `written`.
std::string Difference(const std::vector<std::string>& expected, const std::vector<std::string>& written);

// The file with each product's name followed by where it stands (its
// placement taken through the placements it stands relative to) and,
// where it has one, its extrusion's depth, then where its axes are not the
// world's, which way they point: "W@5000,0,0", "W@0,0,0/4000" or
// "W@0,0,0/4000 x(0,1,0) z(0,0,1)"; products alike but in their place,
// their turn or their shape so read as objects of other names.
std::string NamedByPlace(const std::string& text);

// The model as an exporter that numbers GlobalIds writes it: its DATA
// records in file order or reversed (each keeping its number), and the
// GlobalId of each relationship and property set definition numbered by its
// place in the records so written (NumberedGlobalId of `exporter`).
std::string Numbered(const std::string& text, bool reversed, char exporter = '0');

}  // namespace testsupport
