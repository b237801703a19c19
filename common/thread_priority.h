// Thread priority: helper threads that read ahead yield the cores to the thread that copies.
#pragma once

namespace dedup {

/// Lowers the calling thread's scheduling priority a step below the process's (ten nice steps on
/// Linux, below normal on Windows). A thread computing ahead of the one that copies should not
/// take the core the copy needs: on two cores a content run copies about a tenth faster so.
/// Where the system refuses or has no such notion, the thread keeps its priority.
void lower_this_thread_priority() noexcept;

}  // namespace dedup
