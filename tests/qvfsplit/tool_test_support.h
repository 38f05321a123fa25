// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the tests of qvfinfo, qvfsplit and the qvf command line share: the Qt application the windows need,
// and (from the split's own test support) the reading of the files a split writes.

#include <functional>

#include "tests/support/split_outputs.h"

namespace qvf::test {

// Creates the application once (on the offscreen platform unless another is chosen).
void EnsureApplication();

// Processes window messages until `done` holds or `timeoutMs` has passed; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000);

}  // namespace qvf::test
