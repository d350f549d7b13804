// Checks a written IFC file against the rules every merged file must keep:
// one project, unique GlobalIds, references that resolve, the inverse
// relationships that allow one instance only (an object decomposes once and
// is nested once, an element is contained in one structure, an object is
// typed once, an opening voids one element (and is written only with it, as
// a port is only with its element), an element fills one opening, a
// property definition is the definition of one relationship and listed by
// one type, a type object the type of one, an object has one material
// association, each where the schema bounds it so), one property
// set of a name on an object, no relationship that repeats another, no
// relationship's list naming a member twice, and no mandatory list left
// empty.
//
// The file is read by a plain scan of its STEP text, so the check does not
// depend on the toolkit reading the file the way it wrote it. Which instances
// carry a GlobalId is asked of the class set of the file's schema (the
// instances of IfcRoot); a file of a schema without class set is reported.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace validity {

// One rule the file breaks: how often, and one example.
struct Breach {
    std::string rule;
    size_t count = 0;
    std::string example;
};

struct Report {
    std::string schema;   // the FILE_SCHEMA identifier
    size_t instances = 0;  // statements of the DATA section
    std::vector<Breach> breaches;

    bool Valid() const { return breaches.empty(); }
    // "valid" or one line per broken rule, for test messages.
    std::string Describe() const;
    // Whether a rule whose text contains `what` is broken.
    bool Breaks(const std::string& what) const;
    // How often the rule named `rule` is broken.
    size_t Count(const std::string& rule) const;
    // The report without the breaches of `rule`.
    Report Without(const std::string& rule) const;
};

// The rules, as Breach::rule names them.
inline constexpr const char* kOneProject = "exactly one IfcProject";
inline constexpr const char* kUniqueGlobalIds = "GlobalIds unique";
inline constexpr const char* kReferencesResolve = "every reference names an instance of the file";
inline constexpr const char* kDecomposesOnce = "an object is a related object of at most one IfcRelAggregates";
inline constexpr const char* kNestedOnce = "an object is a related object of at most one IfcRelNests";
inline constexpr const char* kContainedOnce =
    "an element is in at most one IfcRelContainedInSpatialStructure";
inline constexpr const char* kTypedOnce = "an object is typed by at most one IfcRelDefinesByType";
inline constexpr const char* kVoidsOnce = "an opening voids at most one element";
inline constexpr const char* kFillsOnce = "an element fills at most one opening";
inline constexpr const char* kFeatureWithElement = "an opening voids an element and a port belongs to one";
// Where the schema bounds it so (IFC2X3 and earlier): the later schemas let
// a set define objects through several relationships.
inline constexpr const char* kDefinesOnce =
    "a property definition is the definition of at most one IfcRelDefinesByProperties";
inline constexpr const char* kTypeOfOnce = "a type object is the type of at most one IfcRelDefinesByType";
// Where the schema bounds it so (IFC2X3 and earlier): the later schemas let
// several types list a set.
inline constexpr const char* kListedByOneType = "a property set definition is listed by at most one type object";
inline constexpr const char* kOneMaterial =
    "an object is a related object of at most one IfcRelAssociatesMaterial";
// The property and quantity sets an object is given hold one name each
// (through IfcRelDefinesByProperties, IFC4's inline set of sets too).
// Counted: each set beyond the first of a name an object is given.
inline constexpr const char* kOneSetPerName = "an object has at most one property set of a name";
// Nothing written that no object uses: an instance that no object (IfcRoot
// instance) reaches through its references, nor a description that names
// something an object uses (a layer assignment, a styled item, a shape
// aspect, a material's representation, with what only it names: its
// styles, an aspect's representation). Counted: such instances, the
// descriptions that name nothing used included.
inline constexpr const char* kNoDeadDescriptions = "nothing written that no object uses";
// Two relationships of one class that name the same instances (objects by
// their number, every other instance by what it holds) and hold the same
// values of their own, their GlobalIds, names and descriptions aside: a
// connection at the walls' other ends is no repeat. Some models hold
// such repeats of their own, which a merge then keeps (see Count).
inline constexpr const char* kNoRepeats = "no relationship repeats another";
// A relationship's list (its related objects, the sets it gives inline
// together) names each member once: a reader would relate it twice.
// Counted: each naming beyond the first.
inline constexpr const char* kMemberOnce = "a relationship's list names each member once";
// An attribute that the schema requires to hold at least one member when
// it is given (a relationship's related objects, a representation's items,
// a type's optional property sets) written "()".
inline constexpr const char* kNoEmptyMandatoryList = "no mandatory list empty";
inline constexpr const char* kReadable = "the file is a STEP file of a schema with class set";

Report CheckStepText(const std::string& text);
Report CheckFile(const std::filesystem::path& path);

// Whether two STEP texts hold the same instances whatever their numbers: an
// object (an IfcRoot instance) is known by its GlobalId, any other instance
// by what it holds. Empty when they do; otherwise how many instances of which
// classes only one of them holds.
std::string CompareInstances(const std::string& expected, const std::string& actual);
// The instances of `model`, each by what it holds, that `actual` holds fewer
// times than both the model and `reference` (the model as a merge writes
// it, beside instances of its own) do: what a merge of the model's copies
// lost. Empty where none is.
std::string LostInstances(const std::string& model, const std::string& reference, const std::string& actual);

}  // namespace validity
