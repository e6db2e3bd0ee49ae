#pragma once

namespace platform {

// A thread begins with the vector registers of the thread that started it, and on x86-64
// processors with AVX also with the processor's note that the upper halves of the wide registers
// are in use, when they were in the starting thread. While that note stands, every SSE
// instruction of the thread (all of the compiler's floating-point arithmetic in this program, and
// the maths library's where it is called from such code) waits on the upper halves it does not
// use, and arithmetic-bound code runs several times slower. Library code that leaves the note set
// without clearing it is not ours to mend (the toolkit's start leaves it on the main thread),
// so every thread the platform starts clears it first: clearUpperVectorState() at the start of
// its body. Clearing keeps the lower halves, the only part of the registers SSE code uses.
//
// Does nothing on processors without AVX or other than x86-64. Safe from any thread; call it
// where no wide register holds a value the caller still needs (the start of a thread's body).
void clearUpperVectorState();

}  // namespace platform
