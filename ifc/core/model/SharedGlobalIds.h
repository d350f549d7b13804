// Whether a relationship or a property set of a later model is the one the
// merged file holds under its GlobalId, or another that only carries the
// same GlobalId. Exporters that number the GlobalIds of their relationships
// and sets in file order give two models, or one model written in another
// record order, one GlobalId for relationships that relate other objects:
// the material association that is W1's in one file is W2's in the other,
// and a version that lacks one of W1's sets gives W1's next set the number
// of the one it lacks. Taken for one, the later file's objects would join
// the first file's relationship (W2 given W1's material) or its set, and
// the set under the shifted number would be lost.
//
// The two are compared by the instances their ends become in the merged
// file (a later object by the one it is matched to: its GlobalId's holder
// of its kind, the repeat of its rank, the one of its kind given a GlobalId
// of its own at an earlier step), never by the text of a GlobalId.
//
// A relationship is the one under its GlobalId where the two share an end,
// in the same position, that names one relationship of the class: a role
// an object holds once (a containment's or aggregation's member, a typed
// object, an object's material, an opening's void, a filling; a type, a
// property definition), or a relating end each file relates by no other
// relationship of the class (a storey's containment, a group, a
// classification reference, a material, a process). Or where the two relate
// the same instances in every position: a version that changes only a
// connection's priorities. A member shared in a class that relates an
// object many times (a group assignment, a set given to a wall) says
// nothing: a wall is in many groups.
//
// A set is the one under its GlobalId where the two share a holder and a
// name, or share a holder that the later file gives no set of the earlier
// one's name (a rename), or hold the same values. A set given to nothing
// shares nothing, but its values.
//
// Otherwise the two met by chance: the later one is another relationship or
// set, and is decided as a re-export's is, by what it says.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ifc/core/model/RelationRoles.h"

class MergedTarget;
class StopPolls;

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
    // The merged file's instance a rooted instance of the model merged in
    // is matched to by the step, or null where it comes as one of its own.
    using Matcher = std::function<IFC::IfcEntity*(IFC::IfcEntity*)>;

    // The model merged in's holder of a GlobalId, or null.
    using LaterHolder = std::function<IFC::IfcEntity*(const char*)>;

    // `stops`: the step's polls, asked in every loop (none: never stopped).
    // Stopped, the answers are of no use: the step ends.
    SharedGlobalIds(const MergedTarget& target, IFC::ContentKeys& contents, Matcher matchedTo, StopPolls* stops,
                    LaterHolder laterHolderOf = nullptr)
        : target(target),
          contents(contents),
          matchedTo(std::move(matchedTo)),
          stops(stops),
          laterHolderOf(std::move(laterHolderOf)) {}

    // `later` of the model merged in, `earlier` an instance of the merged
    // file (written, or left out by its model) that holds or held its
    // GlobalId, both relationships or both property set definitions of one
    // kind: whether they only met by chance. A later set nothing is known to
    // be given to (one its model's deletion cut from its relationships), or
    // an earlier one so cut, is taken at its GlobalId.
    bool MetByChance(IFC::IfcEntity* later, IFC::IfcEntity* earlier);

    // The later model's instances changed GlobalIds (sets parted before the
    // relationships that give them are asked): what they match is read anew.
    void Rematch() { matched.clear(); }

