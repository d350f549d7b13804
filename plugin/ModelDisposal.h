// Frees the models of a finished merge on a thread of its own. A large
// model takes a noticeable time to free (millions of instances, each with
// its own aggregates); the user has the merged file by then, and the host
// goes on (closing the progress window, opening the merged file) while the
// memory is given back. The next merge waits for it, and the plugin's
// unloading frees what a stopped run kept too: nothing is left unfreed when
// the plugin goes, unless the process ends with it.
#pragma once

#include <thread>
#include <vector>

class IfcModel;

class ModelDisposal {
public:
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

private:
    std::thread worker;
    std::vector<IfcModel*> kept;
};
