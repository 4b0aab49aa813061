/* SPDX-License-Identifier: MIT */
// The threads that run the API's routes, apart from the threads that poll
// the connections: a route that waits for the recorder (a change saved to the
// disc, a read of the whole disc) holds a worker, never the other
// connections a polling thread serves.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dervo::web {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  // Runs what was posted before, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job` for the next free worker; false once the pool is closing,
  // when the job is not run.
  bool Post(std::function<void()> job);
  // Runs every job posted so far and ends the workers; Post refuses from now on.
  void Close();

 private:
  void Work();

  std::mutex mutex_;  // guards what follows
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace dervo::web
