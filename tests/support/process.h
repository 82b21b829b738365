// What the test process learns of itself from Windows: its committed memory, and which module
// an address belongs to.
#pragma once

namespace norvale_test {

// The process's commit charge, its private memory, in bytes; -1 when Windows does not say.
// Wine leaves PrivateUsage at zero but fills PagefileUsage, which Windows defines as the same
// figure.
long long CommittedBytes();

// The base of the module that holds `address`, or null when no module does.
const void* ModuleOf(const void* address);

} // namespace norvale_test
