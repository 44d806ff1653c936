#pragma once
// A small pool of database connections shared by the request threads: a
// connection is used by one thread at a time and handed back afterwards.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vesko::server {

template <class Conn>
class Pool {
 public:
  using Factory = std::function<std::unique_ptr<Conn>()>;

  Pool(Factory factory, std::size_t max_size) : factory_(std::move(factory)), max_(max_size ? max_size : 1) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Conn> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (conn_) pool_->give_back(std::move(conn_), broken_);
    }
    Conn& operator*() { return *conn_; }
    Conn* operator->() { return conn_.get(); }
    // A connection left in an unknown state is closed instead of reused.
    void mark_broken() { broken_ = true; }

   private:
    Pool* pool_;
    std::unique_ptr<Conn> conn_;
    bool broken_ = false;
  };

  Lease take() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(conn));
      }
      if (open_ < max_) {
        ++open_;
        lock.unlock();
        try {
          return Lease(*this, factory_());
        } catch (...) {
          lock.lock();
          --open_;
          freed_.notify_one();
          throw;
        }
      }
      freed_.wait(lock);
    }
  }

 private:
  void give_back(std::unique_ptr<Conn> conn, bool broken) {
    std::lock_guard lock(mutex_);
    if (broken) {
      --open_;
    } else {
      idle_.push_back(std::move(conn));
    }
    freed_.notify_one();
  }

  Factory factory_;
  std::size_t max_;
  std::size_t open_ = 0;
  std::vector<std::unique_ptr<Conn>> idle_;
  std::mutex mutex_;
  std::condition_variable freed_;
};

}  // namespace vesko::server
