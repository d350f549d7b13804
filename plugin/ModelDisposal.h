// Frees the models of a finished merge on a thread of its own. A large
// model takes a noticeable time to free (millions of instances, each with
// its own aggregates); the user has the merged file by then, and the host
// goes on (closing the progress window, opening the merged file) while the
// memory is given back. The next merge waits for it, and the plugin's
// unloading frees what a stopped run kept too: nothing is left unfreed when
// the plugin goes, unless the process ends with it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class IfcModel;

class ModelDisposal {
public:
    // How one model is freed (deleted; a test holds it to see who waits).
    using Freeing = std::function<void(IfcModel*)>;

    ModelDisposal() = default;
    ~ModelDisposal();
    ModelDisposal(const ModelDisposal&) = delete;
    ModelDisposal& operator=(const ModelDisposal&) = delete;

    // Takes the models and frees them in the background, with those kept
    // before; the list is left empty. Waits for an earlier disposal first.
    void Dispose(std::vector<IfcModel*>& models);
    // Takes the models of a stopped run without freeing them, so that the
    // stop is answered without the seconds that freeing large models takes:
    // the next Dispose frees them, or the plugin's unloading (Release). The
    // list is left empty.
    void Keep(std::vector<IfcModel*>& models);
    // Takes over what another kept, once its freeing is over.
    void Keep(ModelDisposal& other);
    // Returns once every model handed over is freed (those kept aside).
    void Wait();
    // Frees the kept models too, and returns once all are freed.
    void Release();
    // For an end of the process, which takes every model's memory back at
    // once: returns without waiting. A freeing that is over is joined; one
    // still going is let run on its own to the process's end, as joining it
    // would hold the end for the seconds it takes. The kept models stay
    // kept.
    void LeaveToTheProcessEnd();
    // Frees each model so from the next Dispose on, in place of deleting it.
    void FreeWith(Freeing freeing) { freeModel = std::move(freeing); }

private:
    std::thread worker;
    // Set by the worker as its last step; shared, as a worker let run on its
    // own may outlive this disposal.
    std::shared_ptr<std::atomic<bool>> workerDone;
    std::vector<IfcModel*> kept;
    Freeing freeModel;  // empty: deleted
};
