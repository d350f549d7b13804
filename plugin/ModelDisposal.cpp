#include "plugin/ModelDisposal.h"

#include <exception>

#include "ifc/core/model/IfcModel.h"

namespace {

void FreeAll(const std::vector<IfcModel*>& models, const ModelDisposal::Freeing& freeing) {
    for (IfcModel* model : models) {
        if (freeing) freeing(model);
        else delete model;
    }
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
        auto done = std::make_shared<std::atomic<bool>>(false);
        worker = std::thread([taken, done, freeing = freeModel] {
            FreeAll(taken, freeing);
            done->store(true);
        });
        workerDone = std::move(done);
    } catch (const std::exception&) {
        // No thread, or no memory for its lists, to be had: freed here and now.
        FreeAll(taken, freeModel);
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

void ModelDisposal::LeaveToTheProcessEnd() {
    if (!worker.joinable()) return;
    if (workerDone->load()) worker.join();
    else worker.detach();
}
