#include "plugin/ModelDisposal.h"

#include <system_error>

#include "ifc/core/model/IfcModel.h"

namespace {

void FreeAll(const std::vector<IfcModel*>& models) {
    for (IfcModel* model : models) delete model;
}

}  // namespace

ModelDisposal::~ModelDisposal() { Release(); }

void ModelDisposal::Keep(std::vector<IfcModel*>& models) {
    kept.insert(kept.end(), models.begin(), models.end());
    models.clear();
}

void ModelDisposal::Keep(ModelDisposal& other) {
    other.Wait();
    Keep(other.kept);
}

void ModelDisposal::Dispose(std::vector<IfcModel*>& models) {
    Wait();
    std::vector<IfcModel*> taken;
    taken.swap(kept);
    taken.insert(taken.end(), models.begin(), models.end());
    models.clear();
    if (taken.empty()) return;
    try {
        // The thread gets its own copy of the list: should it fail to start,
        // this one still names every model.
        worker = std::thread([taken] { FreeAll(taken); });
    } catch (const std::system_error&) {
        FreeAll(taken);  // no thread to be had: freed here and now
    }
}

void ModelDisposal::Release() {
    std::vector<IfcModel*> none;
    Dispose(none);
    Wait();
}

void ModelDisposal::Wait() {
    if (worker.joinable()) worker.join();
}
