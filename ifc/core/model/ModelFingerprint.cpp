#include <string>
#include <string_view>
#include <unordered_map>

#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/IfcModel.h"
#include "ifc/core/model/InstanceKinds.h"
#include "ifc/core/store/MainContainer.h"

using IFC::IfcEntity;

namespace {

// Two FNV-1a hashes of one text, of other bases and primes: a copy is told
// by both.
struct TwoHashes {
    uint64_t a = 14695981039346656037ull;
    uint64_t b = 1099511628211ull * 31;
    void Add(std::string_view text) {
        for (unsigned char c : text) {
            a = (a ^ c) * 1099511628211ull;
            b = (b ^ c) * 6364136223846793005ull + 1442695040888963407ull;
        }
        Add(static_cast<unsigned char>(0xff));
    }
    void Add(uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            const unsigned char c = static_cast<unsigned char>(value >> (8 * i));
            a = (a ^ c) * 1099511628211ull;
            b = (b ^ c) * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
};

}  // namespace

IfcModel::Fingerprint IfcModel::ContentFingerprint(FingerprintDepth depth) const {
    Fingerprint print;
    if (!container) return print;
    const bool deep = depth != FingerprintDepth::Counts;
    TwoHashes hashes;
    IFC::AttributeTexts texts;
    // Read whole, a record names the records below it by the numbers they
    // stand under in the file (a left-out one's too), never by its marker
    // as a deletion left it: a copy names the same instances, and a version
    // that points one reference elsewhere is no copy.
    std::unordered_map<const IfcEntity*, uint32_t> numbers;
    if (depth == FingerprintDepth::Whole) {
        numbers.reserve(container->markerMap.size());
        for (const auto& [number, x] : container->markerMap)
            if (x) numbers.emplace(x, number);
        texts.NameReferences([&numbers](IfcEntity* r, std::string& out) {
            auto found = numbers.find(r);
            out += found == numbers.end() ? std::string("#?") : "#" + std::to_string(found->second);
        });
    }
    for (const auto& [number, x] : container->markerMap) {
        if (deep && StopAsked()) return print;
        if (!x) continue;
        ++print.instances;
        const bool leftOut = x->marker == IFC::MarkerDeleted;
        if (leftOut) ++print.leftOut;
        if (!deep) continue;
        hashes.Add(static_cast<uint64_t>(number) << 1 | (leftOut ? 1 : 0));
        // A class's type name is one text of the process: its address
        // stands for the class.
        hashes.Add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(x->GetTypeName())));
        if (depth == FingerprintDepth::Whole) {
            hashes.Add(std::string_view(texts.Of(x)));
        } else if (const char* id = IFC::GlobalIdOf(x)) {
            hashes.Add(std::string_view(id));
        }
    }
    for (IfcEntity* x : leftOutWholes) hashes.Add(static_cast<uint64_t>(x->marker));
    print.text = hashes.a;
    print.check = hashes.b;
    return print;
}
