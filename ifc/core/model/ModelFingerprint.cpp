#include <string_view>

#include "ifc/core/io/StepWriter.h"
#include "ifc/core/model/ContentKeys.h"
#include "ifc/core/model/IfcModel.h"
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

IfcModel::Fingerprint IfcModel::ContentFingerprint(bool whole) const {
    Fingerprint print;
    if (!container) return print;
    TwoHashes hashes;
    for (const auto& [number, x] : container->markerMap) {
        if (whole && StopAsked()) return print;
        if (!x) continue;
        ++print.instances;
        const bool leftOut = x->marker == IFC::MarkerDeleted;
        if (leftOut) ++print.leftOut;
        if (!whole) continue;
        hashes.Add(static_cast<uint64_t>(number) << 1 | (leftOut ? 1 : 0));
        hashes.Add(std::string_view(StepWriter::StatementName(*x)));
        hashes.Add(std::string_view(IFC::WrittenAttributes(x)));
    }
    for (IfcEntity* x : leftOutWholes) hashes.Add(static_cast<uint64_t>(x->marker));
    print.text = hashes.a;
    print.check = hashes.b;
    return print;
}