private:
    // What an end stands for in the merged file: a rooted instance by the
    // instance it is or becomes there, a resource by what it holds.
    struct Key {
        const IFC::IfcEntity* instance = nullptr;
        uint32_t held = 0;  // a resource's content key
        bool resource = false;
        bool operator==(const Key& other) const {
            return resource == other.resource && held == other.held && instance == other.instance;
        }
        bool operator<(const Key& other) const {
            if (resource != other.resource) return resource < other.resource;
            if (held != other.held) return held < other.held;
            return instance < other.instance;
        }
        struct Hash {
            size_t operator()(const Key& k) const { return std::hash<const void*>()(k.instance) ^ k.held; }
        };
    };
    Key KeyOf(IFC::IfcEntity* e, bool ofTheMergedFile);
    void KeysOf(const std::vector<IFC::IfcEntity*>& ends, bool ofTheMergedFile, std::vector<Key>& keys);
    // The later ends whose keys an earlier end shares; `firstOnly` stops at
    // the first.
    void Shared(const std::vector<IFC::IfcEntity*>& later, const std::vector<IFC::IfcEntity*>& earlier,
                bool firstOnly, std::vector<IFC::IfcEntity*>& shared);
    bool ShareOne(const std::vector<IFC::IfcEntity*>& later, const std::vector<IFC::IfcEntity*>& earlier) {
        Shared(later, earlier, true, sharedEnds);
        return !sharedEnds.empty();
    }
    // Whether the relationship's `position`-th relating end (of
    // `positions`) names one relationship of its class: a role held once, or no other relationship
    // of the class relates that end in that position.
    bool NamesOneAt(IFC::IfcEntity* relation, size_t position, size_t positions, IFC::IfcEntity* end);
    // For each relating position, the first two relationships of the class
    // (of `type`) that relate `end` there, as its file's lists say. Read
    // once for each end and class: the lists do not change while the step
    // decides, and a task many sequences lead into, or a material many
    // associations give, is asked of by each of them.
    using TwoRelating = std::array<IFC::IfcEntity*, 2>;
    const std::vector<TwoRelating>& RelatingOf(IFC::IfcEntity* end, const wchar_t* type);
    bool StopAsked() const;
    // Whether the two relate the same instances in every position.
    bool RelateTheSame(const RelationEnds& later, const RelationEnds& earlier);
    bool RelationshipMetByChance(IFC::IfcEntity* later, IFC::IfcEntity* earlier);
    bool SetMetByChance(IFC::IfcEntity* later, IFC::IfcEntity* earlier);
    // The objects and types a set is given to or held by; for one of the
    // merged file, also through the relationships its models left out.
    void HoldersOf(IFC::IfcEntity* set, bool ofTheMergedFile, std::vector<IFC::IfcEntity*>& holders);
    // The sets the later model's relationships give its holder, with their
    // names as the sets hold them (unnamed: empty); read once for each
    // holder, as each of its sets asks.
    struct NamedSet {
        const IFC::IfcEntity* set;
        std::wstring_view name;
    };
    const std::vector<NamedSet>& SetsGivenTo(IFC::IfcEntity* holder);
    // Whether they give it two or more sets of the name.
    bool NamesTwice(IFC::IfcEntity* holder, const std::wstring& name);
    // Whether they give it a set of the name but `except`.
    bool GivesSetNamed(IFC::IfcEntity* holder, const std::wstring& name, const IFC::IfcEntity* except);
    // Whether the later model gives `holder` a set named `name` other
    // than `except` and the merged file's set of that name.
    bool GivenASetNamed(IFC::IfcEntity* holder, const std::wstring& name, IFC::IfcEntity* except);

    const MergedTarget& target;
    IFC::ContentKeys& contents;
    Matcher matchedTo;
    StopPolls* stops;
    LaterHolder laterHolderOf;
    // later instance -> what it is matched to (itself where nothing)
    std::unordered_map<const IFC::IfcEntity*, const IFC::IfcEntity*> matched;
    // later holder -> the sets it is given
    std::unordered_map<const IFC::IfcEntity*, std::vector<NamedSet>> setsGivenTo;
    // The merged file's left-out relationships that give sets: set -> the
    // objects they give it to, read once a step when first asked.
    std::unordered_map<const IFC::IfcEntity*, std::vector<IFC::IfcEntity*>> givenWhileLeftOut;
    bool leftOutRead = false;
    std::unordered_map<EndOfClass, std::vector<TwoRelating>, EndOfClass::Hash> relatingOf;
    // Buffers of the comparisons, asked of every shared relationship and set.
    RelationEnds ours, theirs, other;
    std::vector<IFC::IfcEntity*> ourHolders, theirHolders, sharedEnds;
    std::vector<Key> keysOfA, keysOfB;
};
