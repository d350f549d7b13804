// Preloaded into the program under test: memory runs out as zlib inflates.
// Every inflating stream is given an allocator that refuses the window zlib
// takes on its first data (32 KiB), as a system out of memory refuses it; the
// stream's own state is allocated as usual, so inflating starts and zlib
// itself reports the failure (Z_MEM_ERROR).
#include <dlfcn.h>
#include <zlib.h>

#include <cstdlib>

namespace {

constexpr size_t kWindow = size_t{1} << 15;

voidpf Allocate(voidpf, uInt items, uInt size) {
    const size_t bytes = static_cast<size_t>(items) * size;
    return bytes >= kWindow ? Z_NULL : std::calloc(items, size);
}

void Free(voidpf, voidpf address) { std::free(address); }

}  // namespace

extern "C" int inflateInit2_(z_streamp stream, int windowBits, const char* version, int streamSize) {
    using Init = int (*)(z_streamp, int, const char*, int);
    static const Init zlib = reinterpret_cast<Init>(::dlsym(RTLD_NEXT, "inflateInit2_"));
    if (!zlib) return Z_MEM_ERROR;
    stream->zalloc = Allocate;
    stream->zfree = Free;
    stream->opaque = Z_NULL;
    return zlib(stream, windowBits, version, streamSize);
}
