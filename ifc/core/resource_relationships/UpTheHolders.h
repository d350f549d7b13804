// A value of an instance that depends on the values of what holds it (its
// referrers), evaluated up the holders with a stack of its own rather than
// the call stack: a file may nest holders tens of thousands deep (complex
// properties in complex properties).
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/core/store/IfcEntity.h"

namespace IFC {

// Evaluates x's value where it depends on the values of some of its holders
// (`needed(n)`: those n's value reads), each holder once and before what it
// holds, with a stack of its own: a file may nest holders tens of thousands
// deep. A holder met again on its own way up (a cycle) reads `none`.
template <class Value, class Needed, class Compute>
Value UpTheHolders(IfcEntity* x, std::unordered_map<IfcEntity*, Value>& memo, const Value& none, Needed&& needed,
                   Compute&& compute) {
    if (auto known = memo.find(x); known != memo.end()) return known->second;
    struct Frame {
        IfcEntity* node;
        std::vector<IfcEntity*> left;
    };
    std::vector<Frame> stack;
    memo.emplace(x, none);
    stack.push_back({x, needed(x)});
    while (!stack.empty()) {
        if (!stack.back().left.empty()) {
            IfcEntity* p = stack.back().left.back();
            stack.back().left.pop_back();
            if (memo.emplace(p, none).second) stack.push_back({p, needed(p)});
            continue;
        }
        IfcEntity* n = stack.back().node;
        stack.pop_back();
        Value value = compute(n);
        memo[n] = std::move(value);
    }
    return memo[x];
}

}  // namespace IFC
