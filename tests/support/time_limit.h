// The one time limit of the tests: every program a test starts, and every
// wait of a test for something to happen, ends within it. It only cuts off
// what hangs, so it is far above what any run needs on a loaded machine: no
// test passes or fails by how fast a process starts or runs. (CTest's own
// limit for a whole test program is the test presets' "timeout".)
#pragma once

namespace lumaglide::test {

constexpr int timeLimitSeconds = 300;

}  // namespace lumaglide::test
