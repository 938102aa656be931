// Reading, processing and writing a stream at once: a reader thread fills blocks of a small
// ring, the calling thread processes each in turn and a writer thread empties it, so that the
// codecs and the file system on either side overlap with the work in the middle. Blocks pass
// every stage in the order they were read, and the memory is the ring's whatever the length of
// the stream. Each stage runs on one thread only, so a stage's own state needs no lock.
#ifndef QX_TOOLS_EQ_BLOCK_PIPELINE_H
#define QX_TOOLS_EQ_BLOCK_PIPELINE_H

#include <cstddef>
#include <functional>

namespace cli {

// The eq command's blocks: frames per block, and blocks in its ring. Few large blocks mean few
// system calls and hand-offs: on a 16-bit stereo WAV, 65536-frame blocks take 11% less CPU time
// than 16384 and 35% less than 4096. Four keep each stage busy while its neighbours finish.
constexpr size_t k_block_frames = 65536;
constexpr size_t k_ring_blocks = 4;

struct pipeline_stages {
    // Reader thread: fill ring slot `slot` and return its frames, 0 at the end of the stream.
    std::function<size_t(size_t slot)> read;
    // Calling thread: process the frames in `slot`.
    std::function<void(size_t slot, size_t frames)> process;
    // Writer thread: write the frames in `slot` out.
    std::function<void(size_t slot, size_t frames)> write;
};

// Run every block of the stream through the three stages, with slots 0 to slots - 1 reused in
// turn: a slot is read again only once the writer is done with it. Returns the frames that went
// through. The first exception a stage throws stops the other stages before their next block and
// is rethrown here once both threads have ended; so is a failure to start a thread.
size_t run_pipeline(size_t slots, const pipeline_stages &stages);

} // namespace cli

#endif // QX_TOOLS_EQ_BLOCK_PIPELINE_H
