// Helpers of the reduce decoder (methods 2 to 5), visible for tests.
#pragma once

// Bits of an index into a follower set of count members: the bit length of count - 1,
// at least 1.
int FollowerIndexBits(int count);
