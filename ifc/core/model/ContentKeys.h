// What an instance holds, as a key that two models can compare: two
// exports of one model give the same classification reference, property or
// connection geometry other entity numbers, and still say the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/core/store/IfcEntity.h"

namespace IFC {

// Instances' attributes as the file would write them, each followed by a
// comma, the instances they name by their numbers: one writer serves the
// many instances of a pass.
class AttributeTexts {
public:
    AttributeTexts();
    ~AttributeTexts();
    AttributeTexts(const AttributeTexts&) = delete;
    AttributeTexts& operator=(const AttributeTexts&) = delete;
    // x's text, valid until the next call.
    const std::string& Of(IfcEntity* x);
    // From now on a record x names, deleted or not, is written as `name`
    // gives it (an inline one is written out).
    void NameReferences(std::function<void(IfcEntity*, std::string&)> name);

private:
    struct Writing;
    std::unique_ptr<Writing> writing;
};

// In a text AttributeTexts gives, whose references are named '#' and their
// turn (the k-th record named is #k): each turn and the place of the
// attribute it stands in, in the text's order, quoted texts read past.
std::vector<std::pair<size_t, size_t>> PlacesOfNamedTurns(std::string_view text);

// Two instances have one key when they are of one class and hold the same
// values, each resource they name holding the same in turn, however deep,
// the members of an attribute the schema makes a SET or BAG in any order;
// an object named inside stands by the number it is written under (a
// replaced one by its holder's). A resource shared by thousands of
// instances is read once: keys are kept for the life of the ContentKeys,
// which is one pass, as numbers may change between passes. Keys of two
// ContentKeys do not compare.
class ContentKeys {
public:
    using Key = uint32_t;

    ContentKeys();
    ~ContentKeys();
    ContentKeys(const ContentKeys&) = delete;
    ContentKeys& operator=(const ContentKeys&) = delete;

    Key Of(IfcEntity* x);
    // What a rooted instance holds besides who it is and who changed it
    // when, its GlobalId and owner history: a re-export gives an unnamed
    // property set another GlobalId, and it still holds the same. Keys of
    // the two kinds never match.
    Key OfHeldValues(IfcEntity* x);
    // What a rooted instance says by its own values, beside the instances it
    // names (which its references give) and the four attributes every
    // rooted class starts with: its GlobalId, its owner history, and the
    // name and description that only label it, which a re-export may
    // change. Each further attribute that holds a value and names no
    // instance counts by its place: an enumeration, a number, a list of
    // them, a text (where a connection is made, a sequence's lag). An
    // unset one or an empty list says nothing, as a list whose members
    // went is written empty. Keys of this kind never match the others.
    Key OfOwnValues(IfcEntity* x);

private:
    // x as the file would write it, each resource it names given as its key
    // (every one of them keyed already); valid until the next call.
    const std::string& OwnText(IfcEntity* x);

    // The key of a text, given it the first time it is met.
    Key KeyOfText(std::string_view text);

    // One writer and one reference list serve every instance keyed: a pass
    // keys millions of them.
    struct Writing;
    std::unique_ptr<Writing> writing;

    // Keys are only ever added, and a pass may key millions of resources:
    // they live in one arena, let go at once with the pass (a stop of the
    // pass would otherwise wait for each to be freed in turn).
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::unordered_map<IfcEntity*, Key> keys{&arena};
    std::pmr::unordered_map<IfcEntity*, Key> heldKeys{&arena};
    std::pmr::unordered_map<IfcEntity*, Key> ownValueKeys{&arena};
    // Each text met, under the key it was given: a text names keys only, so
    // equal texts are equal contents all the way down. The texts are the
    // arena's.
    std::pmr::unordered_map<std::string_view, Key> known{&arena};
};

}  // namespace IFC
