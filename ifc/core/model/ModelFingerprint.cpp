#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // that points one reference elsewhere is no copy. A model's instances
    // were registered one after another as it was read: their serials make
    // a dense index of the numbers.
    uint32_t firstSerial = UINT32_MAX, lastSerial = 0;
    std::vector<uint32_t> numberBySerial;
    std::unordered_map<const IfcEntity*, uint32_t> numbers;
    if (depth == FingerprintDepth::Whole) {
        for (const auto& [number, x] : container->markerMap)
            if (x && x->serial) {
                firstSerial = std::min(firstSerial, x->serial);
                lastSerial = std::max(lastSerial, x->serial);
            }
        const size_t count = container->markerMap.size();
        const bool dense = firstSerial <= lastSerial && lastSerial - firstSerial < 4 * count + 1024;
        if (dense) numberBySerial.assign(lastSerial - firstSerial + 1, 0);
        for (const auto& [number, x] : container->markerMap) {
            if (!x) continue;
            if (dense && x->serial)
                numberBySerial[x->serial - firstSerial] = number;
            else
                numbers.emplace(x, number);
        }
        texts.NameReferences([&](IfcEntity* r, std::string& out) {
            uint32_t number = 0;
            if (r->serial >= firstSerial && r->serial <= lastSerial && !numberBySerial.empty())
                number = numberBySerial[r->serial - firstSerial];
            if (number == 0)
                if (auto found = numbers.find(r); found != numbers.end()) number = found->second;
            char digits[16];
            digits[0] = '#';
            char* end = number == 0 ? digits + 1 : std::to_chars(digits + 1, digits + sizeof digits, number).ptr;
            if (number == 0) *end++ = '?';
            out.append(digits, end);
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
