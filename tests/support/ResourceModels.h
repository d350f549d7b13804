// Small models holding relationships among resources, made from a seed, and
// the forms in which a merge meets them, for the property test of
// relationships among resources (tests/plugin/test_resource_property.cpp).
//
// A model holds 2 to 4 walls, each with a property set, a material (one
// material, a layer set under a usage, a material list, and where the
// schema has them a constituent set or a profile set) and now and then an
// approval, objective, document or classification of its own; then
// relationships among resources of every class of its schema that such
// data can be an end of (in IFC2X3 the walls' properties name cost values
// and time series too, and an annotation of two draughting callouts may
// stand beside them), relating what the objects use: chains, cycles,
// shared ends, ends alike in content (the two alike outer layers of a
// symmetric wall), ends that other relationships bring (an approval of an
// objective that constrains a property), several classes on one end. Now
// and then the model also holds, on walls of its own, one of the shapes
// merges have got wrong (ShapeOf), with how the case leaves those walls out:
// a whole that only its relationship names (a material, a parent document,
// an approval; IFC2X3's cost total and constraint aggregation); a resource
// a kept one shares with a left-out wall's data (an exchange rate's date or
// library, an approval's actor who owns the wall); a list of a wall's
// approval and a document reference only the relationship names; two
// walls' alike materials 'Steel' with a relationship of one alone; an
// objective among its own ends; a dependency on a property alike to a
// selected wall's, in mode selected; IFC2X3's time series and material
// classification with a version describing their document or reference
// otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport::resmodels {

// How the user leaves walls out: hidden, made inactive, or by selecting
// the others.
enum class Mode { Visible, Active, Selected };
// What the case leaves out: nothing; each wall out of one copy at most (so
// that every wall is kept); any wall out of any copy.
enum class Leaving { Nothing, AtMostOneCopy, Any };
// What the version changes: nothing (there is none); it adds a
// relationship, or takes one away; it describes a resource otherwise (a
// document's description, a reference's name), as a later export might.
enum class Change { None, Adds, TakesAway, Describes };

struct FileForm {
    bool version = false;        // the model as Case::change changes it
    bool shuffled = false;       // its records in another order
    bool renumbered = false;     // every record under another number
    bool setsReExported = false;  // its property sets and their relationships under GlobalIds of their own
    std::vector<int> leftOut;    // walls, by the model's numbers
};

struct Model;  // the records of the model and its version

struct Case {
    std::string name;  // "seed 12"
    std::string schema;
    Mode mode = Mode::Visible;
    Leaving leaving = Leaving::Nothing;
    Change change = Change::None;  // what the version changes
    std::vector<FileForm> files;
    uint32_t orderSeed = 0;
    std::shared_ptr<const Model> model;
};

// The case of a seed in a schema ("IFC2X3", "IFC4", "IFC4X3_ADD2").
Case SeedCase(uint32_t seed, const std::string& schema);

// The STEP text of file k of the case.
std::string FileText(const Case& c, size_t k);
// The model as the files say it together, nothing left out: the model with
// the version's relationship, where a version adds one.
std::string ReferenceText(const Case& c);
// What the merged file must say whatever is left out: the reference model
// without the walls every file leaves out, and what only their data uses.
// A relationship among resources is there where what it says something of
// is (a material made of others where that material is, with all it is
// made of; a property's approval where the property is, with the
// approval), with the members of its lists that are.
std::string KeptText(const Case& c);
// The text with what a version describing resources otherwise wrote (a
// document's description) as the model has it, so that a statement of its
// copy reads as the model's.
std::string AsTheModelDescribes(const Case& c, std::string text);
// The shape of the merges got wrong the case's model holds besides its
// random relationships; empty where none.
const std::string& ShapeOf(const Case& c);
// Whether every file of the case is the model itself, in its order or
// another, under its numbers or others: copies, which the law of copies
// judges (tests/support/CopyLaw.h). A version or a re-export is none.
bool FilesAreCopies(const Case& c);
// The walls every file leaves out, by the numbers of ReferenceText.
std::vector<int> LeftOutOfEveryFile(const Case& c);
// The selectors of the case's command line (--mode, --hide K:#N ...).
std::vector<std::string> Arguments(const Case& c);
// The case in a line.
std::string Describe(const Case& c);

}  // namespace testsupport::resmodels
