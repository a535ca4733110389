// How many CPUs this process may use: the ones its affinity mask allows
// (taskset, a container's cpuset), fewer when a cgroup v2 quota (`cpu.max`
// of its cgroup or of any cgroup above it) gives it less time than that.
// std::thread::hardware_concurrency() counts the machine's CPUs instead, so
// a pool sized by it in a container of two CPUs on a 64-CPU host runs 64
// threads that take turns.
//
// Any thread; reads the calling thread's mask and /proc, /sys each call.
#pragma once

// At least 1.
int usableCpuCount();
