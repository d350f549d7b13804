// The members of lists written already, known by what they hold: a later
// model's instance that its schema allows only in a list of another (a curve
// segment of an axis curve the merged file writes from the first model)
// takes the place of the written member that holds the same, in place of
// bringing its own model's list and all that list holds.
#pragma once

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ifc/core/model/CounterpartReader.h"
#include "ifc/core/store/IfcEntity.h"

namespace IFC {

struct SchemaClass;
struct MergedFileAccess;

// Whether `list` is of the class the schema requires to list an instance of
// `member`'s class (SchemaClass::listedBy).
bool ListsAsTheSchemaRequires(IfcEntity* list, const SchemaClass* member);
// Whether one of the lists that x's schema requires to name x is among
// those `chosen` says.
bool ListedByOneOf(IfcEntity* x, const std::function<bool(IfcEntity*)>& chosen);

class WrittenListMembers {
public:
    // `settled(x)`: x is written whatever the pass decides. `reader`: the
    // pass's, which tells what a member holds.
    // `table`: the pass's counterparts, where each member's is recorded.
    WrittenListMembers(const MergedFileAccess& file, std::function<bool(IfcEntity*)> settled,
                       CounterpartReader& reader, CounterpartTable& table)
        : file(file), settled(std::move(settled)), reader(reader), table(table) {}
    // A settled member that holds what x holds, listed so by one of the
    // class x's schema requires to list it; of several, the one the ladder
    // gives (Counterparts.h: what is said of it, whether an earlier member
    // took it, the merged file's order), decided once. Null where there is
    // none. The members are read at the first question.
    IfcEntity* PlaceOf(IfcEntity* x);

private:
    const MergedFileAccess& file;
    std::function<bool(IfcEntity*)> settled;
    CounterpartReader& reader;
    CounterpartTable& table;
    std::unordered_map<ContentKeys::Key, std::vector<IfcEntity*>> members;
    bool read = false;
};

}  // namespace IFC
