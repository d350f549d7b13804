// Preloaded into the program under test: memory runs out as a stream takes
// its buffer. The reader and the writers take their buffers (of a MiB and
// more) with a new that may fail, and nothing else in the program takes
// one as large that way; from the Nth of them on (BREVANT_REFUSED_BUFFER,
// 1 by default) each is refused, as a system out of memory refuses it, so
// that a test can pick which buffer runs out: the first the reader takes,
// or one taken after it.
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 20;

long FirstRefused() {
    const char* text = std::getenv("BREVANT_REFUSED_BUFFER");
    const long first = text ? std::atol(text) : 1;
    return first > 0 ? first : 1;
}

std::atomic<long> buffersTaken{0};

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    static const long firstRefused = FirstRefused();
    if (size >= kBuffer && ++buffersTaken >= firstRefused) return nullptr;
    // What is not refused comes from malloc, as the library's own new takes
    // it, so that the library's delete gives it back.
    return std::malloc(size ? size : 1);
}
