// What a check reads of a schema's classes, read once per schema for the
// test program: the checks run on many files of a test, from several
// threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace testsupport {

// The T made of `schema` (T(schema)), made at the first ask; it lives to
// the program's end.
template <class T>
const T& OncePerSchema(const std::string& schema) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<T>> bySchema;
    std::lock_guard<std::mutex> lock(guard);
    std::unique_ptr<T>& known = bySchema[schema];
    if (!known) known = std::make_unique<T>(schema);
    return *known;
}

}  // namespace testsupport
