// The two missing texts, one object each for the whole library, so that
// their addresses tell them apart from every pooled or literal empty text.
#include "ifc/core/classes/MissingValues.h"

namespace IFC {
namespace {
const wchar_t kMissingWide[1] = {0};
const char kMissingNarrow[1] = {0};
}  // namespace

const wchar_t* MissingText() { return kMissingWide; }
const char* MissingNarrowText() { return kMissingNarrow; }

}  // namespace IFC
