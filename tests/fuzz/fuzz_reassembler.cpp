// Controller frames cut out of arbitrary bytes, fed in arbitrary chunks.
#include "controllerframe.h"

#include <cstdint>
#include <cstdlib>

namespace {
class CheckingReader : public ControllerFrameReader
{
protected:
    void dispatchControllerFrame(const uchar* frame, int length) override
    {
        if (length < 3 || length > ControllerFrame::BufferSize || frame[2] + 3 != length)
            abort();
        // Whatever the frame says, the readers stay inside it.
        for (uchar id : {0xE2, 0xE3, 0xEB})
            findControllerRecord(frame, length, id, 16);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CheckingReader reader;
    const int chunk = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += chunk) {
        const int n = int(std::min<size_t>(chunk, size - at));
        reader.feedControllerBytes(data + at, n);
    }
    return 0;
}
