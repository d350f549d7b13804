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
// objective that constrains a property), several classes on one end.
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

struct FileForm {
    bool version = false;        // the model with one relationship added or taken away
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
    int change = 0;  // the version: +1 adds a relationship, -1 takes one away, 0 none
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
// The selectors of the case's command line (--mode, --hide K:#N ...).
std::vector<std::string> Arguments(const Case& c);
// The case in a line.
std::string Describe(const Case& c);

}  // namespace testsupport::resmodels
