// What a kept statement needs: the third of the three parts of keep's
// relationships among resources (after the end map, EndMap.h, and the
// statements, Statements.h), and the one rule a model's own deletion and a
// merge share.
//
// A relationship among resources is written where what it says something of
// is: the resources a reference, an approval or a constraint is attached to
// (SubjectsOfRelatedResources), a whole that is someone's data (a kept
// wall's material made of others), or, where its ends are no one's data but
// its own, the described resources it relates (a wall's material that a
// material no object uses is made of). It goes with an end it relates that
// is a left-out object's data (a kept wall's property depending on a
// left-out wall's). Written, it keeps what only it names (a whole no object
// uses, a reference nothing else names, a cost value's components) and the
// values of what it says (an exchange rate's date, an approval's actor),
// whoever else named them.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "ifc/core/store/IfcEntity.h"
#include "ifc/core/store/ModelTraversal.h"

namespace IFC {

class StatementNeeds {
public:
    // What the pass knows of an instance as it asks.
    struct Now {
        // Written, or written as a written one.
        std::function<bool(IfcEntity*)> written;
        // In question: not decided yet (used later, or not at all).
        std::function<bool(IfcEntity*)> undecided;
        // What only the instances the user left out hold.
        std::function<bool(IfcEntity*)> dataOfALeftOutObject;
    };
    // What is decided of a relationship.
    struct Verdict {
        enum class Kind : uint8_t { Write, Wait };
        Kind kind = Kind::Wait;
        // Write: the ends written with it. Wait: the ends it waits on (the
        // first of them that comes to be written asks it again).
        std::vector<IfcEntity*> ends;
    };

    // `d` is a relationship among resources nothing names.
    Verdict Decide(IfcEntity* d, const Now& now);

    // Whether a relationship among resources that makes a resource a whole
    // of others (WholeOfRelatedResources) is written with all of them: its
    // whole is written.
    static bool KeptWhole(IfcEntity* d, const Now& now);

private:
    // What a relationship is, read once for the pass, and what of its
    // decision stays decided (what is written stays written).
    struct Reading {
        std::vector<IfcEntity*> values, named, subjects, required;
        IfcEntity* whole = nullptr;
        bool wholeOfItsOwn = false, ofOthersOnly = false, saysOfAnEndOthersName = false;
        // Every end besides the values is no one's data that only it names
        // (a free approval its actor relationship alone names).
        bool endsItsOwn = false;
        bool describesUsed = false;
        // Its required ends that are a left-out object's data, in question
        // when it was first found to describe what is used, and how many of
        // them are decided since.
        bool leftOutDataRead = false;
        std::vector<IfcEntity*> leftOutData;
        size_t leftOutDataDecided = 0;
    };
    Reading& Read(IfcEntity* d);
    std::unordered_map<IfcEntity*, Reading> readings;
    Verdict Uses(IfcEntity* d, const Now& now);
    bool IsDescribed(IfcEntity* x);
    bool NoOnesData(IfcEntity* x);
    // Whether r is no one's data and nothing but d names it.
    bool OnlyItNames(IfcEntity* r, IfcEntity* d);
    // Whether `whole`, d's, is no one's data but d's: nothing else names it
    // (another relationship makes it that one's, a part of a composition
    // that one's whole's).
    bool OwnWhole(IfcEntity* whole, IfcEntity* d);
    std::unordered_map<IfcEntity*, bool> described;
    ReferenceLister lister;
    ReferenceLister required;
    std::vector<IfcEntity*> othersSubjects;
};

}  // namespace IFC
