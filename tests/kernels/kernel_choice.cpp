// Prints the name of the kernel the library picks for its first block, as a host's first call
// would make it pick: tests/kernels/check_kernel_choice.sh compares it with the processor's
// features as the operating system reports them, so a build whose CPU or OS check went wrong
// (on Windows the OS side is XGETBV's report of the saved registers) shows, even though the
// per-kernel tests then only skip.
#include "kernels.h"
#include "qxeq.h"

#include <cstdio>

int main() {
    float block[16] = {0.5f, -0.25f};
    if (qxeq_process_f32(block, 8, 2) != QX_OK)
        return 1;
    std::printf("%s\n", qxeq::kernel_name(qxeq::active_kernel()));
    return 0;
}
