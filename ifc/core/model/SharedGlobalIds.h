// Whether a relationship or a property set of a later model is the one the
// merged file holds under its GlobalId, or another that only carries the
// same GlobalId. Exporters that number the GlobalIds of their relationships
// and sets in file order give two models, or one model written in another
// record order, one GlobalId for relationships that relate other objects:
// the material association that is W1's in one file is W2's in the other.
// Taken for one, the later file's objects would join the first file's
// relationship (W2 given W1's material) or its set.
//
// A relationship is the one under its GlobalId where it shares an end with
// it in the same role: an instance it relates a list to (a storey, a type,
// a material by what it holds), or a member of its list. A version that
// moves a wall to another storey keeps its containment's storey; one that
// swaps two walls' materials keeps the association's material; one that
// gives a wall another material keeps the wall. A set is the one under its
// GlobalId where it is given to, or held by, an object the other is given to
// or held by, or holds the same. Otherwise the two met by chance: the later
// one is another relationship or set, and is decided as a re-export's is,
// by what it says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ifc/core/model/RelationRoles.h"

class MergedTarget;

namespace IFC {
class ContentKeys;
class IfcEntity;
}  // namespace IFC

// Whether the instance is decided so: a relationship or a property set
// definition.
bool IsDecidedByWhatItRelates(IFC::IfcEntity* x);

// One step's decisions, against the merged file as the step found it.
class SharedGlobalIds {
public:
    SharedGlobalIds(const MergedTarget& target, IFC::ContentKeys& contents) : target(target), contents(contents) {}

    // `later` of the model merged in, `earlier` the merged file's instance of
    // its GlobalId (written, or left out by its model), both relationships or
    // both property set definitions of one kind: whether they only met by
    // chance. A set nothing is known to be given to, in either model (one a
    // deletion cut from its relationships), is taken at its GlobalId.
    bool MetByChance(IFC::IfcEntity* later, IFC::IfcEntity* earlier);

private:
    // What an end stands for in both models: a rooted instance by its
    // GlobalId (the one it came with, where it was given a new one beside an
    // object of another class), a resource by what it holds.
    struct Key {
        std::string_view globalId;  // the pooled text, which outlives the step
        uint32_t held = 0;          // a resource's content key
        bool resource = false;
        // An instance without a GlobalId says nothing of who it is.
        bool Says() const { return resource || !globalId.empty(); }
        bool operator==(const Key& other) const {
            return resource == other.resource && held == other.held && globalId == other.globalId;
        }
        struct Hash {
            size_t operator()(const Key& k) const { return std::hash<std::string_view>()(k.globalId) ^ k.held; }
        };
    };
    Key KeyOf(IFC::IfcEntity* e);
    bool ShareOne(const std::vector<IFC::IfcEntity*>& a, const std::vector<IFC::IfcEntity*>& b);
    // The objects and types a set is given to or held by; for one of the
    // merged file, also through the relationships its models left out.
    void HoldersOf(IFC::IfcEntity* set, bool ofTheMergedFile, std::vector<IFC::IfcEntity*>& holders);

    const MergedTarget& target;
    IFC::ContentKeys& contents;
    // The merged file's left-out relationships that give sets: set -> the
    // objects they give it to, read once a step when first asked.
    std::unordered_map<const IFC::IfcEntity*, std::vector<IFC::IfcEntity*>> givenWhileLeftOut;
    bool leftOutRead = false;
    // Buffers of the comparisons, asked of every shared relationship and set.
    RelationEnds ours, theirs;
    std::vector<IFC::IfcEntity*> ourHolders, theirHolders;
    std::vector<Key> keysOfA, keysOfB;
};
